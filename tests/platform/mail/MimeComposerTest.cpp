/*
 * Composes mails from a prepared message and checks the bytes, the envelope and the files that
 * result. The fixture holds a message that each test may alter; addAttachments adds files to it
 * and keeps their bytes in contents, in the same order, for comparison with what a Python reader
 * decodes. The Base64LineEncoder tests compare it with Qt's own base64 cut into lines, and the
 * attachment test around the read size uses that same reference. Other tests make an attachment,
 * the output or an address fail, then look at the error and, where files are written, at what is
 * left on disk.
 */
#include "platform/mail/MimeComposer.h"

#include "platform/mail/EncodedWords.h"
#include "support/MimeTestReader.h"
#include "support/TestFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// An ASSERT that fails here ends only this helper, and the calling test goes on. The file is
// closed on return, so the bytes are there for the next reader.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class MimeComposerTest : public ::testing::Test {
protected:
    MimeComposerTest() {
        message.from = {QStringLiteral("トラブル受付"), QStringLiteral("sender@example.com")};
        message.to = {{QStringLiteral("サポート担当様"), QStringLiteral("support@example.com")}};
        message.cc = {QStringLiteral("cc@example.com")};
        message.bcc = {QStringLiteral("hidden@example.net")};
        message.subject =
            QStringLiteral("【トラブル報告】在庫管理システムで月次締め処理が途中で止まりました件");
        // One line ends in a lone LF, the other two in CR LF; the reader is expected to get CR LF
        // for all three.
        message.body = QStringLiteral(
            "お世話になっております。\r\n締め処理が止まりました。\nログを添付します。\r\n");
        // A fixed time with an offset of nine hours makes the Date field predictable: it ends in
        // +0900 whatever the zone of the machine.
        message.date = QDateTime(QDate(2026, 12, 22), QTime(10, 38, 38), QTimeZone(9 * 3600));
        message.messageId = QStringLiteral("report-1@example.com");
    }

    // Attachments whose real files have names unlike the ones shown, as the window's upper-cased
    // paths do: the shown name goes into the message, the real file is read.
    void addAttachments() {
        const struct {
            const char* file;
            QString shown;
            qsizetype size;
        } files[] = {
            {"a.bin", QStringLiteral("マスタデータ.lzh"), 200 * 1024},
            {"b.bin", QStringLiteral("画面 コピー 一覧 (全体).jpg"), 3000},
            {"c.bin", QStringLiteral("担当者's メモ.txt"), 1},
            {"d.bin", QStringLiteral("empty.dat"), 0},
        };
        quint32 seed = 1;
        for (const auto& f : files) {
            const QString path = folder.file(QString::fromLatin1(f.file));
            contents.append(randomBytes(f.size, seed++));
            writeFile(path, contents.last());
            message.attachments.append({path, f.shown});
        }
    }

    testsupport::TestFolder folder;
    MailMessage message;
    // Entry i holds the bytes of message.attachments[i] as long as both are appended together; the
    // comparisons by index depend on it.
    QList<QByteArray> contents;
};

} // namespace

