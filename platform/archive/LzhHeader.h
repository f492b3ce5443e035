#pragma once

#include "platform/system/Result.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

class QIODevice;

namespace platform {

// What a level-2 member header says about one file. Names are Shift_JIS bytes, as archives made
// on Japanese systems carry them.
struct LzhMemberHeader {
    QByteArray method; // "-lh5-", "-lh0-", or "-lhd-" for a folder (no file name, no data)
    std::uint32_t compressedSize = 0;
    std::uint32_t originalSize = 0;
    std::uint32_t modifiedTime = 0; // seconds since 1970-01-01 UTC
    std::uint16_t dataCrc = 0;
    QByteArray fileName;             // without folders
    std::vector<QByteArray> folders; // the folders that hold it, outermost first
};

// The level-2 header for `member`. Fails when the names make it longer than the 16-bit header
// size allows.
Result<QByteArray> lzhLevel2Header(const LzhMemberHeader& member);

// A member found in an existing archive: its path (folders joined by '/', Shift_JIS bytes as
// stored) and where its header and data lie, so it can be copied over unchanged.
struct LzhStoredMember {
    QByteArray path;
    qint64 offset = 0;
    qint64 size = 0; // header and data
};

// Walks the headers of an archive (levels 0 to 3) from the device's start. An empty device or a
// lone end mark is an archive without members. Fails, saying why, on anything that is not an
// intact LZH archive: a bad header checksum, a member cut short, an unknown header level.
Result<std::vector<LzhStoredMember>> lzhReadMembers(QIODevice& archive);

// The path of a member name with the separators normalised to '/': level-0 and level-1 names
// may use '\' (never inside a Shift_JIS double-byte character) or 0xFF between folders.
QByteArray lzhNormalisePath(const QByteArray& shiftJisPath);

} // namespace platform
