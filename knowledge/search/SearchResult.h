#pragma once

#include "knowledge/search/IndexSnapshot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace knowledge {

// How many of a server's hits have their entries read in one statement: a screenful of rows and
// more, in one round trip.
inline constexpr std::size_t HitsReadTogether = 128;

// The hits of a keyword search in ascending key order: positions in the index snapshot they were
// found in, which the list shows them from, so a hit costs four bytes until it is in sight; or,
// from a store without an index (a server), the keys of the hits, with the entries of those read
// so far (the first screenful) in `entries`; the others are read by key when they come in sight.
struct SearchResult {
    std::shared_ptr<const IndexSnapshot> snapshot;
    std::vector<std::uint32_t> positions;
    std::vector<std::int64_t> keys;
    std::vector<Entry> entries;

    bool empty() const { return positions.empty() && keys.empty() && entries.empty(); }
};

} // namespace knowledge