TEST_F(MimeComposerTest, IndependentReaderDecodesEveryPartToTheOriginals) {
    addAttachments();
    const QString path = folder.file(QStringLiteral("report.eml"));
    auto envelope = composeMailToFile(message, path);
    ASSERT_TRUE(envelope) << envelope.error().message.toStdString();
    // The envelope lists To, Cc and Bcc in that order. The hidden recipient belongs only there:
    // the message bytes read below must not show the address.
    EXPECT_EQ(envelope->sender, QStringLiteral("sender@example.com"));
    EXPECT_EQ(envelope->recipients,
              QStringList({QStringLiteral("support@example.com"), QStringLiteral("cc@example.com"),
                           QStringLiteral("hidden@example.net")}));

    const QByteArray bytes = readFile(path);
    EXPECT_FALSE(bytes.contains("hidden@example.net"));
    EXPECT_FALSE(bytes.contains("\nBcc:"));

    const QJsonObject parsed = mimetest::readWithPython(bytes);
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Subject")), message.subject);
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("From")),
              QStringLiteral("トラブル受付 <sender@example.com>"));
    const QJsonArray to = parsed[QStringLiteral("to")].toArray();
    ASSERT_EQ(to.size(), 1);
    EXPECT_EQ(to[0][0].toString(), QStringLiteral("サポート担当様"));
    EXPECT_EQ(to[0][1].toString(), QStringLiteral("support@example.com"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Cc")), QStringLiteral("cc@example.com"));
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Bcc")).isNull());
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Date")),
              QStringLiteral("Tue, 22 Dec 2026 10:38:38 +0900"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Message-ID")),
              QStringLiteral("<report-1@example.com>"));
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("MIME-Version")), QStringLiteral("1.0"));
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("X-Priority")).isNull());
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Disposition-Notification-To")).isNull());
    EXPECT_EQ(
        parsed[QStringLiteral("body")].toString(),
        QStringLiteral(
            "お世話になっております。\r\n締め処理が止まりました。\r\nログを添付します。\r\n"));

    const QJsonArray parts = parsed[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), message.attachments.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(message.attachments[i].name.toStdString());
        const QJsonObject part = parts[i].toObject();
        // The shown name has to come back under both keys, not the name of the real file, here
        // a.bin to d.bin.
        EXPECT_EQ(part[QStringLiteral("filename")].toString(), message.attachments[i].name);
        EXPECT_EQ(part[QStringLiteral("ctName")].toString(), message.attachments[i].name);
        EXPECT_EQ(QByteArray::fromBase64(part[QStringLiteral("content")].toString().toLatin1()),
                  contents[i]);
    }
    // The real file is b.bin and holds random bytes, so image/jpeg has to come from the ending of
    // the shown name.
    EXPECT_EQ(parts[1][QStringLiteral("type")].toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(parsed[QStringLiteral("defects")].toArray().size(), 0);
}

TEST_F(MimeComposerTest, KeepsTheLineRulesOfTheWire) {
    addAttachments();
    // A quoted name too long to follow "To: " on the first line of the field.
    const QString longName = QStringLiteral(
        "Support Desk, Example Systems Co. Ltd. (Tokyo office) [24h] for all reports");
    message.to = {{longName, QStringLiteral("desk@example.com")}};
    message.readReceiptTo = QStringLiteral("sender@example.com");
    auto composed = composeMailToBytes(message);
    ASSERT_TRUE(composed) << composed.error().message.toStdString();
    const QByteArray& bytes = composed->bytes;

    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_TRUE(lines.last().isEmpty()) << "message does not end with a line end";
    const QRegularExpression base64Line(QStringLiteral("^[A-Za-z0-9+/=]+$"));
    qsizetype fullBase64Lines = 0;
    // The last item is the empty one after the final LF and is left out. One CR is taken off each
    // other line, so a CR still found in it stands alone.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].endsWith('\r')) << "bare LF after: " << lines[i].toStdString();
        const QByteArray line = lines[i].chopped(1);
        ASSERT_FALSE(line.contains('\r')) << "bare CR in: " << line.toStdString();
        EXPECT_LE(line.size(), kMaxHeaderLine) << line.toStdString();
        if (base64Line.match(QString::fromLatin1(line)).hasMatch()) {
            EXPECT_LE(line.size(), 76);
            fullBase64Lines += line.size() == 76 ? 1 : 0;
        }
    }
    // Guards against a pattern that matches nothing. 200 KiB are 204800 bytes, which at 57 bytes a
    // line make 3592 full lines.
    EXPECT_GT(fullBase64Lines, 2000) << "the 200 KiB attachment was not seen as base64 lines";

    const QByteArray headers = bytes.left(bytes.indexOf("\r\n\r\n"));
    auto words = QRegularExpression(QStringLiteral(R"(=\?[^?]+\?[BbQq]\?[^?]*\?=)"))
                     .globalMatch(QString::fromLatin1(headers));
    int wordCount = 0;
    while (words.hasNext()) {
        EXPECT_LE(words.next().capturedLength(), kMaxEncodedWord);
        ++wordCount;
    }
    // The subject has 34 characters, or 102 bytes. A word of 75 characters holds 45 bytes at most,
    // so the subject needs three words, and the sender's name adds a fourth. Fewer would mean that
    // the loop above missed some.
    EXPECT_GT(wordCount, 3);

    const QJsonArray to = mimetest::readWithPython(bytes)[QStringLiteral("to")].toArray();
    ASSERT_EQ(to.size(), 1);
    EXPECT_EQ(to[0][0].toString(), longName);
}

