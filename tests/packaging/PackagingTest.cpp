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
    files.insert(QStringLiteral(KWIB_PRIVATE_LIBDIR "/libknowledge_core.so"));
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

// The names of the symbols that `nm` lists with `arguments` for `file`, each with its type letter.
QSet<QString> symbols(const QString& file, const QStringList& arguments) {
    const auto listed = runTool(QStringLiteral(KWIB_NM), QStringList(arguments) << file);
    EXPECT_EQ(listed.status, 0) << listed.out.toStdString();
    QSet<QString> names;
    for (const QString& line : listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() == 3)
            names.insert(fields[1] + QLatin1Char(' ') + fields[2]);
    }
    return names;
}

// The test's environment with every locale setting removed: the C locale, as in a fresh system.
QProcessEnvironment withoutLocale() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") ||
            name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    }
    return environment;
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

// The module hands the loader one name to bind, and holds no code of its own that the core
// library has: a second copy of a function would run on state of its own (a library opened
// when first needed, the store's connection) beside the one the program set up.
TEST(Installation, TheWindowsModuleExportsItsEntryAloneAndCopiesNothingOfTheCore) {
    const QString module = QStringLiteral(KWIB_WINDOWS_MODULE_FILE);
    // Lower-case types are local: in the table for the module's own references, bound to none.
    QStringList exported;
    for (const QString& symbol :
         symbols(module, {QStringLiteral("-D"), QStringLiteral("--defined-only")}))
        if (symbol.front().isUpper())
            exported.append(symbol);
    EXPECT_EQ(exported, QStringList{QStringLiteral("T kwibRunWindows")})
        << exported.join(QLatin1Char(' ')).toStdString();

    QSet<QString> coreFunctions;
    for (const QString& symbol :
         symbols(QStringLiteral(KWIB_CORE_LIBRARY_FILE),
                 {QStringLiteral("-D"), QStringLiteral("--defined-only")})) {
        if (symbol.startsWith(QLatin1String("T ")))
            coreFunctions.insert(symbol.mid(2));
    }
    ASSERT_FALSE(coreFunctions.isEmpty());
    QStringList copied;
    for (const QString& symbol : symbols(module, {QStringLiteral("--defined-only")})) {
        if (symbol.startsWith(QLatin1String("t ")) || symbol.startsWith(QLatin1String("T ")))
            if (coreFunctions.contains(symbol.mid(2)))
                copied.append(symbol.mid(2));
    }
    EXPECT_TRUE(copied.isEmpty()) << copied.join(QLatin1Char('\n')).toStdString();
}

TEST(DebianPackage, ListsTheLibrariesItLinksAndHoldsTheInstallation) {
    testsupport::TestFolder output;
    // Made as the README says, from a shell without any locale (a fresh system, a service): the
    // sample settings file's Japanese name must be packed all the same.
    const auto packed = runTool(
        QStringLiteral(KWIB_PACKAGE_SCRIPT),
        {QStringLiteral(KWIB_BUILD_DIR), QStringLiteral("-B"), output.path()}, withoutLocale());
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
    // face and Qt's Japanese texts (only recommended by Qt, so an installation without
    // recommendations would show the file dialogs in English), xdg-utils, and the libraries the
    // program opens when first needed.
    for (const char* package : {"libsqlcipher0", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                                "libqt6dbus6", "libgmime-3.0-0", "libcurl4", "libpq5", "libmdb3",
                                "libsecret-1-0", "libxlsxwriter4", "libzip4", "libicu72", "libc6",
                                "fonts-ipafont-gothic", "qt6-translations-l10n", "xdg-utils"})
        EXPECT_TRUE(depends.contains(QLatin1String(package)))
            << package << " missing from: " << depends.toStdString();

    // tar lists the sample's Japanese name as octal escapes in a locale that is not UTF-8.
    QProcessEnvironment utf8 = withoutLocale();
    utf8.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const auto contents =
        runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb}, utf8);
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

TEST(DebianPackage, CpackInALocaleThatIsNotUtf8SaysHowToMakeThePackage) {
    testsupport::TestFolder output;
    const auto packed = runTool(
        QStringLiteral(KWIB_CPACK),
        {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
         QStringLiteral(KWIB_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), output.path()},
        withoutLocale());
    EXPECT_NE(packed.status, 0);
    EXPECT_TRUE(packed.out.contains(QStringLiteral("scripts/package.sh")))
        << packed.out.toStdString();
    EXPECT_TRUE(QDir(output.path()).entryList({QStringLiteral("*.deb")}, QDir::Files).isEmpty());
}
