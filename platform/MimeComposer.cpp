/*
 * Composes a mail as MIME with GMime, streams it into a QIODevice and returns the envelope for
 * SMTP. composeMail checks the addresses and opens the attachments before it builds the message,
 * so a bad address or a missing file is reported before a byte is written. Header fields that may
 * hold Japanese text get bodies from our own encoder, set raw so that GMime leaves them alone. The
 * versions for files and bytes wrap composeMail and differ only in the sink and in how they finish
 * it.
 */
#include "MimeComposer.h"

#include "EncodedWords.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QUuid>
#include <fcntl.h>
#include <filesystem>
#include <gmime/gmime.h>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Called at the start of each composition; call_once makes threads that arrive together wait for
// the one initialisation.
void initialiseGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Gives up one reference. GMime's containers take their own reference to what is added, so a
// GObjectPtr may go out of scope once its object has been attached.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

GMimeObject* asObject(gpointer object) {
    return static_cast<GMimeObject*>(object);
}

// A GMime output stream over a QIODevice, so that GMime streams the encoded attachments straight
// into the caller's file or buffer. `failed` tells a failing sink apart from a failing source.
struct DeviceStream {
    // Must be the first member: GObject treats a pointer to the instance as a pointer to its
    // parent, and asDeviceStream casts back on the same ground.
    GMimeStream parent;
    // Borrowed; the device must outlive the stream.
    QIODevice* device;
    bool failed;
};
struct DeviceStreamClass {
    GMimeStreamClass parent_class;
};

// Valid only for streams made by newDeviceStream, as the cast checks nothing.
DeviceStream* asDeviceStream(GMimeStream* stream) {
    return reinterpret_cast<DeviceStream*>(stream);
}

// A short write counts as a failure, since the rest of the data would be lost. The flag is set
// before -1 goes back to GMime, so that composeMail can tell afterwards which side failed.
ssize_t deviceStreamWrite(GMimeStream* stream, const char* data, size_t length) {
    DeviceStream* self = asDeviceStream(stream);
    const qint64 written = self->device->write(data, static_cast<qint64>(length));
    if (written != static_cast<qint64>(length)) {
        self->failed = true;
        return -1;
    }
    stream->position += written;
    return static_cast<ssize_t>(written);
}

// Flushing and closing report success without touching the device, whose state belongs to the
// caller.
int deviceStreamFlush(GMimeStream*) {
    return 0;
}
int deviceStreamClose(GMimeStream*) {
    return 0;
}
gboolean deviceStreamEos(GMimeStream*) {
    return FALSE;
}
gint64 deviceStreamTell(GMimeStream* stream) {
    return stream->position;
}
// -1 says that the length is unknown, as the sink grows while it is written.
gint64 deviceStreamLength(GMimeStream*) {
    return -1;
}

// Fills in the operations needed for writing; the others, such as read and seek, stay as inherited
// from GMimeStream.
void deviceStreamClassInit(gpointer klass, gpointer) {
    auto* streamClass = static_cast<GMimeStreamClass*>(klass);
    streamClass->write = deviceStreamWrite;
    streamClass->flush = deviceStreamFlush;
    streamClass->close = deviceStreamClose;
    streamClass->eos = deviceStreamEos;
    streamClass->tell = deviceStreamTell;
    streamClass->length = deviceStreamLength;
}

// A GObject type name can be registered only once in a process, so the type is kept in a static,
// which C++ initialises once even with several threads.
GType deviceStreamType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(DeviceStreamClass);
        info.class_init = deviceStreamClassInit;
        info.instance_size = sizeof(DeviceStream);
        return g_type_register_static(g_mime_stream_get_type(), "KwibDeviceStream", &info,
                                      GTypeFlags{});
    }();
    return type;
}

GObjectPtr<GMimeStream> newDeviceStream(QIODevice& device) {
    auto* stream = static_cast<GMimeStream*>(g_object_new(deviceStreamType(), nullptr));
    // Starts at 0 with no upper bound (-1).
    g_mime_stream_construct(stream, 0, -1);
    asDeviceStream(stream)->device = &device;
    asDeviceStream(stream)->failed = false;
    return GObjectPtr<GMimeStream>(stream);
}

// A subject, display name or file name is one line; a stray line break would otherwise end
// the header field early.
QString singleLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        // Each control character becomes one space, so the length is kept: "a\r\nb" turns into
        // "a", two spaces and "b".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return line;
}

