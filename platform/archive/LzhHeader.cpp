#include "platform/archive/LzhHeader.h"

#include "platform/archive/Crc16.h"

#include <QIODevice>
#include <QString>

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

Result<std::vector<LzhStoredMember>> lzhReadMembers(QIODevice& archive) {
    std::vector<LzhStoredMember> members;
    const qint64 total = archive.size();
    qint64 offset = 0;
    const auto readAt = [&](qint64 at, qint64 length, QByteArray& out) {
        if (at < 0 || length < 0 || at + length > total || !archive.seek(at))
            return false;
        out = archive.read(length);
        return out.size() == length;
    };
    while (offset < total) {
        QByteArray fixed;
        if (!readAt(offset, 1, fixed))
            return corrupt(QStringLiteral("読み込めません。"));
        if (fixed[0] == '\0')
            break; // end mark; anything after it is not part of the archive
        if (!readAt(offset, 22, fixed))
            return corrupt(QStringLiteral("最後の見出しが途中で切れています。"));
        if (fixed[2] != '-' || fixed[6] != '-')
            return corrupt(QStringLiteral("LZH 書庫の見出しが見つかりません。"));
        // The level is an unsigned byte of the header.
        const int level = static_cast<unsigned char>(fixed[20]);
        const std::uint32_t packed = u32(fixed, 7);
        qint64 headerSize = 0;
        QByteArray header;
        QByteArray fileName;
        QByteArray directory;
        qint64 extensionsAt = 0;
        int sizeBytes = 2;
        std::uint32_t nextSize = 0;
        qint64 dataSize = packed;
        if (level == 0 || level == 1) {
            headerSize = static_cast<unsigned char>(fixed[0]) + 2;
            if (!readAt(offset, headerSize, header) || headerSize < 24)
                return corrupt(QStringLiteral("見出しが途中で切れています。"));
            unsigned sum = 0;
            for (qsizetype i = 2; i < headerSize; ++i)
                sum += static_cast<unsigned char>(header[i]);
            if ((sum & 0xFF) != static_cast<unsigned char>(header[1]))
                return corrupt(QStringLiteral("見出しのチェックサムが合いません。"));
            const int nameLength = static_cast<unsigned char>(header[21]);
            if (22 + nameLength > headerSize)
                return corrupt(QStringLiteral("見出しが壊れています。"));
            fileName = header.mid(22, nameLength);
            if (level == 1) {
                if (headerSize < 22 + nameLength + 5)
                    return corrupt(QStringLiteral("見出しが壊れています。"));
                nextSize = u16(header, headerSize - 2);
                extensionsAt = offset + headerSize;
            }
        } else if (level == 2) {
            headerSize = u16(fixed, 0);
            if (headerSize < kFixedPart || !readAt(offset, headerSize, header))
                return corrupt(QStringLiteral("見出しが途中で切れています。"));
            nextSize = u16(header, 24);
            extensionsAt = offset + 26;
        } else if (level == 3) {
            if (u16(fixed, 0) != 4 || !readAt(offset, 32, header))
                return corrupt(QStringLiteral("見出しが壊れています。"));
            headerSize = u32(header, 24);
            if (headerSize < 32 || !readAt(offset, headerSize, header))
                return corrupt(QStringLiteral("見出しが途中で切れています。"));
            sizeBytes = 4;
            nextSize = u32(header, 28);
            extensionsAt = offset + 32;
        } else {
            return corrupt(QStringLiteral("見出しのレベル %1 には対応していません。").arg(level));
        }

        // Extended headers: in level 1 they follow the base header and count as compressed
        // data; in levels 2 and 3 they lie inside the header.
        qint64 at = extensionsAt;
        qint64 extensionBytes = 0;
        qsizetype commonCrcAt = -1;
        std::uint32_t commonCrc = 0;
        while (nextSize != 0) {
            const qint64 size = nextSize;
            QByteArray e;
            if (size < 1 + sizeBytes || !readAt(at, size, e))
                return corrupt(QStringLiteral("拡張見出しが壊れています。"));
            if (level >= 2 && at + size > offset + headerSize)
                return corrupt(QStringLiteral("拡張見出しが見出しの外にはみ出しています。"));
            const auto type = static_cast<unsigned char>(e[0]);
            const QByteArray data = e.mid(1, size - 1 - sizeBytes);
            if (type == kExtFileName)
                fileName = data;
            else if (type == kExtDirectory)
                directory = data;
            else if (type == kExtCommon && data.size() >= 2) {
                commonCrcAt = static_cast<qsizetype>(at - offset + 1);
                commonCrc = u16(data, 0);
            }
            nextSize = sizeBytes == 2 ? u16(e, size - 2) : u32(e, size - 4);
            at += size;
            extensionBytes += size;
        }
        if (level == 1) {
            if (extensionBytes > dataSize)
                return corrupt(QStringLiteral("拡張見出しが壊れています。"));
            dataSize -= extensionBytes;
            headerSize += extensionBytes;
        }
        if (level == 2 && commonCrcAt >= 0) {
            QByteArray zeroed = header;
            setU16(zeroed, commonCrcAt, 0);
            if (crc16(zeroed.constData(), static_cast<std::size_t>(zeroed.size())) != commonCrc)
                return corrupt(QStringLiteral("見出しの CRC が合いません。"));
        }
        const qint64 memberSize = headerSize + dataSize;
        if (offset + memberSize > total)
            return corrupt(QStringLiteral("最後のファイルが途中で切れています。"));

        QByteArray path = directory;
        if (!path.isEmpty())
            path.append('/');
        path.append(fileName);
        members.push_back({lzhNormalisePath(path), offset, memberSize});
        offset += memberSize;
    }
    return members;
}

} // namespace platform
