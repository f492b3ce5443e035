#include "platform/mail/MimeComposer.h"

#include "platform/mail/EncodedWords.h"
#include "platform/mail/MimeLibrary.h"
#include "platform/system/ReadOnlyFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QUuid>
#include <cstring>
#include <filesystem>
#include <gmime/gmime.h>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

void initialiseGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

GMimeObject* asObject(gpointer object) {
    return static_cast<GMimeObject*>(object);
}

// A subject, display name or file name is one line; a stray line break would otherwise end
// the header field early.
QString singleLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return line;
}

// Deliberately narrow: the addresses go into headers and SMTP commands as they are, so anything
// that could end or extend a field or a command is refused rather than passed on.
bool hasAddressForm(const QString& address) {
    if (address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('@')) ||
        address.endsWith(QLatin1Char('@')))
        return false;
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || QStringView(u"<>()[],;:\"\\").contains(c))
            return false;
    }
    return true;
}

Status checkAddress(const QString& role, const QString& address) {
    if (address.isEmpty())
        return Error{MimeBadAddress, role + QStringLiteral("のメールアドレスがありません。")};
    if (!isUsableMailAddress(address))
        return Error{MimeBadAddress, role + QStringLiteral("のメールアドレス「") + address +
                                         QStringLiteral("」は使えません。")};
    return success();
}

QString bareMessageId(const QString& id) {
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        return id.mid(1, id.size() - 2);
    return id;
}

Status checkAddresses(const MailMessage& message) {
    QList<std::pair<QString, QString>> checks;
    checks.append({QStringLiteral("差出人"), message.from.address});
    if (message.to.isEmpty())
        checks.append({QStringLiteral("宛先"), QString()});
    for (const MailAddress& to : message.to)
        checks.append({QStringLiteral("宛先"), to.address});
    for (const QString& cc : message.cc)
        checks.append({QStringLiteral("CC"), cc});
    for (const QString& bcc : message.bcc)
        checks.append({QStringLiteral("BCC"), bcc});
    if (!message.readReceiptTo.isEmpty())
        checks.append({QStringLiteral("開封確認の返信先"), message.readReceiptTo});
    for (const auto& [role, address] : checks) {
        if (Status status = checkAddress(role, address); !status)
            return status;
    }
    // An identifier has the form of an address (RFC 5322 section 3.6.4) and goes into its
    // header as it is, so it passes the same test.
    if (const QString id = bareMessageId(message.messageId); !id.isEmpty() && !hasAddressForm(id))
        return Error{MimeBadAddress, QStringLiteral("Message-ID「") + message.messageId +
                                         QStringLiteral("」は使えません。")};
    return success();
}

MailEnvelope envelopeOf(const MailMessage& message) {
    MailEnvelope envelope{message.from.address, {}};
    auto add = [&envelope](const QString& address) {
        if (!envelope.recipients.contains(address, Qt::CaseInsensitive))
            envelope.recipients.append(address);
    };
    for (const MailAddress& to : message.to)
        add(to.address);
    for (const QString& cc : message.cc)
        add(cc);
    for (const QString& bcc : message.bcc)
        add(bcc);
    return envelope;
}

Error unreadable(const MailAttachment& attachment) {
    return Error{MimeAttachmentUnreadable, QStringLiteral("添付ファイル「") + attachment.path +
                                               QStringLiteral("」を読み込めません。")};
}

void setRawValue(GMimeObject* object, const char* name, const QByteArray& fieldBody) {
    GMimeHeader* header =
        g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    g_mime_header_set_raw_value(header, (fieldBody + "\r\n").constData());
}

// GMime's own formatting would re-encode the value, so the header is added and then given the
// field body built by our encoder.
void appendRawHeader(GMimeObject* object, const char* name, const QByteArray& fieldBody) {
    g_mime_object_append_header(object, name, "", nullptr);
    setRawValue(object, name, fieldBody);
}

void setDate(GMimeMessage* message, const QDateTime& requested) {
    const QDateTime date = requested.isValid() ? requested : QDateTime::currentDateTime();
    const QDateTime local = date.toOffsetFromUtc(date.offsetFromUtc());
    GTimeZone* zone = g_time_zone_new_offset(local.offsetFromUtc());
    GDateTime* value =
        g_date_time_new(zone, local.date().year(), local.date().month(), local.date().day(),
                        local.time().hour(), local.time().minute(), local.time().second());
    g_mime_message_set_date(message, value);
    g_date_time_unref(value);
    g_time_zone_unref(zone);
}

