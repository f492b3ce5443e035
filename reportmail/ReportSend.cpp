/*
 * Gathers what a send has to report, as log lines and as notices handed over at the end, and holds
 * the message being sent. A message is either composed in memory or just the path of a file
 * already on disk, and whether prepared_ is set tells the two apart. On failure the file is
 * settled first and the session told afterwards, so that the notice can name it.
 */
#include "ReportSend.h"

#include "StartFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace reportmail {

// The log is held by reference and the cancel flag by pointer, so both must outlive the session.
SendSession::SendSession(const SendLog& log, QString startDirectory, SendEnvironment environment,
                         std::function<void(const QString&)> showNoticeAndWait,
                         const std::atomic<bool>* cancel)
    : log_(log)
    , startDirectory_(std::move(startDirectory))
    , environment_(std::move(environment))
    , showNoticeAndWait_(std::move(showNoticeAndWait))
    , cancel_(cancel) {}

void SendSession::log(const QString& text) {
    auto written = log_.WriteSendLog(text);
    // Only the first failure is kept; later ones do not replace its message.
    if (!written && logFailure_.isEmpty())
        logFailure_ = written.error().message;
}

void SendSession::tell(const QString& text, const QString& informativeText) {
    notices_.push_back({text, informativeText});
}

void SendSession::fail(const QString& text, const QString& informativeText,
                       const QString& sentence) {
    log(text);
    tell(sentence.isEmpty() ? text : sentence + QLatin1Char('\n') + text, informativeText);
}

void SendSession::showNoticeAndWait(const QString& text) {
    // Calling an empty std::function throws, so without a callback this returns at once.
    if (showNoticeAndWait_)
        showNoticeAndWait_(text);
}

std::vector<SendNotice> SendSession::takeNotices() {
    // Both exchanges empty the session's state, so a second call returns nothing already handed
    // over.
    std::vector<SendNotice> notices = std::exchange(notices_, {});
    if (!logFailure_.isEmpty())
        notices.push_back({QStringLiteral("送信ログに書き込めなかった行があります。"),
                           std::exchange(logFailure_, {})});
    return notices;
}

QString SendSession::tmpFolder() const {
    return siblingFolder(startDirectory_, QStringLiteral("TMP"));
}

QString UnsentMessage::newPath(const SendSession& session) {
    const QString name =
        QStringLiteral("未送信メール_%1.eml")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")));
    return QDir(session.tmpFolder()).filePath(name);
}

UnsentMessage UnsentMessage::keptAt(QString path) {
    UnsentMessage unsent;
    unsent.path_ = std::move(path);
    return unsent;
}

platform::Result<UnsentMessage> UnsentMessage::compose(const platform::MailMessage& message) {
    auto prepared = platform::prepareMail(message);
    if (!prepared)
        return prepared.error();
    UnsentMessage unsent;
    unsent.prepared_ = std::move(prepared.value());
    return unsent;
}

const platform::MailEnvelope& UnsentMessage::envelope() const {
    // The return is a reference, so a message known only by its path needs an empty envelope that
    // outlives the call.
    static const platform::MailEnvelope none;
    return prepared_ ? prepared_->envelope() : none;
}

platform::MailMessageSource UnsentMessage::source() const {
    if (!prepared_)
        return platform::MailMessageSource::fromFile(path_);
    // The lambda captures a copy of the prepared mail, not this object, which may be gone when the
    // transport reads.
    return platform::MailMessageSource::fromProducer(
        [prepared = *prepared_](QIODevice& sink) { return prepared.writeTo(sink); });
}

void UnsentMessage::failed(SendSession& session, const QString& errorText,
                           const QString& sentence) {
    if (prepared_) {
        const auto saved = prepared_->writeToNewFile(newPath(session));
        if (!saved) {
            const QString notSaved =
                QStringLiteral("未送信のメールを保存できませんでした: ") + saved.error().message;
            session.fail(errorText, notSaved, sentence);
            session.log(notSaved);
            return;
        }
        // The saved name can differ from the one proposed, so the returned path is the one
        // reported.
        path_ = saved.value();
    }
    const QString savedAt =
        QStringLiteral("未送信のメールを保存しました: ") + QDir::toNativeSeparators(path_);
    session.fail(errorText, savedAt, sentence);
    // fail() does not log its informative text, hence this separate line after the error.
    session.log(savedAt);
}

} // namespace reportmail