namespace {

// What a body must look like: Qt's base64 of the whole input, cut into lines of 76 with CR LF.
QByteArray expectedBody(const QByteArray& input) {
    const QByteArray plain = input.toBase64();
    QByteArray body;
    // 58 bytes become 80 characters: one line of 76 and one of 4, each with its line end. Empty
    // input gives no line at all.
    for (qsizetype at = 0; at < plain.size(); at += Base64LineEncoder::LineChars)
        body += plain.mid(at, Base64LineEncoder::LineChars) + "\r\n";
    return body;
}

// Feeds `input` to the encoder in pieces of the given sizes, cycling through them.
QByteArray encodeInPieces(const QByteArray& input, const std::vector<qsizetype>& pieces) {
    Base64LineEncoder encoder;
    QByteArray out;
    qsizetype at = 0;
    // The last piece is cut to what is left: five bytes with pieces 1, 56, 3, 114 go in as 1 and
    // 4. Empty input skips the loop, and only finish is called.
    for (size_t i = 0; at < input.size(); ++i) {
        const qsizetype size = std::min(pieces[i % pieces.size()], input.size() - at);
        // The encoder may hold bytes from an earlier piece, so the output does not follow from
        // this size alone. The buffer gets the upper bound first and is then cut to the count that
        // encode returns.
        QByteArray chunk(Base64LineEncoder::maxOutput(size), '\0');
        chunk.resize(encoder.encode(input.constData() + at, size, chunk.data()));
        out += chunk;
        at += size;
    }
    // Room for four characters, a last group of one or two bytes with its padding, and then CR LF.
    char last[6];
    out.append(last, encoder.finish(last));
    return out;
}

} // namespace

TEST(Base64LineEncoder, WritesFullCrLfLinesForEverySizeAndEverySplit) {
    const qsizetype chunk = Base64LineEncoder::LineBytes * 4096; // the composer's read size
    // The sizes lie around the points where the output changes shape: groups of three bytes, lines
    // of 57 (57, 114, 171) and the composer's reads. 57 fills one line exactly, 58 begins a second
    // one.
    const qsizetype sizes[] = {0,   1,   2,    3,         4,     55,        56,
                               57,  58,  59,   113,       114,   115,       171,
                               172, 999, 1000, chunk - 1, chunk, chunk + 1, 2 * chunk + 2};
    // 1 << 30 is larger than every size above and so means one single piece. 56 and 58 shift the
    // cut by one byte a piece against the 57 of a line, so that cuts fall at many places within
    // the lines.
    const std::vector<std::vector<qsizetype>> splits = {
        {1 << 30}, {1}, {2}, {7}, {56}, {57}, {58}, {1, 56, 3, 114}, {chunk}};
    for (const qsizetype size : sizes) {
        const QByteArray input = randomBytes(size, static_cast<quint32>(size + 11));
        const QByteArray expected = expectedBody(input);
        for (const auto& split : splits) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", first piece " << split[0]);
            const QByteArray body = encodeInPieces(input, split);
            ASSERT_EQ(body, expected);
        }
        // The reference itself keeps the rules: lines of 76 but the last, within 76, CR LF.
        const QList<QByteArray> lines = expected.split('\n');
        ASSERT_TRUE(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            ASSERT_TRUE(lines[i].endsWith('\r'));
            const qsizetype length = lines[i].size() - 1;
            // The list ends in the empty item after the final line end, so the last real line has
            // index size - 2. For 58 bytes there are three items: the first must be 76 long, the
            // second, with 4, may be shorter. Empty input gives one empty item and no turn of the
            // loop.
            if (i + 2 < lines.size())
                ASSERT_EQ(length, 76);
            else
                ASSERT_TRUE(length > 0 && length <= 76 && length % 4 == 0);
        }
        EXPECT_EQ(QByteArray::fromBase64(QByteArray(expected).replace("\r\n", "")), input);
    }
}