void setMessageId(GMimeMessage* message, const MailMessage& mail) {
    QString id = bareMessageId(mail.messageId);
    if (id.isEmpty()) {
        const QString domain = mail.from.address.section(QLatin1Char('@'), 1);
        id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + domain;
    }
    g_mime_message_set_message_id(message, id.toLatin1().constData());
}

QByteArray withCrLf(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    normalised.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return normalised.toUtf8();
}

// 7bit where the text allows it (ASCII, lines within SMTP's 998), base64 otherwise: the body is
// UTF-8 Japanese as a rule, and base64 carries it unchanged over any transport.
GMimeContentEncoding bodyEncoding(const QByteArray& body) {
    qsizetype lineLength = 0;
    for (const char c : body) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return GMIME_CONTENT_ENCODING_BASE64;
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > 998)
            return GMIME_CONTENT_ENCODING_BASE64;
    }
    return GMIME_CONTENT_ENCODING_7BIT;
}

// The bytes go in as they are: GMime's set-text call would recode text that fits Latin-1.
GMimeObject* newTextPart(const QString& text) {
    const QByteArray body = withCrLf(text);
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(body.constData(), static_cast<size_t>(body.size())));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(reinterpret_cast<GMimePart*>(part), content.get());
    g_mime_text_part_set_charset(part, "UTF-8");
    g_mime_part_set_content_encoding(reinterpret_cast<GMimePart*>(part), bodyEncoding(body));
    return asObject(part);
}

QString mimeTypeFor(const QString& fileName) {
    static const QMimeDatabase database;
    const QString name = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("application/octet-stream");
}

// An attachment opened for the whole life of the prepared message: every write reads it from
// the start at its own offsets, so writes need no shared file position.
struct AttachmentFile {
    MailAttachment attachment;
    std::unique_ptr<ReadOnlyFile> file;
};

Result<std::unique_ptr<AttachmentFile>> openAttachment(const MailAttachment& attachment) {
    const QFileInfo info(attachment.path);
    if (!info.isFile() || !info.isReadable())
        return unreadable(attachment);
    auto opened = ReadOnlyFile::open(attachment.path);
    if (!opened)
        return unreadable(attachment);
    return std::make_unique<AttachmentFile>(AttachmentFile{attachment, std::move(opened)});
}

// The part's headers come from GMime; its body is left empty here and written by our own
// encoder while the message is written (GMime's filter chain costs two extra passes over it).
GMimeObject* newAttachmentPart(const MailAttachment& attachment) {
    const QString name = singleLine(attachment.name);
    const QString mimeType = mimeTypeFor(name);
    GMimePart* part =
        g_mime_part_new_with_type(mimeType.section(QLatin1Char('/'), 0, 0).toLatin1().constData(),
                                  mimeType.section(QLatin1Char('/'), 1).toLatin1().constData());
    GObjectPtr<GMimeStream> empty(g_mime_stream_mem_new());
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(empty.get(), GMIME_CONTENT_ENCODING_BASE64));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_object_set_header(asObject(part), "Content-Disposition", "attachment", nullptr);
    setRawValue(asObject(part), "Content-Type", contentTypeWithNameBody(mimeType, name));
    setRawValue(asObject(part), "Content-Disposition", attachmentDispositionBody(name));
    return asObject(part);
}

struct BuiltMessage {
    GObjectPtr<GMimeMessage> message;
    std::vector<GObjectPtr<GMimeObject>> attachmentParts;
};

