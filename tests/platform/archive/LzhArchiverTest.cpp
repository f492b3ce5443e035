// The archiver on real folders, with every archive checked by the two independent readers,
// lhasa and 7z: listing, testing, and extracting with the bytes and names compared.
#include "platform/archive/LzhArchiver.h"

#include "platform/archive/LzhHeader.h"
#include "platform/text/TextCodec.h"
#include "support/TestFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>

using namespace platform;

namespace {

QByteArray sjis(const QString& text) {
    return encodeShiftJis(text).value();
}

// The name of a member as both readers print and extract it: Shift_JIS with '/' between folders.
using Tree = std::map<QByteArray, QByteArray>; // Shift_JIS path -> content
using Folders = std::set<QByteArray>;          // Shift_JIS paths

// `path` and every folder above it.
void addWithParents(Folders& folders, QByteArray path) {
    for (qsizetype cut; !path.isEmpty(); path.truncate(cut < 0 ? 0 : cut)) {
        folders.insert(path);
        cut = path.lastIndexOf('/');
    }
}

// The folders that hold the files of `tree`, and everything above them.
Folders parentsOf(const Tree& tree) {
    Folders folders;
    for (const auto& [name, content] : tree)
        if (const qsizetype cut = name.lastIndexOf('/'); cut > 0)
            addWithParents(folders, name.left(cut));
    return folders;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

struct ProcessRun {
    int exitCode = -1;
    QByteArray output;
};

ProcessRun run(const QString& program, const QStringList& args, const QString& folder = QString()) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    // 7z names files by the bytes stored only under a plain C locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

struct Extracted {
    Tree files;
    Folders folders;
};

// Every file and folder under `folder` by its raw name bytes (the readers write Shift_JIS names
// as they are).
Extracted readTree(const QString& folder) {
    Extracted tree;
    const std::filesystem::path root(folder.toStdString());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).native();
        if (entry.is_directory())
            tree.folders.insert(QByteArray::fromStdString(relative));
        if (!entry.is_regular_file())
            continue;
        // Qt cannot name a file whose bytes are not UTF-8; read through the C library instead.
        std::FILE* raw = std::fopen(entry.path().c_str(), "rb");
        EXPECT_NE(raw, nullptr);
        QByteArray content;
        char buffer[65536];
        for (std::size_t n; raw && (n = std::fread(buffer, 1, sizeof buffer, raw)) > 0;)
            content.append(buffer, static_cast<qsizetype>(n));
        if (raw)
            std::fclose(raw);
        tree.files[QByteArray::fromStdString(relative)] = content;
    }
    return tree;
}

Extracted extractWith(const QString& reader, const QString& archive, const QString& into) {
    QDir().mkpath(into);
    const ProcessRun r =
        reader == QLatin1String("lhasa")
            ? run(QStringLiteral("lhasa"), {QStringLiteral("xq"), archive}, into)
            : run(QStringLiteral("7z"), {QStringLiteral("x"), QStringLiteral("-y"), archive}, into);
    EXPECT_EQ(r.exitCode, 0) << reader.toStdString() << ": " << r.output.toStdString();
    return readTree(into);
}

// Both readers test the archive without complaint.
void expectIntact(const QString& archive) {
    const ProcessRun lhasa = run(QStringLiteral("lhasa"), {QStringLiteral("t"), archive});
    EXPECT_EQ(lhasa.exitCode, 0) << lhasa.output.toStdString();
    const ProcessRun sevenZip = run(QStringLiteral("7z"), {QStringLiteral("t"), archive});
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output.toStdString();
    EXPECT_TRUE(sevenZip.output.contains("Everything is Ok")) << sevenZip.output.toStdString();
}

