/*
 * Checks how settings turn into what the mail window first shows. The transport line gives the
 * caption and three switches, and the parsed settings file gives recipient, subject, note and
 * contact line. Settings are produced by parseSettings() and then passed to the functions under
 * test, so the defaults for an empty file are covered along the whole path.
 */
#include "reportmail/MailWindowTexts.h"

#include "reportmail/SettingsFile.h"

#include <gtest/gtest.h>

using namespace reportmail;

TEST(MailWindowTexts, CaptionAndOptionsFollowTheTransport) {
    struct Row {
        QString mailSoft;
        CaptionAndOptions expected;
    };
    // The caption takes the text up to the first blank: "Gmail  two  spaces" gives "Gmail", while
    // a tab does not cut. The web transports get the opposite first and last switch to all other
    // names, including unknown and empty ones.
    const Row rows[] = {
        {QStringLiteral("MsOutLookExpress"),
         {QStringLiteral("トラブル対応Mail送信(MsOutLookExpress)"), false, true, true}},
        {QStringLiteral("WebMail smtp.example.com 587 user"),
         {QStringLiteral("トラブル対応Mail送信(WebMail)"), true, true, false}},
        {QString(), {QStringLiteral("トラブル対応Mail送信()"), false, true, true}},
        {QStringLiteral("AnyName"),
         {QStringLiteral("トラブル対応Mail送信(AnyName)"), false, true, true}},
        // Only a half-width space separates parameters; the settings file trims the rest.
        {QStringLiteral("Bsmtp\tx"),
         {QStringLiteral("トラブル対応Mail送信(Bsmtp\tx)"), false, true, true}},
        {QStringLiteral("Gmail  two  spaces"),
         {QStringLiteral("トラブル対応Mail送信(Gmail)"), true, true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mailSoft.toStdString());
        EXPECT_EQ(captionAndOptions(row.mailSoft), row.expected);
    }
}

TEST(MailWindowTexts, InitialTextsOfAnEmptyFileAreTheDefaults) {
    const LoadedSettings loaded = parseSettings(QByteArray());
    const InitialTexts texts = initialTexts(loaded.settings);
    EXPECT_EQ(texts,
              (InitialTexts{defaultRecipientAddress(), QStringLiteral("トラブル対応Mail送信"),
                            QString(), defaultContactLine()}));
    EXPECT_TRUE(loaded.宛先Items.isEmpty());
    // An empty file yields a default transport here, whereas an empty transport passed in directly
    // gives the caption with empty brackets.
    EXPECT_EQ(captionAndOptions(loaded.settings.MailSoft).caption,
              QStringLiteral("トラブル対応Mail送信(MsOutLookExpress)"));
}

TEST(MailWindowTexts, InitialTextsComeFromTheFile) {
    // The first address becomes the initial text and also stays in the list. The empty line within
    // the note is kept, with LF as line break.
    const LoadedSettings loaded =
        parseSettings("[RecipAddress]\r\nfirst@example.com\r\nsecond@example.com\r\n"
                      "[MsgSubject]\r\nDisk full\r\n[MsgNoteText]\r\nline 1\r\n\r\nline 3\r\n"
                      "[TEL]\r\n0120-000-000\r\n");
    EXPECT_EQ(initialTexts(loaded.settings),
              (InitialTexts{QStringLiteral("first@example.com"), QStringLiteral("Disk full"),
                            QStringLiteral("line 1\n\nline 3"), QStringLiteral("0120-000-000")}));
    EXPECT_EQ(loaded.宛先Items, (QStringList{QStringLiteral("first@example.com"),
                                             QStringLiteral("second@example.com")}));
}