TEST(Base64LineEncoder, StartsOverAfterFinish) {
    Base64LineEncoder encoder;
    char out[64];
    // Two bytes are no full group of three, so they stay in the encoder and nothing is written
    // yet.
    EXPECT_EQ(encoder.encode("ab", 2, out), 0);
    ASSERT_EQ(encoder.finish(out), 6);
    EXPECT_EQ(QByteArray(out, 6), QByteArray("YWI=\r\n"));
    // The group ab was closed by finish, so abc starts a new one; a leftover byte would give other
    // characters here.
    ASSERT_EQ(encoder.encode("abc", 3, out), 4);
    EXPECT_EQ(QByteArray(out, 4), QByteArray("YWJj"));
    // No bytes are waiting, but the line is open, so only CR LF comes out. With that line closed,
    // a second finish writes nothing and adds no blank line.
    ASSERT_EQ(encoder.finish(out), 2);
    EXPECT_EQ(encoder.finish(out), 0);
}

TEST_F(MimeComposerTest, AttachmentsAroundTheReadSizeArriveWhole) {
    const qsizetype chunk = Base64LineEncoder::LineBytes * 4096;
    quint32 seed = 40;
    // One byte less than a read, exactly one, one more, and two reads with two bytes over: no byte
    // may be lost or repeated where one read ends and the next begins.
    for (const qsizetype size : {chunk - 1, chunk, chunk + 1, 2 * chunk + 2}) {
        const QString path = folder.file(QStringLiteral("part%1.bin").arg(size));
        contents.append(randomBytes(size, seed++));
        writeFile(path, contents.last());
        message.attachments.append({path, QStringLiteral("資料%1.bin").arg(size)});
    }
    auto composed = composeMailToBytes(message);
    ASSERT_TRUE(composed) << composed.error().message.toStdString();
    // In front is the blank line that ends the headers of the part. The body ends with its own
    // line end, and the further CR LF belongs to the boundary that follows.
    for (const QByteArray& content : contents)
        EXPECT_TRUE(composed->bytes.contains("\r\n\r\n" + expectedBody(content) + "\r\n--"));
    const QJsonArray parts =
        mimetest::readWithPython(composed->bytes)[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), contents.size());
    for (qsizetype i = 0; i < parts.size(); ++i)
        EXPECT_EQ(QByteArray::fromBase64(parts[i][QStringLiteral("content")].toString().toLatin1()),
                  contents[i]);
}

TEST_F(MimeComposerTest, PreparedMessageWritesTheSameBytesEveryTime) {
    addAttachments();
    // With no date and no identifier given, the composer has to supply them. Made anew at each
    // write, they could differ between the two outputs compared below.
    message.date = QDateTime();
    message.messageId.clear();
    auto prepared = prepareMail(message);
    ASSERT_TRUE(prepared) << prepared.error().message.toStdString();
    QByteArray first;
    QBuffer firstSink(&first);
    firstSink.open(QIODevice::WriteOnly);
    ASSERT_TRUE(prepared->writeTo(firstSink));

    // The files stay open: a report whose attachment is removed meanwhile is still whole.
    QFile::remove(message.attachments[0].path);
    const QString saved = folder.file(QStringLiteral("again.eml"));
    ASSERT_TRUE(prepared->writeToFile(saved));
    EXPECT_EQ(readFile(saved), first);
    EXPECT_TRUE(first.contains("\r\nDate: "));
    EXPECT_TRUE(first.contains("\r\nMessage-Id: <"));
}

