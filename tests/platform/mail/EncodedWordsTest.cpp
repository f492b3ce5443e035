/*
 * Checks the header text that the mail code produces: its folding, its encoded words and what a
 * reader gets back from it. A field body goes first through checkFolding, which applies the line
 * rules and returns it unfolded; checkWords then tests each encoded word in that result and joins
 * the decoded bytes for comparison with the input. Several tests also hand the body to a Python
 * reader, so that the result does not rest on the decoding done here alone. One table of texts
 * feeds both tests of unstructured fields.
 */
#include "platform/mail/EncodedWords.h"

#include "support/MimeTestReader.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Only UTF-8 words in base64 match, and capture 1 is the payload: =?UTF-8?B?YQ==?= gives YQ==, the
// letter a. A word in another form is passed over by checkWords, so its text would be missing from
// the decoded result.
const QRegularExpression kEncodedWord(QStringLiteral(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)"));

// Checks the folding rules on a field "Name:" + body and returns the unfolded body.
QByteArray checkFolding(const QString& fieldName, const QByteArray& body) {
    // The name and its colon take up room on the first line, so they are counted with the body.
    const QByteArray field = fieldName.toLatin1() + ":" + body;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\n') {
            EXPECT_TRUE(i > 0 && field[i - 1] == '\r') << "bare LF in " << field.toStdString();
        }
        if (field[i] == '\r') {
            EXPECT_TRUE(i + 1 < field.size() && field[i + 1] == '\n') << "bare CR";
        }
    }
    const QList<QByteArray> lines = field.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Splitting at LF leaves a CR at the end of each line but the last, and it does not count
        // towards the length.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        EXPECT_LE(line.size(), kMaxHeaderLine) << line.toStdString();
        if (i > 0) {
            EXPECT_TRUE(line.startsWith(' ')) << "continuation without white space";
            EXPECT_FALSE(line.trimmed().isEmpty()) << "white-space-only line";
        }
    }
    // Only CR LF goes, so the space that begins a continuation line stays in the result.
    return QByteArray(body).replace("\r\n", "");
}

// Every encoded word within 75 characters and holding whole UTF-8 characters only; returns the
// decoded bytes of all words joined.
QByteArray checkWords(const QByteArray& unfolded) {
    QByteArray decoded;
    auto matches = kEncodedWord.globalMatch(QString::fromLatin1(unfolded));
    while (matches.hasNext()) {
        const auto match = matches.next();
        EXPECT_LE(match.capturedLength(), kMaxEncodedWord) << match.captured().toStdString();
        const QByteArray bytes = QByteArray::fromBase64(match.captured(1).toLatin1());
        // Each word is tested alone, since joining the bytes first would hide a cut. あ is the
        // three bytes E3 81 82: a word ending after two of them decodes to a replacement
        // character, and turning that back into UTF-8 gives other bytes.
        const QString text = QString::fromUtf8(bytes);
        EXPECT_EQ(text.toUtf8(), bytes) << "word splits a character";
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << "word splits a character";
        // The white space between words is left out, as RFC 2047 asks of a reader when encoded
        // words stand next to each other.
        decoded += bytes;
    }
    return decoded;
}

struct UnstructuredCase {
    const char* label;
    QString text;
    bool staysAscii;
};

// Two ASCII texts still have to be encoded. The one holding =?UTF-8?B?YQ==?= would otherwise be
// read as "see a here", and the run of 120 letters has no space at which a line could be folded.
const QList<UnstructuredCase> kUnstructuredCases = {
    {"short Japanese", QStringLiteral("トラブル報告"), false},
    {"long Japanese without spaces",
     QStringLiteral("システム障害発生のお知らせと至急の対応のお願い").repeated(4), false},
    {"Japanese with spaces and ASCII",
     QStringLiteral("Re: 【至急】 サーバ 停止 の件 (No.123) ").repeated(3), false},
    {"two- and four-byte characters", QStringLiteral("café 😀𠮷野家 résumé ").repeated(6), false},
    {"half-width katakana", QStringLiteral("ｻﾎﾟｰﾄ担当様ﾄﾗﾌﾞﾙ報告").repeated(5), false},
    {"short ASCII", QStringLiteral("Trouble report"), true},
    {"long ASCII with spaces",
     QStringLiteral("The server stopped answering at noon and nobody could log in ").repeated(3),
     true},
    {"double spaces in ASCII", QStringLiteral("a  b   c"), true},
    {"ASCII that looks like an encoded word", QStringLiteral("see =?UTF-8?B?YQ==?= here"), false},
    {"ASCII token longer than a line", QStringLiteral("x").repeated(120), false},
};

} // namespace

