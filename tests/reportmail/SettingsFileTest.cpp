/*
 * Feeds raw bytes to parseSettings and checks the settings and drop-down lists that come back,
 * then reads real files through readSettingsFile in a temporary folder. The line rules sit in one
 * table: settingsCases pairs bytes with the fields they change, and fieldsOf flattens a load so
 * that defaults and result can be compared name by name. Separate tests cover the build's default
 * values, long lists, invalid Shift_JIS, and the failure result for a path that is missing or is a
 * folder.
 */
#include "reportmail/SettingsFile.h"

#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <map>

using namespace reportmail;
using reportmailtest::writeBytes;

namespace {

// Every field of a load as a list, so one table row can state only the fields it changes and the
// test still checks that all the others kept their defaults.
std::map<QString, QStringList> fieldsOf(const LoadedSettings& loaded) {
    // Single values are wrapped in a one-entry list, so a value that was emptied shows as one
    // empty string and differs from an empty list. A new settings field is checked by the table
    // once it has an entry here.
    const MailSettings& s = loaded.settings;
    return {
        {QStringLiteral("MailSoft"), {s.MailSoft}},
        {QStringLiteral("RecipDisplayName"), {s.RecipDisplayName}},
        {QStringLiteral("RecipAddress"), s.RecipAddress},
        {QStringLiteral("CC"), s.CC},
        {QStringLiteral("BCC"), s.BCC},
        {QStringLiteral("MsgSubject"), {s.MsgSubject}},
        {QStringLiteral("MsgNoteText"), {s.MsgNoteText}},
        {QStringLiteral("AttachmentPathName"), s.AttachmentPathName},
        {QStringLiteral("TEL"), {s.TEL}},
        {QStringLiteral("宛先Items"), loaded.宛先Items},
        {QStringLiteral("CCItems"), loaded.CCItems},
        {QStringLiteral("BCCItems"), loaded.BCCItems},
    };
}

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One file and its outcome. An empty changed map is a statement too: the file must leave all the
// defaults as they are.
struct SettingsCase {
    const char* name;
    QByteArray file;
    // Keys must be spelled as in fieldsOf, because the comparison looks them up with at(), which
    // throws on an unknown name.
    std::map<QString, QStringList> changed;
};

// Shift_JIS of 障害報告, 日 and the ideographic space.
const QByteArray 障害報告Sjis("\x8f\xe1\x8a\x51\x95\xf1\x8d\x90");
const QByteArray 日Sjis("\x93\xfa");
// Kept as a literal of its own because a hex escape takes in all the hex digits after it: text
// starting with a digit or a letter from a to f would change the last byte.
const QByteArray IdeographicSpaceSjis("\x81\x40");

// A header counts when its bracket is the first character; after a blank or TAB the same text is a
// value of the open section. In the repeated list section, d goes in at index 0 over a, so
// RecipAddress ends as d, b, c, while 宛先Items appends and ends as a, b, c, d. For a single value
// the last line wins, even an empty one: T1, an empty line and T2 leave T2.
std::vector<SettingsCase> settingsCases() {
    const QString defaultAddress = defaultRecipientAddress();
    return {
        {"empty file", QByteArray(), {}},
        {"header with trailing blanks",
         "[MailSoft]  \t" + IdeographicSpaceSjis + "\r\nOutlook\r\n",
         {{"MailSoft", {"Outlook"}}}},
        {"header with leading space is a value of the current section",
         "[MsgSubject]\r\n [MailSoft]\r\nOutlook\r\n",
         {{"MsgSubject", {"Outlook"}}}},
        {"leading-space header taken as the value",
         "[MsgSubject]\r\n [MailSoft]\r\n",
         {{"MsgSubject", {"[MailSoft]"}}}},
        {"header in another letter case starts an ignored section",
         "[MailSoft]\r\nA\r\n[MAILSOFT]\r\nB\r\n[tel]\r\nC\r\n",
         {{"MailSoft", {"A"}}}},
        {"header with text after it is not recognised", "[TEL] desk\r\n0120\r\n", {}},
        {"tab before a header makes it a value",
         "[MsgSubject]\r\n\t[TEL]\r\n",
         {{"MsgSubject", {"[TEL]"}}}},
        {"comment, and space before # is a value",
         "[MsgSubject]\r\n#comment\r\n #not a comment \r\n#another\r\n",
         {{"MsgSubject", {"#not a comment"}}}},
        {"empty line empties a single value", "[MailSoft]\r\n\r\n", {{"MailSoft", {""}}}},
        {"empty lines in a list are entries",
         "[RecipAddress]\r\na@example.com\r\n\r\nb@example.com\r\n",
         {{"RecipAddress", {"a@example.com", "", "b@example.com"}},
          {"宛先Items", {"a@example.com", "", "b@example.com"}}}},
        {"empty lines in the body: dropped before the first text, kept after it",
         "[MsgNoteText]\r\n\r\n\r\n  first line\r\n\r\n\t  indented" + IdeographicSpaceSjis +
             "\r\nlast\r\n",
         {{"MsgNoteText", {"first line\r\n\r\nindented\r\nlast"}}}},
        {"repeated list section restarts at 0, drop-down keeps growing",
         "[RecipAddress]\r\na\r\nb\r\nc\r\n[CC]\r\nx\r\n[RecipAddress]\r\nd\r\n",
         {{"RecipAddress", {"d", "b", "c"}},
          {"宛先Items", {"a", "b", "c", "d"}},
          {"CC", {"x"}},
          {"CCItems", {"x"}}}},
        {"repeated single and joined sections",
         "[MailSoft]\r\nA\r\n[MsgNoteText]\r\none\r\n[MailSoft]\r\nB\r\nC\r\n[MsgNoteText]\r\n"
         "two\r\n",
         {{"MailSoft", {"C"}}, {"MsgNoteText", {"one\r\ntwo"}}}},
        {"TEL section without values keeps the earlier value",
         "[TEL]\r\n03-1111\r\n[TEL]\r\n[BCC]\r\nboss@example.com\r\n",
         {{"TEL", {"03-1111"}}, {"BCC", {"boss@example.com"}}, {"BCCItems", {"boss@example.com"}}}},
        {"values before the first header and in unknown sections are ignored",
         "Outlook\r\n\r\n[Unknown]\r\nx\r\n[RecipDisplayName]\r\n  Desk  \r\n",
         {{"RecipDisplayName", {"Desk"}}}},
        {"attachment paths are collected",
         "[AttachmentPathName]\r\nC:\\a.txt\r\n\r\n",
         {{"AttachmentPathName", {"C:\\a.txt", ""}}}},
        {"Shift_JIS text trimmed of ideographic spaces",
         "[MsgSubject]\r\n" + IdeographicSpaceSjis + 障害報告Sjis + IdeographicSpaceSjis + " \r\n",
         {{"MsgSubject", {u("障害報告")}}}},
        {"LF-only and CR-only line ends",
         "[MailSoft]\nA\n[TEL]\rT1\r\rT2\n",
         {{"MailSoft", {"A"}}, {"TEL", {"T2"}}}},
        {"last line without a line end", "[TEL]\r\n03-1234", {{"TEL", {"03-1234"}}}},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF[MsgSubject]\r\n\xE9\x9A\x9C\xE5\xAE\xB3\r\n[MailSoft]\r\nX\r\n",
         {{"MsgSubject", {u("障害")}}, {"MailSoft", {"X"}}}},
        {"byte-order mark is not a first character, so the header counts",
         "\xEF\xBB\xBF[TEL]\r\nT\r\n",
         {{"TEL", {"T"}}}},
        {"an invalid byte spoils only its own line",
         "[MsgSubject]\r\nx\x82\r\n[TEL]\r\n" + 日Sjis + "\r\n",
         {{"MsgSubject", {u("x\xEF\xBF\xBD")}}, {"TEL", {u("日")}}}},
        {"WebMail parameters kept whole",
         "[MailSoft]\r\nWebMail smtp.example.com:587 user@example.com\r\n",
         {{"MailSoft", {"WebMail smtp.example.com:587 user@example.com"}}}},
        {"first address replaces the default",
         "[RecipAddress]\r\nfirst@example.com\r\n",
         {{"RecipAddress", {"first@example.com"}}, {"宛先Items", {"first@example.com"}}}},
    };
}

} // namespace