// Eight threads with four mails each ask for one name that is already taken. Each mail must get a
// file of its own, named with an underscore and digits before .eml, and the file that was there
// first must keep its content.
TEST_F(MimeComposerTest, NewFileNeverReplacesAnotherEvenWhenManyTakeTheSameNameAtOnce) {
    const QString wanted = folder.file(QStringLiteral("未送信メール_1.eml"));
    writeFile(wanted, "someone else's message");
    constexpr int writers = 8;
    constexpr int each = 4;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own entry, so no lock is needed. It is read after all threads have been joined.
    std::vector<std::vector<std::pair<QString, QString>>> written(writers); // path, subject
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < each; ++i) {
                MailMessage own = message;
                own.subject = QStringLiteral("報告 %1-%2").arg(w).arg(i);
                auto prepared = prepareMail(own);
                // A failure is kept as an empty path and reported after the join, in the main
                // thread, together with its subject.
                auto path =
                    prepared ? prepared->writeToNewFile(wanted) : Result<QString>(prepared.error());
                written[w].emplace_back(path ? path.value() : QString(), own.subject);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(readFile(wanted), QByteArray("someone else's message"));
    QSet<QString> paths;
    for (const auto& writer : written) {
        for (const auto& [path, subject] : writer) {
            ASSERT_FALSE(path.isEmpty()) << subject.toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("/未送信メール_1_\\d+\\.eml$"))
                            .match(path)
                            .hasMatch())
                << path.toStdString();
            // Paths that occur twice collapse in the set, so a size of 32 proves that all differ.
            paths.insert(path);
            // The subject read back shows that the file holds the mail of the writer that got this
            // path, and not that of another thread.
            EXPECT_EQ(mimetest::header(mimetest::readWithPython(readFile(path)),
                                       QStringLiteral("Subject")),
                      subject);
        }
    }
    EXPECT_EQ(paths.size(), writers * each);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size(),
              writers * each + 1);
}

