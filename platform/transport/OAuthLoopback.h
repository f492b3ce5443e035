#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// The loopback end of a browser sign-in (RFC 8252 §7.3): listens on 127.0.0.1 on a port the
// system picks and takes exactly one redirect to its path; every other request is answered
// "404" and the wait goes on. The browser gets a short page in Japanese that says whether the
// sign-in worked and that the page may be closed. Blocking; used on one thread.
class OAuthLoopbackListener {
public:
    OAuthLoopbackListener();
    ~OAuthLoopbackListener();
    OAuthLoopbackListener(const OAuthLoopbackListener&) = delete;
    OAuthLoopbackListener& operator=(const OAuthLoopbackListener&) = delete;

    // Starts listening; false with `error` filled when no port could be had.
    bool listen(QString& error);
    // "http://127.0.0.1:<port>/", the redirect URI the service sends the browser to.
    QString redirectUri() const;

    // Says why a redirect is not the answer expected (a wrong `state`, no code), or nothing.
    using Judge = std::function<std::optional<QString>(const QUrlQuery& query)>;

    // Waits for the redirect and hands its query to `judge`; the browser's page says whether
    // it was taken. Fails with Cancelled or Timeout when the wait ends first, and with
    // Authentication (the judge's reason as its text) when the redirect was refused. Either
    // way the listener stops: one redirect only.
    MailResult<QUrlQuery> waitForRedirect(const Judge& judge,
                                          const std::function<bool()>& cancelled,
                                          std::chrono::milliseconds timeLimit);

private:
    void stop();

    int socket_ = -1; // the listening socket
    quint16 port_ = 0;
};

} // namespace platform