TEST(SettingsFile, AppliesTheLineRules) {
    for (const SettingsCase& row : settingsCases()) {
        SCOPED_TRACE(row.name);
        // The baseline is a default load and not literals, so the rows stay valid when the build's
        // default recipient or contact line changes. The "empty file" row demands that parsing
        // nothing gives just this.
        std::map<QString, QStringList> expected = fieldsOf(LoadedSettings{});
        // Replaces the field's whole list, so a row must state the complete list it expects. The
        // default recipient goes away once the file supplies an address.
        for (const auto& [field, value] : row.changed)
            expected[field] = value;
        const auto actual = fieldsOf(parseSettings(row.file));
        for (const auto& [field, value] : expected)
            EXPECT_EQ(actual.at(field), value) << field.toStdString();
    }
}

// Pins the values in force before a settings file is read. The recipient must equal the build's
// macro, while the contact line is compared with defaultContactLine() and must not be empty, so
// its wording may vary.
TEST(SettingsFile, DefaultsComeFromTheBuild) {
    const MailSettings defaults = MailSettings::defaults();
    EXPECT_EQ(defaults.RecipAddress, QStringList{QStringLiteral(KWIB_TEST_DEFAULT_RECIPIENT)});
    EXPECT_EQ(defaults.TEL, defaultContactLine());
    EXPECT_FALSE(defaults.TEL.isEmpty());
    EXPECT_EQ(defaults.MailSoft, QStringLiteral("MsOutLookExpress"));
    EXPECT_EQ(defaults.RecipDisplayName, QStringLiteral("サポート担当様"));
    EXPECT_EQ(defaults.MsgSubject, QStringLiteral("トラブル対応Mail送信"));
    EXPECT_TRUE(defaults.CC.isEmpty() && defaults.BCC.isEmpty() && defaults.MsgNoteText.isEmpty());
}

