#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// The fake desktop portal (fake_portal.py) on the test program's own session bus, from the
// constructor until the destructor. `answer` says how it answers each Screenshot call; see the
// script's description ("picture PNG DIR", "refuse", "fail", "silent", "uri URI").
class FakePortal {
public:
    explicit FakePortal(const QStringList& answer);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Empty once the portal owns its name on the bus; else why it did not start.
    QString startError() const { return startError_; }
    // The Screenshot calls it took, in order: parent_window, the request path and the options.
    QList<QJsonObject> calls() const;

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString startError_;
};

} // namespace testsupport
