#pragma once

#include "bench/common/Stopwatch.h"
#include "knowledge/search/IndexSnapshot.h"
#include "knowledge/search/SearchStatement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace searchbench {

// The floor a scan in memory cannot beat by much on one core: every entry's question, blank and
// answer as stored (not folded) in one UTF-8 arena, each keyword looked for with the C library's
// memmem, entry by entry, on the calling thread. The keywords must hold no wildcards.
class MemmemFloor {
public:
    explicit MemmemFloor(const knowledge::IndexSnapshot& snapshot);

    struct Run {
        bench::Elapsed time;
        std::int64_t hits = 0;
    };
    Run run(const knowledge::SearchInput& input) const;

    std::size_t bytes() const { return arena_.size(); }

private:
    std::string arena_;
    std::vector<std::size_t> starts_; // one more than entries; NULL joined texts are empty
    std::vector<bool> searchable_;
};

} // namespace searchbench
