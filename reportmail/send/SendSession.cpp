/*
 * Collects the outcome of one send: log lines are written at once, while messages for the user
 * wait in a list until takeNotices() hands them over. A failed log write is held apart and
 * surfaces there as the last notice.
 */
#include "reportmail/send/SendSession.h"

#include "reportmail/StartFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace reportmail {

// The log is kept by reference and cancel as a bare pointer, so both must outlive the session.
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
    // The first failure's reason stays; later ones do not replace it.
    if (!written && logFailure_.isEmpty())
        logFailure_ = written.error().message;
}

void SendSession::tell(const QString& text, const QString& informativeText, const QString& path) {
    notices_.push_back({text, informativeText, path});
}

void SendSession::fail(const QString& text, const QString& informativeText, const QString& sentence,
                       const QString& path) {
    log(text);
    tell(sentence.isEmpty() ? text : sentence + QLatin1Char('\n') + text, informativeText, path);
}

void SendSession::stop(const QString& caption, const QString& informativeText,
                       const QString& path) {
    log(sendStoppedLine(caption));
    tell(QStringLiteral("送信を中止しました。"), informativeText, path);
}

void SendSession::showNoticeAndWait(const QString& text) {
    // Calling an empty std::function throws, so without one the notice is skipped and the send
    // continues without waiting.
    if (showNoticeAndWait_)
        showNoticeAndWait_(text);
}

std::vector<SendNotice> SendSession::takeNotices() {
    // Exchanging empties the list, so a second call does not return the same notices again.
    std::vector<SendNotice> notices = std::exchange(notices_, {});
    if (!logFailure_.isEmpty())
        notices.push_back({QStringLiteral("送信ログに書き込めなかった行があります。"),
                           std::exchange(logFailure_, {})});
    return notices;
}

QString SendSession::tmpFolder() const {
    return siblingFolder(startDirectory_, QStringLiteral("TMP"));
}

} // namespace reportmail
