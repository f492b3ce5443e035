// The program as a user starts it: from a prepared EXE folder, from anywhere else (the menu), or
// with a command line.
#include "knowledge/store/KnowledgeStore.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kSettingsFile = QStringLiteral("トラブル対応Mail送信.ini");

struct Answer {
    int status = -1;
    QString out;
    QString err;
};

// Every start gets a data home of its own, so no test reaches the real ~/.local/share.
class Startup : public ::testing::Test {
protected:
    QString dataHome() const { return root_.file(QStringLiteral("data")); }
    QString personalFolder() const { return root_.file(QStringLiteral("data/kwib/EXE")); }

    // A folder under the test's root, made with its parents.
    QString folder(const QString& relative) const {
        EXPECT_TRUE(QDir(root_.path()).mkpath(relative));
        return root_.file(relative);
    }

    std::unique_ptr<QProcess> startProgram(const QString& folder, const QStringList& arguments = {},
                                           const QProcessEnvironment& extra = {}) const {
        auto program = std::make_unique<QProcess>();
        program->setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KWIB_DATABASE_PASSWORD"), QStringLiteral("12345678"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        program->setProcessEnvironment(environment);
        program->start(QStringLiteral(KWIB_PROGRAM), arguments);
        return program;
    }

    // Starts the program with Qt's painting log on its standard error, which tells which
    // windows reach the screen.
    std::unique_ptr<QProcess> startPainting(const QString& folder) const {
        QProcessEnvironment paintingLog;
        paintingLog.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("qt.widgets.painting=true"));
        return startProgram(folder, {}, paintingLog);
    }

    // Reads the painting log into `log` until a window of class `window` has reached the
    // screen; false when none does within 20 s.
    static bool waitUntilPainted(QProcess& program, const char* window, QByteArray& log) {
        return QTest::qWaitFor(
            [&] {
                log += program.readAllStandardError();
                return log.contains("Flushing") && log.contains(window);
            },
            20000);
    }

    // Runs the program to its end without any display: what it answers must need none.
    Answer runWithoutDisplay(const QStringList& arguments) const {
        QProcess program;
        program.setWorkingDirectory(root_.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KWIB_PROGRAM), arguments);
        EXPECT_TRUE(program.waitForFinished(20000));
        return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
                QString::fromUtf8(program.readAllStandardOutput()),
                QString::fromUtf8(program.readAllStandardError())};
    }

    // Starts the program in `start` and ends it once the knowledge base has appeared in
    // `expected`, the folder it should work in.
    void runUntilKnowledgeBaseIn(const QString& start, const QString& expected,
                                 const QStringList& arguments = {}) const {
        auto program = startProgram(start, arguments);
        ASSERT_TRUE(program->waitForStarted());
        const QString file = QDir(expected).filePath(QStringLiteral("Kwib.mdb"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(file).size() > 0; }, 20000));
        QTest::qWait(300);
        EXPECT_EQ(program->state(), QProcess::Running) << "the window stays open";
        program->terminate();
        ASSERT_TRUE(program->waitForFinished(10000));
    }

    testsupport::TestFolder root_;
};

} // namespace

TEST_F(Startup, CreatesTheKnowledgeBaseInAPreparedStartFolderAndKeepsRunning) {
    const QString exe = folder(QStringLiteral("EXE"));
    folder(QStringLiteral("TMP"));
    runUntilKnowledgeBaseIn(exe, exe);
    EXPECT_FALSE(QFileInfo::exists(personalFolder())) << "a prepared folder is used as it is";

    // The store was made with the password of the setting, not the built-in one.
    knowledge::StoreSettings settings;
    settings.folder = exe;
    settings.password = QStringLiteral("12345678");
    auto store = knowledge::KnowledgeStore::open(settings);
    ASSERT_TRUE(store) << store.error().message.toStdString();
    settings.password = QStringLiteral("30417265");
    EXPECT_FALSE(knowledge::KnowledgeStore::open(settings));
}

TEST_F(Startup, RemovesTheTemporaryStoreAKilledConversionLeftInTheFolder) {
    const QString exe = folder(QStringLiteral("EXE"));
    folder(QStringLiteral("TMP"));
    const QString left = QDir(exe).filePath(QStringLiteral("Kwib.mdb.Xy12Zw.converting"));
    reportmailtest::writeBytes(left, QByteArray(8192, 'x'));
    runUntilKnowledgeBaseIn(exe, exe);
    EXPECT_FALSE(QFileInfo::exists(left));
}

TEST_F(Startup, StartedElsewhereItWorksInTheUsersOwnFolderAndKeepsTheEditedSettings) {
    const QString elsewhere = folder(QStringLiteral("home/user"));
    runUntilKnowledgeBaseIn(elsewhere, personalFolder());
    for (const char* sibling : {"TMP", "FIL", "HIS", "REP", "SAV"})
        EXPECT_TRUE(
            QFileInfo(QDir(dataHome()).filePath(QStringLiteral("kwib/") + QLatin1String(sibling)))
                .isDir())
            << sibling;
    const QString settings = QDir(personalFolder()).filePath(kSettingsFile);
    const QByteArray sample = reportmailtest::readBytes(settings);
    EXPECT_TRUE(sample.contains("[MailSoft]")) << "the sample settings file is copied";
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere).filePath(QStringLiteral("Kwib.mdb"))));

    reportmailtest::writeBytes(settings, "[MailSoft]\r\nWebMail edited\r\n");
    ASSERT_TRUE(QFile::remove(QDir(personalFolder()).filePath(QStringLiteral("Kwib.mdb"))));
    runUntilKnowledgeBaseIn(elsewhere, personalFolder());
    EXPECT_EQ(reportmailtest::readBytes(settings), QByteArray("[MailSoft]\r\nWebMail edited\r\n"));
}

