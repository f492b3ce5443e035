#include "platform/text/FoldingOrigins.h"

#include "platform/text/SearchFolding.h"

#include <unicode/normalizer2.h>

namespace platform {

namespace {

std::string toUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The next code point's length in UTF-16 units at `at`.
qsizetype codePointLength(const QString& text, qsizetype at) {
    return (text.at(at).isHighSurrogate() && at + 1 < text.size() &&
            text.at(at + 1).isLowSurrogate())
               ? 2
               : 1;
}

} // namespace

void FoldedWithOrigins::append(const std::string& folded, qsizetype begin, qsizetype end) {
    utf8_ += folded;
    begins_.insert(begins_.end(), folded.size(), static_cast<std::int32_t>(begin));
    ends_.insert(ends_.end(), folded.size(), static_cast<std::int32_t>(end));
}

std::pair<qsizetype, qsizetype> FoldedWithOrigins::originalRange(std::size_t begin,
                                                                 std::size_t end) const {
    if (begin >= end || end > utf8_.size())
        return {0, 0};
    return {begins_[begin], ends_[end - 1]};
}

FoldedWithOrigins FoldedWithOrigins::foldForSearch(const QString& text) {
    FoldedWithOrigins out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status) || nfkcCasefold == nullptr) {
        out.append(platform::foldForSearch(toUtf8(text)), 0, text.size());
        return out;
    }
    // Where the normalizer has a boundary before a character, nothing before it changes how it
    // folds, nor it how anything before folds (Unicode's normalization boundaries): folding the
    // units one by one gives the folding of the whole.
    qsizetype unitBegin = 0;
    auto endUnit = [&](qsizetype end) {
        if (end > unitBegin)
            out.append(platform::foldForSearch(toUtf8(text.mid(unitBegin, end - unitBegin))),
                       unitBegin, end);
        unitBegin = end;
    };
    for (qsizetype at = 0; at < text.size(); at += codePointLength(text, at)) {
        const char32_t codePoint = codePointLength(text, at) == 2
                                       ? QChar::surrogateToUcs4(text.at(at), text.at(at + 1))
                                       : text.at(at).unicode();
        if (at > 0 && nfkcCasefold->hasBoundaryBefore(static_cast<UChar32>(codePoint)))
            endUnit(at);
    }
    endUnit(text.size());
    // Should a unit ever fold differently alone, the whole text becomes one unit: a match then
    // points at too much, never at the wrong characters.
    const std::string whole = platform::foldForSearch(toUtf8(text));
    if (out.utf8_ != whole) {
        out = FoldedWithOrigins{};
        out.append(whole, 0, text.size());
    }
    return out;
}

FoldedWithOrigins FoldedWithOrigins::asciiLowered(const QString& text) {
    FoldedWithOrigins out;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype length = codePointLength(text, at);
        std::string character = toUtf8(text.mid(at, length));
        if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z')
            character[0] = static_cast<char>(character[0] - 'A' + 'a');
        out.append(character, at, at + length);
        at += length;
    }
    return out;
}

} // namespace platform
