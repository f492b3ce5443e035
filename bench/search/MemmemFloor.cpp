/*
 * Lays the text of all entries end to end in one buffer and counts the entries that satisfy a
 * search by comparing raw bytes. The constructor does the copying once; each run then only turns
 * the search boxes into groups of keywords and scans the buffer, changing nothing in the object.
 */
#include "MemmemFloor.h"

#include "knowledge/EntryText.h"

#include <cstring>

namespace searchbench {

MemmemFloor::MemmemFloor(const knowledge::IndexSnapshot& snapshot) {
    using knowledge::IndexSnapshot;
    // Entry i spans starts_[i] to starts_[i + 1], so the list begins with 0 and gains one end per
    // entry.
    starts_.push_back(0);
    for (const auto& block : snapshot.blocks()) {
        for (const knowledge::IndexSlot& slot : block->slots) {
            const auto question = block->original(slot, IndexSnapshot::Question);
            const auto answer = block->original(slot, IndexSnapshot::Answer);
            // An entry lacking either text gets an empty span and is skipped in run(), yet keeps
            // its place so both lists stay aligned.
            searchable_.push_back(question && answer);
            if (question && answer)
                arena_.append(*question).append(1, ' ').append(*answer);
            starts_.push_back(arena_.size());
        }
    }
}

MemmemFloor::Run MemmemFloor::run(const knowledge::SearchInput& input) const {
    // The condition as the statement has it: an OR of AND groups.
    std::vector<std::vector<std::string>> groups;
    for (std::size_t box = 0; box < input.keywords.size(); ++box) {
        if (input.keywords[box].isEmpty())
            continue;
        std::string keyword = knowledge::trimBlanks(input.keywords[box]).toStdString();
        // The choice before a box links it to the previous one: A, B, C with {false, true} gives
        // {A} and {B, C}. A group exists only after box 0, so box - 1 is valid.
        if (!groups.empty() && input.andChosen[box - 1])
            groups.back().push_back(std::move(keyword));
        else
            groups.push_back({std::move(keyword)});
    }
    const bench::Stopwatch clock;
    Run result;
    for (std::size_t entry = 0; entry + 1 < starts_.size(); ++entry) {
        if (!searchable_[entry])
            continue;
        const char* text = arena_.data() + starts_[entry];
        const std::size_t size = starts_[entry + 1] - starts_[entry];
        // With no keywords, every searchable entry counts as a hit.
        bool hit = groups.empty();
        for (const auto& group : groups) {
            bool all = true;
            for (const std::string& keyword : group) {
                if (!memmem(text, size, keyword.data(), keyword.size())) {
                    all = false;
                    break;
                }
            }
            if (all) {
                hit = true;
                break;
            }
        }
        result.hits += hit ? 1 : 0;
    }
    result.time = clock.elapsed();
    return result;
}

} // namespace searchbench
