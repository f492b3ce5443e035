// kwib-legacy-reader FILE TABLE COLUMN...: reads the table of an old Access file for the program
// (LegacyTableReader starts it) and writes what it finds to standard output as frames
// (LegacyFrames.h): the table's facts, every row, and how the reading ended. libmdb runs only
// here, so a damaged file can crash, hang or exhaust this process but never the program.
#include "platform/legacy/ReadingProgram.h"

#include "platform/legacy/LegacyFrames.h"
#include "platform/legacy/MdbTableReader.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace {

// Rows go out in batches of about this size: fewer writes, and the program still gets the first
// rows at once.
constexpr qsizetype BatchBytes = qsizetype{64} * 1024;

} // namespace

int main(int argc, char* argv[]) {
    namespace rp = platform::readingprogram;
    const int output = rp::takeFrameOutput();
    if (output < 0 || argc < 3)
        return 2;
    const QString path = QFile::decodeName(argv[1]);
    const QString table = QString::fromUtf8(argv[2]);
    QStringList columns;
    for (int i = 3; i < argc; ++i)
        columns.append(QString::fromUtf8(argv[i]));
    rp::confine(QFileInfo(path).size());

    QByteArray batch;
    const auto send = [&] {
        const bool sent = rp::writeAll(output, batch);
        batch.clear();
        return sent;
    };
    auto reader = platform::MdbTableReader::open(path, table, columns);
    platform::Status end = platform::success();
    if (reader) {
        platform::appendFactsFrame(batch, reader->facts());
        if (!send())
            return 3;
        bool gone = false;
        end = reader->readRows([&](const platform::LegacyRow& row) {
            platform::appendRowFrame(batch, row);
            gone = batch.size() >= BatchBytes && !send();
            return !gone;
        });
        if (gone)
            return 3;
    } else {
        end = reader.error();
    }
    platform::appendEndFrame(batch, end);
    if (!send())
        return 3;
    // Nothing left to tidy: the program has everything, and libmdb's own clean-up of a damaged
    // file is one more thing that could go wrong.
    std::_Exit(0);
}
