/*
 * Carries a mail session from sign-on to sign-off by running other programs. `signOn` fixes the
 * way of sending in `session_`, `compose` starts `message_`, and the filling-in methods change it
 * after `needMessage` has confirmed that both exist. `send` checks the way, the recipients and the
 * cancel flag in that order, then either streams a MIME message to the sendmail program or turns
 * the fields into composer arguments. Failures of the helpers are translated into the client's own
 * error numbers, and a message whose hand-off failed is written to disk and remembered in `kept_`.
 */
#include "platform/mail/MimeComposer.h"
#include "platform/mailclient/MailClient.h"
#include "platform/system/ProcessSpawn.h"
#include "platform/transport/SendmailRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

Error error(MailClientError code, const QString& description) {
    return Error{code, description};
}

// A path is used as it is; a bare name is looked up in PATH, as a shell would.
QString runnableProgram(const QString& program) {
    // An empty result means "not runnable" for both kinds of name. "./tool" contains a slash and
    // is tested as a file, then made absolute; "xdg-email" has none and is searched for in PATH.
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QString roleOf(RecipientType type) {
    switch (type) {
    case RecipientType::To:
        return QStringLiteral("宛先");
    case RecipientType::Cc:
        return QStringLiteral("CC");
    case RecipientType::Bcc:
        return QStringLiteral("BCC");
    }
    // Reached only by a number outside the enum, which a cast can produce.
    return QString();
}

// The addresses end up as words of a program's command line and in header fields: anything
// that could end or extend one of them is refused, by the composer's own rule.
Status checkAddress(RecipientType type, const QString& address) {
    if (address.isEmpty())
        return error(MailClientBadRecipient,
                     roleOf(type) + QStringLiteral("のメールアドレスがありません。"));
    if (!isUsableMailAddress(address))
        return error(MailClientBadRecipient, roleOf(type) + QStringLiteral("のメールアドレス「") +
                                                 address + QStringLiteral("」は使えません。"));
    return success();
}

// Runs the composer and returns its exit status. A composer that opens the mail program
// itself may stay until that program is closed: one still running after `watch` has the
// message open and counts as done, and is reaped later.
Result<int> runComposer(const QString& program, const QStringList& arguments,
                        std::chrono::milliseconds watch, const CancelFlag* cancel,
                        QString& output) {
    // The composer's output goes to a file rather than a pipe, so a composer that is left running
    // never blocks on a pipe nobody reads.
    QTemporaryFile outputFile;
    // Errors from this function carry errno numbers, not MailClientError ones;
    // `sendThroughComposer` uses only their text and gives them its own code.
    if (!outputFile.open())
        return Error{EIO, outputFile.errorString()};

    const SpawnedProgram child = spawnProgram(program, arguments, -1, outputFile.handle());
    const int spawned = child.error;
    const pid_t pid = child.pid;
    if (spawned != 0)
        return Error{spawned, QString::fromLocal8Bit(std::strerror(spawned))};

    int status = 0;
    // The watch is measured on the steady clock, so a change of the system time neither shortens
    // nor lengthens it. A null `cancel` means the run cannot be cancelled.
    const ProgramWait waited = waitForProgram(pid, status, std::chrono::steady_clock::now() + watch,
                                              std::chrono::milliseconds(20),
                                              [cancel] { return cancel && cancel->load(); });
    // The exit status was collected elsewhere and can no longer be learned, so the run counts as
    // done.
    if (waited == ProgramWait::AlreadyReaped)
        return 0;
    if (waited == ProgramWait::StillRunning) {
        // It has the message open. Whatever happens to it now is the user's business with the
        // mail program; only its exit is collected.
        reapWhenEnded(pid);
        return 0;
    }
    // Rewinds before reading, then takes at most 16 × 1024 = 16384 bytes, so a talkative composer
    // cannot flood the error message. `output` is filled on this path alone and stays as the
    // caller passed it on the earlier returns.
    outputFile.seek(0);
    output = QString::fromLocal8Bit(outputFile.read(qint64{16} * 1024)).trimmed();
    return exitStatusOf(status);
}

} // namespace

MailClient::MailClient(MailClientSettings settings)
    : settings_(std::move(settings)) {}

// Needs no session. Unlike the programs in the settings, a bare name is not looked up in PATH
// here: it is taken relative to the current directory.
Status MailClient::startClientProgram(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return error(MailClientProgramMissing,
                     QStringLiteral("メールプログラム %1 が見つかりません。").arg(path));
    if (!startDetachedProgram(info.absoluteFilePath(), {}))
        return error(MailClientProgramMissing,
                     QStringLiteral("メールプログラム %1 を起動できません。").arg(path));
    return success();
}

