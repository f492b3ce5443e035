#include "reportmail/send/SendViaMailClient.h"

#include "platform/mailclient/MailClient.h"
#include "reportmail/SettingsFile.h"
#include "reportmail/send/SendLog.h"
#include "reportmail/send/UnsentMessage.h"

namespace reportmail {

namespace {

struct ClientProgram {
    const char16_t* mailSoft;
    const char16_t* folder;
    const char16_t* program;
};

// Where each client installs itself below "programfiles".
constexpr ClientProgram clientPrograms[] = {
    {u"MsOutLookExpress", u"\\Outlook Express", u"\\MSIMN.EXE"},
    {u"MsOfficeOutLook", u"\\Microsoft Office\\Office", u"\\OUTLOOK.EXE"},
    {u"MsLiveMail", u"\\Windows Live\\Mail", u"\\wlmail.exe"},
};

QString errorText(const char16_t* prefix, const platform::Error& error) {
    return QString::fromUtf16(prefix) + QString::number(error.code) + QLatin1Char(' ') +
           error.message;
}

QString connectError(const platform::Error& error) {
    return errorText(u"メール接続エラー No:", error);
}
QString initialiseError(const platform::Error& error) {
    return errorText(u"メール初期化エラー No:", error);
}
QString sendError(const platform::Error& error) {
    return errorText(u"メール送信エラー No:", error);
}
QString disconnectError(const platform::Error& error) {
    return errorText(u"メール切断エラー No:", error);
}

// Nothing on a fresh desktop provides /usr/sbin/sendmail; the user is told the ways out.
QString sendmailMissingAdvice() {
    return QStringLiteral("環境変数 KWIB_SENDMAIL で送信プログラムを指定するか、sendmail 互換の"
                          "プログラム（Debian では msmtp-mta など）を入れて設定してください。"
                          "デスクトップのメールプログラムで送るときは「送信前確認」にチェックを"
                          "入れてください。");
}

// Recipients, subject, body, attachments and read receipt, stopping at the first failure.
platform::Status fillIn(platform::MailClient& client, const ReportToSend& report) {
    using platform::RecipientType;
    const QString to = trimSettingsBlanks(report.宛先);
    if (auto done = client.addRecipient(RecipientType::To, report.RecipDisplayName, to); !done)
        return done;
    // An address of blanks alone is not "no address": it goes in empty, and the send refuses
    // it rather than quietly dropping a copy the user asked for.
    if (!report.CC.isEmpty())
        if (auto done = client.addRecipient(RecipientType::Cc, {}, trimSettingsBlanks(report.CC));
            !done)
            return done;
    if (!report.BCC.isEmpty())
        if (auto done = client.addRecipient(RecipientType::Bcc, {}, trimSettingsBlanks(report.BCC));
            !done)
            return done;
    if (auto done = client.setSubject(trimSettingsBlanks(report.件名)); !done)
        return done;
    QString body = trimSettingsBlanks(report.本文);
    if (auto done = client.setBody(body); !done)
        return done;

    // The docomo mobile service takes no attachments. Each attachment sits on the body's last
    // character as it then stands, and a blank after it gives the next one a place of its own.
    if (!to.contains(DocomoFragment) && !report.attachments.empty()) {
        for (const Attachment& attachment : report.attachments) {
            if (auto done = client.attach(static_cast<int>(body.size()) - 1, attachment.path);
                !done)
                return done;
            body += QLatin1Char(' ');
            if (auto done = client.setBody(body); !done)
                return done;
        }
    }
    if (report.開封)
        if (auto done = client.requestReadReceipt(); !done)
            return done;
    return platform::success();
}

} // namespace

QString mailClientProgramPath(const QString& MailSoft, const QString& programFiles) {
    if (programFiles.isEmpty())
        return QString();
    for (const ClientProgram& client : clientPrograms) {
        if (MailSoft == QString::fromUtf16(client.mailSoft)) {
            QString path = programFiles + QString::fromUtf16(client.folder) +
                           QString::fromUtf16(client.program);
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            return path;
        }
    }
    return QString();
}

void SendViaMailClient(const ReportToSend& report, SendSession& session) {
    const SendEnvironment& environment = session.environment();
    // A client that is not installed is no reason to stop: the hand-off below does the sending.
    const QString clientProgram = mailClientProgramPath(report.MailSoft, environment.programFiles);
    if (!clientProgram.isEmpty())
        (void)platform::MailClient::startClientProgram(clientProgram);
    session.log(sendStartedLine(report.caption));

    platform::MailClientSettings settings;
    settings.sendmailProgram = environment.sendmailProgram;
    settings.composerProgram = environment.composerProgram;
    settings.senderAddress = environment.senderAddress;
    settings.messageFile = UnsentMessage::newPath(session);
    settings.deadline = environment.deadline;
    settings.cancel = session.cancel();
    platform::MailClient client(settings);

    if (auto signedOn = client.signOn(report.送信前確認); !signedOn) {
        session.fail(connectError(signedOn.error()),
                     signedOn.error().code == platform::MailClientProgramMissing &&
                             !report.送信前確認
                         ? sendmailMissingAdvice()
                         : QString());
        return;
    }
    if (auto composed = client.compose(); !composed) {
        session.fail(initialiseError(composed.error()));
        return;
    }
    platform::Status filled = fillIn(client, report);
    if (filled)
        filled = client.send(report.送信前確認);
    if (!filled && filled.error().code == platform::MailClientCancelled) {
        if (const auto kept = client.keptMessage())
            UnsentMessage::keptAt(*kept).stopped(session, report.caption);
        else
            session.stop(report.caption);
        (void)client.signOff();
        return;
    }
    if (!filled) {
        if (const auto kept = client.keptMessage())
            UnsentMessage::keptAt(*kept).failed(session, sendError(filled.error()));
        else
            session.fail(sendError(filled.error()));
        (void)client.signOff(); // the send has failed already; nothing more to report
        return;
    }
    const bool receiptCarried = client.readReceiptCarried();
    if (auto signedOff = client.signOff(); !signedOff)
        session.fail(disconnectError(signedOff.error()));

    if (report.送信前確認) {
        // The composer has the report now; whether the user sends it there is not ours to
        // know, so nothing here may claim that it was sent.
        QString advice = QStringLiteral("メールプログラムの画面で内容を確かめて送信してください。");
        if (report.開封 && !receiptCarried)
            advice +=
                QStringLiteral("開封確認が必要なときは、メールプログラムで指定してください。");
        session.log(sendHandedOverLine(report.caption));
        session.tell(QStringLiteral("報告をメールプログラムに渡しました。"), advice);
        return;
    }
    session.log(sendEndedLine(report.caption));
    session.tell(QStringLiteral("メールを送信しました。"));
}

} // namespace reportmail
