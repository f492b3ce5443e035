#include "platform/transport/OAuthLoopback.h"

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A connection that sends nothing for this long is closed: a browser sends its request as soon
// as it has connected, or keeps a spare connection a few seconds before it gives up on it.
constexpr std::chrono::milliseconds IdleTime{10'000};
// How long an answered connection is kept for its page to leave and the browser to close.
constexpr std::chrono::milliseconds LingerTime{1'000};
constexpr int PollMs = 100;

MailFailure failure(MailErrorKind kind, const QString& text) {
    return MailFailure{kind, Error{0, text}};
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

int millisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, PollMs));
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

QString page(const QString& heading, const QString& detail) {
    return QStringLiteral("<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<title>Kwib</title></head><body><h1>%1</h1><p>%2</p>"
                          "<p>このページを閉じて Kwib に戻ってください。</p></body></html>")
        .arg(heading.toHtmlEscaped(), detail.toHtmlEscaped());
}

QByteArray response(const QByteArray& status, const QString& body) {
    const QByteArray bytes = body.toUtf8();
    QByteArray response = "HTTP/1.1 " + status + "\r\n";
    response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: close\r\n";
    response += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    response += bytes;
    return response;
}

// One connection to the listener, non-blocking, from its accept until it is closed: it reads a
// request head, then writes its answer, then waits a moment for the client to close first.
class Peer {
public:
    enum class Stage { Reading, Writing, Lingering, Done };

    explicit Peer(int fd)
        : fd_(fd)
        , heard_(Clock::now())
        , deadline_(heard_ + IdleTime) {}
    ~Peer() { ::close(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int fd() const { return fd_; }
    Stage stage() const { return stage_; }
    // When it last sent something, or was answered: the one idle longest is dropped first.
    Clock::time_point heard() const { return heard_; }
    bool expired(Clock::time_point now) const { return now >= deadline_; }
    short wanted() const { return stage_ == Stage::Writing ? POLLOUT : POLLIN; }
    const QByteArray& received() const { return received_; }

    // Takes what has arrived; false once the client has closed or failed.
    bool read() {
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && wouldBlock())
            return true;
        if (got <= 0) {
            stage_ = Stage::Done;
            return false;
        }
        received_.append(buffer, got);
        heard_ = Clock::now();
        deadline_ = heard_ + IdleTime;
        return true;
    }

    void answer(const QByteArray& status, const QString& body) {
        output_ = response(status, body);
        received_.clear();
        stage_ = Stage::Writing;
        heard_ = Clock::now();
        deadline_ = heard_ + LingerTime;
        write();
    }

    // Goes on with what the stage needs when the socket is ready for it.
    void proceed() {
        if (stage_ == Stage::Writing)
            write();
        else if (stage_ == Stage::Lingering)
            drain();
    }

    // Writes the answer and lingers, on this connection alone, until it is done or its time is up.
    void finish() {
        while (stage_ == Stage::Writing || stage_ == Stage::Lingering) {
            if (expired(Clock::now()))
                return;
            pollfd ready{fd_, wanted(), 0};
            if (::poll(&ready, 1, millisecondsUntil(deadline_)) > 0)
                proceed();
        }
    }

private:
    void write() {
        while (written_ < output_.size()) {
            const ssize_t wrote =
                ::send(fd_, output_.constData() + written_,
                       static_cast<size_t>(output_.size() - written_), MSG_NOSIGNAL);
            if (wrote < 0 && wouldBlock())
                return;
            if (wrote <= 0) {
                stage_ = Stage::Done; // the client went away; nothing more to tell it
                return;
            }
            written_ += wrote;
        }
        // Closed only once the client has closed its side (or a moment has passed): closing
        // with its unread bytes still queued would reset the connection and could lose the page.
        ::shutdown(fd_, SHUT_WR);
        stage_ = Stage::Lingering;
    }

    void drain() {
        char buffer[1024];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && !wouldBlock()))
            stage_ = Stage::Done;
    }

    int fd_;
    Stage stage_ = Stage::Reading;
    Clock::time_point heard_;
    Clock::time_point deadline_;
    QByteArray received_;
    QByteArray output_;
    qsizetype written_ = 0;
};

// A request head that has come whole: the redirect's query, or why it is not a redirect.
struct Request {
    enum class Kind { Redirect, OtherPath, Unreadable };
    Kind kind = Kind::Unreadable;
    QUrlQuery query;
};

Request parse(const QByteArray& head) {
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || !requestLine[1].startsWith('/') ||
        !requestLine[2].startsWith("HTTP/1."))
        return {};
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine[1]),
                      QUrl::StrictMode);
    if (!target.isValid())
        return {};
    if (requestLine[0] != "GET" || target.path() != QLatin1String("/"))
        return {Request::Kind::OtherPath, {}}; // a browser asks for its icon, say
    return {Request::Kind::Redirect, QUrlQuery(target.query(QUrl::FullyEncoded))};
}

} // namespace

