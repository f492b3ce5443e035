// libmdb's complaints are kept from standard error while the reader works, and the caller's own
// output is not: checked on the process's real descriptor 2, sent to a file for the test.
#include "LegacyFixtures.h"
#include "platform/legacy/QuietStderr.h"
#include "support/TestFolder.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends descriptor 2 to a file while it lives; text() is what arrived there.
class CapturedStderr {
public:
    CapturedStderr()
        : path_(folder_.file(QStringLiteral("stderr.txt"))) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStderr() { putBack(); }

    QByteArray text() {
        putBack();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private:
    void putBack() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    testsupport::TestFolder folder_;
    QString path_;
    int saved_ = -1;
};

void say(const char* text) {
    std::fputs(text, stderr);
}

TEST(QuietStderr, SilencesUntilPausedOrGone) {
    CapturedStderr captured;
    say("before ");
    {
        platform::QuietStderr quiet;
        say("quiet ");
        {
            const platform::QuietStderr::Pause pause(quiet);
            say("paused ");
        }
        say("quiet again ");
    }
    say("after");
    EXPECT_EQ(captured.text(), QByteArray("before paused after"));
}

TEST(QuietStderr, TheReadersCallerMayWriteToStandardErrorForEachRow) {
    auto reader =
        platform::LegacyTableReader::open(legacytest::fixture("kwib-jet4-overflow.mdb"),
                                          QStringLiteral("T_Kwib"), legacytest::KwibColumns);
    ASSERT_TRUE(reader);
    CapturedStderr captured;
    ASSERT_TRUE(reader->readRows([](const platform::LegacyRow&) {
        say("r");
        return true;
    }));
    EXPECT_EQ(captured.text(), QByteArray(259, 'r'));
}

} // namespace
