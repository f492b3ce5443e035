#pragma once

#include "platform/system/Result.h"
#include "reportmail/send/SendLog.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace reportmail {

// "回答候補.Log" in the TMP folder beside the program's folder: what became of reports for which
// answers were suggested, so a desk can count the reports that never had to be sent and see
// which entries answered them and which did not help. Like the send log it is Shift_JIS, only
// appended to, one line a call with the send log's time stamp and CR LF.
class SuggestionLog {
public:
    explicit SuggestionLog(QString startDirectory, Clock clock = systemLocalTime);

    QString path() const;

    // "解決 №n 件名": the entry n answered the report, which was not sent.
    platform::Status solved(std::int64_t key, const QString& subject) const;
    // "送信 №n,№m 件名": the report was sent after the entries n, m were read.
    platform::Status sentAfter(const std::vector<std::int64_t>& opened,
                               const QString& subject) const;

private:
    platform::Status write(const QString& text) const;

    QString startDirectory_;
    Clock clock_;
};

} // namespace reportmail
