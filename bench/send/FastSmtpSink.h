#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace sendbench {

// An SMTP server on 127.0.0.1 that answers just enough of RFC 5321 for one client at a time
// (greeting, EHLO/HELO, MAIL, RCPT, DATA, RSET, NOOP, QUIT) and swallows the message in large
// reads, looking only for the end-of-data line. It keeps nothing but the byte count, so the
// clients being timed, not the server, decide how long a send takes.
class FastSmtpSink {
public:
    FastSmtpSink();
    ~FastSmtpSink();
    FastSmtpSink(const FastSmtpSink&) = delete;
    FastSmtpSink& operator=(const FastSmtpSink&) = delete;

    int port() const { return port_; }
    std::uint64_t messages() const { return messages_.load(); }
    // The DATA bytes of the last message, the end-of-data line included.
    std::uint64_t lastMessageBytes() const { return lastBytes_.load(); }

private:
    void serve();
    void talk(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> messages_{0};
    std::atomic<std::uint64_t> lastBytes_{0};
    std::thread thread_;
};

} // namespace sendbench
