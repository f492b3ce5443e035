#pragma once

namespace platform {

// While one lives, the process's standard error goes nowhere. libmdb reports what it finds odd
// (a page past the end of the file, an unknown property) on standard error; this program says
// what went wrong in its own words, and its command line prints only its own lines.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

} // namespace platform