TEST_F(MimeComposerTest, NewFileThatCannotBeWrittenWholeIsNotLeftBehind) {
    // Opens as a regular file, then fails its first read (EIO): address 0 is never mapped.
    message.attachments.append({QStringLiteral("/proc/self/mem"), QStringLiteral("mem")});
    auto prepared = prepareMail(message);
    // Preparing succeeds because the file can be opened; the error comes only when its content is
    // read for writing.
    ASSERT_TRUE(prepared) << prepared.error().message.toStdString();
    EXPECT_FALSE(prepared->writeToNewFile(folder.file(QStringLiteral("half.eml"))));
    EXPECT_FALSE(prepared->writeToNewFile(folder.file(QStringLiteral("missing/x.eml"))));
    EXPECT_TRUE(
        QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MimeComposerTest, ReceiptAndPriorityHeadersOnlyWhenAsked) {
    for (const bool receipt : {false, true}) {
        for (const bool priority : {false, true}) {
            SCOPED_TRACE(testing::Message() << "receipt " << receipt << " priority " << priority);
            message.readReceiptTo = receipt ? QStringLiteral("sender@example.com") : QString();
            message.highPriority = priority;
            auto composed = composeMailToBytes(message);
            ASSERT_TRUE(composed) << composed.error().message.toStdString();
            const QJsonObject parsed = mimetest::readWithPython(composed->bytes);
            const QString mdn =
                mimetest::header(parsed, QStringLiteral("Disposition-Notification-To"));
            const QString xPriority = mimetest::header(parsed, QStringLiteral("X-Priority"));
            EXPECT_EQ(mdn.isNull(), !receipt);
            if (receipt) {
                EXPECT_EQ(mdn, QStringLiteral("sender@example.com"));
            }
            EXPECT_EQ(xPriority.isNull(), !priority);
            if (priority) {
                EXPECT_EQ(xPriority, QStringLiteral("1"));
            }
        }
    }
}

TEST_F(MimeComposerTest, BodyGoesOutAsUtf8WhateverItHolds) {
    // ASCII goes out as 7bit unless a line is too long for it: 1200 characters pass the 998 that
    // the mail standard allows, so that body needs base64.
    const struct {
        QString body;
        const char* transferEncoding;
    } cases[] = {
        {QStringLiteral("plain ASCII\nsecond line"), "7bit"},
        {QStringLiteral("Latin only: café, naïve"), "base64"},
        {QStringLiteral("日本語の本文\r\n二行目"), "base64"},
        {QStringLiteral("x").repeated(1200), "base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.left(30).toStdString());
        message.body = c.body;
        auto composed = composeMailToBytes(message);
        ASSERT_TRUE(composed) << composed.error().message.toStdString();
        EXPECT_TRUE(composed->bytes.contains("charset=UTF-8"));
        EXPECT_TRUE(composed->bytes.contains(QByteArray("Content-Transfer-Encoding: ") +
                                             c.transferEncoding + "\r\n"));
        const QJsonObject parsed = mimetest::readWithPython(composed->bytes);
        // CR LF becomes LF first, then LF becomes CR LF. Without the first step an existing CR LF
        // would turn into CR CR LF.
        QString expected = c.body;
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // Python gives a 7bit body back with its line ends as plain LF and a final one added.
        QString got = parsed[QStringLiteral("body")].toString();
        if (QByteArrayView(c.transferEncoding) == "7bit") {
            got.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) += QLatin1Char('\n');
        }
        EXPECT_EQ(got, expected);
    }
}

TEST_F(MimeComposerTest, UnreadableAttachmentFailsBeforeAnyFileIsLeft) {
    addAttachments();
    const QString missing = folder.file(QStringLiteral("消えたファイル.txt"));
    const QString directory = folder.path();
    for (const QString& bad : {missing, directory}) {
        SCOPED_TRACE(bad.toStdString());
        MailMessage withBad = message;
        // The bad entry follows a good one of 200 KiB, so a check made only while writing would
        // come after output had begun.
        withBad.attachments.insert(1, {bad, QStringLiteral("x.txt")});

        const QString fresh = folder.file(QStringLiteral("fresh.eml"));
        auto result = composeMailToFile(withBad, fresh);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, MimeAttachmentUnreadable);
        EXPECT_TRUE(result.error().message.contains(bad));
        EXPECT_FALSE(QFile::exists(fresh));

        const QString existing = folder.file(QStringLiteral("existing.eml"));
        writeFile(existing, "earlier message");
        EXPECT_FALSE(composeMailToFile(withBad, existing));
        EXPECT_EQ(readFile(existing), QByteArray("earlier message"));
    }
}

TEST_F(MimeComposerTest, ReadErrorInTheMiddleNamesTheAttachment) {
    addAttachments();
    // A regular file whose first read fails (EIO): address 0 is never mapped.
    message.attachments.insert(2, {QStringLiteral("/proc/self/mem"), QStringLiteral("mem")});
    const QString path = folder.file(QStringLiteral("out.eml"));
    auto result = composeMailToFile(message, path);
    // Two good attachments with more than 200 KiB precede the bad one, so the failure comes in the
    // middle of the output. The half-written file must be gone all the same.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, MimeAttachmentUnreadable);
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("/proc/self/mem")))
        << result.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

namespace {

// Accepts `limit` bytes, then fails like a full disk.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit)
        : limit_(limit) {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override {
        // A block that would pass the limit is refused whole and not counted: with a limit of 500,
        // a first block of 300 is taken and a second of 300 fails.
        if (written_ + length > limit_) {
            setErrorString(QStringLiteral("disk full"));
            return -1;
        }
        written_ += length;
        return length;
    }

private:
    qint64 limit_;
    qint64 written_ = 0;
};

} // namespace

