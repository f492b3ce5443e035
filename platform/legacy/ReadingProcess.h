#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <sys/types.h>

namespace platform {

// The process that reads an old Access file for the program (kwib-legacy-reader, beside the
// library that holds this code), watched by the program while it waits for its output: a crash,
// a loop or a runaway in it ends in an Error here, never in the program.
class ReadingProcess {
public:
    struct Limits {
        // The longest the process may go without writing anything while the program waits for
        // it. A step of a sound reading (the catalog, the next row) takes milliseconds.
        std::chrono::milliseconds quiet{5000};
        // The longest the program waits for it in all: a damaged file can make libmdb crawl
        // as well as stop. The program's own time between its rows does not count.
        std::chrono::milliseconds total{8000};
        // The most memory it may hold in RAM. It limits its own address space too, except in a
        // sanitizer build, where that limit cannot work, so this one is watched from here.
        std::int64_t residentBytes = std::int64_t{384} << 20;
    };

    // Starts the reading process with `arguments`; its standard output is read here, its
    // standard error goes nowhere (libmdb writes its complaints there).
    static Result<ReadingProcess> start(const QStringList& arguments, const Limits& limits);

    ReadingProcess(ReadingProcess&& other) noexcept;
    ReadingProcess& operator=(ReadingProcess&& other) noexcept;
    ~ReadingProcess();

    // Waits for what the process writes next and returns it; empty at the end of its output.
    // An Error (the process is then stopped) when it stays quiet past the limit or outgrows its
    // memory.
    Result<QByteArray> readMore();

    // After the end of its output: collects the process (ending it if it lingers) and says how
    // it ended, when that was not by itself with status 0.
    QString finish();

    // Ends the process now, when the program needs nothing more of it, and collects it.
    void stop();

private:
    ReadingProcess(pid_t pid, int output, const Limits& limits);
    bool tooLarge() const;
    void closeOutput();

    pid_t pid_ = -1;
    int output_ = -1;
    Limits limits_;
    std::chrono::steady_clock::duration waited_{};
};

} // namespace platform