OAuthLoopbackListener::OAuthLoopbackListener() = default;

OAuthLoopbackListener::~OAuthLoopbackListener() {
    stop();
}

void OAuthLoopbackListener::stop() {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

bool OAuthLoopbackListener::listen(QString& error) {
    stop();
    const QString cannot = QStringLiteral("サインインの応答を受ける準備ができません: ");
    // Non-blocking, so a connection that is gone again between the poll and the accept does not
    // hold the wait up.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) {
        error = cannot + systemError();
        return false;
    }
    // The address literal, not "localhost": a name could resolve elsewhere or to IPv6 only.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // a port the system picks
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, SOMAXCONN) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = cannot + systemError();
        stop();
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

QString OAuthLoopbackListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(socket_ >= 0 ? port_ : 0);
}

MailResult<QUrlQuery> OAuthLoopbackListener::waitForRedirect(const Judge& judge,
                                                             const std::function<bool()>& cancelled,
                                                             std::chrono::milliseconds timeLimit) {
    if (socket_ < 0)
        return failure(MailErrorKind::Other,
                       QStringLiteral("サインインの応答を受ける準備がありません。"));
    const auto until = Clock::now() + timeLimit;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<pollfd> ready;
    for (;;) {
        if (cancelled && cancelled()) {
            stop();
            return failure(MailErrorKind::Cancelled,
                           QStringLiteral("サインインが取り消されました。"));
        }
        if (Clock::now() >= until) {
            stop();
            return failure(MailErrorKind::Timeout,
                           QStringLiteral("サインインの待ち時間（%1 秒）が過ぎました。")
                               .arg((timeLimit.count() + 999) / 1000));
        }
        ready.assign(1, pollfd{socket_, POLLIN, 0});
        for (const auto& peer : peers)
            ready.push_back(pollfd{peer->fd(), peer->wanted(), 0});
        if (::poll(ready.data(), ready.size(), millisecondsUntil(until)) < 0 && errno != EINTR) {
            stop();
            return failure(MailErrorKind::Other,
                           QStringLiteral("サインインの応答を待てません: ") + systemError());
        }

        // The connections held already go first: a browser's request that has arrived is read
        // before new connections can push its connection out.
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = *peers[i];
            if (ready[i + 1].revents == 0)
                continue;
            if (peer.stage() != Peer::Stage::Reading) {
                peer.proceed();
                continue;
            }
            if (!peer.read())
                continue;
            const qsizetype end = peer.received().indexOf("\r\n\r\n");
            if (end < 0 || end + 4 > LongestRequest) {
                if (end >= 0 || peer.received().size() >= LongestRequest)
                    peer.answer("431 Request Header Fields Too Large",
                                page(QStringLiteral("要求が長すぎます。"), QString()));
                continue;
            }
            const Request request = parse(peer.received().left(end + 4));
            if (request.kind == Request::Kind::Unreadable) {
                peer.answer("400 Bad Request",
                            page(QStringLiteral("要求を読めません。"), QString()));
                continue;
            }
            if (request.kind == Request::Kind::OtherPath) {
                peer.answer("404 Not Found",
                            page(QStringLiteral("ページがありません。"), QString()));
                continue;
            }
            const RedirectVerdict verdict = judge(request.query);
            if (verdict.kind == RedirectVerdict::Kind::NotOurs) {
                peer.answer("400 Bad Request",
                            page(QStringLiteral("サインインできませんでした。"), verdict.reason));
                continue;
            }
            if (verdict.kind == RedirectVerdict::Kind::Refused)
                peer.answer("400 Bad Request",
                            page(QStringLiteral("サインインできませんでした。"), verdict.reason));
            else
                peer.answer("200 OK", page(QStringLiteral("サインインが終わりました。"),
                                           QStringLiteral("Kwib がメールを送信します。")));
            peer.finish();
            stop();
            if (verdict.kind == RedirectVerdict::Kind::Refused)
                return failure(MailErrorKind::Authentication, verdict.reason);
            return request.query;
        }

        const auto now = Clock::now();
        std::erase_if(peers, [now](const std::unique_ptr<Peer>& peer) {
            return peer->stage() == Peer::Stage::Done || peer->expired(now);
        });

        if ((ready[0].revents & POLLIN) == 0)
            continue;
        // At most a cap's worth a round, so that a flood of connections cannot keep the loop
        // from reading the ones it holds.
        for (int taken = 0; taken < MostConnections; ++taken) {
            const int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted < 0)
                break;
            if (peers.size() >= static_cast<std::size_t>(MostConnections))
                peers.erase(
                    std::min_element(peers.begin(), peers.end(), [](const auto& a, const auto& b) {
                        return a->heard() < b->heard();
                    }));
            peers.push_back(std::make_unique<Peer>(accepted));
        }
    }
}

} // namespace platform
