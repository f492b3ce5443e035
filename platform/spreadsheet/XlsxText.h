#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// Excel writes a character that XML 1.0 cannot carry (a control character, a carriage return
// that XML would turn into a line feed) as "_xHHHH_", its UTF-16 unit in hexadecimal, and reads
// every such sequence back as that character (ECMA-376 Part 1, 22.9.2.19 ST_Xstring). A text
// that holds such a sequence as it is must therefore have its underscore written as "_x005F_".

// The UTF-8 text with the underscore of every "_xHHHH_" in it escaped, for a writer that escapes
// the control characters itself. (The sequence is ASCII, so the bytes are searched as they are.)
QByteArray escapedForXlsx(QByteArrayView utf8);
// A cell's text as stored in the workbook, every "_xHHHH_" turned back into its character.
QString unescapedFromXlsx(QStringView stored);

} // namespace platform

namespace platform {

// The length of a UTF-8 text in UTF-16 units, as Excel counts a cell's characters: one for each
// character, two for one outside the Basic Multilingual Plane (an emoji).
qsizetype utf16Length(QByteArrayView utf8);

} // namespace platform
