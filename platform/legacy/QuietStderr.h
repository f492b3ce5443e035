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

    // While one lives, standard error goes where it went before: for the caller's own code in
    // the middle of a long quiet read. Cheaper than a new QuietStderr for every row.
    class Pause {
    public:
        explicit Pause(QuietStderr& quiet);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        QuietStderr& quiet_;
    };

private:
    void silence();
    void restore();

    int saved_ = -1;
};

} // namespace platform
