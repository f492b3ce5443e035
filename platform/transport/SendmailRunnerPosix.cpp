#include "platform/system/ProcessSpawn.h"
#include "platform/transport/SendmailRunner.h"
#include "platform/transport/SmtpMessageReader.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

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

} // namespace

MailStatus runSendmail(const SendmailSettings& settings, const MailEnvelope& envelope,
                       const MailMessageSource& message, const CancelFlag* cancel) {
    if (envelope.recipients.isEmpty())
        return failure(MailErrorKind::Other, EINVAL, QStringLiteral("宛先がありません。"));
    // "-i": a line holding only "." is part of the message, not its end. "--" ends the options,
    // so an address that begins with "-" stays an address.
    QStringList arguments{QStringLiteral("-i")};
    if (!envelope.sender.isEmpty())
        arguments << QStringLiteral("-f") << envelope.sender;
    arguments << QStringLiteral("--");
    for (const QString& recipient : envelope.recipients) {
        if (recipient.isEmpty())
            return failure(MailErrorKind::Other, EINVAL, QStringLiteral("空の宛先は使えません。"));
        arguments << recipient;
    }

    auto reader = SmtpMessageReader::open(message);
    if (!reader)
        return failure(MailErrorKind::Other, EIO, reader.error().message);

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return failure(MailErrorKind::Other, errno, systemText(errno));
    Fd inputRead(input[0]), inputWrite(input[1]);
    if (pipe2(output, O_CLOEXEC) != 0)
        return failure(MailErrorKind::Other, errno, systemText(errno));
    Fd outputRead(output[0]), outputWrite(output[1]);

    SigpipeGuard sigpipeGuard;
    const SpawnedProgram child =
        spawnProgram(settings.program, arguments, inputRead.get(), outputWrite.get());
    inputRead.close();
    outputWrite.close();
    if (child.error != 0)
        return failure(MailErrorKind::Connect, child.error,
                       QStringLiteral("送信プログラム %1 を起動できません: %2")
                           .arg(settings.program, systemText(child.error)));

    fcntl(inputWrite.get(), F_SETFL, O_NONBLOCK);
    fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    // Moved on whenever the program takes or gives a byte: only a silence is held to it.
    auto deadline = std::chrono::steady_clock::now() + settings.deadline;
    QByteArray pending;
    qsizetype pendingOffset = 0;
    bool messageEnded = false;
    bool programStoppedReading = false;
    bool outputEnded = false;
    QByteArray programOutput;

    while (!outputEnded || inputWrite.get() >= 0) {
        if (cancel && cancel->load()) {
            stopProgram(child.pid);
            return failure(MailErrorKind::Cancelled, ECANCELED,
                           QStringLiteral("送信が取り消されました。"));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            stopProgram(child.pid);
            return timedOut(settings);
        }
        if (inputWrite.get() >= 0 && pendingOffset == pending.size() && !messageEnded) {
            pending.resize(writeChunk);
            auto got = reader.value()->read(pending.data(), writeChunk);
            if (!got) {
                // Ending the input now would have the program send half a message.
                stopProgram(child.pid);
                return failure(MailErrorKind::Other, EIO, got.error().message);
            }
            pending.resize(got.value());
            pendingOffset = 0;
            if (got.value() == 0) {
                messageEnded = true;
                inputWrite.close(); // end of input: the program may now send
            }
        }
        // poll() skips a negative descriptor: a closed input or an ended output.
        pollfd fds[2] = {{outputEnded ? -1 : outputRead.get(), POLLIN, 0},
                         {inputWrite.get(), POLLOUT, 0}};
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(wait, 100)));
        if (ready < 0 && errno != EINTR) {
            stopProgram(child.pid);
            return failure(MailErrorKind::Other, errno, systemText(errno));
        }
        if (inputWrite.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t written = write(inputWrite.get(), pending.constData() + pendingOffset,
                                          static_cast<size_t>(pending.size() - pendingOffset));
            if (written > 0) {
                pendingOffset += written;
                deadline = std::chrono::steady_clock::now() + settings.deadline;
            } else if (written < 0 && errno == EPIPE) {
                programStoppedReading = true;
                inputWrite.close();
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t got = read(outputRead.get(), buffer, sizeof buffer);
            if (got > 0)
                deadline = std::chrono::steady_clock::now() + settings.deadline;
            if (got > 0 && programOutput.size() < outputLimit)
                programOutput.append(buffer, static_cast<qsizetype>(got));
            else if (got == 0)
                outputEnded = true;
        }
    }
    inputWrite.close();

    int status = 0;
    if (waitForProgram(child.pid, status, deadline, std::chrono::milliseconds(10)) ==
        ProgramWait::StillRunning) {
        stopProgram(child.pid);
        return timedOut(settings);
    }
    const QString words = QString::fromLocal8Bit(programOutput).trimmed();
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
    if (programStoppedReading || !messageEnded)
        return failure(
            MailErrorKind::Other, EPIPE,
            QStringLiteral("送信プログラム %1 がメッセージを最後まで読まずに終了しました。")
                .arg(settings.program));
    return Done{};
}

} // namespace platform
