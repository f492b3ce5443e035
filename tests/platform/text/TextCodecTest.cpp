#include "platform/text/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCodec, RoundTripsCodePage932IncludingItsExtensions) {
    // Wave dash as Windows maps it, a circled digit (NEC) and 髙 (IBM extension).
    const QString text = QStringLiteral("日本語ｶﾅ～①髙");
    auto encoded = encodeShiftJis(text);
    ASSERT_TRUE(encoded) << encoded.error().message.toStdString();
    EXPECT_EQ(encoded.value(),
              QByteArray("\x93\xfa\x96\x7b\x8c\xea\xb6\xc5\x81\x60\x87\x40\xfb\xfc"));
    auto decoded = decodeShiftJis(encoded.value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), text);
}

TEST(TextCodec, StrictEncodingNamesTheCharacterThatDoesNotFit) {
    auto encoded = encodeShiftJis(QStringLiteral("ab😀c"));
    ASSERT_FALSE(encoded);
    EXPECT_TRUE(encoded.error().message.contains(QStringLiteral("😀")));
    EXPECT_EQ(encodeShiftJisLossy(QStringLiteral("ab😀c")), QByteArray("ab?c"));
}

TEST(TextCodec, InvalidBytesFailStrictAndBecomeReplacementsLossy) {
    const QByteArray bytes("a\x81\x20z", 4); // a lead byte followed by a byte that cannot trail it
    EXPECT_FALSE(decodeShiftJis(bytes));
    const QString lossy = decodeShiftJisLossy(bytes);
    EXPECT_TRUE(lossy.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(lossy.endsWith(QLatin1Char('z')));
    EXPECT_TRUE(lossy.contains(QChar::ReplacementCharacter));
}

TEST(TextCodec, StrictEncodingRefusesWhatWouldNotDecodeBackTheSame) {
    // Characters the converter would drop (they print as nothing) or map to another character:
    // two names that differ only in them would become one name.
    const struct {
        const char* what;
        char16_t character;
    } cases[] = {
        {"zero-width space", u'\u200B'},
        {"soft hyphen", u'\u00AD'},
        {"variation selector", u'\uFE0F'},
        {"byte-order mark", u'\uFEFF'},
        {"interlinear annotation", u'\uFFF8'},
        {"private use mapped to No.", u'\uF86F'},
        {"yen sign, which would come back as a backslash", u'\u00A5'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString character(QChar(c.character));
        const QString name = QStringLiteral("a") + character + QStringLiteral("b.txt");
        auto encoded = encodeShiftJis(name);
        ASSERT_FALSE(encoded) << encoded.value().toHex().toStdString();
        // Named by its code too: most of these cannot be seen.
        const QString code =
            QStringLiteral("U+%1").arg(int(c.character), 4, 16, QLatin1Char('0')).toUpper();
        EXPECT_TRUE(encoded.error().message.contains(character + QStringLiteral("」（") + code))
            << encoded.error().message.toStdString();
    }
}
