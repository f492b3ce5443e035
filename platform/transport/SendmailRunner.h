#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <chrono>

namespace platform {

struct SendmailSettings {
    QString program; // a path; it is started directly, never through a shell
    // The longest silence: a program that neither reads nor writes nor ends for this long.
    std::chrono::milliseconds deadline{60'000};
};

// Hands a finished message to the local sendmail program: the envelope's recipients go on its
// command line (never "-t": msmtp's "-t" reads only the headers and drops Bcc), the message
// to its standard input. A program that cannot be started fails with MailErrorKind::Connect
// and errno as the code; a non-zero exit fails with the exit status as the code and, as the
// message, what that status means (sysexits.h) followed by the program's own words (its stderr
// and stdout) in brackets; the runner's own failures carry
// an errno value (ETIMEDOUT, ECANCELED, EPIPE for a program that exits 0 without reading the
// whole message). A program that stops reading early (msmtp does on failure) costs no
// SIGPIPE. Blocks; runs on a worker thread.
MailStatus runSendmail(const SendmailSettings& settings, const MailEnvelope& envelope,
                       const MailMessageSource& message, const CancelFlag* cancel = nullptr);

} // namespace platform
