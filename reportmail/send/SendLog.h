#pragma once

#include "platform/system/Result.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace reportmail {

// The local date and time; the send log asks it for every line, tests fix it.
using Clock = std::function<QDateTime()>;
QDateTime systemLocalTime();

// "yyyy/mm/dd hh:nn:ss " with the hours on the 24-hour clock and the trailing space.
QString sendLogTimestamp(const QDateTime& time);

// The lines every route writes for a send, "メール送信 " + the window's caption + what happened:
// its start (" 開始"), its end (" 終了", with what the route adds), the user's stop (" 中止"),
// and a hand-off to the desktop mail program, which may still send or drop the report.
QString sendStartedLine(const QString& caption);
QString sendEndedLine(const QString& caption, const QString& parameters = {});
QString sendStoppedLine(const QString& caption);
QString sendHandedOverLine(const QString& caption);
// The message that did not go out: where it was saved, or why it could not be.
QString unsentSavedLine(const QString& path);
QString unsentNotSavedLine(const QString& reason);

// The send log, "トラブル対応Mail送信.Log" in the TMP folder beside the program's folder: a
// Shift_JIS text file that is only ever appended to. Each line is the timestamp, the sender's
// text and CR LF; a text holding line breaks itself is written unchanged.
class SendLog {
public:
    explicit SendLog(QString startDirectory, Clock clock = systemLocalTime);

    QString path() const;

    // Opens the file, appends one whole line in a single write and closes it again, so another
    // program appending at the same time never splits a line. A character Shift_JIS cannot hold
    // is written as "?" rather than losing the line. A line that cannot be written is a failure
    // for the calling sender to handle.
    platform::Status WriteSendLog(const QString& text) const;

private:
    QString startDirectory_;
    Clock clock_;
};

} // namespace reportmail