BuiltMessage buildMessage(const MailMessage& mail) {
    BuiltMessage built{GObjectPtr<GMimeMessage>(g_mime_message_new(FALSE)), {}};
    GMimeMessage* message = built.message.get();
    GMimeObject* top = asObject(message);

    MailAddress from = mail.from;
    from.displayName = singleLine(from.displayName);
    appendRawHeader(top, "From", addressFieldBody(u"From", {from}));
    QList<MailAddress> to = mail.to;
    for (MailAddress& mailbox : to)
        mailbox.displayName = singleLine(mailbox.displayName);
    appendRawHeader(top, "To", addressFieldBody(u"To", to));
    if (!mail.cc.isEmpty()) {
        QList<MailAddress> cc;
        for (const QString& address : mail.cc)
            cc.append({QString(), address});
        appendRawHeader(top, "Cc", addressFieldBody(u"Cc", cc));
    }
    appendRawHeader(top, "Subject", unstructuredFieldBody(u"Subject", singleLine(mail.subject)));
    setDate(message, mail.date);
    setMessageId(message, mail);
    if (mail.highPriority)
        g_mime_object_append_header(top, "X-Priority", "1", nullptr);
    if (!mail.readReceiptTo.isEmpty())
        appendRawHeader(top, "Disposition-Notification-To",
                        addressFieldBody(u"Disposition-Notification-To",
                                         {MailAddress{QString(), mail.readReceiptTo}}));

    GObjectPtr<GMimeObject> text(newTextPart(mail.body));
    if (mail.attachments.isEmpty()) {
        g_mime_message_set_mime_part(message, text.get());
        return built;
    }
    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_set_boundary(mixed.get(), nullptr);
    g_mime_multipart_add(mixed.get(), text.get());
    for (const MailAttachment& attachment : mail.attachments) {
        built.attachmentParts.emplace_back(newAttachmentPart(attachment));
        g_mime_multipart_add(mixed.get(), built.attachmentParts.back().get());
    }
    g_mime_message_set_mime_part(message, asObject(mixed.get()));
    return built;
}

GMimeFormatOptions* wireFormat() {
    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    return options;
}

QByteArray takeGString(char* text) {
    QByteArray bytes(text);
    g_free(text);
    return bytes;
}

// GMime writes the whole message with every attachment body empty; the text between the
// bodies is cut out of that, so that the structure (boundaries, the blank lines around them)
// is GMime's own and only the bodies are ours. Each empty body sits right after the blank
// line that ends its part's headers; the boundary before those headers makes the place
// unique.
Result<std::vector<QByteArray>> frameAroundBodies(const BuiltMessage& built) {
    GMimeFormatOptions* options = wireFormat();
    GObjectPtr<GMimeStream> output(g_mime_stream_mem_new());
    const ssize_t written =
        g_mime_object_write_to_stream(asObject(built.message.get()), options, output.get());
    std::vector<QByteArray> partHeaders;
    for (const auto& part : built.attachmentParts)
        partHeaders.push_back(takeGString(g_mime_object_get_headers(part.get(), options)));
    g_mime_format_options_free(options);
    const Error failed{MimeOutputFailed, QStringLiteral("メールを組み立てられません。")};
    if (written < 0)
        return failed;

    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(output.get()));
    const QByteArray whole(reinterpret_cast<const char*>(array->data),
                           static_cast<qsizetype>(array->len));
    std::vector<QByteArray> frames;
    qsizetype from = 0;
    if (!partHeaders.empty()) {
        GMimeObject* body = g_mime_message_get_mime_part(built.message.get());
        const QByteArray delimiter =
            QByteArray("--") + g_mime_multipart_get_boundary(GMIME_MULTIPART(body)) + "\r\n";
        for (const QByteArray& headers : partHeaders) {
            const QByteArray start = delimiter + headers + "\r\n";
            const qsizetype at = whole.indexOf(start, from);
            if (at < 0)
                return failed;
            frames.push_back(whole.mid(from, at + start.size() - from));
            from = at + start.size();
        }
    }
    frames.push_back(whole.mid(from));
    return frames;
}

bool writeAll(QIODevice& sink, const char* data, qsizetype size) {
    return sink.write(data, size) == size;
}

Error outputFailed(const QIODevice& sink) {
    return Error{MimeOutputFailed, QStringLiteral("メールを書き出せません: ") + sink.errorString()};
}

// Whole lines per read, so the encoder's fast path takes nearly all of each piece.
constexpr qsizetype InputChunk = Base64LineEncoder::LineBytes * 4096;

Status writeBase64Body(const AttachmentFile& file, QIODevice& sink, char* input, char* output) {
    Base64LineEncoder encoder;
    qint64 offset = 0;
    for (;;) {
        const qint64 got = file.file->readAt(input, InputChunk, offset);
        if (got < 0)
            return unreadable(file.attachment);
        if (got == 0)
            break;
        offset += got;
        const qsizetype encoded = encoder.encode(input, static_cast<qsizetype>(got), output);
        if (!writeAll(sink, output, encoded))
            return outputFailed(sink);
    }
    const qsizetype last = encoder.finish(output);
    if (!writeAll(sink, output, last))
        return outputFailed(sink);
    return success();
}

