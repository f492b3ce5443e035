// The JPEG writer against real files in a temporary folder, read back by Qt's image reader, and
// against devices that refuse bytes part way.
#include "platform/desktop/JpegWriter.h"

#include "ScreenTestPictures.h"
#include "support/TestFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <array>
#include <csignal>
#include <map>
#include <sys/resource.h>
#include <vector>

using platform::JpegWriteFailure;
using platform::writeJpeg;
using platform::writeJpegFile;
using testsupport::TestFolder;

namespace {

// A JPEG's error on a big flat area stays within a few steps at the qualities used here.
constexpr int kJpegTolerance = 12;

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A picture that compresses badly, so its JPEG is large enough for size limits to bite.
QImage noiseImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000u | (random.generate() & 0xffffffu));
    return image;
}

// The quantisation tables of a JPEG file by table number, as stored (zig-zag order). DQT
// segment layout: ITU-T T.81 B.2.4.1 (Pq/Tq byte, then 64 one-byte values for Pq = 0).
std::map<int, std::vector<int>> quantisationTables(const QByteArray& jpeg) {
    std::map<int, std::vector<int>> tables;
    auto byte = [&](qsizetype i) { return static_cast<unsigned char>(jpeg.at(i)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) {
        ADD_FAILURE() << "no JPEG start-of-image marker";
        return tables;
    }
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && byte(pos) == 0xFF) {
        const int marker = byte(pos + 1);
        const qsizetype length = (byte(pos + 2) << 8) | byte(pos + 3);
        if (marker == 0xDA) // start of scan: every table comes before it
            break;
        if (marker == 0xDB) {
            qsizetype p = pos + 4;
            const qsizetype end = pos + 2 + length;
            while (p < end && p + 65 <= jpeg.size()) {
                const int precision = byte(p) >> 4;
                const int number = byte(p) & 0x0F;
                EXPECT_EQ(precision, 0) << "baseline JPEG keeps 8-bit tables";
                std::vector<int> values;
                for (int i = 0; i < 64; ++i)
                    values.push_back(byte(p + 1 + i));
                tables[number] = values;
                p += 65;
            }
        }
        pos += 2 + length;
    }
    return tables;
}

// ITU-T T.81 Annex K, tables K.1 (luminance) and K.2 (chrominance), in natural order.
constexpr std::array<int, 64> kAnnexKLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kAnnexKChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural index of each zig-zag position (T.81 figure A.6).
constexpr std::array<int, 64> kZigZag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The IJG library's quality scaling of the Annex K tables (its documented 1-100 quality scale),
// with the baseline limit of 1..255, in zig-zag order as a file stores them.
std::vector<int> scaledTable(const std::array<int, 64>& base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> zigzag;
    for (int k = 0; k < 64; ++k)
        zigzag.push_back(std::clamp((base[kZigZag[k]] * scale + 50) / 100, 1, 255));
    return zigzag;
}

// Takes `limit` bytes in all, `chunk` at most per call; after that every write fails.
class LimitedDevice : public QIODevice {
public:
    LimitedDevice(qint64 limit, qint64 chunk)
        : limit_(limit)
        , chunk_(chunk) {
        open(QIODevice::WriteOnly);
    }
    QByteArray received;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 room = limit_ - received.size();
        if (room <= 0) {
            setErrorString(QStringLiteral("device full"));
            return -1;
        }
        const qint64 n = std::min({size, room, chunk_});
        received.append(data, n);
        return n;
    }

private:
    qint64 limit_;
    qint64 chunk_;
};

// Lets files grow to `bytes` for the guard's lifetime: a write past it fails with EFBIG as it
// would on a full disk, on the real file-system path. SIGXFSZ, which would end the process, is
// ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

TEST(JpegWriter, WritesAJpegThatReadsBackWithItsSizeAndColoursReplacingAnOlderFile) {
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("画面コピー_PC1.jpg"));
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("an older copy");
    }
    const QImage image = screentest::quadrantImage(QSize(640, 480));

    const auto status = writeJpegFile(path, image);
    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), image.size());
    screentest::expectQuadrantColours(back, back.rect(), kJpegTolerance);
    // Only the target: the temporary file took its name.
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("画面コピー_PC1.jpg")});
}

