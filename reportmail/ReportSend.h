#pragma once

#include "AttachmentList.h"
#include "SendLog.h"
#include "platform/mail/MailMessage.h"
#include "platform/mail/MimeComposer.h"
#include "platform/system/Result.h"
#include "platform/transport/OAuthProviders.h"
#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace reportmail {

// What a send reads, taken when 送信 is clicked: two values of the settings file and the
// window's controls as they stand at that moment.
struct ReportToSend {
    QString MailSoft;
    QString RecipDisplayName;
    QString 宛先;
    QString CC;
    QString BCC;
    QString 件名;
    QString 本文;                        // line breaks as CR LF
    std::vector<Attachment> attachments; // in list order; the real paths are what is attached
    bool 重要 = false;
    bool 開封 = false;
    bool 送信前確認 = false;
    QString caption;        // the window's caption, for the log lines
    QString StartDirectory; // the folders of the report (TMP for the log and unsent messages)
};

// The mail domain of the NTT docomo mobile mail service: recipients there get no attachments.
inline const QString DocomoFragment = QStringLiteral("@docomo.ne.jp");

// A message box of the send: no icon, OK only, titled "Kwib".
struct SendNotice {
    QString text;
    QString informativeText; // e.g. where an unsent message was saved
};

// Transports and their settings, handed in so tests can point them at servers of their own.
struct SendEnvironment {
    QString caFile; // KWIB_CA_FILE: trusted besides the system's store
    QString sendmailProgram = QStringLiteral("/usr/sbin/sendmail"); // KWIB_SENDMAIL
    // KWIB_MAIL_COMPOSER: the desktop's composer.
    QString composerProgram = QStringLiteral("xdg-email");
    QString programFiles; // the environment variable "programfiles"
    // KWIB_MAIL_FROM: the sender of a report handed to the sendmail program (its From header,
    // envelope sender and read-receipt address). Unset, it is the login name at the host's
    // name, the address the local mail system gives the user by default.
    QString senderAddress;
    std::chrono::milliseconds connectTimeout{60'000};
    // The longest silence of a send, the same as the connection timeout: a server or a
    // sendmail program that takes no byte and says nothing for this long has stopped.
    std::chrono::milliseconds deadline{60'000};
    // The applications registered with the services whose accounts sign in with OAuth 2.0
    // (KWIB_OAUTH_MICROSOFT_*, KWIB_OAUTH_GOOGLE_*), and how long a browser sign-in may take.
    platform::OAuthClientSettings microsoftOAuth;
    platform::OAuthClientSettings googleOAuth;
    std::chrono::milliseconds signInTimeLimit{300'000};
};

class KeptSignIns;

// How a send has the user sign in in the browser; the window's sender shows it. Called on the
// send's thread.
class SignInPrompt {
public:
    virtual ~SignInPrompt() = default;
    // Tells the user `noticeText`, opens `url` in the browser and shows `waitText` with a
    // Cancel button until end().
    virtual void begin(const QString& noticeText, const QString& waitText, const QString& url) = 0;
    // True once the user has pressed Cancel.
    virtual bool cancelled() const = 0;
    virtual void end() = 0;
};

// One send in progress, off the window's thread: it logs through the send log, collects what
// the user is to be told, and can show a notice and wait for OK on the window's thread.
class SendSession {
public:
    SendSession(const SendLog& log, QString startDirectory, SendEnvironment environment,
                std::function<void(const QString&)> showNoticeAndWait,
                const std::atomic<bool>* cancel = nullptr);

    // Writes a line of the send log. A line that cannot be written does not stop the send;
    // the user is told once, at the end, that the log is incomplete.
    void log(const QString& text);
    // A message for the user, shown when the send has returned.
    void tell(const QString& text, const QString& informativeText = {});
    // A failure: logged first, then told, as every failure of a send is. A `sentence` for the
    // user (FailureSentences.h) is told before the text and not logged: the log keeps the
    // send's own text with the library's.
    void fail(const QString& text, const QString& informativeText = {},
              const QString& sentence = {});
    // Shows a notice at once and waits until the user has read it.
    void showNoticeAndWait(const QString& text);

    // The messages to show, in order, with a note about the log at the end if it failed.
    std::vector<SendNotice> takeNotices();

    const SendEnvironment& environment() const { return environment_; }
    const std::atomic<bool>* cancel() const { return cancel_; }

    // The run's kept sign-ins and the way to a new one, for lines that sign in with OAuth 2.0.
    void useSignIns(KeptSignIns* signIns, SignInPrompt* prompt) {
        signIns_ = signIns;
        signInPrompt_ = prompt;
    }
    KeptSignIns* signIns() const { return signIns_; }
    SignInPrompt* signInPrompt() const { return signInPrompt_; }
    QString tmpFolder() const;

private:
    const SendLog& log_;
    QString startDirectory_;
    SendEnvironment environment_;
    std::function<void(const QString&)> showNoticeAndWait_;
    const std::atomic<bool>* cancel_;
    KeptSignIns* signIns_ = nullptr;
    SignInPrompt* signInPrompt_ = nullptr;
    std::vector<SendNotice> notices_;
    QString logFailure_;
};

// A message ready to be sent: its addresses checked, its date and Message-ID fixed and its
// attachments open, so that anything wrong shows before the first byte goes out. It is written
// while it is sent and touches the disk only when the send fails: then the same message is
// saved in TMP as an .eml file, so nothing the user wrote is lost.
class UnsentMessage {
public:
    static platform::Result<UnsentMessage> compose(const platform::MailMessage& message);
    // The name in TMP for an unsent message saved now; the save takes another when several
    // programs sharing TMP fail at the same moment.
    static QString newPath(const SendSession& session);
    // A message file that a transport composing the message itself left in TMP after its
    // send failed.
    static UnsentMessage keptAt(QString path);

    const platform::MailEnvelope& envelope() const;
    // The message for a transport, written while the transport reads it.
    platform::MailMessageSource source() const;

    // The send failed: the message is saved in TMP (unless a transport kept it already), the
    // error text is logged and told (after `sentence`, as SendSession::fail does) with the
    // saved file's path as its informative text, and the log gets a line that names the file.
    // A message that cannot be saved is told and logged as such.
    void failed(SendSession& session, const QString& errorText, const QString& sentence = {});

private:
    QString path_;
    std::optional<platform::PreparedMail> prepared_;
};

} // namespace reportmail