TEST_F(MimeComposerTest, FailingSinkIsAnOutputFailure) {
    addAttachments();
    // 0 refuses the first byte, and 100000 falls within the first attachment, whose 204800 bytes
    // take more than 273000 characters. The code must tell a failed output from an attachment that
    // cannot be read.
    for (const qint64 limit : {0, 500, 100000}) {
        FailingDevice sink(limit);
        auto result = composeMail(message, sink);
        ASSERT_FALSE(result) << limit;
        EXPECT_EQ(result.error().code, MimeOutputFailed);
    }
}

TEST_F(MimeComposerTest, RefusesAddressesThatCouldBreakAFieldOrCommand) {
    // spoil breaks one thing in a copy of the good message, and named is text that the error must
    // contain: the label of the field or the address at fault.
    const struct {
        const char* label;
        std::function<void(MailMessage&)> spoil;
        QString named;
    } cases[] = {
        {"no recipient", [](MailMessage& m) { m.to.clear(); }, QStringLiteral("宛先")},
        {"empty sender", [](MailMessage& m) { m.from.address.clear(); }, QStringLiteral("差出人")},
        {"line break in cc",
         [](MailMessage& m) { m.cc = {QStringLiteral("a@example.com\r\nBcc: x@example.com")}; },
         QStringLiteral("CC")},
        {"space in bcc", [](MailMessage& m) { m.bcc = {QStringLiteral("a b@example.com")}; },
         QStringLiteral("BCC")},
        {"cc that a sendmail program would take for an option",
         [](MailMessage& m) { m.cc = {QStringLiteral("-oQ/tmp@example.com")}; },
         QStringLiteral("CC")},
        {"no at sign", [](MailMessage& m) { m.to[0].address = QStringLiteral("support"); },
         QStringLiteral("support")},
        {"full-width address",
         [](MailMessage& m) { m.to[0].address = QStringLiteral("ｓｕｐｐｏｒｔ＠example.com"); },
         QStringLiteral("宛先")},
        {"angle bracket in receipt address",
         [](MailMessage& m) { m.readReceiptTo = QStringLiteral("a@example.com>"); },
         QStringLiteral("開封確認")},
        {"line break in the message identifier",
         [](MailMessage& m) {
             // The identifier goes into a header as well, so a line break in it would start a Bcc
             // field; it is refused with the same code as an address.
             m.messageId = QStringLiteral("id@example.com\r\nBcc: x@example.com");
         },
         QStringLiteral("Message-ID")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MailMessage spoilt = message;
        c.spoil(spoilt);
        auto result = composeMailToBytes(spoilt);
        ASSERT_FALSE(result) << result->bytes.left(400).toStdString();
        EXPECT_EQ(result.error().code, MimeBadAddress);
        EXPECT_TRUE(result.error().message.contains(c.named))
            << result.error().message.toStdString();
    }
}

TEST_F(MimeComposerTest, LineBreaksInSingleLineTextsCannotAddHeaders) {
    // Such texts are altered where a bad address is refused: CR and LF each become a space, which
    // is why the subject comes back with two spaces before Bcc.
    message.subject = QStringLiteral("件名\r\nBcc: injected@example.com");
    message.to[0].displayName = QStringLiteral("Name\r\nX-Injected: 1");
    auto composed = composeMailToBytes(message);
    ASSERT_TRUE(composed);
    const QJsonObject parsed = mimetest::readWithPython(composed->bytes);
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("Bcc")).isNull());
    EXPECT_TRUE(mimetest::header(parsed, QStringLiteral("X-Injected")).isNull());
    EXPECT_EQ(mimetest::header(parsed, QStringLiteral("Subject")),
              QStringLiteral("件名  Bcc: injected@example.com"));
    EXPECT_EQ(composed->envelope.recipients,
              QStringList({QStringLiteral("support@example.com"), QStringLiteral("cc@example.com"),
                           QStringLiteral("hidden@example.net")}));
}
