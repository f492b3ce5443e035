#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace apptest {

// What a run of the built program left: its exit status and what it wrote.
struct ProgramRun {
    int exitCode;
    QString out, err;
};

// Runs the built program (KWIB_PROGRAM) with `arguments` as a desk runs it from a shell:
// KWIB_DATABASE_URL is `databaseUrl`, or unset when that is empty, whatever the test's own
// environment holds, and `input` is all its standard input.
inline ProgramRun runProgram(const QStringList& arguments, const QString& databaseUrl = {},
                             const QByteArray& input = {}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KWIB_DATABASE_URL"));
    if (!databaseUrl.isEmpty())
        environment.insert(QStringLiteral("KWIB_DATABASE_URL"), databaseUrl);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KWIB_PROGRAM), arguments);
    EXPECT_TRUE(program.waitForStarted());
    program.write(input);
    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(60000));
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

} // namespace apptest