// The member paths as 7z lists them, in archive order.
std::vector<QByteArray> listWith7z(const QString& archive) {
    const ProcessRun r =
        run(QStringLiteral("7z"), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    std::vector<QByteArray> paths;
    bool inMembers = false;
    for (const QByteArray& line : r.output.split('\n')) {
        if (line.startsWith("----------"))
            inMembers = true;
        else if (inMembers && line.startsWith("Path = "))
            paths.push_back(line.mid(7));
    }
    return paths;
}

// lhasa's listing: one "size name" line per member; lhasa prints '?' for every byte outside ASCII.
std::vector<QByteArray> listWithLhasa(const QString& archive) {
    const ProcessRun r = run(QStringLiteral("lhasa"), {QStringLiteral("l"), archive});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    std::vector<QByteArray> rows;
    int rules = 0;
    for (const QByteArray& line : r.output.split('\n')) {
        if (line.startsWith("----------")) {
            ++rules;
            continue;
        }
        if (rules != 1)
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        // [MS-DOS] SIZE RATIO MONTH DAY TIME NAME
        if (fields.size() >= 7)
            rows.push_back(fields[1] + ' ' +
                           line.mid(line.indexOf(fields[5]) + fields[5].size() + 1));
    }
    return rows;
}

// 7z on Linux reads member names byte by byte and takes every 0x5C for a folder separator, the
// second byte of 表 or ソ included; lhasa keeps such names whole.
QByteArray as7zSees(const QByteArray& name) {
    QByteArray out = name;
    out.replace('\\', '/');
    return out;
}

QByteArray asLhasaPrints(const QByteArray& name) {
    QByteArray out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    return out;
}

QByteArray randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray out(static_cast<qsizetype>(size), '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// Text with the repetition of a real log, long enough to fill many compressed pieces.
QByteArray logText(qsizetype size, unsigned seed) {
    std::mt19937 random(seed);
    const QStringList words = {QStringLiteral("受付"),   QStringLiteral("伝票"),
                               QStringLiteral("エラー"), QStringLiteral("OK"),
                               QStringLiteral("得意先"), QStringLiteral("売上"),
                               QStringLiteral("在庫"),   QStringLiteral("更新")};
    QByteArray out;
    out.reserve(size + 200);
    for (int line = 0; out.size() < size; ++line) {
        QString text = QStringLiteral("2024/%1/%2 %3 ")
                           .arg(1 + line % 12, 2, 10, QLatin1Char('0'))
                           .arg(1 + line % 28, 2, 10, QLatin1Char('0'))
                           .arg(random() % 100000);
        for (unsigned w = 0, n = 3 + random() % 6; w < n; ++w)
            text += words[static_cast<qsizetype>(random() % 8)] + QLatin1Char(',');
        out += sjis(text) + "\r\n";
    }
    out.truncate(size);
    return out;
}

class LzhArchiverTest : public ::testing::Test {
protected:
    QString source() const { return folder_.file(QStringLiteral("FIL")); }
    QString archive() const { return folder_.file(QStringLiteral("TMP/マスタデータ.lzh")); }
    QString scratch(const QString& name) const { return folder_.file(name); }

    void SetUp() override { QDir().mkpath(folder_.file(QStringLiteral("TMP"))); }
    // Extracted names are Shift_JIS bytes, which QDir cannot remove; the C++ library can.
    void TearDown() override {
        for (const QString& into : extracted_)
            std::filesystem::remove_all(into.toStdString());
    }

    // Adds a file under the source folder and to the expected tree.
    void add(const QString& relative, const QByteArray& content) {
        writeFile(source() + QLatin1Char('/') + relative, content);
        expected_[sjis(relative)] = content;
        expectedFolders_.merge(parentsOf({{sjis(relative), content}}));
    }

    // Adds an empty folder, and the folders above it, to the source and to the expected tree.
    void addFolder(const QString& relative) {
        ASSERT_TRUE(QDir().mkpath(source() + QLatin1Char('/') + relative));
        addWithParents(expectedFolders_, sjis(relative));
    }

    void buildFixture() {
        add(QStringLiteral("日本語の説明.txt"),
            sjis(QStringLiteral("マスタデータの説明です。\r\n")).repeated(300));
        add(QStringLiteral("空.txt"), QByteArray());
        add(QStringLiteral("乱数.bin"), randomBytes(300000, 1));
        add(QStringLiteral("得意先/表示/ソース.csv"), logText(200000, 2)); // 表 and ソ end in 0x5C
        add(QStringLiteral("得意先/表示/深い/最後.log"), logText(5000, 3));
        add(QStringLiteral("得意先/a.txt"), "just one line\n");
        addFolder(QStringLiteral("空のフォルダ"));
        addFolder(QStringLiteral("得意先/表示/空/もっと空"));
        add(QStringLiteral("大きい.dat"), logText(20 * 1024 * 1024 + 12345, 4));
        // Streams that exercise the block coder's corner cases.
        add(QStringLiteral("edge/one-byte"), "x");
        add(QStringLiteral("edge/two-bytes"), "xy");
        add(QStringLiteral("edge/ababa"), "ababa");
        add(QStringLiteral("edge/zeros"), QByteArray(3 * 1024 * 1024 + 7, '\0'));
        QByteArray all;
        for (int round = 0; round < 40; ++round)
            for (int b = 0; b < 256; ++b)
                all.append(static_cast<char>(b));
        add(QStringLiteral("edge/every-byte"), all);
        QByteArray far = randomBytes(9000, 5);
        add(QStringLiteral("edge/far-matches"), far + far.left(8190) + far); // distance 8190..9000
    }

    // The archive holds exactly the expected files and folders, as both readers see them.
    void expectArchiveHolds(const Tree& expected, const Folders& folders) {
        expectIntact(archive());
        std::vector<QByteArray> names;
        for (const auto& [name, content] : expected)
            names.push_back(as7zSees(name));
        for (const QByteArray& folder : folders)
            names.push_back(as7zSees(folder));
        std::sort(names.begin(), names.end());
        std::vector<QByteArray> listed = listWith7z(archive());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names);

        std::vector<QByteArray> rows;
        for (const auto& [name, content] : expected)
            rows.push_back(QByteArray::number(content.size()) + ' ' + asLhasaPrints(name));
        for (const QByteArray& folder : folders)
            rows.push_back("0 " + asLhasaPrints(folder) + '/');
        std::vector<QByteArray> lhasaRows = listWithLhasa(archive());
        std::sort(lhasaRows.begin(), lhasaRows.end());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(lhasaRows, rows);

        for (const QString& reader : {QStringLiteral("lhasa"), QStringLiteral("7z")}) {
            const QString into =
                scratch(QStringLiteral("out-") + reader + QString::number(++extractions_));
            extracted_.push_back(into);
            const Extracted extracted = extractWith(reader, archive(), into);
            const Tree& got = extracted.files;
            EXPECT_EQ(got.size(), expected.size()) << reader.toStdString();
            // 7z makes a folder of each part of a name split at 0x5C.
            Folders seenFolders;
            for (const QByteArray& folder : folders)
                addWithParents(seenFolders,
                               reader == QLatin1String("7z") ? as7zSees(folder) : folder);
            if (reader == QLatin1String("7z")) {
                Tree seenFiles;
                for (const auto& [name, content] : expected)
                    seenFiles[as7zSees(name)] = content;
                seenFolders.merge(parentsOf(seenFiles));
            }
            EXPECT_EQ(extracted.folders, seenFolders) << reader.toStdString();
            for (const auto& [stored, content] : expected) {
                const QByteArray name = reader == QLatin1String("7z") ? as7zSees(stored) : stored;
                const auto found = got.find(name);
                ASSERT_NE(found, got.end())
                    << reader.toStdString() << " lacks " << name.toStdString();
                EXPECT_TRUE(found->second == content)
                    << reader.toStdString() << ": " << name.toStdString() << " differs";
            }
        }
    }

    Status pack(int threads = 0) {
        LzhPackOptions options;
        options.threads = threads;
        return packFolderIntoLzh(archive(), source(), options);
    }

    // Packs on one thread and then on each of `threads`, expecting the same bytes every time;
    // returns them.
    QByteArray packedAlikeOn(std::initializer_list<int> threads) {
        EXPECT_TRUE(pack(1).ok());
        const QByteArray single = readAll(archive());
        for (int n : threads) {
            QFile::remove(archive());
            EXPECT_TRUE(pack(n).ok());
            EXPECT_TRUE(readAll(archive()) == single) << n << " threads";
        }
        return single;
    }

    // Only the archive is left in its folder: no temporary file stays behind.
    void expectNothingBesideTheArchive() {
        const QStringList entries =
            QDir(folder_.file(QStringLiteral("TMP")))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        EXPECT_EQ(entries, QStringList{QStringLiteral("マスタデータ.lzh")});
    }

    testsupport::TestFolder folder_;
    Tree expected_;
    Folders expectedFolders_;
    int extractions_ = 0;
    QStringList extracted_;
};

TEST_F(LzhArchiverTest, PacksATreeThatBothReadersListTestAndExtractByteForByte) {
    buildFixture();
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1234567890);
    {
        QFile f(source() + QStringLiteral("/日本語の説明.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const QString emptyFolder = QStringLiteral("得意先/表示/空/もっと空");
    const timespec folderStamp[2] = {{987654321, 0}, {987654321, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source() + '/' + emptyFolder).constData(),
                          folderStamp, 0),
              0);
    const Status done = pack();
    ASSERT_TRUE(done.ok()) << done.error().message.toStdString();
    expectArchiveHolds(expected_, expectedFolders_);
    expectNothingBesideTheArchive();

    // Methods: the random file is stored, the text compressed; the modification time survives.
    const ProcessRun listing = run(QStringLiteral("lhasa"), {QStringLiteral("v"), archive()});
    for (const QByteArray& line : listing.output.split('\n')) {
        if (line.contains("bin")) {
            EXPECT_TRUE(line.contains("-lh0-")) << line.toStdString();
        }
        if (line.contains(".dat") || line.contains(".csv")) {
            EXPECT_TRUE(line.contains("-lh5-")) << line.toStdString();
        }
    }
    const auto modifiedTime = [](const QString& folder, const QByteArray& name) {
        struct stat st {};
        const std::string path = folder.toStdString() + '/' + name.toStdString();
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mtime;
    };
    for (const QString& reader : {QStringLiteral("lhasa"), QStringLiteral("7z")}) {
        const QString into = scratch(QStringLiteral("stamp-") + reader);
        extracted_.push_back(into);
        extractWith(reader, archive(), into);
        EXPECT_EQ(modifiedTime(into, sjis(QStringLiteral("日本語の説明.txt"))),
                  stamp.toSecsSinceEpoch())
            << reader.toStdString();
        const QByteArray folder = sjis(emptyFolder);
        EXPECT_EQ(modifiedTime(into, reader == QLatin1String("7z") ? as7zSees(folder) : folder),
                  folderStamp[1].tv_sec)
            << reader.toStdString();
    }

    // Well below the input: the text-like files make up most of it.
    qint64 input = 0;
    for (const auto& [name, content] : expected_)
        input += content.size();
    EXPECT_LT(QFileInfo(archive()).size(), input / 3);
}

TEST_F(LzhArchiverTest, GivesTheSameBytesForAnyNumberOfThreads) {
    add(QStringLiteral("大きい.dat"), logText(6 * 1024 * 1024 + 99, 8));
    add(QStringLiteral("小さい/a.txt"), logText(70000, 9));
    add(QStringLiteral("小さい/b.bin"), randomBytes(2 * 1024 * 1024 + 5, 10));
    const QByteArray single = packedAlikeOn({2, 7});
    expectArchiveHolds(expected_, expectedFolders_);

    // The random file, last in the archive, is stored after a longer compressed attempt: nothing
    // of that attempt may be left after the end mark.
    QBuffer device(const_cast<QByteArray*>(&single));
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    const auto members = lzhReadMembers(device).value();
    ASSERT_EQ(members.size(), 4u); // the folder 小さい, then its files
    EXPECT_EQ(members[1].path, sjis(QStringLiteral("小さい")));
    EXPECT_EQ(members.back().path, sjis(QStringLiteral("小さい/b.bin")));
    EXPECT_EQ(single.size(), members.back().offset + members.back().size + 1);
    EXPECT_EQ(single.back(), '\0');
}

TEST_F(LzhArchiverTest, CodesInputsAroundTheParsersLimitsAlikeOnAnyNumberOfThreads) {
    // Short inputs get a few looks at their start, longer ones learn their prices again every
    // 4 KiB and skip the inside of long matches; many small files share one thread's finder in
    // whatever order the threads take them.
    for (int size : {3, 700, 4095, 4096, 4097, 16384, 16385, 40000, 530000})
        add(QStringLiteral("境目/%1.log").arg(size), logText(size, static_cast<unsigned>(size)));
    QByteArray block = randomBytes(5000, 12);
    add(QStringLiteral("境目/繰り返し.bin"), block.repeated(40) + logText(3000, 13));
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("小さい/%1.ini").arg(i), logText(50 + 7 * i, static_cast<unsigned>(i)));
    packedAlikeOn({3, 8});
    expectArchiveHolds(expected_, expectedFolders_);
}

TEST_F(LzhArchiverTest, PacksALinkedFileAsItsTargetAndLeavesALinkedFolderOut) {
    add(QStringLiteral("本物/中身.txt"), "linked contents\r\n");
    ASSERT_TRUE(QFile::link(source() + QStringLiteral("/本物/中身.txt"),
                            source() + QStringLiteral("/リンク.txt")));
    expected_[sjis(QStringLiteral("リンク.txt"))] = "linked contents\r\n";
    // A folder link could lead back to a parent: it is not followed, and gets no entry.
    ASSERT_TRUE(
        QFile::link(source() + QStringLiteral("/本物"), source() + QStringLiteral("/本物/戻る")));
    ASSERT_TRUE(pack().ok());
    expectArchiveHolds(expected_, expectedFolders_);
}

TEST_F(LzhArchiverTest, UpdatesAnArchiveReplacingMembersOfTheSameNameAndKeepingTheOthers) {
    add(QStringLiteral("更新/置換.txt"), "old contents\r\n");
    add(QStringLiteral("残す.txt"), logText(30000, 11));
    addFolder(QStringLiteral("古い空"));
    ASSERT_TRUE(pack().ok());
    const QByteArray before = readAll(archive());

    // The second pack sees a folder where one file changed, one file and one empty folder
    // vanished, and a file and nested empty folders are new.
    ASSERT_TRUE(QDir(source()).removeRecursively());
    expected_.clear();
    add(QStringLiteral("更新/置換.txt"), "new contents, somewhat longer\r\n");
    add(QStringLiteral("新規/追加.csv"), logText(10000, 12));
    addFolder(QStringLiteral("新規/中/空"));
    const Status done = pack();
    ASSERT_TRUE(done.ok()) << done.error().message.toStdString();

    Tree all = expected_;
    all[sjis(QStringLiteral("残す.txt"))] = logText(30000, 11);
    expectArchiveHolds(all, expectedFolders_);
    expectNothingBesideTheArchive();

    // Kept members, folders too, are copied byte for byte; a replaced one takes its old place,
    // and new files and folders follow.
    QByteArray after = readAll(archive());
    QBuffer oldDevice(const_cast<QByteArray*>(&before));
    QBuffer newDevice(&after);
    ASSERT_TRUE(oldDevice.open(QIODevice::ReadOnly) && newDevice.open(QIODevice::ReadOnly));
    const auto oldMembers = lzhReadMembers(oldDevice).value();
    const auto newMembers = lzhReadMembers(newDevice).value();
    std::vector<QByteArray> oldPaths;
    for (const LzhStoredMember& m : oldMembers)
        oldPaths.push_back(m.path);
    std::vector<QByteArray> newPaths;
    for (const LzhStoredMember& m : newMembers)
        newPaths.push_back(m.path);
    const std::vector<QByteArray> oldOrder{
        sjis(QStringLiteral("残す.txt")), sjis(QStringLiteral("古い空")),
        sjis(QStringLiteral("更新")), sjis(QStringLiteral("更新/置換.txt"))};
    EXPECT_EQ(oldPaths, oldOrder);
    const std::vector<QByteArray> newOrder{
        sjis(QStringLiteral("残す.txt")), sjis(QStringLiteral("古い空")),
        sjis(QStringLiteral("更新")),     sjis(QStringLiteral("更新/置換.txt")),
        sjis(QStringLiteral("新規")),     sjis(QStringLiteral("新規/追加.csv")),
        sjis(QStringLiteral("新規/中")),  sjis(QStringLiteral("新規/中/空"))};
    EXPECT_EQ(newPaths, newOrder);
    ASSERT_EQ(oldMembers.size(), 4u);
    ASSERT_EQ(newMembers.size(), 8u);
    for (std::size_t kept : {0u, 1u})
        EXPECT_TRUE(after.mid(newMembers[kept].offset, newMembers[kept].size) ==
                    before.mid(oldMembers[kept].offset, oldMembers[kept].size))
            << kept;
    EXPECT_NE(newMembers[3].size, oldMembers[3].size);
}

TEST_F(LzhArchiverTest, AFailedPackLeavesTheOldArchiveUntouched) {
    add(QStringLiteral("ok.txt"), "fine\n");
    ASSERT_TRUE(pack().ok());
    const QByteArray before = readAll(archive());
    const QString big = source() + QStringLiteral("/巨大.img");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        LzhPackFailure kind;
        QString inMessage;
        std::function<void()> undo;
    };
    const QString fifo = source() + QStringLiteral("/パイプ");
    const QString hangul = source() + QStringLiteral("/한국어.txt");
    // Beside "ok.txt", a name that Shift_JIS would turn into "ok.txt" too.
    const QString invisible = source() + QStringLiteral("/o\u200Bk.txt");
    const Case cases[] = {
        {"a name Shift_JIS cannot hold", [&] { writeFile(hangul, "x"); },
         LzhPackFailure::NameNotShiftJis, QStringLiteral("한국어.txt"),
         [&] { QFile::remove(hangul); }},
        {"a name Shift_JIS would hold without one of its characters",
         [&] { writeFile(invisible, "x"); }, LzhPackFailure::NameNotShiftJis,
         QStringLiteral("o\u200Bk.txt"), [&] { QFile::remove(invisible); }},
        {"a FIFO where a file is expected",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0); },
         LzhPackFailure::SourceUnreadable, QStringLiteral("パイプ"), [&] { QFile::remove(fifo); }},
        {"a file past the 32-bit sizes (sparse, so it takes no room)",
         [&] {
             QFile f(big);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(0x100000000LL));
         },
         LzhPackFailure::FileTooLarge, QStringLiteral("巨大.img"), [&] { QFile::remove(big); }},
        {"a dangling link",
         [&] {
             QFile::link(source() + QStringLiteral("/nowhere"), source() + QStringLiteral("/link"));
         },
         LzhPackFailure::SourceUnreadable, QStringLiteral("link"),
         [&] { QFile::remove(source() + QStringLiteral("/link")); }},
    };
    for (const Case& c : cases) {
        c.prepare();
        const Status done = pack();
        ASSERT_FALSE(done.ok()) << c.what;
        EXPECT_EQ(done.error().code, static_cast<int>(c.kind)) << c.what;
        EXPECT_TRUE(done.error().message.contains(c.inMessage))
            << c.what << ": " << done.error().message.toStdString();
        EXPECT_TRUE(readAll(archive()) == before) << c.what;
        expectNothingBesideTheArchive();
        c.undo();
    }

    const Status missing = packFolderIntoLzh(archive(), scratch(QStringLiteral("FIL-missing")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, static_cast<int>(LzhPackFailure::SourceMissing));
    EXPECT_TRUE(missing.error().message.contains(QStringLiteral("FIL-missing")));
    EXPECT_TRUE(readAll(archive()) == before);

    const Status nowhere =
        packFolderIntoLzh(scratch(QStringLiteral("TMP-missing/a.lzh")), source());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().code, static_cast<int>(LzhPackFailure::WriteFailed));
    EXPECT_TRUE(nowhere.error().message.contains(QStringLiteral("TMP-missing")));

    // An archive that is not LZH is not overwritten: it may be something the user keeps.
    writeFile(archive(), "PK\x03\x04 not an lzh archive at all");
    const Status damaged = pack();
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().code, static_cast<int>(LzhPackFailure::ArchiveUnreadable));
    EXPECT_TRUE(readAll(archive()) == QByteArray("PK\x03\x04 not an lzh archive at all"));
    expectNothingBesideTheArchive();
}

