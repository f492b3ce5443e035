#pragma once

// What the reading process (kwib-legacy-reader) does to itself before it touches the file it is
// given, and how it hands its frames on.
#include <QByteArrayView>
#include <cstdint>

namespace platform::readingprogram {

// Moves standard output, where the program reads the frames, to a descriptor of its own and
// returns it; standard output and error then go nowhere, so nothing libmdb prints can get
// between the frames.
int takeFrameOutput();

// Limits what reading a file of `fileBytes` bytes may take: no core file, at most
// MemoryLimitBytes of address space (not in a sanitizer build: its shadow memory alone is
// terabytes of address space; the program watches the process's resident memory instead) and a
// CPU time that grows with the file. A crash, a loop or a runaway in libmdb ends this process.
void confine(std::int64_t fileBytes);

inline constexpr std::int64_t MemoryLimitBytes = std::int64_t{512} << 20;

// Writes all of `bytes`; false when the program is gone.
bool writeAll(int descriptor, QByteArrayView bytes);

} // namespace platform::readingprogram