// The 4096 pairs of base64 characters for every 12-bit value: a group of three bytes is then
// two table look-ups.
struct Base64Pairs {
    char pairs[4096][2];
    constexpr Base64Pairs()
        : pairs() {
        constexpr char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int value = 0; value < 4096; ++value) {
            pairs[value][0] = alphabet[value >> 6];
            pairs[value][1] = alphabet[value & 63];
        }
    }
};
constexpr Base64Pairs base64Pairs;
constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline char* encodeGroup(const unsigned char* in, char* out) {
    const unsigned value = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | unsigned(in[2]);
    std::memcpy(out, base64Pairs.pairs[value >> 12], 2);
    std::memcpy(out + 2, base64Pairs.pairs[value & 0xFFF], 2);
    return out + 4;
}

} // namespace

bool isUsableMailAddress(const QString& address) {
    // Every route hands the addresses to a sendmail program's command line or to SMTP sooner
    // or later; one that begins with "-" would read as an option there.
    return hasAddressForm(address) && !address.startsWith(QLatin1Char('-'));
}

qsizetype Base64LineEncoder::maxOutput(qsizetype inputSize) {
    const qsizetype groups = (inputSize + 2) / 3 + 1;
    const qsizetype lines = groups * 4 / LineChars + 1;
    return groups * 4 + lines * 2 + 6;
}

// Fewer than three bytes are left over; the bound check only spells that out for the compiler.
void Base64LineEncoder::keepPending(const unsigned char* in, const unsigned char* end) {
    while (in < end && pendingCount_ < 2)
        pending_[pendingCount_++] = *in++;
}

qsizetype Base64LineEncoder::encode(const char* data, qsizetype size, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = in + size;
    char* to = out;
    auto endGroup = [this, &to] {
        column_ += 4;
        if (column_ == LineChars) {
            *to++ = '\r';
            *to++ = '\n';
            column_ = 0;
        }
    };
    if (pendingCount_ > 0) {
        if (pendingCount_ + (end - in) < 3) {
            keepPending(in, end);
            return 0;
        }
        unsigned char group[3] = {pending_[0], pending_[1], 0};
        for (int i = pendingCount_; i < 3; ++i)
            group[i] = *in++;
        pendingCount_ = 0;
        to = encodeGroup(group, to);
        endGroup();
    }
    while (column_ != 0 && end - in >= 3) {
        to = encodeGroup(in, to);
        in += 3;
        endGroup();
    }
    while (end - in >= LineBytes) {
        for (std::ptrdiff_t group = 0; group < LineBytes / 3; ++group)
            to = encodeGroup(in + group * 3, to);
        in += LineBytes;
        *to++ = '\r';
        *to++ = '\n';
    }
    while (end - in >= 3) {
        to = encodeGroup(in, to);
        in += 3;
        endGroup();
    }
    keepPending(in, end);
    return to - out;
}

qsizetype Base64LineEncoder::finish(char* out) {
    char* to = out;
    if (pendingCount_ > 0) {
        const unsigned value =
            unsigned(pending_[0]) << 16 | (pendingCount_ == 2 ? unsigned(pending_[1]) << 8 : 0u);
        *to++ = base64Alphabet[value >> 18];
        *to++ = base64Alphabet[(value >> 12) & 63];
        *to++ = pendingCount_ == 2 ? base64Alphabet[(value >> 6) & 63] : '=';
        *to++ = '=';
        column_ += 4;
    }
    if (column_ > 0) {
        *to++ = '\r';
        *to++ = '\n';
    }
    pendingCount_ = 0;
    column_ = 0;
    return to - out;
}

struct PreparedMail::Parts {
    MailEnvelope envelope;
    // frames[i] comes before the body of attachments[i]; the last frame ends the message.
    std::vector<QByteArray> frames;
    std::vector<std::unique_ptr<AttachmentFile>> attachments;
};

const MailEnvelope& PreparedMail::envelope() const {
    return parts_->envelope;
}

