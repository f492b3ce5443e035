#include "platform/system/ProcessSpawn.h"
#include "platform/transport/SendmailRunner.h"
#include "platform/transport/SmtpMessageReader.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Bounds the text kept for the error message; bytes past it are still read, then dropped.
constexpr qsizetype outputLimit = qsizetype{64} * 1024;
constexpr qsizetype writeChunk = qsizetype{64} * 1024;

MailFailure failure(MailErrorKind kind, int code, const QString& message) {
    return MailFailure{kind, Error{code, message}};
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Blocks SIGPIPE for this thread while the program runs, so that writing to a program that has
// stopped reading yields EPIPE instead of ending ours; a SIGPIPE raised meanwhile is taken
// off the thread before the old mask comes back. Other threads are not touched.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before does not come from our writes, so the destructor must
        // leave it in place.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            while (sigtimedwait(&pipeOnly_, nullptr, &now) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool wasPending_ = false;
};

// What a sendmail program's exit status says, by the convention sendmail programs follow
// (sysexits.h); a program's own words are English, so they are only quoted after it.
QString exitMeaning(int exitCode) {
    switch (exitCode) {
    case 65: // EX_DATAERR
    case 67: // EX_NOUSER
        return QStringLiteral("宛先またはメールの内容が受け付けられませんでした");
    case 68: // EX_NOHOST
        return QStringLiteral("メールサーバーの名前が見つかりませんでした");
    case 69: // EX_UNAVAILABLE
        return QStringLiteral("メールサーバーが送信を受け付けませんでした");
    case 74: // EX_IOERR
        return QStringLiteral("メールサーバーとの通信が途中で切れました");
    case 75: // EX_TEMPFAIL
        return QStringLiteral("メールサーバーに接続できないなどの理由で、一時的に送れませんでした");
    case 76: // EX_PROTOCOL
        return QStringLiteral("メールサーバーとのやり取りが規約どおりに進みませんでした");
    case 77: // EX_NOPERM
        return QStringLiteral("メールサーバーへのログインまたは送信が認められませんでした");
    case 78: // EX_CONFIG
        return QStringLiteral("送信プログラムの設定に誤りがあります");
    default:
        return QStringLiteral("送信プログラムが失敗しました");
    }
}

MailFailure timedOut(const SendmailSettings& settings) {
    return failure(MailErrorKind::Timeout, ETIMEDOUT,
                   QStringLiteral("送信プログラム %1 が %2 ミリ秒のあいだ応答しませんでした。")
                       .arg(settings.program)
                       .arg(settings.deadline.count()));
}

MailFailure systemFailure(int error) {
    return failure(MailErrorKind::Other, error, systemText(error));
}

// "-i": a line holding only "." is part of the message, not its end. "--" ends the options, so
// an address that begins with "-" stays an address.
MailResult<QStringList> sendmailArguments(const MailEnvelope& envelope) {
    if (envelope.recipients.isEmpty())
        return failure(MailErrorKind::Other, EINVAL, QStringLiteral("宛先がありません。"));
    QStringList arguments{QStringLiteral("-i")};
    if (!envelope.sender.isEmpty())
        arguments << QStringLiteral("-f") << envelope.sender;
    arguments << QStringLiteral("--");
    for (const QString& recipient : envelope.recipients) {
        if (recipient.isEmpty())
            return failure(MailErrorKind::Other, EINVAL, QStringLiteral("空の宛先は使えません。"));
        arguments << recipient;
    }
    return arguments;
}

// The program's standard input and its output (stdout and stderr together). The child's ends
// are closed once it has started, so that our reads see the end of its output when it exits.
struct ProgramPipes {
    Fd inputRead, inputWrite, outputRead, outputWrite;

    std::optional<MailFailure> open() {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0)
            return systemFailure(errno);
        inputRead.reset(input[0]);
        inputWrite.reset(input[1]);
        if (pipe2(output, O_CLOEXEC) != 0)
            return systemFailure(errno);
        outputRead.reset(output[0]);
        outputWrite.reset(output[1]);
        return std::nullopt;
    }
    void closeChildEnds() {
        inputRead.close();
        outputWrite.close();
    }
};

// Feeds the message to the running program a chunk at a time while keeping what it says, until
// its input is closed (the whole message taken, or the program stopped reading) and its output
// has ended. Never blocks on the program: a program that falls silent for the settings' deadline
// is given up on.
class MessageFeed {
public:
    MessageFeed(const SendmailSettings& settings, SmtpMessageReader& reader, Fd& input, Fd& output)
        : settings_(settings)
        , reader_(reader)
        , input_(input)
        , output_(output) {
        fcntl(input_.get(), F_SETFL, O_NONBLOCK);
        fcntl(output_.get(), F_SETFL, O_NONBLOCK);
        moveDeadline();
    }

    // The failure that ended the feed early; the caller then stops the program.
    std::optional<MailFailure> run(const CancelFlag* cancel) {
        while (!outputEnded_ || input_.get() >= 0) {
            if (auto failed = step(cancel))
                return failed;
        }
        return std::nullopt;
    }

    bool wholeMessageTaken() const { return messageEnded_ && !programStoppedReading_; }
    QString programWords() const { return QString::fromLocal8Bit(programOutput_).trimmed(); }
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }

