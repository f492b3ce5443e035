#include "platform/legacy/LegacyFormat.h"

#include <QFile>

namespace platform {

namespace {

// The page-0 layout of Jet and ACE files: a 4-byte magic number, the engine's name padded with
// a NUL to 16 bytes, then the version byte at offset 0x14.
constexpr char Magic[] = {0x00, 0x01, 0x00, 0x00};
constexpr QByteArrayView JetName("Standard Jet DB\0", 16);
constexpr QByteArrayView AceName("Standard ACE DB\0", 16);
constexpr qsizetype VersionOffset = 0x14;

} // namespace

LegacyFormat legacyFormatOfHeader(QByteArrayView header) {
    if (header.size() < LegacyHeaderSize || !header.startsWith(QByteArrayView(Magic, 4)))
        return LegacyFormat::None;
    const QByteArrayView name = header.sliced(4, 16);
    const auto version = static_cast<unsigned char>(header[VersionOffset]);
    if (name == AceName)
        return LegacyFormat::Ace;
    if (name != JetName)
        return LegacyFormat::None;
    switch (version) {
    case 0x00:
        return LegacyFormat::Jet3;
    case 0x01:
        return LegacyFormat::Jet4;
    default:
        // Later engines keep the Jet name in some files but raise the version byte.
        return LegacyFormat::Ace;
    }
}

LegacyFormat legacyFormatOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LegacyFormat::None;
    return legacyFormatOfHeader(file.read(LegacyHeaderSize));
}

} // namespace platform
