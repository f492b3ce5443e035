// libFuzzer target: the whole read of an old Access file as the reading program does it (the
// format check, libmdb's catalog and table definition, our walk over the row slots and memo
// pages, the text decoding), and the frames that carry each row to the program, decoded again
// as the program decodes them. A crash, a sanitizer report or a row that does not come back
// whole through the frames is a finding; bench/fuzz/run.sh tells libmdb's crashes from ours.
#include "platform/legacy/LegacyFormat.h"
#include "platform/legacy/LegacyFrames.h"
#include "platform/legacy/MdbTableReader.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QStringList KwibColumns{QStringLiteral("連番"), QStringLiteral("質問"),
                              QStringLiteral("回答"), QStringLiteral("資料")};

// libmdb opens files by name: each input is written over one file of this process's own.
QString inputFile() {
    static const QString path = [] {
        QByteArray name = QDir::tempPath().toLocal8Bit() + "/kwib-legacy-fuzz-XXXXXX";
        const int file = mkstemp(name.data());
        if (file < 0)
            std::abort();
        close(file);
        return QString::fromLocal8Bit(name);
    }();
    return path;
}

void writeInput(const QString& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

// The row must come back exactly through a frame, as the program would decode it.
void checkFrame(const platform::LegacyRow& row) {
    QByteArray bytes;
    platform::appendRowFrame(bytes, row);
    platform::LegacyFrameReader frames(row.size());
    frames.append(bytes);
    auto frame = frames.next();
    if (!frame || !frame.value() || frame.value()->kind != platform::LegacyFrame::Kind::Row ||
        frame.value()->row != row || frames.pending() != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView header(reinterpret_cast<const char*>(data),
                                static_cast<qsizetype>(std::min<std::size_t>(
                                    size, static_cast<std::size_t>(platform::LegacyHeaderSize))));
    if (platform::legacyFormatOfHeader(header) != platform::LegacyFormat::Jet4)
        return -1; // the program refuses such a file before any reading starts
    const QString path = inputFile();
    writeInput(path, data, size);
    auto reader = platform::MdbTableReader::open(path, QStringLiteral("T_Kwib"), KwibColumns);
    if (!reader)
        return 0;
    (void)reader->readRows([](const platform::LegacyRow& row) {
        checkFrame(row);
        return true;
    });
    return 0;
}
