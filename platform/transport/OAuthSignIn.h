#pragma once

#include "platform/transport/OAuthProviders.h"
#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <chrono>
#include <functional>

namespace platform {

// A registered application at one service, ready to sign in.
struct OAuthClient {
    OAuthProvider provider; // with the settings' endpoints
    QString clientId;
    QString clientSecret; // sent only when set
    QString caFile;       // trusted besides the system's store for the token endpoint
    std::chrono::milliseconds timeout{60'000}; // one exchange with the token endpoint
};

struct OAuthTokens {
    QString accessToken;
    QString refreshToken; // may be empty when the service issued none
    std::chrono::system_clock::time_point expiresAt;
};

// How the sign-in reaches the user: `openBrowser` gets the sign-in address (called once, on
// the sign-in's thread); the wait ends when the browser comes back, when `cancelled` says so
// (polled about ten times a second), or after `timeLimit`.
struct OAuthSignInWait {
    std::function<void(const QString& url)> openBrowser;
    std::function<bool()> cancelled;
    std::chrono::milliseconds timeLimit{300'000};
};

// The authorization code flow of an installed program (RFC 6749 §4.1) with PKCE S256
// (RFC 7636) and a loopback redirect (RFC 8252 §7.3): a listener on 127.0.0.1 on a port the
// system picks waits for the redirect whose `state` is the one sent; a request without it is
// answered with an error page and the wait goes on. The browser is answered with a short page,
// and the code is exchanged for tokens over TLS. Failures: Cancelled and Timeout for the wait,
// Authentication when the service refused, Other for an answer that does not fit the protocol.
// No token, code or secret is ever in an error text; a service's own error text is cut short.
MailResult<OAuthTokens> signInWithBrowser(const OAuthClient& client, const QString& loginHint,
                                          const OAuthSignInWait& wait);

// New tokens for a kept refresh token (RFC 6749 §6). A refresh token that the service no
// longer honours (revoked, expired, password changed: "invalid_grant") fails with
// Authentication, which means: sign in again. The answer's refresh token replaces the old one
// when the service rotates it; otherwise the old one stays in the result.
MailResult<OAuthTokens> refreshAccessToken(const OAuthClient& client, const QString& refreshToken,
                                           const CancelFlag* cancel = nullptr);

} // namespace platform