TEST(JpegWriter, UsesQuality70UnlessToldOtherwise) {
    TestFolder folder;
    const QImage image = screentest::quadrantImage(QSize(64, 64));
    struct Case {
        const char* name;
        std::optional<int> quality; // nothing: the default
        int expected;
    };
    for (const Case& c : {Case{"default.jpg", std::nullopt, 70}, Case{"q30.jpg", 30, 30},
                          Case{"q95.jpg", 95, 95}}) {
        SCOPED_TRACE(c.name);
        const QString path = folder.file(QString::fromLatin1(c.name));
        const auto status =
            c.quality ? writeJpegFile(path, image, *c.quality) : writeJpegFile(path, image);
        ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
        const auto tables = quantisationTables(readAll(path));
        ASSERT_EQ(tables.size(), 2u);
        EXPECT_EQ(tables.at(0), scaledTable(kAnnexKLuminance, c.expected));
        EXPECT_EQ(tables.at(1), scaledTable(kAnnexKChrominance, c.expected));
    }
}

TEST(JpegWriter, AMissingFolderFailsNamingTheFileAndLeavesNothing) {
    TestFolder folder;
    const QString path = folder.path() + QStringLiteral("/EXE/../TMP/画面コピー_PC1.jpg");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("EXE")));

    const auto status = writeJpegFile(path, screentest::quadrantImage(QSize(32, 32)));

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(JpegWriteFailure::FolderMissing));
    EXPECT_TRUE(status.error().message.contains(QDir::toNativeSeparators(path)))
        << status.error().message.toStdString();
    EXPECT_TRUE(status.error().message.contains(QStringLiteral("フォルダ")));
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("EXE")});
    EXPECT_TRUE(folderEntries(folder.file(QStringLiteral("EXE"))).isEmpty());
}

TEST(JpegWriter, AWriteThatRunsOutOfRoomKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("shot.jpg"));
    const QByteArray previous = "the previous copy, which must survive";
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write(previous);
    }
    const QImage noisy = noiseImage(QSize(300, 300)); // some 100 KB of JPEG

    platform::Status status = platform::success();
    {
        FileSizeLimit limit(8192);
        status = writeJpegFile(path, noisy);
    }

    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().code == static_cast<int>(JpegWriteFailure::WriteFailed) ||
                status.error().code == static_cast<int>(JpegWriteFailure::DiskFull))
        << status.error().code;
    EXPECT_TRUE(status.error().message.contains(QDir::toNativeSeparators(path)))
        << status.error().message.toStdString();
    EXPECT_EQ(readAll(path), previous);
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("shot.jpg")});

    // The same write without the limit goes through: the failure above was the limit's.
    const auto retry = writeJpegFile(path, noisy);
    ASSERT_TRUE(retry.ok()) << retry.error().message.toStdString();
    EXPECT_GT(readAll(path).size(), 8192);
}

TEST(JpegWriter, ADeviceThatStopsTakingBytesIsAFailure) {
    const QImage image = noiseImage(QSize(120, 120));
    for (const qint64 limit : {qint64{0}, qint64{1}, qint64{100}, qint64{4000}}) {
        SCOPED_TRACE(limit);
        LimitedDevice device(limit, 1 << 20);
        const auto status = writeJpeg(device, image, QStringLiteral("送信用.jpg"));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, static_cast<int>(JpegWriteFailure::WriteFailed));
        EXPECT_TRUE(status.error().message.contains(QStringLiteral("送信用.jpg")))
            << status.error().message.toStdString();
        EXPECT_EQ(device.received.size(), limit);
    }
}

TEST(JpegWriter, ADeviceThatTakesFewBytesAtATimeStillGetsTheWholePicture) {
    const QImage image = screentest::quadrantImage(QSize(96, 64));
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeJpeg(buffer, image, QStringLiteral("whole")).ok());
    }
    LimitedDevice trickle(1 << 30, 7);
    const auto status = writeJpeg(trickle, image, QStringLiteral("trickle"));
    ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
    EXPECT_EQ(trickle.received, whole);
    QImage back;
    ASSERT_TRUE(back.loadFromData(trickle.received, "JPEG"));
    screentest::expectQuadrantColours(back, back.rect(), kJpegTolerance);
}

TEST(JpegWriter, ANullImageIsRefusedAndNoFileIsMade) {
    TestFolder folder;
    const QString path = folder.file(QStringLiteral("none.jpg"));
    const auto status = writeJpegFile(path, QImage());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, static_cast<int>(JpegWriteFailure::NoImage));
    EXPECT_TRUE(folderEntries(folder.path()).isEmpty());
}
