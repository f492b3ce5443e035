#pragma once

#include "knowledge/search/SearchMatching.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace suggestbench {

// The reference that the answer ranking is measured against: BM25 (k1 1.2, b 0.75) over the
// character bigrams of the folded texts, the question weighted twice (each of its bigrams
// counted twice, its length too), with no other knowledge of Japanese, codes or fields. Built
// the plain way: one list of (entry, count) per bigram, scored into an array of every entry.
class Bm25Reference {
public:
    explicit Bm25Reference(knowledge::SearchMatching matching)
        : matching_(matching) {}

    void add(std::int64_t key, std::string_view question, std::string_view answer);

    struct Ranked {
        std::int64_t key;
        double score;
    };
    // Best first, ties in ascending key; the report's first part as the ranking takes it.
    std::vector<Ranked> rank(const QString& report, std::size_t limit) const;

    std::size_t memoryBytes() const;

private:
    struct Posting {
        std::uint32_t entry;
        std::uint32_t count;
    };
    knowledge::SearchMatching matching_;
    std::vector<std::int64_t> keys_;
    std::vector<std::uint32_t> lengths_;
    std::uint64_t totalLength_ = 0;
    std::unordered_map<std::uint64_t, std::vector<Posting>> postings_;
};

} // namespace suggestbench