Status PreparedMail::writeTo(QIODevice& sink) const {
    const Parts& parts = *parts_;
    std::unique_ptr<char[]> input;
    std::unique_ptr<char[]> output;
    if (!parts.attachments.empty()) {
        input.reset(new char[static_cast<size_t>(InputChunk)]);
        output.reset(new char[static_cast<size_t>(Base64LineEncoder::maxOutput(InputChunk))]);
    }
    for (size_t i = 0; i < parts.attachments.size(); ++i) {
        if (!writeAll(sink, parts.frames[i].constData(), parts.frames[i].size()))
            return outputFailed(sink);
        if (Status body = writeBase64Body(*parts.attachments[i], sink, input.get(), output.get());
            !body)
            return body;
    }
    if (!writeAll(sink, parts.frames.back().constData(), parts.frames.back().size()))
        return outputFailed(sink);
    return success();
}

Status PreparedMail::writeToFile(const QString& path) const {
    // A temporary file beside the target, renamed over it when complete: a half-written message
    // is never seen under the real name. No fsync as QSaveFile would do: on 20 MB of
    // attachments it costs a quarter of the composition, and a message about to be sent (or
    // kept as a copy of one that failed) need not survive a power cut.
    const QFileInfo target(path);
    QTemporaryFile file(
        target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!file.open())
        return Error{MimeOutputFailed, QStringLiteral("メールを保存できません: ") + path};
    if (Status written = writeTo(file); !written)
        return written;
    std::error_code renamed;
    if (file.flush())
        std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                                QFile::encodeName(path).toStdString(), renamed);
    if (file.error() != QFileDevice::NoError || renamed)
        return Error{MimeOutputFailed, QStringLiteral("メールを保存できません: ") + path};
    file.setAutoRemove(false);
    return success();
}

Result<QString> PreparedMail::writeToNewFile(const QString& path) const {
    const QFileInfo wanted(path);
    const QString stem = wanted.completeBaseName();
    const QString extension =
        wanted.suffix().isEmpty() ? QString() : QLatin1Char('.') + wanted.suffix();
    // Enough for every program of a desk failing at once; past it something else is wrong.
    constexpr int maxTries = 1000;
    for (int n = 1; n <= maxTries; ++n) {
        const QString name =
            n == 1 ? wanted.fileName() : stem + QLatin1Char('_') + QString::number(n) + extension;
        QFile file(wanted.absoluteDir().filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue; // taken, by this program or another: try the next name
            return Error{MimeOutputFailed, QStringLiteral("メールを保存できません: %1（%2）")
                                               .arg(file.fileName(), file.errorString())};
        }
        Status written = writeTo(file);
        if (written && !file.flush())
            written = outputFailed(file);
        if (!written) {
            file.remove();
            return written.error();
        }
        return file.fileName();
    }
    return Error{
        MimeOutputFailed,
        QStringLiteral("メールを保存できません: %1 と同じ名前のファイルが多すぎます").arg(path)};
}

Result<PreparedMail> prepareMail(const MailMessage& message) {
    if (const QString missing = mimeLibraryError(); !missing.isEmpty())
        return Error{MimeLibraryMissing, missing};
    initialiseGMime();
    if (Status status = checkAddresses(message); !status)
        return status.error();
    auto parts = std::make_shared<PreparedMail::Parts>();
    for (const MailAttachment& attachment : message.attachments) {
        auto opened = openAttachment(attachment);
        if (!opened)
            return opened.error();
        parts->attachments.push_back(std::move(opened.value()));
    }
    auto frames = frameAroundBodies(buildMessage(message));
    if (!frames)
        return frames.error();
    parts->frames = std::move(frames.value());
    parts->envelope = envelopeOf(message);
    PreparedMail prepared;
    prepared.parts_ = std::move(parts);
    return prepared;
}

Result<MailEnvelope> composeMail(const MailMessage& message, QIODevice& sink) {
    auto prepared = prepareMail(message);
    if (!prepared)
        return prepared.error();
    if (Status written = prepared->writeTo(sink); !written)
        return written.error();
    return prepared->envelope();
}

Result<MailEnvelope> composeMailToFile(const MailMessage& message, const QString& path) {
    auto prepared = prepareMail(message);
    if (!prepared)
        return prepared.error();
    if (Status written = prepared->writeToFile(path); !written)
        return written.error();
    return prepared->envelope();
}

Result<ComposedMail> composeMailToBytes(const MailMessage& message) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto envelope = composeMail(message, buffer);
    if (!envelope)
        return envelope.error();
    buffer.close();
    return ComposedMail{bytes, envelope.value()};
}

} // namespace platform
