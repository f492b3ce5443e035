#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

// A fresh temporary folder for one test, removed afterwards.
class TestFolder {
public:
    TestFolder() { EXPECT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }

private:
    QTemporaryDir dir_;
};

// Makes `path` the current directory for the guard's lifetime.
class CurrentDirectoryGuard {
public:
    explicit CurrentDirectoryGuard(const QString& path)
        : previous_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~CurrentDirectoryGuard() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

} // namespace testsupport
