#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <chrono>

namespace platform {

enum class Pop3TlsMode {
    ImplicitTls,     // TLS from the first byte (POP3S, port 995)
    StlsWhenOffered, // STLS when the server offers it, else the login goes in clear
    StlsRequired,    // STLS or no login
};

struct Pop3Settings {
    QString host;
    int port = 110;
    Pop3TlsMode tls = Pop3TlsMode::StlsWhenOffered;
    QString user;
    QString password;
    std::chrono::milliseconds connectTimeout{60'000};
    std::chrono::milliseconds deadline{60'000}; // the longest silence
    QString caFile;
    MailTrace trace;

    // Port 995 is POP3 over TLS (RFC 8314); any other port uses STLS when offered.
    static Pop3TlsMode tlsModeForPort(int port) {
        return port == 995 ? Pop3TlsMode::ImplicitTls : Pop3TlsMode::StlsWhenOffered;
    }
};

struct Pop3Login {
    int messageCount = 0;
    qint64 mailboxSize = 0;
    // True when the server offered no TLS and the password went in clear, which is what such
    // a server speaks; the caller should log that it happened.
    bool passwordSentInClear = false;
};

// "POP before SMTP": logs in, runs STAT (RFC 1939 section 5) and quits, proving the account
// to a server that then lets the same address send mail.
MailResult<Pop3Login> popBeforeSmtp(const Pop3Settings& settings,
                                    const CancelFlag* cancel = nullptr);

} // namespace platform