// Tests only that the program can be found; the path is not stored, and each send looks it up
// again. Signing on a second time replaces the way of sending and leaves a started message in
// place.
Status MailClient::signOn(bool withDialog) {
    const QString& program = withDialog ? settings_.composerProgram : settings_.sendmailProgram;
    if (runnableProgram(program).isEmpty())
        return error(MailClientProgramMissing,
                     (withDialog ? QStringLiteral("メール作成プログラム %1 が見つかりません。")
                                 : QStringLiteral("送信プログラム %1 が見つかりません。"))
                         .arg(program));
    session_ = withDialog;
    return success();
}

// Replaces a message already under way, with its recipients and attachments. The sender is set
// here, so the filling-in methods never have to supply it.
Status MailClient::compose() {
    if (!session_)
        return error(MailClientNotSignedOn, QStringLiteral("メールシステムに接続していません。"));
    message_ = MailMessage{};
    message_->from.address = settings_.senderAddress;
    return success();
}

// Guards the dereferences of `session_` and `message_` in the methods that call it first. The
// session is tested before the message, so with neither present the caller hears that it is not
// signed on.
Status MailClient::needMessage() const {
    if (!session_)
        return error(MailClientNotSignedOn, QStringLiteral("メールシステムに接続していません。"));
    if (!message_)
        return error(MailClientNoMessage, QStringLiteral("新しいメッセージが作成されていません。"));
    return success();
}

// Only a To recipient keeps its display name; the Cc and Bcc lists hold bare addresses. Repeated
// addresses are added again, not merged.
Status MailClient::addRecipient(RecipientType type, const QString& displayName,
                                const QString& address) {
    if (Status ready = needMessage(); !ready)
        return ready;
    switch (type) {
    case RecipientType::To:
        message_->to.append({displayName, address});
        break;
    case RecipientType::Cc:
        message_->cc.append(address);
        break;
    case RecipientType::Bcc:
        message_->bcc.append(address);
        break;
    }
    return success();
}

Status MailClient::setSubject(const QString& subject) {
    if (Status ready = needMessage(); !ready)
        return ready;
    message_->subject = subject;
    return success();
}

Status MailClient::setBody(const QString& body) {
    if (Status ready = needMessage(); !ready)
        return ready;
    message_->body = body;
    return success();
}

// The position is judged against the body of this moment, so `setBody` belongs before `attach`; a
// later change of the body does not check it again.
Status MailClient::attach(int position, const QString& path) {
    if (Status ready = needMessage(); !ready)
        return ready;
    const auto length = message_->body.size();
    // A body of 5 characters accepts 0 to 4 and refuses 5 and −1; an empty body accepts −1 alone.
    const bool inBody = (position >= 0 && position < length) || (position == -1 && length == 0);
    if (!inBody)
        return error(
            MailClientBadAttachmentPosition,
            QStringLiteral("添付位置 %1 が本文（%2 文字）の外です。").arg(position).arg(length));
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return error(MailClientAttachmentUnreadable,
                     QStringLiteral("添付ファイル「%1」を読み込めません。").arg(path));
    // Records the path and the file's name, not its contents. A file that disappears before
    // sending can therefore still fail there, as MailClientAttachmentUnreadable on the sendmail
    // way.
    message_->attachments.append({path, info.fileName()});
    return success();
}

Status MailClient::requestReadReceipt() {
    if (Status ready = needMessage(); !ready)
        return ready;
    message_->readReceiptTo = settings_.senderAddress;
    return success();
}

// `signOff` clears both values this reads and `compose` starts a message without a receipt
// request, so ask before either. A session with the dialog always answers false.
bool MailClient::readReceiptCarried() const {
    return message_ && !message_->readReceiptTo.isEmpty() && session_ && !*session_;
}

// Expects `message_` to be set. One recipient of any type is enough, so a message with only a Bcc
// passes; the first bad address in the order To, Cc, Bcc is the one reported.
Status MailClient::checkRecipients() const {
    if (message_->to.isEmpty() && message_->cc.isEmpty() && message_->bcc.isEmpty())
        return error(MailClientNoRecipient, QStringLiteral("宛先がありません。"));
    for (const MailAddress& to : message_->to)
        if (Status checked = checkAddress(RecipientType::To, to.address); !checked)
            return checked;
    for (const QString& cc : message_->cc)
        if (Status checked = checkAddress(RecipientType::Cc, cc); !checked)
            return checked;
    for (const QString& bcc : message_->bcc)
        if (Status checked = checkAddress(RecipientType::Bcc, bcc); !checked)
            return checked;
    return success();
}

Status MailClient::send(bool showDialog) {
    if (Status ready = needMessage(); !ready)
        return ready;
    // `needMessage` has already established that `session_` holds a value. A mismatch is refused
    // because sign-on looked for only the one program.
    if (showDialog != *session_)
        return error(MailClientWrongSession,
                     showDialog
                         ? QStringLiteral("送信前確認なしで接続したため、確認画面を開けません。")
                         : QStringLiteral("送信前確認ありで接続したため、直接送信できません。"));
    if (Status checked = checkRecipients(); !checked)
        return checked;
    // The last point at which a raised flag stops the message before any program is started.
    if (settings_.cancel && settings_.cancel->load())
        return error(MailClientCancelled, QStringLiteral("送信が取り消されました。"));
    return showDialog ? sendThroughComposer() : sendThroughSendmail();
}

