// Where the program works: a folder laid out by hand is used as it is; anywhere else the user's
// own folder is made once, with its siblings and the sample settings file.
#include "app/WorkingFolder.h"

#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using reportmailtest::readBytes;
using reportmailtest::writeBytes;

// The sample is written under this name and the copy in the working folder is looked for under it.
const QString kSettingsFile = QStringLiteral("トラブル対応Mail送信.ini");

} // namespace

// Each row gets its own TestFolder, so what one case lays out cannot make another case's folder
// look prepared.
TEST(WorkingFolder, TellsAPreparedFolderFromAnyOther) {
    struct Case {
        const char* what;
        QStringList folders; // made under the test folder
        QStringList files;   // made under the test folder
        const char* start;
        bool prepared;
    };
    // The rows pin two separate grounds for "prepared": the folder holds one of the two known
    // files, or it is named exactly EXE and has a known sibling folder. One sibling is enough, as
    // app/EXE beside app/SAV shows. A file with a sibling's name does not count, nor does exe in
    // lower case.
    const std::vector<Case> cases = {
        {"a bare folder", {"home/user"}, {}, "home/user", false},
        {"holds the knowledge base", {"desk"}, {"desk/Kwib.mdb"}, "desk", true},
        {"holds the settings file", {"desk"}, {"desk/トラブル対応Mail送信.ini"}, "desk", true},
        {"EXE beside TMP", {"app/EXE", "app/TMP"}, {}, "app/EXE", true},
        {"EXE beside SAV only", {"app/EXE", "app/SAV"}, {}, "app/EXE", true},
        {"EXE alone", {"app/EXE"}, {}, "app/EXE", false},
        {"EXE beside a file named TMP", {"app/EXE"}, {"app/TMP"}, "app/EXE", false},
        {"a sibling beside another name", {"app/BIN", "app/TMP"}, {}, "app/BIN", false},
        {"lower-case exe", {"app/exe", "app/TMP"}, {}, "app/exe", false},
        {"the knowledge base's name as a file elsewhere", {"a", "b"}, {"b/Kwib.mdb"}, "a", false},
    };
    for (const auto& c : cases) {
        testsupport::TestFolder root;
        // mkpath also makes the parents, so "app/EXE" creates app as well. Folders come before
        // files because app/TMP, written as a file, needs app to exist.
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        for (const QString& file : c.files)
            writeBytes(root.file(file), "x");
        EXPECT_EQ(app::isPreparedWorkingFolder(root.file(QString::fromUtf8(c.start))), c.prepared)
            << c.what;
    }
}

TEST(WorkingFolder, DataHomeFollowsTheXdgRule) {
    // The first argument is the configured data folder, the second the home folder. The trailing
    // slash is dropped, so paths built on the result have one form.
    EXPECT_EQ(app::dataHomeFrom(QStringLiteral("/srv/data/"), QStringLiteral("/home/u")),
              QStringLiteral("/srv/data"));
    // A null string stands for an unset value and leads to the default under the home folder.
    EXPECT_EQ(app::dataHomeFrom(QString(), QStringLiteral("/home/u")),
              QStringLiteral("/home/u/.local/share"));
    // A relative value is invalid and ignored.
    EXPECT_EQ(app::dataHomeFrom(QStringLiteral("data"), QStringLiteral("/home/u")),
              QStringLiteral("/home/u/.local/share"));
}

TEST(WorkingFolder, TheFirstStartMakesTheFolderAndLaterStartsKeepWhatTheUserChanged) {
    testsupport::TestFolder root;
    const QString samples = root.file(QStringLiteral("share/kwib"));
    ASSERT_TRUE(QDir().mkpath(samples));
    writeBytes(QDir(samples).filePath(kSettingsFile), "[MailSoft]\r\nsample\r\n");
    // The sample is made read-only on purpose. A copy that took these permissions over could not
    // be edited, which the isWritable check below would notice.
    ASSERT_TRUE(QFile::setPermissions(QDir(samples).filePath(kSettingsFile),
                                      QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // This folder exists but is empty and has no siblings, so the choice must fall through to the
    // data folder.
    const QString start = root.file(QStringLiteral("somewhere"));
    ASSERT_TRUE(QDir().mkpath(start));
    // The data folder is only named here, not created; making it is part of what is tested.
    const app::WorkingFolderPlaces places{start, root.file(QStringLiteral("data")), samples};

    const auto first = app::chooseWorkingFolder(places);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    const QString exe = root.file(QStringLiteral("data/kwib/EXE"));
    EXPECT_EQ(first.value(), exe);
    for (const QString& sibling : app::siblingFolderNames())
        EXPECT_TRUE(QFileInfo(root.file(QStringLiteral("data/kwib/") + sibling)).isDir())
            << sibling.toStdString();
    const QString settings = QDir(exe).filePath(kSettingsFile);
    EXPECT_EQ(readBytes(settings), QByteArray("[MailSoft]\r\nsample\r\n"));
    EXPECT_TRUE(QFileInfo(settings).isWritable()) << "the copy is the user's to edit";

    // The text now differs from the sample, so a second copy over it would show in the last
    // comparison.
    writeBytes(settings, "[MailSoft]\r\nedited\r\n");
    const auto second = app::chooseWorkingFolder(places);
    ASSERT_TRUE(second) << second.error().message.toStdString();
    EXPECT_EQ(second.value(), exe);
    EXPECT_EQ(readBytes(settings), QByteArray("[MailSoft]\r\nedited\r\n"));

    // Started in a prepared folder, that folder is used and nothing is copied into it.
    const QString desk = root.file(QStringLiteral("desk/EXE"));
    ASSERT_TRUE(QDir().mkpath(desk));
    // EXE beside FIL is prepared by its layout alone. With no settings file there beforehand, the
    // final check can tell whether one was copied in.
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("desk/FIL"))));
    // The data folder made above still exists, so this also shows that a prepared start folder is
    // preferred to it.
    const auto prepared = app::chooseWorkingFolder({desk, places.dataHome, samples});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared.value(), desk);
    EXPECT_FALSE(QFileInfo::exists(QDir(desk).filePath(kSettingsFile)));
}

TEST(WorkingFolder, AFolderThatCannotBeMadeIsAnError) {
    testsupport::TestFolder root;
    // A plain file takes the name of the data folder, so no folder can be made beneath it.
    writeBytes(root.file(QStringLiteral("data")), "a file where the folder should be");
    const auto folder = app::chooseWorkingFolder(
        {root.path(), root.file(QStringLiteral("data")), root.file(QStringLiteral("none"))});
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message.contains(QStringLiteral("を作成できません")));

    // A relative request is resolved against the first argument. Here it leads to a file, and the
    // message must give the full path, not just the word typed.
    const auto requested = app::requestedFolder(root.path(), QStringLiteral("data"));
    ASSERT_FALSE(requested);
    EXPECT_TRUE(requested.error().message.contains(root.file(QStringLiteral("data"))));
    const auto relative = app::requestedFolder(root.path(), QStringLiteral("."));
    ASSERT_TRUE(relative);
    // "." joined to the root would leave a trailing "/." in the path, so the result is compared in
    // its cleaned form.
    EXPECT_EQ(relative.value(), QDir::cleanPath(root.path()));
}
