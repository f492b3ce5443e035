// Helper programs are real programs here: env(1) and a shell that record the environment they
// were given.
#include "platform/system/ProcessSpawn.h"

#include "support/FileBytes.h"
#include "support/ScopedVariable.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <vector>

using namespace platform;
using reportmailtest::readBytes;
using testsupport::ScopedVariable;

namespace {

// The NAME=value lines of a recorded environment.
QStringList entriesOf(const QByteArray& recorded) {
    return QString::fromLocal8Bit(recorded).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Takes the environment a helper recorded while the HelperEnvironment variables were set; without
// them the checks for kept names fail.
void expectNoSecretIn(const QStringList& environment) {
    for (const QString& entry : environment) {
        // The "=" makes this match whole names only, so a longer name with the same beginning is
        // not taken for a secret.
        for (const char* secret : SecretEnvironmentVariables)
            EXPECT_FALSE(entry.startsWith(QLatin1String(secret) + QLatin1Char('=')));
    }
    // Looks for the value as well, which finds a secret passed on under some other name.
    EXPECT_FALSE(environment.join(u'\n').contains(QStringLiteral("Pw-4711")));
    // Everything else is passed on, including a name that merely begins like a secret's.
    EXPECT_TRUE(environment.contains(QStringLiteral("KWIB_TEST_KEPT=yes")));
    EXPECT_TRUE(environment.contains(QStringLiteral("KWIB_DATABASE_PASSWORD_HINT=ask the desk")));
    // PATH differs between machines, so only its presence is checked.
    EXPECT_FALSE(environment.filter(QRegularExpression(QStringLiteral("^PATH="))).isEmpty());
}

// Puts the marker value under every secret name in this process before the test body starts a
// helper, so a secret that is passed on shows up in the record.
class HelperEnvironment : public ::testing::Test {
protected:
    HelperEnvironment() {
        for (const char* name : SecretEnvironmentVariables)
            secrets.push_back(std::make_unique<ScopedVariable>(name, QStringLiteral("Pw-4711")));
    }
    // Held by pointer, so the vector can grow without copying or moving a ScopedVariable.
    std::vector<std::unique_ptr<ScopedVariable>> secrets;
    ScopedVariable kept{"KWIB_TEST_KEPT", QStringLiteral("yes")};
    ScopedVariable hint{"KWIB_DATABASE_PASSWORD_HINT", QStringLiteral("ask the desk")};
    testsupport::TestFolder folder;
};

} // namespace

TEST_F(HelperEnvironment, AProgramThatIsWaitedForGetsNoSecret) {
    QFile output(folder.file(QStringLiteral("env.txt")));
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    const SpawnedProgram child =
        spawnProgram(QStringLiteral("/usr/bin/env"), {}, -1, output.handle());
    ASSERT_EQ(child.error, 0);
    int status = 0;
    // The record is complete only once the child has exited, so this wait comes before the file is
    // read.
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    output.close();
    expectNoSecretIn(entriesOf(readBytes(output.fileName())));
}

TEST_F(HelperEnvironment, AProgramLeftToRunOnItsOwnGetsNoSecret) {
    // With "sh -c", the first argument after the script becomes $0 and the next $1. The path
    // therefore arrives as "$1" and needs no quoting inside the script text.
    const QString recorded = folder.file(QStringLiteral("env.txt"));
    // Written beside the name and then moved, so the test never reads half a record.
    ASSERT_TRUE(startDetachedProgram(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"),
                                      QStringLiteral("env > \"$1.part\" && mv \"$1.part\" \"$1\""),
                                      QStringLiteral("sh"), recorded},
                                     folder.path()));
    // There is no process id to wait on here, so the test polls for the final name for up to 10
    // seconds. The "&&" means that name appears only if env succeeded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(recorded); }, 10000));
    expectNoSecretIn(entriesOf(readBytes(recorded)));

    // A program that cannot be started is reported by the call itself, though nobody waits for it.
    EXPECT_FALSE(startDetachedProgram(folder.file(QStringLiteral("no-such-program")), {}));
}
