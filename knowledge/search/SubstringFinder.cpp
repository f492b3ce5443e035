/*
 * Searches for a fixed byte string by testing two chosen needle bytes at many positions before
 * comparing the whole. The constructor picks the two probes once; find() uses them sixteen starts
 * at a time where SSE2 is available and leaves the rest of the text to the standard search.
 */
#include "knowledge/search/SubstringFinder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KWIB_HAVE_SSE2 1
#endif

namespace knowledge {

namespace {

#ifdef KWIB_HAVE_SSE2
// The mask must not be zero: the builtin is undefined for it and the loop would not end. Mask 0x28
// gives 3.
int lowestBit(unsigned mask) {
#if defined(__GNUC__)
    return __builtin_ctz(mask);
#else
    int bit = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
#endif
}
#endif

} // namespace

SubstringFinder::SubstringFinder(std::string needle, const ByteCounts* counts)
    : needle_(std::move(needle)) {
    const std::size_t length = needle_.size();
    if (length < 2)
        return;
    probeB_ = length - 1;
    if (!counts)
        return;
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const auto count = [&](std::size_t i) {
        return (*counts)[static_cast<unsigned char>(needle_[i])];
    };
    // For "abcb" with counts a 50, b 5 and c 9, rarest becomes 1 (the first b) and second becomes
    // 2 (c), so the probes are 1 and 2.
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (count(i) < count(rarest))
            rarest = i;
    }
    // The second probe is the rarest other byte value; the same value twice tells little more.
    std::optional<std::size_t> second;
    for (std::size_t i = 0; i < length; ++i) {
        if (needle_[i] != needle_[rarest] && (!second || count(i) < count(*second)))
            second = i;
    }
    // Reached when the needle repeats a single byte value, as "aaa" does; two different positions
    // are still probed.
    if (!second)
        second = rarest == length - 1 ? 0 : length - 1;
    probeA_ = std::min(rarest, *second);
    probeB_ = std::max(rarest, *second);
}

std::size_t SubstringFinder::find(std::string_view text, std::size_t from) const {
    const std::size_t length = needle_.size();
    if (from > text.size())
        return npos;
    if (length == 0)
        return from;
    if (length == 1) {
        const void* hit = std::memchr(text.data() + from, needle_[0], text.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
    }
    std::size_t at = from;
#ifdef KWIB_HAVE_SSE2
    const char* data = text.data();
    const __m128i byteA = _mm_set1_epi8(needle_[probeA_]);
    const __m128i byteB = _mm_set1_epi8(needle_[probeB_]);
    // Each round looks at the 16 candidate starts at..at+15; their last bytes end at
    // at+15+length-1, which must lie inside the text.
    while (at + 15 + length <= text.size()) {
        const __m128i atA = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(static_cast<const void*>(data + at + probeA_)));
        const __m128i atB = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(static_cast<const void*>(data + at + probeB_)));
        // Bit i is set when the start at + i has both probe bytes in place.
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(atA, byteA), _mm_cmpeq_epi8(atB, byteB))));
        // Candidates are taken from the lowest bit up, so the first full match is the leftmost
        // one.
        while (mask) {
            const std::size_t candidate = at + static_cast<std::size_t>(lowestBit(mask));
            if (std::memcmp(data + candidate, needle_.data(), length) == 0)
                return candidate;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    // Covers the starts the loop could not take: with a text of 20 bytes and a needle of 3, the
    // loop ends at 16 and starts 16 and 17 are tried here.
    return text.find(needle_, at);
}

} // namespace knowledge
