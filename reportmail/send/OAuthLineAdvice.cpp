#include "reportmail/send/OAuthLineAdvice.h"

#include "reportmail/send/WebMailLine.h"

#include <QRegularExpression>

namespace reportmail {

QString passwordLoginRefusedAdvice(const platform::Error& error) {
    // The enhanced status codes (RFC 3463) that Microsoft's servers give when password logins
    // are off for the account or the whole organisation.
    static const QRegularExpression refusal(QStringLiteral("\\b5\\.7\\.(139|30)\\b"));
    if (!refusal.match(error.message).hasMatch())
        return {};
    return QStringLiteral("このアカウントはパスワードでのログインができません（メールサーバーが"
                          "パスワード認証を受け付けていません）。OAuth 2.0 でのサインインが"
                          "必要です。設定ファイルの [MailSoft] の行の最後に空白と %1 を書き足して"
                          "ください（例: WebMail SMTPServer=smtp-mail.outlook.com:587 "
                          "MailFrom=me@outlook.jp me@outlook.jp %1）。")
        .arg(OAuthExtraWord);
}

QString withPasswordLoginAdvice(const QString& errorText, const platform::Error& error) {
    const QString advice = passwordLoginRefusedAdvice(error);
    // One line: the send log keeps one line per entry.
    return advice.isEmpty() ? errorText : advice + QLatin1Char(' ') + errorText;
}

} // namespace reportmail
