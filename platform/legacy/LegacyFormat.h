#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

// What the first page of a file says it is. Access files start with the same magic number and
// name their engine in the next 16 bytes; byte 0x14 holds the engine version.
enum class LegacyFormat {
    None, // not an Access file at all (our own store, a damaged file, anything else)
    Jet3, // Access 97
    Jet4, // Access 2000 to 2003
    Ace,  // Access 2007 and later (.accdb)
};

// The number of leading bytes legacyFormatOfHeader looks at.
inline constexpr qsizetype LegacyHeaderSize = 0x15;

LegacyFormat legacyFormatOfHeader(QByteArrayView header);

// Reads the header of the file at `path`; None when the file cannot be read.
LegacyFormat legacyFormatOfFile(const QString& path);

} // namespace platform
