#include "platform/text/TextCodec.h"

#include <QList>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace platform {

namespace {

constexpr const char* CodePage932 = "windows-31j";

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(bool strict) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(CodePage932, &status));
    if (U_FAILURE(status))
        return nullptr;
    if (strict) {
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
    } else {
        ucnv_setSubstChars(converter.get(), "?", 1, &status);
    }
    return U_FAILURE(status) ? nullptr : std::move(converter);
}

Error converterMissing() {
    return Error{1, QStringLiteral("Shift_JIS の変換器を用意できません")};
}

// Converts with the given converter; false when a character does not fit (strict converters).
bool convert(UConverter* converter, const QString& text, QByteArray& out) {
    out.resize(static_cast<qsizetype>(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), 2)) + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                            reinterpret_cast<const UChar*>(text.utf16()),
                                            static_cast<int32_t>(text.size()), &status);
    out.truncate(U_FAILURE(status) ? 0 : written);
    return U_SUCCESS(status);
}

// Decodes with the given converter; false when the bytes are not valid (strict converters).
bool convertBack(UConverter* converter, const QByteArray& bytes, QString& out) {
    out.resize(bytes.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                                          static_cast<int32_t>(out.size()), bytes.constData(),
                                          static_cast<int32_t>(bytes.size()), &status);
    out.truncate(U_FAILURE(status) ? 0 : written);
    return U_SUCCESS(status);
}

// A text fits when it converts and decodes back to itself. The converter maps some characters
// to nothing (U+200B, U+FEFF and others that print as nothing) or to another character
// (U+F86F to "№", U+00A5 to "\"): a name holding one would become another name.
bool fitsExactly(UConverter* converter, const QString& text, QByteArray& out) {
    QString back;
    ucnv_reset(converter);
    return convert(converter, text, out) && convertBack(converter, out, back) && back == text;
}

QString named(const QString& character) {
    const char32_t point = QStringView(character).toUcs4().value(0);
    const QString code = QStringLiteral("%1").arg(point, 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("「%1」（U+%2）").arg(character, code);
}

Result<QByteArray> encode(const QString& text, bool strict) {
    Converter converter = openConverter(strict);
    if (!converter)
        return converterMissing();
    QByteArray out;
    if (strict ? fitsExactly(converter.get(), text, out) : convert(converter.get(), text, out))
        return out;
    // Find the first character that does not fit, so the message can name it.
    QByteArray scratch;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!fitsExactly(converter.get(), character, scratch))
            return Error{2, named(character) + QStringLiteral("は Shift_JIS で表せない文字です")};
        i += length;
    }
    return Error{2, QStringLiteral("Shift_JIS で表せない文字があります")};
}

Result<QString> decode(const QByteArray& bytes, bool strict) {
    Converter converter = openConverter(strict);
    if (!converter)
        return converterMissing();
    QString out;
    if (!convertBack(converter.get(), bytes, out))
        return Error{3, QStringLiteral("Shift_JIS として読めないバイトがあります")};
    return out;
}

} // namespace

Result<QByteArray> encodeShiftJis(const QString& text) {
    return encode(text, true);
}

QByteArray encodeShiftJisLossy(const QString& text) {
    auto encoded = encode(text, false);
    return encoded ? encoded.value() : QByteArray(text.size(), '?');
}

Result<QString> decodeShiftJis(const QByteArray& bytes) {
    return decode(bytes, true);
}

QString decodeShiftJisLossy(const QByteArray& bytes) {
    auto decoded = decode(bytes, false);
    return decoded ? decoded.value() : QString(bytes.size(), QChar::ReplacementCharacter);
}

} // namespace platform