TEST(SettingsFile, ListsKeepEveryValueBeyondOneHundredAndOne) {
    QByteArray file("[CC]\r\n");
    QStringList expected;
    // The values cc0 to cc149 run well past 101, so a list of fixed size would lose its tail. File
    // and expectation grow together to keep the same order.
    for (int i = 0; i < 150; ++i) {
        file += "cc" + QByteArray::number(i) + "@example.com\r\n";
        expected << QStringLiteral("cc%1@example.com").arg(i);
    }
    const LoadedSettings loaded = parseSettings(file);
    EXPECT_EQ(loaded.settings.CC, expected);
    EXPECT_EQ(loaded.CCItems, expected);
}

// Shift_JIS trail bytes start at 0x40, so neither the blank 0x20 nor the carriage return 0x0D can
// complete the lead bytes 0x81 and 0x82. The lead byte becomes one U+FFFD and the next byte is
// read afresh.
TEST(SettingsFile, InvalidShiftJisBecomesReplacementCharacters) {
    // A lead byte followed by a byte that cannot trail it: the lead byte alone is replaced and the
    // blank after it is kept, so the rest of the line reads as written.
    EXPECT_EQ(
        parseSettings("[MsgSubject]\r\nab\x81\x20" + 障害報告Sjis + "\r\n").settings.MsgSubject,
        QStringLiteral("ab\uFFFD 障害報告"));
    // A lead byte at the end of a line cannot swallow the line end.
    const LoadedSettings cut = parseSettings("[RecipAddress]\r\na\x82\r\nb\r\n");
    // The damaged value stays in the list as an entry, so b keeps index 1.
    EXPECT_EQ(cut.settings.RecipAddress,
              (QStringList{QStringLiteral("a\uFFFD"), QStringLiteral("b")}));
}

TEST(SettingsFile, ReadsTheFileInTheStartFolder) {
    testsupport::TestFolder folder;
    const QString path = settingsFilePath(folder.path());
    EXPECT_EQ(path, folder.path() + QStringLiteral("/トラブル対応Mail送信.ini"));
    // 件名 and 日 in Shift_JIS with CR LF, as the file is kept on the users' machines.
    writeBytes(path, "# sample\r\n[MsgSubject]\r\n\x8c\x8f\x96\xbc\r\n[MsgNoteText]\r\n" + 日Sjis +
                         "\r\n" + 日Sjis + "\r\n");
    auto loaded = readSettingsFile(path);
    // Stops on a failure, since the lines below need a loaded value.
    ASSERT_TRUE(loaded) << loaded.error().message.toStdString();
    EXPECT_EQ(loaded->settings.MsgSubject, QStringLiteral("件名"));
    // The line end goes between body lines and not after the last, so two lines of 日 give one CR
    // LF.
    EXPECT_EQ(loaded->settings.MsgNoteText, QStringLiteral("日\r\n日"));
}

// A failed read must come back as an error and not as a load of defaults, with the full path in
// the message.
TEST(SettingsFile, MissingOrUnreadableFileIsAFailureNamingTheFile) {
    testsupport::TestFolder folder;
    const QString missing = settingsFilePath(folder.path());
    auto result = readSettingsFile(missing);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.contains(missing)) << result.error().message.toStdString();

    // A folder in the file's place cannot be read as a file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(SettingsFileName));
    // The path now exists, so a check for existence alone would not catch this case; the failure
    // has to come from opening or reading it.
    result = readSettingsFile(missing);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.contains(missing)) << result.error().message.toStdString();
}