TEST_F(Startup, AnswersHelpAndVersionOnStandardOutputWithoutADisplay) {
    const Answer help = runWithoutDisplay({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("使い方: kwib"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--workdir DIR")));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Answer version = runWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Kwib "))) << version.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataHome())) << "answering makes no folder";
}

TEST_F(Startup, WhatAnswersWithoutAWindowLoadsNoneOfTheWindowsLibraries) {
    // The loader's own log names every library the program loads, at its start or later.
    const QString exe = folder(QStringLiteral("EXE"));
    const QStringList commands[] = {
        {QStringLiteral("--version")},
        {QStringLiteral("--help")},
        {QStringLiteral("--no-such-option")},
        {QStringLiteral("--copy-store"), QDir(exe).filePath(QStringLiteral("Kwib.mdb")),
         root_.file(QStringLiteral("copy.mdb"))},
        {QStringLiteral("--import-legacy"), root_.file(QStringLiteral("old.mdb"))},
    };
    for (const QStringList& arguments : commands) {
        QProcessEnvironment loaderLog;
        loaderLog.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        auto program = startProgram(exe, arguments, loaderLog);
        ASSERT_TRUE(program->waitForFinished(20000));
        const QByteArray log = program->readAllStandardError();
        const QString command = arguments.join(QLatin1Char(' '));
        EXPECT_TRUE(log.contains("libsqlcipher")) << "the log lists the loaded libraries";
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "kwib-windows"})
            EXPECT_FALSE(log.contains(library)) << command.toStdString() << " loads " << library;
    }
}

TEST_F(Startup, AnUnknownOptionIsAnErrorWithStatusTwo) {
    const Answer answer = runWithoutDisplay({QStringLiteral("--no-such-option")});
    EXPECT_EQ(answer.status, 2);
    EXPECT_TRUE(answer.out.isEmpty());
    EXPECT_TRUE(answer.err.contains(QStringLiteral("不明なオプションです: --no-such-option")))
        << answer.err.toStdString();
}

TEST_F(Startup, WorkdirMakesTheKnowledgeBaseInTheFolderGivenEvenIfNotPrepared) {
    const QString desk = folder(QStringLiteral("desk"));
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    runUntilKnowledgeBaseIn(elsewhere, desk, {QStringLiteral("--workdir"), desk});
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere).filePath(QStringLiteral("Kwib.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(desk).filePath(kSettingsFile))) << "used as it is";
    EXPECT_FALSE(QFileInfo::exists(personalFolder()));

    const QString nowhere = root_.file(QStringLiteral("nowhere"));
    const Answer missing = runWithoutDisplay({QStringLiteral("--workdir"), nowhere});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(nowhere)) << missing.err.toStdString();
}

TEST_F(Startup, AKnowledgeBaseThatDoesNotOpenShowsOnlyTheStopMessage) {
    // The store opens while the window is being built; the window must still never show when
    // it fails.
    const QString exe = folder(QStringLiteral("EXE"));
    folder(QStringLiteral("TMP"));
    reportmailtest::writeBytes(QDir(exe).filePath(QStringLiteral("Kwib.mdb")),
                               QByteArray(8192, 'x'));
    auto program = startPainting(exe);
    ASSERT_TRUE(program->waitForStarted());
    QByteArray log;
    ASSERT_TRUE(waitUntilPainted(*program, "QMessageBox", log));
    QTest::qWait(300);
    log += program->readAllStandardError();
    // The window is painted once where nobody sees it while the key is derived; it must never
    // be flushed to the screen.
    EXPECT_TRUE(log.contains("Flushing")) << "the log names what reaches the screen";
    for (const QByteArray& line : log.split('\n'))
        EXPECT_FALSE(line.contains("Flushing") && line.contains("KnowledgeWindow"))
            << "the knowledge window reached the screen: " << line.toStdString();
    EXPECT_EQ(program->state(), QProcess::Running) << "the message waits for the user";
    program->kill();
    program->waitForFinished();
}

TEST_F(Startup, AStartLoadsNoneOfTheLibrariesThatAreOpenedWhenFirstNeeded) {
    // libcurl and libpq, with the forty libraries they pull in, are opened at the first send
    // or server connection, GMime, libmdb and libsecret when a mail, an old file or the keyring
    // is first needed; a start that needs none of them must not pay for loading them.
    const QString exe = folder(QStringLiteral("EXE"));
    folder(QStringLiteral("TMP"));
    auto program = startPainting(exe);
    ASSERT_TRUE(program->waitForStarted());
    QByteArray log;
    ASSERT_TRUE(waitUntilPainted(*program, "KnowledgeWindow", log));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libsqlcipher")) << "the maps are those of the program";
    EXPECT_FALSE(mapped.contains("/libcurl")) << "libcurl was loaded at start";
    EXPECT_FALSE(mapped.contains("/libpq.")) << "libpq was loaded at start";
    EXPECT_FALSE(mapped.contains("/libmdb.")) << "libmdb was loaded at start";
    EXPECT_FALSE(mapped.contains("/libsecret-")) << "libsecret was loaded at start";
    EXPECT_FALSE(mapped.contains("/libgmime-")) << "GMime was loaded at start";
    program->kill();
    program->waitForFinished();
}
