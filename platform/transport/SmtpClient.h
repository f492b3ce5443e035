#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <chrono>

namespace platform {

enum class SmtpTlsMode {
    ImplicitTls,         // TLS from the first byte (SMTPS, usually port 465)
    StartTlsRequired,    // STARTTLS or no send
    StartTlsWhenOffered, // STARTTLS when the server offers it; without it only when no login
};

struct SmtpSettings {
    QString host;
    int port = 25;
    SmtpTlsMode tls = SmtpTlsMode::StartTlsWhenOffered;
    QString user; // empty: no AUTH
    QString password;
    // An OAuth 2.0 access token: with a user, the login is AUTH XOAUTH2 with this token
    // instead of a password.
    QString bearerToken;
    std::chrono::milliseconds connectTimeout{60'000};
    std::chrono::milliseconds deadline{60'000}; // the longest silence, connect to QUIT
    QString caFile;                             // trusted besides the system store
    MailTrace trace;                            // optional; credentials are filtered
};

// Sends one finished message over SMTP with libcurl.
//
// Certificates and host names are always verified. A password never goes over an unencrypted
// link: with a user set, TLS is required whatever the mode says (libcurl's "STARTTLS when
// offered" would otherwise send AUTH in clear to a server that offers no STARTTLS), and such a
// server fails with MailErrorKind::NoTlsOffered so that the caller can decide to send again
// without a login. A refused recipient fails the whole send before the message goes out.
// Blocks until done; runs on a worker thread, and `cancel` may be raised from any other.
MailStatus sendSmtp(const SmtpSettings& settings, const MailEnvelope& envelope,
                    const MailMessageSource& message, const CancelFlag* cancel = nullptr);

} // namespace platform
