/*
 * Turns the outcome of a report into one line of text and appends it to a log file. The two public
 * recording methods only compose their wording; both pass it to write, which adds the time stamp
 * and line end, encodes the line and hands any failure back to the caller.
 */
#include "reportmail/suggest/SuggestionLog.h"

#include "platform/system/AppendFile.h"
#include "platform/text/TextCodec.h"

#include <QStringList>
#include <utility>

namespace reportmail {

namespace {

QString numbered(std::int64_t key) {
    return QStringLiteral("№") + QString::number(key);
}

} // namespace

// An empty clock is replaced by the system's local time, so write can call clock_ without a check.
SuggestionLog::SuggestionLog(QString startDirectory, Clock clock)
    : startDirectory_(std::move(startDirectory))
    , clock_(clock ? std::move(clock) : Clock(systemLocalTime)) {}

QString SuggestionLog::path() const {
    return startDirectory_ + QStringLiteral("/../TMP/回答候補.Log");
}

platform::Status SuggestionLog::solved(std::int64_t key, const QString& subject) const {
    return write(QStringLiteral("解決 ") + numbered(key) + QLatin1Char(' ') + subject);
}

// Entries 3 and 7 with the subject X give "送信 №3,№7 X", in the order of `opened`.
platform::Status SuggestionLog::sentAfter(const std::vector<std::int64_t>& opened,
                                          const QString& subject) const {
    QStringList keys;
    for (const std::int64_t key : opened)
        keys << numbered(key);
    return write(QStringLiteral("送信 ") + keys.join(QLatin1Char(',')) + QLatin1Char(' ') +
                 subject);
}

platform::Status SuggestionLog::write(const QString& text) const {
    const QString line = sendLogTimestamp(clock_()) + text + QStringLiteral("\r\n");
    // As in the send log, a character Shift_JIS cannot hold becomes "?" rather than losing the
    // line.
    auto written = platform::appendToFile(path(), platform::encodeShiftJisLossy(line));
    // The error code is kept for the caller; only the message gains a sentence saying which record
    // failed.
    if (!written)
        return platform::Error{written.error().code,
                               QStringLiteral("回答候補の記録を書き込めません。") +
                                   written.error().message};
    return platform::success();
}

} // namespace reportmail
