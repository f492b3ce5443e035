#include "reportmail/send/SendLog.h"

#include "platform/system/AppendFile.h"
#include "platform/text/TextCodec.h"
#include "reportmail/StartFacts.h"

#include <QDir>
#include <utility>

namespace reportmail {

QDateTime systemLocalTime() {
    return QDateTime::currentDateTime();
}

QString sendLogTimestamp(const QDateTime& time) {
    // Built from numbers rather than a locale's format, so the digits are always ASCII.
    const QDate date = time.date();
    const QTime clock = time.time();
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d ", date.year(), date.month(),
                             date.day(), clock.hour(), clock.minute(), clock.second());
}

namespace {

QString sendLine(const QString& caption, const QString& event) {
    return QStringLiteral("メール送信 ") + caption + QLatin1Char(' ') + event;
}

} // namespace

QString sendStartedLine(const QString& caption) {
    return sendLine(caption, QStringLiteral("開始"));
}

QString sendEndedLine(const QString& caption, const QString& parameters) {
    const QString ended = sendLine(caption, QStringLiteral("終了"));
    return parameters.isEmpty() ? ended : ended + QLatin1Char(' ') + parameters;
}

QString sendStoppedLine(const QString& caption) {
    return sendLine(caption, QStringLiteral("中止"));
}

QString sendHandedOverLine(const QString& caption) {
    return sendLine(caption, QStringLiteral("メールプログラムに渡しました"));
}

QString unsentSavedLine(const QString& path) {
    return QStringLiteral("未送信のメールを保存しました: ") + QDir::toNativeSeparators(path);
}

QString unsentNotSavedLine(const QString& reason) {
    return QStringLiteral("未送信のメールを保存できませんでした: ") + reason;
}

SendLog::SendLog(QString startDirectory, Clock clock)
    : startDirectory_(std::move(startDirectory))
    , clock_(clock ? std::move(clock) : Clock(systemLocalTime)) {}

QString SendLog::path() const {
    // The ".." is left for the file system to resolve, like every folder taken against the
    // program's folder.
    return startDirectory_ + QStringLiteral("/../TMP/トラブル対応Mail送信.Log");
}

platform::Status SendLog::WriteSendLog(const QString& text) const {
    const QString line = sendLogTimestamp(clock_()) + text + QStringLiteral("\r\n");
    // A fresh working folder has no TMP beside it yet; the first line makes it.
    if (auto tmp = madeTmpFolder(startDirectory_); !tmp)
        return platform::Error{tmp.error().code,
                               QStringLiteral("送信ログを書き込めません。") + tmp.error().message};
    // Unlike a name packed into an archive, a log line is only read by people: a character
    // Shift_JIS cannot hold becomes "?" there, which loses nothing that matters, where refusing
    // the line would lose the record of the send.
    auto written = platform::appendToFile(path(), platform::encodeShiftJisLossy(line));
    if (!written)
        return platform::Error{written.error().code, QStringLiteral("送信ログを書き込めません。") +
                                                         written.error().message};
    return platform::success();
}

} // namespace reportmail
