// What an installation and the Debian package hold, checked with the tools an administrator
// would use: `cmake --install`, desktop-file-validate, cpack and dpkg-deb.
#include "ToolRun.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using packagingtest::runTool;

const QStringList kIconSizes = QStringLiteral(KWIB_ICON_SIZES).split(QLatin1Char(','));

// Every file a Kwib installation holds, relative to its prefix: the program, its windows'
// module, the reading program for old Access files and the libraries they use in the private
// library folder, and the data.
QSet<QString> expectedInstalledFiles() {
    QSet<QString> files = {
        QStringLiteral("bin/kwib"),
        QStringLiteral(KWIB_PRIVATE_LIBDIR "/kwib-windows.so"),
        QStringLiteral(KWIB_PRIVATE_LIBDIR "/kwib-legacy-reader"),
        QStringLiteral("share/applications/kwib.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/kwib.svg"),
        QStringLiteral("share/kwib/トラブル対応Mail送信.ini"),
    };
    for (const QString& size : kIconSizes)
        files.insert(QStringLiteral("share/icons/hicolor/%1x%1/apps/kwib.png").arg(size));
    for (const char* library : {"knowledge_core", "platform_system", "platform_text",
                                "platform_store", "platform_legacy"})
        files.insert(QStringLiteral(KWIB_PRIVATE_LIBDIR "/lib%1.so").arg(QLatin1String(library)));
    return files;
}

// Starts `program` in a prepared working folder of its own, offscreen, and tells whether the
// knowledge window reaches the screen: the program found its windows' module and the module its
// libraries, where they were installed.
bool showsTheKnowledgeWindow(const QString& program) {
    testsupport::TestFolder work;
    EXPECT_TRUE(QDir(work.path()).mkpath(QStringLiteral("EXE")));
    EXPECT_TRUE(QDir(work.path()).mkpath(QStringLiteral("TMP")));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), work.file(QStringLiteral("data")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.file(QStringLiteral("EXE")));
    process.start(program, {});
    QByteArray log;
    const bool shown =
        QTest::qWaitFor(
            [&] {
                log += process.readAllStandardError();
                return (log.contains("Flushing") && log.contains("KnowledgeWindow")) ||
                       process.state() == QProcess::NotRunning;
            },
            20000) &&
        process.state() == QProcess::Running;
    EXPECT_TRUE(shown) << log.right(2000).toStdString();
    process.kill();
    process.waitForFinished();
    return shown;
}

// Runs `program` --import-legacy on a sample old file: the program found its reading program
// for old files where it was installed, and the reading program its libraries.
bool importsAnOldFile(const QString& program) {
    testsupport::TestFolder work;
    const auto imported = runTool(
        program, {QStringLiteral("--workdir"), work.path(), QStringLiteral("--import-legacy"),
                  QStringLiteral(KWIB_LEGACY_FIXTURES "/kwib-jet4-password.mdb")});
    EXPECT_EQ(imported.status, 0) << imported.out.toStdString();
    return imported.status == 0 && imported.out.startsWith(QStringLiteral("8件の項目を"));
}

QSet<QString> filesUnder(const QString& root) {
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// The value of `key` in the entry's [Desktop Entry] group.
QString desktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1Char('=');
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// The package's field `name` (such as "Depends") as dpkg-deb --info shows it.
QString controlField(const QString& info, const QString& name) {
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(name + QLatin1Char(':')))
            return trimmed.mid(name.size() + 1).trimmed();
    }
    return {};
}

} // namespace

