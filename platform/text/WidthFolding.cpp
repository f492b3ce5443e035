#include "platform/text/WidthFolding.h"

#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace platform {

namespace {

// ICU's Fullwidth-Halfwidth covers the halfwidth and fullwidth forms block; the spacing sound
// marks ゛ and ゜ (U+309B, U+309C) sit outside it but have half-width forms all the same.
constexpr char16_t kRules[] = u":: Fullwidth-Halfwidth; \\u309B > \\uFF9E; \\u309C > \\uFF9F;";

std::unique_ptr<icu::Transliterator> makeTransliterator() {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createFromRules(
        icu::UnicodeString("KwibHalfwidth"), icu::UnicodeString(kRules), UTRANS_FORWARD, parseError,
        status));
    if (U_FAILURE(status))
        return nullptr;
    return transliterator;
}

} // namespace

Result<QString> toHalfWidth(const QString& text) {
    // A transliterator must not be shared between threads; sends run off the window's thread.
    thread_local const std::unique_ptr<icu::Transliterator> transliterator = makeTransliterator();
    if (!transliterator)
        return Error{1, QStringLiteral("全角文字を半角に変える準備ができません。")};
    icu::UnicodeString buffer(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
    transliterator->transliterate(buffer);
    return QString::fromUtf16(buffer.getBuffer(), buffer.length());
}

} // namespace platform
