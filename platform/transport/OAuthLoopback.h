#pragma once

#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <functional>

namespace platform {

// What the sign-in makes of a redirect that reached the listener's path.
struct RedirectVerdict {
    enum class Kind {
        Taken,   // the awaited answer, and it carries what the sign-in needs: the wait ends
        Refused, // the awaited answer, and it says no (the user declined, say): the wait ends
        NotOurs, // not the awaited answer (not our state): the browser is told, the wait goes on
    };
    Kind kind = Kind::Taken;
    QString reason; // for Refused and NotOurs: what the browser's page and the failure say

    static RedirectVerdict taken() { return {}; }
    static RedirectVerdict refused(QString reason) { return {Kind::Refused, std::move(reason)}; }
    static RedirectVerdict notOurs(QString reason) { return {Kind::NotOurs, std::move(reason)}; }
};

// The loopback end of a browser sign-in (RFC 8252 §7.3): listens on 127.0.0.1 on a port the
// system picks and waits for the one redirect that answers the sign-in. Any local program can
// connect to that port, so nothing but the awaited answer ends the wait: a request for another
// path, one that is not HTTP, one too long, or a redirect the judge says is not ours gets an
// error page and the wait goes on. Connections are served side by side, each with a bounded
// request; past a cap the connection idle longest is dropped, so silent or slow clients cannot
// hold the browser's answer up. The browser gets a short page in Japanese that says whether the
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

    using Judge = std::function<RedirectVerdict(const QUrlQuery& query)>;

    // Waits for the awaited redirect and returns its query; the browser's page says whether it
    // was taken. Fails with Cancelled or Timeout when the wait ends first, and with
    // Authentication (the judge's reason as its text) when the awaited answer refused the
    // sign-in. Either way the listener stops: one sign-in only.
    MailResult<QUrlQuery> waitForRedirect(const Judge& judge,
                                          const std::function<bool()>& cancelled,
                                          std::chrono::milliseconds timeLimit);

    // The most connections held at once, and the longest request head taken, in bytes.
    static constexpr int MostConnections = 32;
    static constexpr qsizetype LongestRequest = qsizetype{16} * 1024;

private:
    void stop();

    int socket_ = -1; // the listening socket
    quint16 port_ = 0;
};

} // namespace platform
