/*
 * Runs a Python script as a child process: its first output line tells whether it is ready, and a
 * file in a temporary folder carries back the calls it took. The constructor blocks until that
 * line arrives or a wait fails.
 */
#include "FakePortal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#ifndef KWIB_FAKE_PORTAL
#error "KWIB_FAKE_PORTAL must name fake_portal.py"
#endif

namespace testsupport {

namespace {

QString callsFile(const QTemporaryDir& folder) {
    return QDir(folder.path()).filePath(QStringLiteral("calls.jsonl"));
}

} // namespace

FakePortal::FakePortal(const QStringList& answer) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        startError_ = QStringLiteral("no session bus: run the test under dbus-run-session");
        return;
    }
    // Debian's python3-dbus and python3-gi belong to the system's Python.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral(KWIB_FAKE_PORTAL), QStringLiteral("--calls"),
                               callsFile(folder_), QStringLiteral("--answer")} +
                       answer);
    if (!process_.waitForStarted(10'000)) {
        startError_ = process_.errorString();
        return;
    }
    // Output can arrive in pieces, so this waits for a whole line. The 15 seconds start afresh
    // with each piece, and a script that exits early fails the wait too.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(15'000)) {
            startError_ = QStringLiteral("the fake portal did not get its name on the bus");
            return;
        }
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line != "ready")
        startError_ = QString::fromUtf8(line);
}

FakePortal::~FakePortal() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // Killing is the fallback for a script still running 5 seconds after the polite request.
    if (!process_.waitForFinished(5'000)) {
        process_.kill();
        process_.waitForFinished(5'000);
    }
}

QList<QJsonObject> FakePortal::calls() const {
    QList<QJsonObject> calls;
    QFile file(callsFile(folder_));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    // Text ending in a newline splits with an empty last piece: "a\nb\n" gives "a", "b" and "".
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    }
    return calls;
}

} // namespace testsupport