TEST_F(LzhArchiverTest, AWriteThatFailsPartWayLeavesTheOldArchiveUntouched) {
    add(QStringLiteral("first.txt"), "first\n");
    ASSERT_TRUE(pack().ok());
    const QByteArray before = readAll(archive());
    add(QStringLiteral("乱数.bin"), randomBytes(3 * 1024 * 1024, 13));

    // A file-size limit makes the kernel refuse writes past 1 MB, as a full disk would.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/lzh_pack_tool");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    QProcess p;
    p.start(QStringLiteral("prlimit"),
            {QStringLiteral("--fsize=1000000"), QStringLiteral("--"), tool, archive(), source()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString message = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QString::number(static_cast<int>(LzhPackFailure::WriteFailed))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("書き込めません"))) << message.toStdString();
    // The system's reason for the refused write, not Qt's "Unknown error" for a short write.
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << message.toStdString();
    EXPECT_TRUE(readAll(archive()) == before);
    expectNothingBesideTheArchive();
}

TEST_F(LzhArchiverTest, ReportsProgressAndStopsWhenCancelled) {
    add(QStringLiteral("a.log"), logText(3 * 1024 * 1024, 14));
    add(QStringLiteral("b.log"), logText(100000, 15));
    std::vector<LzhPackProgress> seen;
    LzhPackOptions options;
    options.progress = [&](const LzhPackProgress& p) { seen.push_back(p); };
    ASSERT_TRUE(packFolderIntoLzh(archive(), source(), options).ok());
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
        EXPECT_GE(seen[i].filesDone, seen[i - 1].filesDone);
    }
    EXPECT_EQ(seen.back().filesDone, 2);
    EXPECT_EQ(seen.back().filesTotal, 2);
    EXPECT_EQ(seen.back().bytesDone, 3 * 1024 * 1024 + 100000);
    EXPECT_EQ(seen.back().bytesTotal, 3 * 1024 * 1024 + 100000);

    // Cancelled from the progress report, as the window's cancel button would do it.
    const QByteArray before = readAll(archive());
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    options.progress = [&](const LzhPackProgress&) { cancel = true; };
    const Status stopped = packFolderIntoLzh(archive(), source(), options);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, static_cast<int>(LzhPackFailure::Cancelled));
    EXPECT_TRUE(readAll(archive()) == before);
    expectNothingBesideTheArchive();
}

} // namespace
