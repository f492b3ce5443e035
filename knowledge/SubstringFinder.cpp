/*
 * Searches in three stages: needles of zero or one byte are answered at once, longer ones go
 * through the sixteen-wide loop where SSE2 exists, and a plain search finishes the tail from
 * wherever that loop stopped.
 */
#include "SubstringFinder.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KWIB_HAVE_SSE2 1
#endif

namespace knowledge {

namespace {

#ifdef KWIB_HAVE_SSE2
// The mask must not be zero: the builtin is undefined for it and the loop would never end.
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

std::size_t SubstringFinder::find(std::string_view text, std::size_t from) const {
    const std::size_t length = needle_.size();
    // Keeps text.size() - from below from wrapping around.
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
    const __m128i first = _mm_set1_epi8(needle_.front());
    const __m128i last = _mm_set1_epi8(needle_.back());
    // Each round looks at the 16 candidate starts at..at+15; their last bytes end at
    // at+15+length-1, which must lie inside the text.
    while (at + 15 + length <= text.size()) {
        const __m128i starts =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const void*>(data + at)));
        const __m128i ends = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(static_cast<const void*>(data + at + length - 1)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask) {
            const std::size_t candidate = at + static_cast<std::size_t>(lowestBit(mask));
            // The first and last bytes already match, so only the length - 2 between them are
            // compared; for a two-byte needle that is zero bytes, which counts as equal.
            if (std::memcmp(data + candidate + 1, needle_.data() + 1, length - 2) == 0)
                return candidate;
            // Clears the lowest set bit, so candidates come in ascending order.
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    return text.find(needle_, at);
}

} // namespace knowledge