// Deliberately narrow: the addresses go into headers and SMTP commands as they are, so anything
// that could end or extend a field or a command is refused rather than passed on.
bool isUsableAddress(const QString& address) {
    // Exactly one @, with something on both sides of it.
    if (address.count(QLatin1Char('@')) != 1 || address.startsWith(QLatin1Char('@')) ||
        address.endsWith(QLatin1Char('@')))
        return false;
    for (const QChar c : address) {
        // Spaces, control characters and everything outside ASCII are refused, along with the
        // characters that have a meaning of their own in address lists.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || QStringView(u"<>()[],;:\"\\").contains(c))
            return false;
    }
    return true;
}

// `role` is the Japanese name of the field, placed at the front of the message so that the user
// knows which address to correct.
Status checkAddress(const QString& role, const QString& address) {
    if (address.isEmpty())
        return Error{MimeBadAddress, role + QStringLiteral("のメールアドレスがありません。")};
    if (!isUsableAddress(address))
        return Error{MimeBadAddress, role + QStringLiteral("のメールアドレス「") + address +
                                         QStringLiteral("」は使えません。")};
    return success();
}

// Takes an identifier with or without its angle brackets: "<id>" gives mid(1, 2), which is "id". A
// bare "<>" becomes empty and then counts as no identifier.
QString bareMessageId(const QString& id) {
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        return id.mid(1, id.size() - 2);
    return id;
}

Status checkAddresses(const MailMessage& message) {
    QList<std::pair<QString, QString>> checks;
    checks.append({QStringLiteral("差出人"), message.from.address});
    // With no recipient in To, an empty address is queued so that the loop below reports it as
    // missing. Cc or Bcc recipients alone are not enough.
    if (message.to.isEmpty())
        checks.append({QStringLiteral("宛先"), QString()});
    for (const MailAddress& to : message.to)
        checks.append({QStringLiteral("宛先"), to.address});
    for (const QString& cc : message.cc)
        checks.append({QStringLiteral("CC"), cc});
    for (const QString& bcc : message.bcc)
        checks.append({QStringLiteral("BCC"), bcc});
    // Optional, so an empty value is skipped rather than reported.
    if (!message.readReceiptTo.isEmpty())
        checks.append({QStringLiteral("開封確認の返信先"), message.readReceiptTo});
    // The checks run in the order they were queued, and the first failure is the one returned.
    for (const auto& [role, address] : checks) {
        if (Status status = checkAddress(role, address); !status)
            return status;
    }
    // An identifier has the form of an address (RFC 5322 section 3.6.4) and goes into its
    // header as it is, so it passes the same test.
    if (const QString id = bareMessageId(message.messageId); !id.isEmpty() && !isUsableAddress(id))
        return Error{MimeBadAddress, QStringLiteral("Message-ID「") + message.messageId +
                                         QStringLiteral("」は使えません。")};
    return success();
}

MailEnvelope envelopeOf(const MailMessage& message) {
    MailEnvelope envelope{message.from.address, {}};
    auto add = [&envelope](const QString& address) {
        // Someone named in several fields gets one copy. Case is ignored, and the first spelling
        // is kept.
        if (!envelope.recipients.contains(address, Qt::CaseInsensitive))
            envelope.recipients.append(address);
    };
    for (const MailAddress& to : message.to)
        add(to.address);
    for (const QString& cc : message.cc)
        add(cc);
    // Bcc recipients appear only in the envelope; buildMessage writes no header for them.
    for (const QString& bcc : message.bcc)
        add(bcc);
    return envelope;
}

Error unreadable(const MailAttachment& attachment) {
    return Error{MimeAttachmentUnreadable, QStringLiteral("添付ファイル「") + attachment.path +
                                               QStringLiteral("」を読み込めません。")};
}

struct OpenedAttachment {
    // Points into the message's attachment list, so the message must outlive this and keep the
    // list unchanged.
    const MailAttachment* attachment;
    GObjectPtr<GMimeStream> stream;
};
using OpenedAttachments = std::vector<OpenedAttachment>;

// Opens all the attachments or none: on a failure the vector's destructor releases the streams
// opened so far.
Result<OpenedAttachments> openAttachments(const MailMessage& message) {
    OpenedAttachments opened;
    for (const MailAttachment& attachment : message.attachments) {
        const QFileInfo info(attachment.path);
        // A directory can be opened for reading too, so it is ruled out here.
        if (!info.isFile() || !info.isReadable())
            return unreadable(attachment);
        GMimeStream* stream = g_mime_stream_fs_open(QFile::encodeName(attachment.path).constData(),
                                                    O_RDONLY, 0, nullptr);
        if (stream == nullptr)
            return unreadable(attachment);
        opened.push_back({&attachment, GObjectPtr<GMimeStream>(stream)});
    }
    return opened;
}

