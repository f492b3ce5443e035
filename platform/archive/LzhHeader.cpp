#include "platform/archive/LzhHeader.h"

#include "platform/archive/Crc16.h"

#include <QIODevice>
#include <QString>
#include <optional>
#include <utility>

namespace platform {

namespace {

// Level-2 header layout (all numbers little-endian):
//   0  u16 header size (the whole header, extended headers included)
//   2  5   method, "-lh5-"
//   7  u32 compressed size        11 u32 original size
//  15  u32 modification time (Unix)
//  19  u8  0x20 (reserved)        20 u8  header level 2
//  21  u16 CRC-16 of the data     23 u8  OS that made it
//  24  u16 size of the first extended header, then the extended headers, each:
//          u8 type, data, u16 size of the next one (0 ends the chain); sizes count all three.
// Extended header 0x00 holds the CRC-16 of the whole header (computed with this field 0),
// 0x01 the file name, 0x02 the folder names, each followed by 0xFF.
constexpr int kFixedPart = 26;
constexpr char kLevel2 = 2;
constexpr char kOsMsDos = 'M'; // what archivers on Windows write
// Readers elsewhere take a name without lower-case letters from an MS-DOS archive for an old
// upper-case-only name and lower-case it, bytes inside Shift_JIS characters included (新規 would
// come out as another word). A folder name has no extension to carry a lower-case letter, so
// folder entries name Windows NT, whose names are taken as they stand.
constexpr char kOsWindowsNt = 'W';
constexpr unsigned char kExtCommon = 0x00;
constexpr unsigned char kExtFileName = 0x01;
constexpr unsigned char kExtDirectory = 0x02;
constexpr char kFolderSeparator = '\xFF';

void putU16(QByteArray& out, std::uint32_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

void putU32(QByteArray& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

void setU16(QByteArray& out, qsizetype at, std::uint32_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::uint32_t u16(const QByteArray& b, qsizetype at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(const QByteArray& b, qsizetype at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}

bool isShiftJisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

Error corrupt(const QString& why) {
    return Error{0, why};
}

} // namespace

Result<QByteArray> lzhLevel2Header(const LzhMemberHeader& member) {
    QByteArray h;
    putU16(h, 0); // size, set below
    h.append(member.method.left(5).leftJustified(5, '\0'));
    putU32(h, member.compressedSize);
    putU32(h, member.originalSize);
    putU32(h, member.modifiedTime);
    h.append('\x20');
    h.append(kLevel2);
    putU16(h, member.dataCrc);
    h.append(member.method == "-lhd-" ? kOsWindowsNt : kOsMsDos);

    QByteArray folders;
    for (const QByteArray& folder : member.folders)
        folders.append(folder).append(kFolderSeparator);

    struct Extension {
        unsigned char type;
        QByteArray data;
    };
    std::vector<Extension> extensions{{kExtCommon, QByteArray(2, '\0')},
                                      {kExtFileName, member.fileName}};
    if (!folders.isEmpty())
        extensions.push_back({kExtDirectory, folders});

    qsizetype crcAt = 0;
    for (const Extension& e : extensions) {
        const qsizetype size = 1 + e.data.size() + 2;
        if (size > 0xFFFF)
            return Error{0, QStringLiteral("名前が長すぎます。")};
        putU16(h, static_cast<std::uint32_t>(size)); // the "next size" before this extension
        h.append(static_cast<char>(e.type));
        if (e.type == kExtCommon)
            crcAt = h.size();
        h.append(e.data);
    }
    putU16(h, 0);
    // The chain of "next size" fields starts at offset 24; the loop wrote each one before its
    // extension, so the layout matches the one above.

    // A first byte of 0 marks the archive's end, so a header whose size ends in a 0 byte gets one
    // byte of padding (readers take the size from the field and skip it).
    if ((h.size() & 0xFF) == 0)
        h.append('\0');
    if (h.size() > 0xFFFF)
        return Error{0, QStringLiteral("名前が長すぎます。")};
    setU16(h, 0, static_cast<std::uint32_t>(h.size()));
    setU16(h, crcAt, crc16(h.constData(), static_cast<std::size_t>(h.size())));
    return h;
}

QByteArray lzhNormalisePath(const QByteArray& shiftJisPath) {
    QByteArray out;
    out.reserve(shiftJisPath.size());
    for (qsizetype i = 0; i < shiftJisPath.size(); ++i) {
        const auto c = static_cast<unsigned char>(shiftJisPath[i]);
        if (isShiftJisLeadByte(c) && i + 1 < shiftJisPath.size()) {
            out.append(shiftJisPath[i]).append(shiftJisPath[i + 1]);
            ++i;
        } else if (c == 0xFF || c == '\\' || c == '/') {
            if (!out.isEmpty() && !out.endsWith('/'))
                out.append('/');
        } else {
            out.append(static_cast<char>(c));
        }
    }
    while (out.endsWith('/'))
        out.chop(1);
    return out;
}

namespace {

// The archive as the walk reads it: a read that would run past its end fails instead of coming
// back short.
class ArchiveBytes {
public:
    explicit ArchiveBytes(QIODevice& archive)
        : archive_(archive)
        , total_(archive.size()) {}
    qint64 total() const { return total_; }
    bool readAt(qint64 at, qint64 length, QByteArray& out) {
        if (at < 0 || length < 0 || at + length > total_ || !archive_.seek(at))
            return false;
        out = archive_.read(length);
        return out.size() == length;
    }

private:
    QIODevice& archive_;
    qint64 total_;
};

// A member's header before its extended headers are read. Levels 0 and 1 carry the file name
// in it; level 1's extended headers follow it and count as compressed data, those of levels 2
// and 3 lie inside it.
struct BaseHeader {
    int level = 0;
    qint64 size = 0; // level 1: without its extended headers
    QByteArray bytes;
    QByteArray fileName;
    qint64 extensionsAt = 0; // where the first extended header lies
    int sizeFieldBytes = 2;  // of each extended header's "next size" field
    std::uint32_t nextSize = 0;
    qint64 dataSize = 0; // the compressed size
};

// Levels 0 and 1: a one-byte header size (less the two bytes before the checksum) and an 8-bit
// sum over the header.
Result<BaseHeader> readLevel0Or1(ArchiveBytes& archive, qint64 offset, BaseHeader base,
                                 const QByteArray& fixed) {
    base.size = static_cast<unsigned char>(fixed[0]) + 2;
    if (!archive.readAt(offset, base.size, base.bytes) || base.size < 24)
        return corrupt(QStringLiteral("見出しが途中で切れています。"));
    unsigned sum = 0;
    for (qsizetype i = 2; i < base.size; ++i)
        sum += static_cast<unsigned char>(base.bytes[i]);
    if ((sum & 0xFF) != static_cast<unsigned char>(base.bytes[1]))
        return corrupt(QStringLiteral("見出しのチェックサムが合いません。"));
    const int nameLength = static_cast<unsigned char>(base.bytes[21]);
    if (22 + nameLength > base.size)
        return corrupt(QStringLiteral("見出しが壊れています。"));
    base.fileName = base.bytes.mid(22, nameLength);
    if (base.level == 1) {
        if (base.size < 22 + nameLength + 5)
            return corrupt(QStringLiteral("見出しが壊れています。"));
        base.nextSize = u16(base.bytes, base.size - 2);
        base.extensionsAt = offset + base.size;
    }
    return base;
}

Result<BaseHeader> readLevel2(ArchiveBytes& archive, qint64 offset, BaseHeader base,
                              const QByteArray& fixed) {
    base.size = u16(fixed, 0);
    if (base.size < kFixedPart || !archive.readAt(offset, base.size, base.bytes))
        return corrupt(QStringLiteral("見出しが途中で切れています。"));
    base.nextSize = u16(base.bytes, 24);
    base.extensionsAt = offset + 26;
    return base;
}

// Level 3: 32-bit sizes, the header's own at offset 24 and the first extension's at 28.
Result<BaseHeader> readLevel3(ArchiveBytes& archive, qint64 offset, BaseHeader base,
                              const QByteArray& fixed) {
    if (u16(fixed, 0) != 4 || !archive.readAt(offset, 32, base.bytes))
        return corrupt(QStringLiteral("見出しが壊れています。"));
    base.size = u32(base.bytes, 24);
    if (base.size < 32 || !archive.readAt(offset, base.size, base.bytes))
        return corrupt(QStringLiteral("見出しが途中で切れています。"));
    base.sizeFieldBytes = 4;
    base.nextSize = u32(base.bytes, 28);
    base.extensionsAt = offset + 32;
    return base;
}

// The 22 bytes every level begins with name the method ("-lh5-" at 2) and the level (at 20).
Result<BaseHeader> readBaseHeader(ArchiveBytes& archive, qint64 offset) {
    QByteArray fixed;
    if (!archive.readAt(offset, 22, fixed))
        return corrupt(QStringLiteral("最後の見出しが途中で切れています。"));
    if (fixed[2] != '-' || fixed[6] != '-')
        return corrupt(QStringLiteral("LZH 書庫の見出しが見つかりません。"));
    BaseHeader base;
    base.level = static_cast<unsigned char>(fixed[20]); // an unsigned byte of the header
    base.dataSize = u32(fixed, 7);
    switch (base.level) {
    case 0:
    case 1:
        return readLevel0Or1(archive, offset, std::move(base), fixed);
    case 2:
        return readLevel2(archive, offset, std::move(base), fixed);
    case 3:
        return readLevel3(archive, offset, std::move(base), fixed);
    default:
        return corrupt(QStringLiteral("見出しのレベル %1 には対応していません。").arg(base.level));
    }
}

// What the chain of extended headers says: each is a type byte, its data and the size of the
// next one (0 ends the chain).
struct ExtendedHeaders {
    std::optional<QByteArray> fileName;
    QByteArray directory;
    qsizetype commonCrcAt = -1; // in the header, where the header's own CRC-16 lies
    std::uint32_t commonCrc = 0;
    qint64 bytes = 0;
};

Result<ExtendedHeaders> readExtendedHeaders(ArchiveBytes& archive, qint64 offset,
                                            const BaseHeader& base) {
    ExtendedHeaders found;
    qint64 at = base.extensionsAt;
    std::uint32_t nextSize = base.nextSize;
    while (nextSize != 0) {
        const qint64 size = nextSize;
        QByteArray e;
        if (size < 1 + base.sizeFieldBytes || !archive.readAt(at, size, e))
            return corrupt(QStringLiteral("拡張見出しが壊れています。"));
        if (base.level >= 2 && at + size > offset + base.size)
            return corrupt(QStringLiteral("拡張見出しが見出しの外にはみ出しています。"));
        const auto type = static_cast<unsigned char>(e[0]);
        const QByteArray data = e.mid(1, size - 1 - base.sizeFieldBytes);
        if (type == kExtFileName)
            found.fileName = data;
        else if (type == kExtDirectory)
            found.directory = data;
        else if (type == kExtCommon && data.size() >= 2) {
            found.commonCrcAt = static_cast<qsizetype>(at - offset + 1);
            found.commonCrc = u16(data, 0);
        }
        nextSize = base.sizeFieldBytes == 2 ? u16(e, size - 2) : u32(e, size - 4);
        at += size;
        found.bytes += size;
    }
    return found;
}

// A level-2 header's CRC-16 covers the whole header with its own field taken as 0.
bool level2CrcHolds(const BaseHeader& base, const ExtendedHeaders& extensions) {
    if (base.level != 2 || extensions.commonCrcAt < 0)
        return true;
    QByteArray zeroed = base.bytes;
    setU16(zeroed, extensions.commonCrcAt, 0);
    return crc16(zeroed.constData(), static_cast<std::size_t>(zeroed.size())) ==
           extensions.commonCrc;
}

// The member whose header starts at `offset`, checked whole: header, extended headers, data.
Result<LzhStoredMember> readMember(ArchiveBytes& archive, qint64 offset) {
    auto base = readBaseHeader(archive, offset);
    if (!base)
        return base.error();
    const auto extensions = readExtendedHeaders(archive, offset, base.value());
    if (!extensions)
        return extensions.error();
    qint64 headerSize = base->size;
    qint64 dataSize = base->dataSize;
    if (base->level == 1) {
        if (extensions->bytes > dataSize)
            return corrupt(QStringLiteral("拡張見出しが壊れています。"));
        dataSize -= extensions->bytes;
        headerSize += extensions->bytes;
    }
    if (!level2CrcHolds(base.value(), extensions.value()))
        return corrupt(QStringLiteral("見出しの CRC が合いません。"));
    const qint64 memberSize = headerSize + dataSize;
    if (offset + memberSize > archive.total())
        return corrupt(QStringLiteral("最後のファイルが途中で切れています。"));

    QByteArray path = extensions->directory;
    if (!path.isEmpty())
        path.append('/');
    path.append(extensions->fileName.value_or(base->fileName));
    return LzhStoredMember{lzhNormalisePath(path), offset, memberSize};
}

} // namespace

Result<std::vector<LzhStoredMember>> lzhReadMembers(QIODevice& archive) {
    ArchiveBytes bytes(archive);
    std::vector<LzhStoredMember> members;
    qint64 offset = 0;
    while (offset < bytes.total()) {
        QByteArray first;
        if (!bytes.readAt(offset, 1, first))
            return corrupt(QStringLiteral("読み込めません。"));
        if (first[0] == '\0')
            break; // end mark; anything after it is not part of the archive
        auto member = readMember(bytes, offset);
        if (!member)
            return member.error();
        offset += member->size;
        members.push_back(std::move(member.value()));
    }
    return members;
}

} // namespace platform
