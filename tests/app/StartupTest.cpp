// The program as a user starts it: from its EXE folder, with no command line.
#include "knowledge/KnowledgeStore.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QProcess* startProgram(const QString& folder) {
    auto* program = new QProcess;
    program->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KWIB_DATABASE_PASSWORD"), QStringLiteral("12345678"));
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(KWIB_PROGRAM), {});
    return program;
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
