/*
 * Accepts mail over SMTP on a loopback port and throws the content away, keeping only a message
 * count and the size of the last message. The constructor opens the listener and starts one
 * thread, which runs serve(); that takes one client at a time and hands it to talk() for the whole
 * session. The destructor raises stopping_, wakes the thread and joins it before the listener is
 * closed.
 */
#include "FastSmtpSink.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sendbench {

namespace {

// send may take only part of the text, so the rest is offered again until nothing is left.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Ignores case in the line only, so verb must be given in capitals. Only the prefix is compared:
// "data" matches "DATA", "DAT" does not.
bool startsWithVerb(const std::string& line, const char* verb) {
    const std::size_t length = std::strlen(verb);
    if (line.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != verb[i])
            return false;
    }
    return true;
}

} // namespace

FastSmtpSink::FastSmtpSink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the SMTP sink cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Started last, so serve() finds the listener ready.
    thread_ = std::thread([this] { serve(); });
}

FastSmtpSink::~FastSmtpSink() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Waits for a session in progress too, so clients should have hung up or sent QUIT by now.
    // Closing after the join keeps the descriptor number from being reused while the thread polls
    // it.
    thread_.join();
    ::close(listener_);
}

void FastSmtpSink::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Wakes at least every 100 ms to look at stopping_ again.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        talk(client);
        ::close(client);
    }
}

void FastSmtpSink::talk(int client) {
    if (!sendAll(client, "220 sink ESMTP\r\n"))
        return;
    std::vector<char> buffer(1 << 20);
    std::string pending; // command bytes not yet ended by CR LF
    for (;;) {
        const std::size_t lineEnd = pending.find("\r\n");
        if (lineEnd == std::string::npos) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return;
            pending.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, lineEnd);
        pending.erase(0, lineEnd + 2);
        std::string reply;
        if (startsWithVerb(line, "EHLO") || startsWithVerb(line, "HELO")) {
            // A one-line reply offers no extensions, so a conforming client waits for each answer
            // instead of pipelining.
            reply = "250 sink\r\n";
        } else if (startsWithVerb(line, "DATA")) {
            if (!sendAll(client, "354 go ahead\r\n"))
                return;
            // The message ends with CR LF "." CR LF (RFC 5321 section 4.1.1.4). Keep the last
            // four bytes of each read so an end line split across reads is still seen.
            std::string tail = "\r\n" + pending; // DATA begins as if after a line end
            std::uint64_t bytes = pending.size();
            pending.clear();
            bool ended = tail.find("\r\n.\r\n") != std::string::npos;
            while (!ended) {
                const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
                if (got <= 0)
                    return;
                bytes += static_cast<std::uint64_t>(got);
                const std::size_t size = static_cast<std::size_t>(got);
                // The five-byte end mark can have at most four bytes on either side of a read
                // boundary. The old tail plus the first four new bytes covers a split such as CR
                // LF "." then CR LF; memmem covers a mark wholly inside the read.
                if (size >= 5) {
                    tail.append(buffer.data(), 4);
                    ended = tail.find("\r\n.\r\n") != std::string::npos ||
                            memmem(buffer.data(), size, "\r\n.\r\n", 5) != nullptr;
                    tail.assign(buffer.data() + size - 4, 4);
                } else {
                    tail.append(buffer.data(), size);
                    ended = tail.find("\r\n.\r\n") != std::string::npos;
                    if (tail.size() > 4)
                        tail.erase(0, tail.size() - 4);
                }
            }
            // The count includes the end mark.
            lastBytes_ = bytes;
            ++messages_;
            reply = "250 accepted\r\n";
        } else if (startsWithVerb(line, "QUIT")) {
            sendAll(client, "221 bye\r\n");
            return;
        } else {
            reply = "250 ok\r\n"; // MAIL, RCPT, RSET, NOOP
        }
        if (!sendAll(client, reply))
            return;
    }
}

} // namespace sendbench
