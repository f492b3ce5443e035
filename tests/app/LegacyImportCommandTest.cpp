// kwib --import-legacy as an administrator runs it: no window, the count on success, a status
// that says whether anything was copied, and no output but the program's own.
#include "knowledge/store/KnowledgeStore.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A status of -1 stands for a run that did not end normally. The tests expect 0 or 1, so a crash
// cannot pass for an orderly refusal.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// The program starts in `folder`, which is therefore its working folder unless the arguments name
// another. It inherits the test's environment apart from the changes below.
ProgramRun runProgram(const QString& folder, const QStringList& arguments) {
    QProcess program;
    program.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display at all: the import must not need one.
    environment.remove(QStringLiteral("DISPLAY"));
    // A platform set for the test itself, such as offscreen, would let the program open windows
    // without a display and hide that it needs one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The first test opens the resulting store with this same password, so the two values must
    // change together.
    environment.insert(QStringLiteral("KWIB_DATABASE_PASSWORD"), QStringLiteral("12345678"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KWIB_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForFinished(60000));
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into -1
    // here.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

// The largest resident memory any program this test started has had (the program and the
// reading process it started, each once ended and collected), in kilobytes.
long peakMemoryOfChildrenKiB() {
    // The figure is that of the largest single process, not a sum, and it never falls. Read it
    // after the runs it should cover; runs of earlier tests in the same process count too.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The macro must be a string literal, as it is joined to the slash at compile time. A name may
// include a subfolder, as the damaged samples do.
QString sample(const char* name) {
    return QStringLiteral(KWIB_LEGACY_FIXTURES "/") + QString::fromLatin1(name);
}

// A file that cannot be opened fails the test here. Otherwise two missing files would both hash as
// empty and compare as equal.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

TEST(LegacyImportCommand, CopiesIntoTheStoreOfTheCurrentFolderAndSaysHowMany) {
    testsupport::TestFolder folder;
    const QString store = folder.file(QStringLiteral("Kwib.mdb"));
    const QString old = sample("kwib-jet4-password.mdb");

    ProgramRun first = runProgram(folder.path(), {QStringLiteral("--import-legacy"), old});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    // Matching from the start fixes the whole number: a count of 18 would also contain this text
    // but would not begin with it.
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("8件の項目を"))) << first.out.toStdString();
    EXPECT_EQ(first.err, QString());

    // Made with the password of the setting, as the window would make it.
    knowledge::StoreSettings settings;
    settings.folder = folder.path();
    settings.password = QStringLiteral("12345678");
    ASSERT_TRUE(knowledge::KnowledgeStore::open(settings));

    // The hash is taken after the store was opened above, so a change made by that opening is not
    // blamed on the refused import.
    const QByteArray filled = hashOf(store);
    // The store already has entries and --append is absent, so this run must be refused and leave
    // the file the same to the byte.
    ProgramRun again = runProgram(folder.path(), {QStringLiteral("--import-legacy"), old});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("すでに項目があります")))
        << again.err.toStdString();
    EXPECT_EQ(again.out, QString());
    EXPECT_EQ(hashOf(store), filled);

    // With --append the same filled store is accepted as the target.
    ProgramRun appended =
        runProgram(folder.path(), {QStringLiteral("--import-legacy"),
                                   sample("kwib-jet4-overflow.mdb"), QStringLiteral("--append")});
    EXPECT_EQ(appended.status, 0) << appended.err.toStdString();
    EXPECT_TRUE(appended.out.startsWith(QStringLiteral("259件の項目を")));
}

TEST(LegacyImportCommand, FailsWithANonZeroStatusAndOnlyItsOwnMessage) {
    struct Case {
        const char* what;
        QString file;
        const char* finding;
    };
    // Each case must fail for a reason of its own, and `finding` is the piece of the message that
    // tells the reasons apart. `what` only labels a failure.
    const Case cases[] = {
        {"no T_Kwib", sample("access2003-password.mdb"), "T_Kwib"},
        {"the newer format", sample("access2010-emoticons.accdb"), "ACE"},
        {"a missing file", QStringLiteral("/nonexistent/Kwib.mdb"), "Access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case means that the check for leftover files concerns that case
        // alone.
        testsupport::TestFolder folder;
        ProgramRun run = runProgram(folder.path(), {QStringLiteral("--import-legacy"), c.file});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QString());
        // The program's prefix must come first, so a library's own message printed ahead of it
        // fails the test.
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("kwib: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.finding))) << run.err.toStdString();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    }
}

TEST(LegacyImportCommand, ConvertsTheCurrentFolderOwnOldFileInPlace) {
    testsupport::TestFolder folder;
    const QString store = folder.file(QStringLiteral("Kwib.mdb"));
    // The old file takes the very name of the new store, so source and target of the import are
    // the same path.
    ASSERT_TRUE(QFile::copy(sample("kwib-jet4-password.mdb"), store));
    ProgramRun run =
        runProgram(folder.path(), {QStringLiteral("--import-legacy"), QStringLiteral("Kwib.mdb")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Kwib.mdb.jet4"))) << run.out.toStdString();
    // The original must survive unchanged under the new name that the output gives, since its old
    // name is now the store's.
    EXPECT_EQ(hashOf(folder.file(QStringLiteral("Kwib.mdb.jet4"))),
              hashOf(sample("kwib-jet4-password.mdb")));
}

TEST(LegacyImportCommand, AFileThatBreaksLibmdbIsRefusedInTimeWithinItsMemory) {
    // libmdb crashes, loops or grows past 9 GB on these; the program must still end with its own
    // message, having changed nothing.
    const char* damaged[] = {"damaged/segv-usage-map-readrows.mdb", "damaged/segv-read-catalog.mdb",
                             "damaged/hang-read-catalog.mdb", "damaged/memory-read-catalog.mdb"};
    for (const char* name : damaged) {
        SCOPED_TRACE(name);
        // The program starts in one folder and is told to work in another, and the second is the
        // one checked for leftovers.
        testsupport::TestFolder launch;
        testsupport::TestFolder empty;
        const QString old = sample(name);
        const QByteArray before = hashOf(old);
        QElapsedTimer clock;
        clock.start();
        ProgramRun run = runProgram(launch.path(), {QStringLiteral("--workdir"), empty.path(),
                                                    QStringLiteral("--import-legacy"), old});
        // The limit is far below the 60 seconds that runProgram waits, so a run that hangs for a
        // while and then ends still fails.
        EXPECT_LT(clock.elapsed(), 10000);
        // A status of 1 rather than -1 shows that the program itself outlived the crash of the
        // reading.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.startsWith(
            QStringLiteral("kwib: %1 を取り込めませんでした。").arg(QDir::toNativeSeparators(old))))
            << run.err.toStdString();
        EXPECT_EQ(hashOf(old), before);
        // Hidden entries and folders are listed too, so a temporary file with a leading dot would
        // be found.
        EXPECT_EQ(
            QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
    // The limit is 524288 KiB, or 512 MiB, and is checked once after the loop because the peak
    // covers the four runs together.
    EXPECT_LT(peakMemoryOfChildrenKiB(), 512 * 1024);
}
