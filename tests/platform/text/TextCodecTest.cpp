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
