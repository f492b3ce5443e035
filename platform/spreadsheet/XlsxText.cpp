/*
 * Converts between plain text and the "_xHHHH_" escapes of a workbook's strings, and measures
 * UTF-8 text in UTF-16 units. Writing and reading share one template that recognises an escape in
 * UTF-8 bytes or in UTF-16, so both sides agree on what counts as one.
 */
#include "platform/spreadsheet/XlsxText.h"

namespace platform {

namespace {

char16_t unitOf(QChar c) {
    return c.unicode();
}
// Through unsigned char, so that a byte from 0x80 up cannot turn negative and widen to a wrong
// unit.
char16_t unitOf(char c) {
    return static_cast<unsigned char>(c);
}

int hexValue(char16_t u) {
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The UTF-16 unit that an escape "_xHHHH_" at `at` stands for, or -1 when there is none there.
template <typename View> int escapeAt(View text, qsizetype at) {
    // The length is tested first, which keeps the fixed offsets up to 6 inside the text.
    if (at + 7 > text.size() || unitOf(text[at]) != u'_' || unitOf(text[at + 1]) != u'x' ||
        unitOf(text[at + 6]) != u'_')
        return -1;
    int value = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(unitOf(text[i]));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QByteArray escapedForXlsx(QByteArrayView utf8) {
    if (!utf8.contains(QByteArrayView("_x")))
        return utf8.toByteArray();
    QByteArray out;
    out.reserve(utf8.size() + 14);
    // Moves one byte at a time, so overlapping sequences are caught too: "_x000D_x000A_" becomes
    // "_x005F_x000D_x005F_x000A_".
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (escapeAt(utf8, i) >= 0)
            out += "_x005F_";
        else
            out += utf8[i];
    }
    return out;
}

qsizetype utf16Length(QByteArrayView utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte but a continuation byte starts a character; a four-byte one needs two units.
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units;
    }
    return units;
}

QString unescapedFromXlsx(QStringView stored) {
    if (!stored.contains(QLatin1String("_x")))
        return stored.toString();
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size();) {
        const int value = escapeAt(stored, i);
        if (value >= 0) {
            out += QChar(static_cast<char16_t>(value));
            // Skips the whole escape, so its result is not examined again: "_x005F_x000D_" gives
            // "_x000D_" and not a carriage return.
            i += 7;
        } else {
            out += stored[i++];
        }
    }
    return out;
}

} // namespace platform
