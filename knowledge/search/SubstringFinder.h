#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace knowledge {

// How often each byte value occurs in the text a finder runs over.
using ByteCounts = std::array<std::uint64_t, 256>;

// Finds a fixed byte string in UTF-8 text. The keyword search runs it over hundreds of megabytes
// for each keyword, so it tests sixteen positions at a time for two of the needle's bytes before
// it compares the whole. Told how often each byte occurs in the text, it tests the needle's two
// rarest bytes: in Japanese UTF-8 most lead bytes are alike and the long-vowel mark ー ends a
// great many words, so a first and last byte pass far more positions than two rare ones.
// Otherwise it tests the first and the last byte.
class SubstringFinder {
public:
    explicit SubstringFinder(std::string needle, const ByteCounts* counts = nullptr);

    const std::string& needle() const { return needle_; }

    // The first position at or after `from` where the needle starts, or npos. An empty needle
    // is found at `from`.
    std::size_t find(std::string_view text, std::size_t from = 0) const;

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string needle_;
    // The needle's positions whose bytes are tested first; probeA_ < probeB_ when it has two bytes.
    std::size_t probeA_ = 0;
    std::size_t probeB_ = 0;
};

} // namespace knowledge
