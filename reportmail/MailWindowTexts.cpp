#include "reportmail/MailWindowTexts.h"

namespace reportmail {

QString transportName(const QString& MailSoft) {
    return MailSoft.section(QLatin1Char(' '), 0, 0);
}

CaptionAndOptions captionAndOptions(const QString& MailSoft) {
    // For "WebMail SMTPServer=x" the caption names WebMail, 重要 is usable and 送信前確認 is not.
    const bool hasParameters = MailSoft.contains(QLatin1Char(' '));
    CaptionAndOptions result;
    result.caption =
        QStringLiteral("トラブル対応Mail送信(") + transportName(MailSoft) + QLatin1Char(')');
    result.重要Enabled = hasParameters;
    result.開封Enabled = true;
    result.送信前確認Enabled = !hasParameters;
    return result;
}

InitialTexts initialTexts(const MailSettings& settings) {
    InitialTexts texts;
    // value(0) gives an empty text when the list holds no address.
    texts.宛先 = settings.RecipAddress.value(0);
    texts.件名 = settings.MsgSubject;
    texts.本文 =
        QString(settings.MsgNoteText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    texts.TEL = settings.TEL;
    return texts;
}

} // namespace reportmail