TEST(Installation, HoldsTheProgramItsValidMenuEntryTheIconsAndTheSample) {
    testsupport::TestFolder prefix;
    const auto install = runTool(QStringLiteral(KWIB_CMAKE),
                                 {QStringLiteral("--install"), QStringLiteral(KWIB_BUILD_DIR),
                                  QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out.toStdString();
    EXPECT_EQ(filesUnder(prefix.path()), expectedInstalledFiles());
    EXPECT_TRUE(QFileInfo(prefix.file(QStringLiteral("bin/kwib"))).isExecutable());

    const QString entry = prefix.file(QStringLiteral("share/applications/kwib.desktop"));
    const auto validated = runTool(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validated.status, 0) << validated.out.toStdString();
    EXPECT_TRUE(validated.out.trimmed().isEmpty())
        << "no hints either: " << validated.out.toStdString();
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Name")), QStringLiteral("Kwib"));
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Exec")), QStringLiteral("kwib"));
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("Icon")), QStringLiteral("kwib"));
    EXPECT_EQ(desktopEntryValue(entry, QStringLiteral("StartupWMClass")), QStringLiteral("Kwib"));
    EXPECT_TRUE(desktopEntryValue(entry, QStringLiteral("Comment"))
                    .contains(QStringLiteral("ナレッジベース")));

    for (const QString& size : kIconSizes) {
        const QImage icon(
            prefix.file(QStringLiteral("share/icons/hicolor/%1x%1/apps/kwib.png").arg(size)));
        ASSERT_FALSE(icon.isNull()) << size.toStdString();
        EXPECT_EQ(icon.size(), QSize(size.toInt(), size.toInt()));
        EXPECT_TRUE(icon.hasAlphaChannel());
        // Opaque in the middle, clear in the corner the rounded tile leaves out.
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2).alpha(), 255)
            << size.toStdString();
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << size.toStdString();
    }
    const auto version =
        runTool(prefix.file(QStringLiteral("bin/kwib")), {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Kwib "))) << version.out.toStdString();
    EXPECT_TRUE(showsTheKnowledgeWindow(prefix.file(QStringLiteral("bin/kwib"))));
    EXPECT_TRUE(importsAnOldFile(prefix.file(QStringLiteral("bin/kwib"))));
}

TEST(DebianPackage, ListsTheLibrariesItLinksAndHoldsTheInstallation) {
    testsupport::TestFolder output;
    const auto packed = runTool(
        QStringLiteral(KWIB_CPACK),
        {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
         QStringLiteral(KWIB_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), output.path()});
    ASSERT_EQ(packed.status, 0) << packed.out.toStdString();
    const QStringList packages =
        QDir(output.path()).entryList({QStringLiteral("kwib_*.deb")}, QDir::Files);
    ASSERT_EQ(packages.size(), 1) << packed.out.toStdString();
    const QString deb = QDir(output.path()).filePath(packages.front());

    const auto info = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), deb});
    ASSERT_EQ(info.status, 0) << info.out.toStdString();
    EXPECT_EQ(controlField(info.out, QStringLiteral("Package")), QStringLiteral("kwib"));
    EXPECT_FALSE(controlField(info.out, QStringLiteral("Maintainer")).isEmpty());
    // The description's lines are continuation lines of the field, not a CMake list.
    EXPECT_TRUE(info.out.contains(QStringLiteral("\n  and composes, packs and sends")))
        << info.out.toStdString();
    const QString depends = controlField(info.out, QStringLiteral("Depends"));
    // Found by dpkg-shlibdeps from the program's own libraries, and those listed by hand: the
    // face, xdg-utils, and the libraries the program opens when first needed.
    for (const char* package :
         {"libsqlcipher0", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6dbus6",
          "libgmime-3.0-0", "libcurl4", "libpq5", "libmdb3", "libsecret-1-0", "libicu72", "libc6",
          "fonts-ipafont-gothic", "xdg-utils"})
        EXPECT_TRUE(depends.contains(QLatin1String(package)))
            << package << " missing from: " << depends.toStdString();

    const auto contents = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    ASSERT_EQ(contents.status, 0) << contents.out.toStdString();
    for (const QString& file : expectedInstalledFiles())
        EXPECT_TRUE(contents.out.contains(QStringLiteral(" ./usr/") + file + QLatin1Char('\n')))
            << file.toStdString();

    // The packed program is whole: stripping left it able to run.
    testsupport::TestFolder unpacked;
    ASSERT_EQ(
        runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, unpacked.path()}).status,
        0);
    const auto version =
        runTool(unpacked.file(QStringLiteral("usr/bin/kwib")), {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0) << version.out.toStdString();
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Kwib "))) << version.out.toStdString();
    EXPECT_TRUE(showsTheKnowledgeWindow(unpacked.file(QStringLiteral("usr/bin/kwib"))));
    EXPECT_TRUE(importsAnOldFile(unpacked.file(QStringLiteral("usr/bin/kwib"))));
}
