// The program as a user starts it: from its EXE folder, with no command line.
#include "knowledge/KnowledgeStore.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QProcess* startProgram(const QString& folder, const QStringList& arguments = {}) {
    auto* program = new QProcess;
    program->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KWIB_DATABASE_PASSWORD"), QStringLiteral("12345678"));
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(KWIB_PROGRAM), arguments);
    return program;
}

struct Answer {
    int status = -1;
    QString out;
    QString err;
};

// Runs the program to its end without any display: what it answers must need none.
Answer runWithoutDisplay(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KWIB_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForFinished(20000));
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

// Waits for the knowledge base to appear in `folder` while the program runs, then ends it.
void expectKnowledgeBaseMadeIn(QProcess& program, const QString& folder) {
    ASSERT_TRUE(program.waitForStarted());
    const QString file = QDir(folder).filePath(QStringLiteral("Kwib.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 20000);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
}

} // namespace

TEST(Startup, CreatesTheKnowledgeBaseInTheStartFolderAndKeepsRunning) {
    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
    const QString exe = root.file(QStringLiteral("EXE"));
    std::unique_ptr<QProcess> program(startProgram(exe));
    ASSERT_TRUE(program->waitForStarted());
    const QString file = QDir(exe).filePath(QStringLiteral("Kwib.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 20000);
    QTest::qWait(300);
    EXPECT_EQ(program->state(), QProcess::Running) << "the window stays open";
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(10000));

    // The store was made with the password of the setting, not the built-in one.
    knowledge::StoreSettings settings;
    settings.folder = exe;
    settings.password = QStringLiteral("12345678");
    auto store = knowledge::KnowledgeStore::open(settings);
    ASSERT_TRUE(store) << store.error().message.toStdString();
    settings.password = QStringLiteral("30417265");
    EXPECT_FALSE(knowledge::KnowledgeStore::open(settings));
}

TEST(Startup, AnswersHelpAndVersionOnStandardOutputWithoutADisplay) {
    const Answer help = runWithoutDisplay({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("使い方: kwib"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--workdir DIR")));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Answer version = runWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Kwib "))) << version.out.toStdString();
}

TEST(Startup, AnUnknownOptionIsAnErrorWithStatusTwo) {
    const Answer answer = runWithoutDisplay({QStringLiteral("--no-such-option")});
    EXPECT_EQ(answer.status, 2);
    EXPECT_TRUE(answer.out.isEmpty());
    EXPECT_TRUE(answer.err.contains(QStringLiteral("不明なオプションです: --no-such-option")))
        << answer.err.toStdString();
}

TEST(Startup, WorkdirMakesTheKnowledgeBaseInTheFolderGiven) {
    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("desk/EXE")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("elsewhere")));
    const QString exe = root.file(QStringLiteral("desk/EXE"));
    std::unique_ptr<QProcess> program(
        startProgram(root.file(QStringLiteral("elsewhere")), {QStringLiteral("--workdir"), exe}));
    expectKnowledgeBaseMadeIn(*program, exe);
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("elsewhere/Kwib.mdb"))));

    const Answer missing =
        runWithoutDisplay({QStringLiteral("--workdir"), root.file(QStringLiteral("nowhere"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.contains(root.file(QStringLiteral("nowhere"))))
        << missing.err.toStdString();
}