private:
    std::optional<MailFailure> step(const CancelFlag* cancel) {
        if (cancel && cancel->load())
            return failure(MailErrorKind::Cancelled, ECANCELED,
                           QStringLiteral("送信が取り消されました。"));
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_)
            return timedOut(settings_);
        if (auto failed = refillPending())
            return failed;
        // poll() skips a negative descriptor: a closed input or an ended output.
        pollfd fds[2] = {{outputEnded_ ? -1 : output_.get(), POLLIN, 0},
                         {input_.get(), POLLOUT, 0}};
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(wait, 100)));
        if (ready < 0 && errno != EINTR)
            return systemFailure(errno);
        if (input_.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)))
            writePending();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            readOutput();
        return std::nullopt;
    }

    // Reads the next chunk of the message once the last one is written; at the message's end
    // closes the program's input, so that it may send.
    std::optional<MailFailure> refillPending() {
        if (input_.get() < 0 || pendingOffset_ != pending_.size() || messageEnded_)
            return std::nullopt;
        pending_.resize(writeChunk);
        auto got = reader_.read(pending_.data(), writeChunk);
        if (!got) // ending the input now would have the program send half a message
            return failure(MailErrorKind::Other, EIO, got.error().message);
        pending_.resize(got.value());
        pendingOffset_ = 0;
        if (got.value() == 0) {
            messageEnded_ = true;
            input_.close();
        }
        return std::nullopt;
    }

    void writePending() {
        const ssize_t written = write(input_.get(), pending_.constData() + pendingOffset_,
                                      static_cast<size_t>(pending_.size() - pendingOffset_));
        if (written > 0) {
            pendingOffset_ += written;
            moveDeadline();
        } else if (written < 0 && errno == EPIPE) {
            programStoppedReading_ = true;
            input_.close();
        }
    }

    void readOutput() {
        char buffer[4096];
        const ssize_t got = read(output_.get(), buffer, sizeof buffer);
        if (got > 0)
            moveDeadline();
        if (got > 0 && programOutput_.size() < outputLimit)
            programOutput_.append(buffer, static_cast<qsizetype>(got));
        else if (got == 0)
            outputEnded_ = true;
    }

    // Moved on whenever the program takes or gives a byte: only a silence is held to it.
    void moveDeadline() { deadline_ = std::chrono::steady_clock::now() + settings_.deadline; }

    const SendmailSettings& settings_;
    SmtpMessageReader& reader_;
    Fd& input_;
    Fd& output_;
    std::chrono::steady_clock::time_point deadline_;
    QByteArray pending_;
    qsizetype pendingOffset_ = 0;
    bool messageEnded_ = false;
    bool programStoppedReading_ = false;
    bool outputEnded_ = false;
    QByteArray programOutput_;
};

// How the program ended, in the runner's terms: its exit status and its own words on failure.
MailStatus outcome(const SendmailSettings& settings, int status, const MessageFeed& feed) {
    const QString words = feed.programWords();
    if (const int signal = endingSignalOf(status))
        return failure(MailErrorKind::Other, exitStatusOf(status),
                       QStringLiteral("送信プログラム %1 がシグナル %2 で終了しました。%3")
                           .arg(settings.program)
                           .arg(signal)
                           .arg(words)
                           .trimmed());
    const int exitCode = exitStatusOf(status);
    if (exitCode != 0)
        return failure(MailErrorKind::Other, exitCode,
                       exitMeaning(exitCode) +
                           (words.isEmpty()
                                ? QStringLiteral("（送信プログラム %1 の終了コード %2）。")
                                      .arg(settings.program)
                                      .arg(exitCode)
                                : QStringLiteral("（送信プログラムの出力: %1）。").arg(words)));
    if (!feed.wholeMessageTaken())
        return failure(
            MailErrorKind::Other, EPIPE,
            QStringLiteral("送信プログラム %1 がメッセージを最後まで読まずに終了しました。")
                .arg(settings.program));
    return Done{};
}

} // namespace

MailStatus runSendmail(const SendmailSettings& settings, const MailEnvelope& envelope,
                       const MailMessageSource& message, const CancelFlag* cancel) {
    const auto arguments = sendmailArguments(envelope);
    if (!arguments)
        return arguments.failure();
    auto reader = SmtpMessageReader::open(message);
    if (!reader)
        return failure(MailErrorKind::Other, EIO, reader.error().message);
    ProgramPipes pipes;
    if (auto failed = pipes.open())
        return *failed;

    SigpipeGuard sigpipeGuard;
    const SpawnedProgram child = spawnProgram(settings.program, arguments.value(),
                                              pipes.inputRead.get(), pipes.outputWrite.get());
    pipes.closeChildEnds();
    if (child.error != 0)
        return failure(MailErrorKind::Connect, child.error,
                       QStringLiteral("送信プログラム %1 を起動できません: %2")
                           .arg(settings.program, systemText(child.error)));

    MessageFeed feed(settings, *reader.value(), pipes.inputWrite, pipes.outputRead);
    if (auto failed = feed.run(cancel)) {
        stopProgram(child.pid);
        return *failed;
    }
    int status = 0;
    if (waitForProgram(child.pid, status, feed.deadline(), std::chrono::milliseconds(10)) ==
        ProgramWait::StillRunning) {
        stopProgram(child.pid);
        return timedOut(settings);
    }
    return outcome(settings, status, feed);
}

} // namespace platform
