#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace knowledge {

// Finds a fixed byte string in UTF-8 text. The keyword search runs it over hundreds of megabytes
// for each keyword, so it tests sixteen positions at a time for the needle's first and last
// byte before it compares the rest: in Japanese UTF-8 most lead bytes are alike, but a first and
// last byte together rule out almost every position.
class SubstringFinder {
public:
    explicit SubstringFinder(std::string needle)
        : needle_(std::move(needle)) {}

    const std::string& needle() const { return needle_; }

    // The first position at or after `from` where the needle starts, or npos. An empty needle
    // is found at `from`.
    std::size_t find(std::string_view text, std::size_t from = 0) const;

    static constexpr std::size_t npos = std::string_view::npos;

private:
    std::string needle_;
};

} // namespace knowledge