// The header must already exist on the object, as the lookup does not create it. A raw value is
// written as it stands, so it has to bring its own line ending.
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
    // Fixes the date to its own offset, so that the clock time and the zone passed on agree. For
    // 09:00 in Japan the offset is 32400 seconds and the hour stays 9.
    const QDateTime local = date.toOffsetFromUtc(date.offsetFromUtc());
    GTimeZone* zone = g_time_zone_new_offset(local.offsetFromUtc());
    GDateTime* value =
        g_date_time_new(zone, local.date().year(), local.date().month(), local.date().day(),
                        local.time().hour(), local.time().minute(), local.time().second());
    g_mime_message_set_date(message, value);
    // The message holds its own reference to the date.
    g_date_time_unref(value);
    g_time_zone_unref(zone);
}

void setMessageId(GMimeMessage* message, const MailMessage& mail) {
    QString id = bareMessageId(mail.messageId);
    if (id.isEmpty()) {
        // Everything after the @; checkAddresses has made sure that there is exactly one.
        const QString domain = mail.from.address.section(QLatin1Char('@'), 1);
        id = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + domain;
    }
    // Loses nothing: the sender's address and a given identifier have passed the ASCII check.
    g_mime_message_set_message_id(message, id.toLatin1().constData());
}

// The order matters: pairs are reduced to LF first, so that a CRLF does not count as two breaks
// once lone CRs are converted. "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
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
        // The CR before the LF is counted as well, so a line that ends in CRLF may have at most
        // 997 characters to stay 7bit.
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
    // Judged on the converted body, since those are the lines that will be sent.
    g_mime_part_set_content_encoding(reinterpret_cast<GMimePart*>(part), bodyEncoding(body));
    // The caller takes over the reference.
    return asObject(part);
}

QString mimeTypeFor(const QString& fileName) {
    static const QMimeDatabase database;
    // Goes by the extension alone, so the file is not read; an unknown extension gives the generic
    // binary type.
    const QString name = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name();
    // newAttachmentPart splits the type at the slash, so a name without one is replaced.
    return name.contains(QLatin1Char('/')) ? name : QStringLiteral("application/octet-stream");
}

GMimeObject* newAttachmentPart(const OpenedAttachment& opened) {
    const QString name = singleLine(opened.attachment->name);
    const QString mimeType = mimeTypeFor(name);
    GMimePart* part =
        g_mime_part_new_with_type(mimeType.section(QLatin1Char('/'), 0, 0).toLatin1().constData(),
                                  mimeType.section(QLatin1Char('/'), 1).toLatin1().constData());
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(opened.stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    // Used even for text files, so that no line ending or long line is altered on the way.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    // A new part has no such header yet; this creates it so that setRawValue below finds one.
    // Content-Type is there from the constructor.
    g_mime_object_set_header(asObject(part), "Content-Disposition", "attachment", nullptr);
    setRawValue(asObject(part), "Content-Type", contentTypeWithNameBody(mimeType, name));
    setRawValue(asObject(part), "Content-Disposition", attachmentDispositionBody(name));
    return asObject(part);
}

GObjectPtr<GMimeMessage> buildMessage(const MailMessage& mail, const OpenedAttachments& opened) {
    GObjectPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    GMimeObject* top = asObject(message.get());

    // The display names are cleaned in copies, as the caller's message is const.
    MailAddress from = mail.from;
    from.displayName = singleLine(from.displayName);
    appendRawHeader(top, "From", addressFieldBody(u"From", {from}));
    QList<MailAddress> to = mail.to;
    for (MailAddress& mailbox : to)
        mailbox.displayName = singleLine(mailbox.displayName);
    appendRawHeader(top, "To", addressFieldBody(u"To", to));
    if (!mail.cc.isEmpty()) {
        QList<MailAddress> cc;
        // Cc entries are plain addresses without a display name.
        for (const QString& address : mail.cc)
            cc.append({QString(), address});
        appendRawHeader(top, "Cc", addressFieldBody(u"Cc", cc));
    }
    appendRawHeader(top, "Subject", unstructuredFieldBody(u"Subject", singleLine(mail.subject)));
    setDate(message.get(), mail.date);
    setMessageId(message.get(), mail);
    if (mail.highPriority)
        g_mime_object_append_header(top, "X-Priority", "1", nullptr);
    if (!mail.readReceiptTo.isEmpty())
        appendRawHeader(top, "Disposition-Notification-To",
                        addressFieldBody(u"Disposition-Notification-To",
                                         {MailAddress{QString(), mail.readReceiptTo}}));

    GObjectPtr<GMimeObject> text(newTextPart(mail.body));
    // Without attachments the text part is the whole body, with no multipart around it.
    if (opened.empty()) {
        g_mime_message_set_mime_part(message.get(), text.get());
        return message;
    }
    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // The text goes in first, so that it precedes the attachments.
    g_mime_multipart_add(mixed.get(), text.get());
    for (const auto& attachment : opened) {
        GObjectPtr<GMimeObject> part(newAttachmentPart(attachment));
        g_mime_multipart_add(mixed.get(), part.get());
    }
    g_mime_message_set_mime_part(message.get(), asObject(mixed.get()));
    return message;
}

// After a failed write that was not the sink's, one of the attachments failed to read. GMime reads
// them through substreams, which leave no trace of how far they got, so they are read again to
// find the one to name.
Error failedAttachment(const OpenedAttachments& opened) {
    for (const auto& attachment : opened) {
        QFile file(attachment.attachment->path);
        if (!file.open(QIODevice::ReadOnly))
            return unreadable(*attachment.attachment);
        QByteArray chunk(64 * 1024, '\0');
        qint64 got = 0;
        // The data is thrown away; only the end matters: 0 is the end of the file, a negative
        // count a read error.
        while ((got = file.read(chunk.data(), chunk.size())) > 0) {
        }
        if (got < 0)
            return unreadable(*attachment.attachment);
    }
    // Each file could be read this time, so none can be named.
    return Error{MimeAttachmentUnreadable, QStringLiteral("添付ファイルを読み込めません。")};
}

} // namespace