TEST(EncodedWords, UnstructuredFieldsFoldWithinLimitsAndDecodeToTheInput) {
    for (const UnstructuredCase& c : kUnstructuredCases) {
        SCOPED_TRACE(c.label);
        const QByteArray body = unstructuredFieldBody(u"Subject", c.text);
        const QByteArray unfolded = checkFolding(QStringLiteral("Subject"), body);
        if (c.staysAscii) {
            EXPECT_FALSE(body.contains("=?")) << "ASCII was encoded: " << body.toStdString();
            EXPECT_EQ(unfolded, " " + c.text.toLatin1());
        } else {
            // Once a text is encoded, no plain token may stay between the words, because
            // checkWords would skip it. The leading space makes an empty token.
            for (const QByteArray& token : unfolded.split(' ')) {
                if (!token.isEmpty()) {
                    EXPECT_TRUE(kEncodedWord.match(QString::fromLatin1(token)).hasMatch())
                        << token.toStdString();
                }
            }
            EXPECT_EQ(QString::fromUtf8(checkWords(unfolded)), c.text);
        }
    }
}

// All cases travel in one message as X-Case-0, X-Case-1 and so on. The encoder gets the same name
// that is written in front of the body, as the room on the first line depends on it.
TEST(EncodedWords, PythonDecodesUnstructuredFieldsToTheInput) {
    QByteArray message;
    for (qsizetype i = 0; i < kUnstructuredCases.size(); ++i) {
        const QString name = QStringLiteral("X-Case-%1").arg(i);
        message += name.toLatin1() + ":" + unstructuredFieldBody(name, kUnstructuredCases[i].text) +
                   "\r\n";
    }
    message += "\r\nbody\r\n";
    const QJsonObject parsed = mimetest::readWithPython(message);
    for (qsizetype i = 0; i < kUnstructuredCases.size(); ++i) {
        SCOPED_TRACE(kUnstructuredCases[i].label);
        EXPECT_EQ(mimetest::header(parsed, QStringLiteral("X-Case-%1").arg(i)),
                  kUnstructuredCases[i].text);
    }
}

// A word spends 12 characters on =?UTF-8?B? and ?=, so 40 leave 28 of base64, or 21 bytes: at most
// seven あ. The text of 40 therefore needs several words, and those after the first have only the
// general limit.
TEST(EncodedWords, FirstWordShrinksToTheRoomLeftOnTheLine) {
    const QString text = QStringLiteral("あ").repeated(40);
    const QList<QByteArray> words = encodeWords(text, 40);
    ASSERT_GE(words.size(), 2);
    EXPECT_LE(words.first().size(), 40);
    for (const QByteArray& word : words)
        EXPECT_LE(word.size(), kMaxEncodedWord);
    EXPECT_EQ(QString::fromUtf8(checkWords(words.join(' '))), text);
    EXPECT_TRUE(encodeWords(u"").isEmpty());
}

TEST(EncodedWords, AddressFieldsKeepNamesAndAddressesApart) {
    const QList<MailAddress> mailboxes = {
        {QStringLiteral("サポート担当様"), QStringLiteral("support@example.com")},
        {QStringLiteral("株式会社サンプル情報システム部門障害対応窓口ご担当者各位様"),
         QStringLiteral("desk@example.co.jp")},
        {QStringLiteral("Desk, Support \"A\""), QStringLiteral("a@example.com")},
        {QStringLiteral("Plain Name"), QStringLiteral("plain@example.com")},
        {QString(), QStringLiteral("bare@example.com")},
    };
    const QByteArray body = addressFieldBody(u"To", mailboxes);
    const QByteArray unfolded = checkFolding(QStringLiteral("To"), body);
    checkWords(unfolded);
    EXPECT_TRUE(unfolded.contains(" Plain Name <plain@example.com>, bare@example.com"));

    const QJsonObject parsed = mimetest::readWithPython("To:" + body + "\r\n\r\nx\r\n");
    const QJsonArray to = parsed[QStringLiteral("to")].toArray();
    const QJsonArray legacy = parsed[QStringLiteral("toLegacy")].toArray();
    // Both counts must be right before the loop indexes the arrays. Were the comma in Desk,
    // Support "A" not protected, that mailbox would be read as two.
    ASSERT_EQ(to.size(), mailboxes.size());
    ASSERT_EQ(legacy.size(), mailboxes.size());
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        EXPECT_EQ(legacy[i][0].toString(), mailboxes[i].displayName);
        EXPECT_EQ(to[i][1].toString(), mailboxes[i].address);
    }
    EXPECT_EQ(to[0][0].toString(), mailboxes[0].displayName);
}