Status MailClient::sendThroughSendmail() {
    auto prepared = prepareMail(*message_);
    if (!prepared) {
        const Error& failure = prepared.error();
        // Preparing fails before anything is handed over, so no copy is saved on this path.
        // Failures other than an unreadable attachment or a bad address are reported as
        // MailClientMessageNotWritten.
        const MailClientError code = failure.code == MimeAttachmentUnreadable
                                         ? MailClientAttachmentUnreadable
                                     : failure.code == MimeBadAddress ? MailClientBadRecipient
                                                                      : MailClientMessageNotWritten;
        return error(code, failure.message);
    }
    // The program reads the message while it is written: nothing touches the disk unless the
    // hand-off fails.
    const MailStatus delivered = runSendmail(
        {runnableProgram(settings_.sendmailProgram), settings_.deadline}, prepared->envelope(),
        MailMessageSource::fromProducer(
            [mail = prepared.value()](QIODevice& sink) { return mail.writeTo(sink); }),
        settings_.cancel);
    if (delivered)
        return success();
    // The same message is kept on disk: what the user wrote is not lost with the hand-off.
    // When even that fails, the description says so, since no path can be named then.
    QString notKept;
    // `kept_` takes the path the writer returns, since that can differ from `messageFile` when the
    // name is taken.
    if (const auto saved = prepared->writeToNewFile(settings_.messageFile))
        kept_ = saved.value();
    else
        notKept = QStringLiteral("（未送信のメールを保存できませんでした: %1）")
                      .arg(saved.error().message);
    const Error& failure = delivered.error();
    // The error's kind, not its number, selects the client's code. `notKept` is empty when the
    // save worked, so appending it then changes nothing.
    switch (delivered.kind()) {
    case MailErrorKind::Connect:
        return error(MailClientProgramMissing, failure.message + notKept);
    case MailErrorKind::Cancelled:
        return error(MailClientCancelled, failure.message + notKept);
    case MailErrorKind::Timeout:
        return error(MailClientTimeout, failure.message + notKept);
    default:
        return error(MailClientDeliveryFailed,
                     QStringLiteral("送信プログラムが失敗しました（%1）: %2")
                             .arg(failure.code)
                             .arg(failure.message) +
                         notKept);
    }
}

// Passes addresses without display names, and leaves out a read receipt request.
Status MailClient::sendThroughComposer() {
    // Each value is an argument of its own; "--to" keeps an address from reading as an option.
    QStringList arguments{QStringLiteral("--utf8")};
    for (const MailAddress& to : message_->to)
        arguments << QStringLiteral("--to") << to.address;
    for (const QString& cc : message_->cc)
        arguments << QStringLiteral("--cc") << cc;
    for (const QString& bcc : message_->bcc)
        arguments << QStringLiteral("--bcc") << bcc;
    // xdg-email refuses an option with an empty value, and an empty one says nothing anyway.
    if (!message_->subject.isEmpty())
        arguments << QStringLiteral("--subject") << message_->subject;
    if (!message_->body.isEmpty()) {
        // Works on a copy, so `message_` keeps its line ends: "a\r\nb" reaches the composer as
        // "a\nb".
        QString body = message_->body;
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        arguments << QStringLiteral("--body") << body;
    }
    for (const MailAttachment& attachment : message_->attachments)
        arguments << QStringLiteral("--attach") << attachment.path;

    const QString program = runnableProgram(settings_.composerProgram);
    QString output;
    const Result<int> ran =
        runComposer(program, arguments, settings_.composerWatch, settings_.cancel, output);
    // Two different failures follow: here the composer could not be run at all, below it ended
    // within the watch with a nonzero status. Only the second has `output` to quote.
    if (!ran)
        return error(MailClientComposerFailed,
                     QStringLiteral("メール作成プログラム %1 を起動できません: %2")
                         .arg(settings_.composerProgram, ran.error().message));
    if (ran.value() != 0)
        return error(MailClientComposerFailed,
                     QStringLiteral("メール作成プログラム %1 が失敗しました（%2）: %3")
                         .arg(settings_.composerProgram)
                         .arg(ran.value())
                         .arg(output));
    return success();
}

// Drops an unsent message together with the session. `kept_` stays, so `keptMessage()` still
// answers afterwards.
Status MailClient::signOff() {
    if (!session_)
        return error(MailClientNotSignedOn, QStringLiteral("メールシステムに接続していません。"));
    session_.reset();
    message_.reset();
    return success();
}

} // namespace platform
