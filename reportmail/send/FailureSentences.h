#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <vector>

namespace reportmail {

// A Japanese sentence that tells the user what went wrong in one of the ways a send commonly
// fails. It is shown before the send's own error text and the library's, which stay for the
// log and for whoever looks into the failure.
struct FailureSentence {
    platform::MailErrorKind kind;
    QString sentence;
    // When not empty, the row holds only for a failure whose text contains this (a server's
    // enhanced status code such as "5.7.139"); such rows stand before the row of their kind.
    QString textHolds = {};
};

// The rows, first match wins.
const std::vector<FailureSentence>& failureSentences();

// The sentence for `failure`, or an empty text when it failed in a way the table does not know.
QString failureSentence(const platform::MailFailure& failure);

} // namespace reportmail
