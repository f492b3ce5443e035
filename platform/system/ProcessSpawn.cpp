/*
 * Starts a program that nothing waits for, handing it a copy of this process's environment with
 * the secret variables taken out.
 */
#include "platform/system/ProcessSpawn.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace platform {

bool startDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& workingDirectory) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The removals touch only the copy, so this process can still read its own secrets.
    for (const char* secret : SecretEnvironmentVariables)
        environment.remove(QString::fromLatin1(secret));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

} // namespace platform
