/*
 * Starts a separate program that reads an old Access file, hands its standard output on in chunks
 * and reports how it ended. start() makes a pipe and spawns the program; the caller then calls
 * readMore() until it returns an empty chunk, and finish() after that. The process id and the
 * pipe's read end belong to one object at a time, and -1 marks either as given up, so stop() can
 * run repeatedly and from the destructor. The time spent waiting adds up over all readMore() calls
 * and is held against the total limit.
 */
#include "platform/legacy/LegacyTableReader.h"
#include "platform/legacy/ReadingProcess.h"
#include "platform/system/ProcessSpawn.h"

#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// How often the process's memory is looked at while the program waits for it: a runaway that
// grows by gigabytes a second gets only so far past the limit.
constexpr std::chrono::milliseconds WatchInterval{20};
constexpr std::size_t ChunkSize = std::size_t{64} * 1024;

Error damaged(const QString& text) {
    return Error{static_cast<int>(LegacyReadFailure::Damaged), text};
}

// The reading program lies beside the library that holds this code, in the private library
// folder of an installation. In the build tree that code may be linked into a test program
// elsewhere, so the build's own copy of the reading program is the one to run there.
QString readingProgram() {
    Dl_info info{};
    // dladdr maps this function's own address to the file it was loaded from, which gives the
    // library's folder whatever program is running.
    if (dladdr(reinterpret_cast<const void*>(&readingProgram), &info) != 0 && info.dli_fname) {
        QString beside = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                         QStringLiteral("/kwib-legacy-reader");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(KWIB_BUILD_TREE_LEGACY_READER);
}

// The process's resident memory in bytes, from /proc/PID/statm (its second field, in pages);
// -1 when it cannot be read.
std::int64_t residentBytesOf(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[128];
    // One byte stays free for the terminator that sscanf needs.
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    long long total = 0;
    long long resident = 0;
    if (std::sscanf(text, "%lld %lld", &total, &resident) != 2)
        return -1;
    // With 4096-byte pages, a second field of 1000 gives 4,096,000 bytes.
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

ReadingProcess::ReadingProcess(pid_t pid, int output, const Limits& limits)
    : pid_(pid)
    , output_(output)
    , limits_(limits) {}

// The source is left with -1 in both members, so its destructor neither kills the process nor
// closes the pipe that now belong here.
ReadingProcess::ReadingProcess(ReadingProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , output_(std::exchange(other.output_, -1))
    , limits_(other.limits_)
    , waited_(other.waited_) {}

ReadingProcess& ReadingProcess::operator=(ReadingProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is killed and collected first; overwriting its id would leave it
        // running with nobody to collect it.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::exchange(other.output_, -1);
        limits_ = other.limits_;
        waited_ = other.waited_;
    }
    return *this;
}

ReadingProcess::~ReadingProcess() {
    stop();
}

Result<ReadingProcess> ReadingProcess::start(const QStringList& arguments, const Limits& limits) {
    const QString program = readingProgram();
    const auto cannotStart = [&](int error) {
        return Error{static_cast<int>(LegacyReadFailure::CannotOpen),
                     QStringLiteral("読み取り用のプログラム %1 を起動できません: %2")
                         .arg(program, QString::fromLocal8Bit(std::strerror(error)))};
    };
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0)
        return cannotStart(errno);
    int pipe[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. A stray copy of the
    // write end would keep the end of the output from showing.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(nowhere);
        return cannotStart(error);
    }
    const SpawnedProgram spawned = spawnProgram(program, arguments, -1, pipe[1], nowhere);
    ::close(nowhere);
    ::close(pipe[1]);
    if (spawned.error != 0) {
        ::close(pipe[0]);
        return cannotStart(spawned.error);
    }
    return ReadingProcess(spawned.pid, pipe[0], limits);
}

bool ReadingProcess::tooLarge() const {
    // An unreadable size comes back as -1, which is under the limit and so does not end the
    // reading.
    return residentBytesOf(pid_) > limits_.residentBytes;
}

Result<QByteArray> ReadingProcess::readMore() {
    // After stop() this looks the same as the end of the output, so a caller must heed an Error
    // from an earlier call.
    if (output_ < 0)
        return QByteArray();
    const auto started = std::chrono::steady_clock::now();
    const auto quietUntil = started + limits_.quiet;
    // With a total of 8000 ms and 6500 ms already waited, 1500 ms remain; that is less than a
    // quiet limit of 5000 ms, so this call gives up after 1.5 seconds.
    const auto allUntil = started + (limits_.total - waited_);
    const auto giveUp = std::min(quietUntil, allUntil);
    // Whatever way this ends, the time it waited counts.
    struct Tally {
        std::chrono::steady_clock::duration& waited;
        std::chrono::steady_clock::time_point started;
        ~Tally() { waited += std::chrono::steady_clock::now() - started; }
    } tally{waited_, started};
    for (;;) {
        if (tooLarge()) {
            stop();
            return damaged(QStringLiteral("ファイルを読むのに %1 MB を超えるメモリーが要ります"
                                          "（ファイルが壊れています）")
                               .arg(limits_.residentBytes >> 20));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= giveUp) {
            stop();
            const auto seconds = [](std::chrono::milliseconds limit) {
                return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
            };
            // When both limits have passed, the total one is reported.
            if (now >= allUntil)
                return damaged(QStringLiteral("ファイルの読み取りが %1 秒たっても終わりません"
                                              "（ファイルが壊れています）")
                                   .arg(seconds(limits_.total)));
            return damaged(QStringLiteral("ファイルの読み取りが %1 秒たっても進みません"
                                          "（ファイルが壊れています）")
                               .arg(seconds(limits_.quiet)));
        }
        // The wait is rounded up: 0.4 ms left becomes 1 ms, where 0 would make poll return at once
        // and the loop spin.
        pollfd ready{output_, POLLIN, 0};
        const auto wait =
            std::min(WatchInterval, std::chrono::ceil<std::chrono::milliseconds>(giveUp - now));
        const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
        if (polled < 0 && errno != EINTR)
            return damaged(QStringLiteral("読み取り用のプログラムの出力を待てません: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
        // A timeout or an interrupting signal leads back to the memory and time checks.
        if (polled <= 0)
            continue;
        QByteArray chunk(ChunkSize, Qt::Uninitialized);
        const ssize_t size = ::read(output_, chunk.data(), ChunkSize);
        if (size < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (size < 0)
            return damaged(QStringLiteral("読み取り用のプログラムの出力を読めません: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
        // At the end of the output size is 0, which makes the empty chunk the caller waits for.
        // Otherwise a chunk holds whatever one read returned and may stop in the middle of a
        // frame.
        chunk.truncate(size);
        return chunk;
    }
}

void ReadingProcess::closeOutput() {
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

void ReadingProcess::stop() {
    closeOutput();
    if (pid_ < 0)
        return;
    // The id is cleared before the kill so that no later call signals it: once waitpid has
    // collected the process, the system may give the number to another.
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

QString ReadingProcess::finish() {
    // With the read end closed, a process still writing fails instead of blocking on a full pipe.
    closeOutput();
    if (pid_ < 0)
        return {};
    // It closed its output: it has ended or is about to.
    int status = 0;
    if (waitForProgram(pid_, status, std::chrono::steady_clock::now() + std::chrono::seconds(1),
                       std::chrono::milliseconds(1)) != ProgramWait::Ended) {
        // The signal that ends it here is our own, so it is not reported as the way the process
        // ended.
        stop();
        return {};
    }
    // Already collected, so the destructor must not signal this id.
    pid_ = -1;
    if (const int signal = endingSignalOf(status))
        return QStringLiteral("シグナル %1").arg(signal);
    if (const int code = exitStatusOf(status); code != 0)
        return QStringLiteral("終了コード %1").arg(code);
    return {};
}

} // namespace platform