Result<MailEnvelope> composeMail(const MailMessage& message, QIODevice& sink) {
    // Has to come before any other GMime call, including the opening of the attachments.
    initialiseGMime();
    if (Status status = checkAddresses(message); !status)
        return status.error();
    auto opened = openAttachments(message);
    if (!opened)
        return opened.error();

    GObjectPtr<GMimeMessage> mime = buildMessage(message, opened.value());
    // A copy of the default options, so the CRLF setting below stays with this message.
    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GObjectPtr<GMimeStream> output = newDeviceStream(sink);
    const ssize_t written =
        g_mime_object_write_to_stream(asObject(mime.get()), options, output.get());
    g_mime_format_options_free(options);

    // The write failed on one of two sides: the flag on the output stream means the sink,
    // otherwise an attachment could not be read.
    if (written < 0) {
        if (!asDeviceStream(output.get())->failed)
            return failedAttachment(opened.value());
        return Error{MimeOutputFailed,
                     QStringLiteral("メールを書き出せません: ") + sink.errorString()};
    }
    return envelopeOf(message);
}

Result<MailEnvelope> composeMailToFile(const MailMessage& message, const QString& path) {
    // A temporary file beside the target, renamed over it when complete: a half-written message
    // is never seen under the real name. No fsync as QSaveFile would do: on 20 MB of attachments
    // it costs a quarter of the composition, and a message about to be sent (or kept as a copy
    // of one that failed) need not survive a power cut.
    const QFileInfo target(path);
    // Being in the target's directory keeps both names on one file system, which a rename needs.
    // The X's are replaced to give a unique name.
    QTemporaryFile file(
        target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX.part")));
    if (!file.open())
        return Error{MimeOutputFailed, QStringLiteral("メールを保存できません: ") + path};
    auto envelope = composeMail(message, file);
    if (!envelope)
        return envelope.error();
    std::error_code renamed;
    // Buffered bytes must reach the file before it takes the real name. If the flush fails, the
    // rename is skipped and file.error() below reports it.
    if (file.flush())
        std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                                QFile::encodeName(path).toStdString(), renamed);
    if (file.error() != QFileDevice::NoError || renamed)
        return Error{MimeOutputFailed, QStringLiteral("メールを保存できません: ") + path};
    // Only now, with the file under its real name: until here an early return lets the destructor
    // delete the temporary file.
    file.setAutoRemove(false);
    return envelope;
}

Result<ComposedMail> composeMailToBytes(const MailMessage& message) {
    QByteArray bytes;
    // Writes into `bytes`, which is declared first so that it outlives the buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto envelope = composeMail(message, buffer);
    if (!envelope)
        return envelope.error();
    buffer.close();
    return ComposedMail{bytes, envelope.value()};
}

} // namespace platform
