#pragma once

#include <QString>
#include <QStringList>

namespace reportmail {

// The values of the settings file "トラブル対応Mail送信.ini". Every load starts from
// `MailSettings::defaults()` and reads the file over it. The lists grow as the file gives values:
// a list section may hold any number of them.
struct MailSettings {
    // The transport selector; the text before its first space names the transport and the words
    // after it are that transport's parameters.
    QString MailSoft = QStringLiteral("MsOutLookExpress");
    QString RecipDisplayName = QStringLiteral("サポート担当様");
    QStringList RecipAddress; // position 0 is the initial recipient
    QStringList CC;
    QStringList BCC;
    QString MsgSubject = QStringLiteral("トラブル対応Mail送信");
    QString MsgNoteText;            // the body, its lines joined with CR LF
    QStringList AttachmentPathName; // collected; nothing in the program reads it
    QString TEL;                    // the support desk's contact line

    // The defaults with the recipient address and the contact line this build was configured
    // with (CMake: KWIB_DEFAULT_RECIPIENT_ADDRESS, KWIB_DEFAULT_CONTACT_LINE).
    static MailSettings defaults();
};

QString defaultRecipientAddress();
QString defaultContactLine();

} // namespace reportmail
