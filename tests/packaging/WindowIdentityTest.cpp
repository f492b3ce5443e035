// The running program as the desktop sees it on an X server (Xvfb, started for this test): its
// windows carry the class the menu entry's StartupWMClass names, and the program's icon.
#include "ToolRun.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using packagingtest::runTool;

// The ids of the top-level windows whose WM_CLASS is ("kwib", `windowClass`).
QStringList windowsOfClass(const QString& windowClass) {
    const auto tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    QStringList ids;
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\(\"kwib\" \"%1\"\\)")
                                      .arg(QRegularExpression::escape(windowClass)),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(tree.out); it.hasNext();)
        ids.append(it.next().captured(1));
    return ids;
}

// xprop draws each size of _NET_WM_ICON under a line "Icon (W x H):"; the first is enough.
bool carriesAnIcon(const QString& window) {
    const auto icon =
        runTool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("-len"),
                 QStringLiteral("8"), QStringLiteral("_NET_WM_ICON")});
    return QRegularExpression(QStringLiteral("_NET_WM_ICON = \\s*Icon \\((\\d+) x \\1\\):"))
        .match(icon.out)
        .hasMatch();
}

QString desktopEntryClass() {
    QFile file(QStringLiteral(KWIB_DESKTOP_ENTRY));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QRegularExpression key(QStringLiteral("^StartupWMClass=(.*)$"),
                                 QRegularExpression::MultilineOption);
    return key.match(QString::fromUtf8(file.readAll())).captured(1);
}

} // namespace

TEST(WindowIdentity, TheWindowsClassMatchesTheMenuEntryAndTheyCarryTheIcon) {
    const QString windowClass = desktopEntryClass();
    ASSERT_EQ(windowClass, QStringLiteral("Kwib"));

    testsupport::TestFolder root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("EXE")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("TMP")));
    QProcess program;
    program.setWorkingDirectory(root.file(QStringLiteral("EXE")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.file(QStringLiteral("data")));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KWIB_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());

    // The window's properties are set one after the other as it is made, so the test polls.
    QStringList windows;
    bool hasIcon = false;
    QElapsedTimer timer;
    timer.start();
    while (!hasIcon && timer.elapsed() < 20000 && program.state() == QProcess::Running) {
        QTest::qWait(100);
        windows = windowsOfClass(windowClass);
        for (const QString& id : std::as_const(windows))
            hasIcon = hasIcon || carriesAnIcon(id);
    }
    ASSERT_FALSE(windows.isEmpty()) << "no window of class " << windowClass.toStdString();
    EXPECT_TRUE(hasIcon) << "no window carries the program's icon";
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
}
