#include "platform/text/SearchFolding.h"

#include <optional>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>

namespace platform {

namespace {

// NFKC_Casefold limited to the characters outside the enclosed numbers and letters, which stay
// as they are (see the header). Built once; ICU's normalizers are safe to share between threads
// once the set they filter by is frozen.
class Folder {
public:
    Folder() {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
        // Enclosed Alphanumerics, and the circled numbers 21 to 50 of Enclosed CJK Letters.
        normalized_.applyPattern(
            icu::UnicodeString(u"[\\u2460-\\u24FF\\u3251-\\u325F\\u32B1-\\u32BF]"), status);
        normalized_.complement().freeze();
        if (U_SUCCESS(status))
            filtered_.emplace(*nfkcCasefold, normalized_);
    }

    std::string fold(std::string_view utf8) const {
        std::string out;
        if (!filtered_) {
            // ICU's data is part of the library; without it nothing else of ICU would work either.
            out.assign(utf8);
        } else {
            out.reserve(utf8.size() + 8);
            icu::StringByteSink<std::string> sink(&out);
            UErrorCode status = U_ZERO_ERROR;
            filtered_->normalizeUTF8(
                0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                status);
            if (U_FAILURE(status))
                out.assign(utf8);
        }
        katakanaToHiragana(out);
        return out;
    }

private:
    // Katakana and hiragana are both three bytes in UTF-8 (U+3041 to U+30FF are E3 81 81 to
    // E3 83 BF), and a katakana is its hiragana plus 0x60, so the change is made in place.
    static void katakanaToHiragana(std::string& text) {
        const std::size_t size = text.size();
        for (std::size_t i = 0; i + 2 < size; ++i) {
            if (static_cast<unsigned char>(text[i]) != 0xE3)
                continue;
            const unsigned lead = static_cast<unsigned char>(text[i + 1]);
            const unsigned trail = static_cast<unsigned char>(text[i + 2]);
            if (lead != 0x82 && lead != 0x83)
                continue;
            const unsigned codePoint = 0x3000 + ((lead & 0x3F) << 6) + (trail & 0x3F);
            const bool katakana = (codePoint >= 0x30A1 && codePoint <= 0x30F6) ||
                                  codePoint == 0x30FD || codePoint == 0x30FE;
            if (!katakana)
                continue;
            const unsigned hiragana = codePoint - 0x60;
            text[i + 1] = static_cast<char>(0x80 | ((hiragana >> 6) & 0x3F));
            text[i + 2] = static_cast<char>(0x80 | (hiragana & 0x3F));
            i += 2;
        }
    }

    icu::UnicodeSet normalized_;
    std::optional<icu::FilteredNormalizer2> filtered_;
};

const Folder& folder() {
    static const Folder instance;
    return instance;
}

} // namespace

std::string foldForSearch(std::string_view utf8) {
    return folder().fold(utf8);
}

QString foldForSearch(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string folded =
        foldForSearch(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return QString::fromUtf8(folded.data(), static_cast<qsizetype>(folded.size()));
}

} // namespace platform