TEST(EncodedWords, AQuotedNameTooLongForTheFirstLineMovesToTheNext) {
    // Names that stay ASCII and fit on a line of their own, but not after the field's name: the
    // first line would run to 81-83 characters.
    const struct {
        const char* field;
        QString name;
    } cases[] = {
        {"To", QStringLiteral(
                   "Support Desk, Example Systems Co. Ltd. (Tokyo office) [24h] for all reports")},
        {"Cc", QStringLiteral(
                   "\"Help\" Desk; Operations & Monitoring Team, 2nd floor, Osaka branch office")},
        {"Disposition-Notification-To",
         QStringLiteral("Kwib Support Desk, Sample Corporation (Tokyo office)")},
        {"From",
         QStringLiteral(
             "AVeryLongSingleWordDisplayNameThatIsStillAnAtomButLongerThanTheRoomLeftOnIt")},
    };
    // The From name is a single word of 75 characters: after "From: " it would end at column 81,
    // but on a line of its own, behind one space, it takes 76.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromLatin1(c.field);
        const QByteArray body =
            addressFieldBody(field, {{c.name, QStringLiteral("desk@example.com")}});
        checkFolding(field, body);
        EXPECT_FALSE(body.contains("=?")) << "an ASCII name was encoded: " << body.toStdString();
        // Read back as a To field: whatever field it was made for, the mailbox is the same.
        const QJsonObject parsed = mimetest::readWithPython("To:" + body + "\r\n\r\nx\r\n");
        const QJsonArray to = parsed[QStringLiteral("to")].toArray();
        ASSERT_EQ(to.size(), 1);
        EXPECT_EQ(to[0][0].toString(), c.name);
        EXPECT_EQ(to[0][1].toString(), QStringLiteral("desk@example.com"));
    }
}

TEST(EncodedWords, FileNameParametersStayWithinLinesAndWholeCharacters) {
    const QList<QString> names = {
        QStringLiteral("障害報告書_2026年12月22日_システム部_最終版_確認済み_差し替え.xlsx"),
        QStringLiteral("画面 コピー 一覧 (全体) と 詳細 の 説明資料 その二.png"),
        QStringLiteral("担当者's メモ'.txt"),
        QStringLiteral("report.txt"),
        QStringLiteral("a \"quoted\" name.txt"),
        QStringLiteral("long-ascii-file-name-").repeated(5) + QStringLiteral(".log"),
    };
    // Matches the extended forms filename*= and filename*0*=, not a plain filename=, for which the
    // loop below does not run. Capture 3 is the value up to the next semicolon or CR: %E9%9A%9C
    // from filename*0*=UTF-8''%E9%9A%9C, which is 障.
    const QRegularExpression piece(QStringLiteral(R"(filename\*(\d+)?\*?=(UTF-8'')?([^;\r]*))"));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray disposition = attachmentDispositionBody(name);
        checkFolding(QStringLiteral("Content-Disposition"), disposition);
        EXPECT_TRUE(disposition.startsWith(" attachment;"));
        auto pieces = piece.globalMatch(QString::fromLatin1(disposition));
        while (pieces.hasNext()) {
            const QByteArray bytes =
                QByteArray::fromPercentEncoding(pieces.next().captured(3).toLatin1());
            EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes)
                << "continuation splits a character";
        }
        // RFC 2231 reserves the apostrophe as its delimiter: inside the value it is escaped.
        if (disposition.contains("filename*")) {
            // The 7 skips UTF-8'' itself, so its two delimiters are not taken for apostrophes of
            // the name.
            EXPECT_FALSE(disposition.mid(disposition.indexOf("UTF-8''") + 7).contains('\''));
        }

        const QByteArray contentType = contentTypeWithNameBody(u"text/plain", name);
        const QByteArray unfolded = checkFolding(QStringLiteral("Content-Type"), contentType);
        EXPECT_TRUE(contentType.startsWith(" text/plain;"));
        if (unfolded.contains("=?")) {
            EXPECT_EQ(QString::fromUtf8(checkWords(unfolded)), name);
        }
    }
}
