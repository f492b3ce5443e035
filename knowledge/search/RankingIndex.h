#pragma once

#include "knowledge/search/RankingTerms.h"
#include "knowledge/search/SearchMatching.h"

#include <QFuture>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

// How a report's terms are weighed against an entry's: BM25F (Robertson and Zaragoza, "The
// Probabilistic Relevance Framework: BM25 and Beyond", 2009, section 3.6), the question and the
// answer each with its own weight and length normalisation, every term by its inverse document
// frequency across the knowledge base, so that what many entries hold (greetings, signatures,
// the desk's own phone number) weighs next to nothing without a list of stop words.
struct RankingWeights {
    double k1 = 2.0;
    double questionWeight = 3.0;
    double answerWeight = 1.0;
    double questionLengthNorm = 0.75; // BM25's b, for each field
    double answerLengthNorm = 0.75;
    double kanjiWeight = 0.3; // a single kanji, beside the two-character terms it is part of
    // A kanji followed by kana, the stem of an inflected word: 重い, 重く and 重くて share it.
    double stemWeight = 1.0;
    double wordWeight = 2.0; // a Latin word, code or model number: rarely shared by chance
    // The report's sentences other than the one that an entry answers best count this much.
    double otherSentences = 0.5;
};

// A report is ranked on its first this many characters (UTF-16 units): the subject and the
// description come first, and a 1 MB paste is ranked in a moment.
inline constexpr qsizetype RankedReportCharacters = 4000;

// One entry's terms, with how often each occurs in its question and its answer.
struct RankingDocument {
    struct Term {
        TermKey key = 0;
        std::uint8_t question = 0, answer = 0; // counts, 15 at most
    };
    std::int64_t key = 0;
    std::uint64_t textHash = 0; // of the stored texts, to see that a reloaded entry is unchanged
    std::uint16_t questionLength = 0, answerLength = 0; // terms, 65535 at most
    std::vector<Term> terms;                            // ascending key
};

// The hash by which a reload sees that an entry's texts are unchanged.
std::uint64_t rankingTextHash(std::optional<std::string_view> question,
                              std::optional<std::string_view> answer);

// An entry's terms from its stored texts (UTF-8, NULL as empty).
RankingDocument rankingDocument(std::int64_t key, std::optional<std::string_view> question,
                                std::optional<std::string_view> answer, SearchMatching matching);

// A run of entries in ascending key order with an inverted list of their terms; never changed
// once made, shared by snapshots. Each term's list holds, per entry that has it, the distance
// from the previous entry's position (a variable-length number, 7 bits a byte) and one byte
// with its counts in question (high half) and answer (low half).
struct RankingBlock {
    std::vector<std::int64_t> keys;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint16_t> questionLengths, answerLengths;
    std::vector<TermKey> terms;        // ascending
    std::vector<std::uint32_t> starts; // of each term's list in `postings`, and its end
    std::vector<std::uint16_t> counts; // entries holding each term
    std::vector<std::uint8_t> postings;
    std::uint64_t questionTotal = 0, answerTotal = 0;

    std::size_t memoryBytes() const;
    // The entries back from their lists, as they were added (counts capped).
    std::vector<RankingDocument> documents() const;
};

std::shared_ptr<const RankingBlock> buildRankingBlock(std::vector<RankingDocument> documents);

struct RankedEntry {
    std::int64_t key = 0;
    double score = 0;
};

// Every entry of the knowledge base at one moment. Immutable: an edit makes a new snapshot that
// shares every block it does not touch. Ranking may run on any thread, several at once.
class RankingIndex : public std::enable_shared_from_this<RankingIndex> {
public:
    // Entries per block: few enough that an edit rebuilds a block in milliseconds, enough that
    // the terms' dictionaries stay a small part of the index.
    static constexpr std::size_t BlockSize = 2048;

    RankingIndex(SearchMatching matching, std::vector<std::shared_ptr<const RankingBlock>> blocks);

    SearchMatching matching() const { return matching_; }
    std::size_t size() const { return size_; }
    const std::vector<std::shared_ptr<const RankingBlock>>& blocks() const { return blocks_; }
    std::size_t memoryBytes() const;

    // The best entries for the report, best first, ties in ascending key; at most `limit`.
    std::vector<RankedEntry> rank(const QString& report, std::size_t limit,
                                  const RankingWeights& weights = {}) const;
    // The same for a text folded already (its first part, as rank() takes it).
    std::vector<RankedEntry> rankFolded(std::string_view folded, std::size_t limit,
                                        const RankingWeights& weights = {}) const;

    // Where the entry of `key` is: its block and its position in it.
    std::optional<std::pair<std::size_t, std::size_t>> locate(std::int64_t key) const;

    // The snapshot after an entry was stored (added or rewritten) or deleted.
    std::shared_ptr<const RankingIndex> withEntry(RankingDocument document) const;
    std::shared_ptr<const RankingIndex> without(std::int64_t key) const;

private:
    std::size_t blockFor(std::int64_t key) const;
    std::shared_ptr<const RankingIndex>
    withBlockReplaced(std::size_t block, std::vector<RankingDocument> documents) const;

    SearchMatching matching_;
    std::vector<std::shared_ptr<const RankingBlock>> blocks_;
    std::vector<std::int64_t> firstKeys_;
    std::size_t size_ = 0;
    std::uint64_t questionTotal_ = 0, answerTotal_ = 0;
};

// Builds a snapshot from every row of the store in ascending key order. Given the snapshot it
// replaces, it keeps each block whose entries all came back unchanged, and takes the terms of
// an unchanged entry from its old block instead of its texts; only new and changed entries are
// folded and split into terms, on the worker threads while the rows are still being read.
class RankingLoader {
public:
    RankingLoader(SearchMatching matching, std::shared_ptr<const RankingIndex> previous);
    ~RankingLoader();
    RankingLoader(const RankingLoader&) = delete;
    RankingLoader& operator=(const RankingLoader&) = delete;

    void add(std::int64_t key, std::optional<std::string_view> question,
             std::optional<std::string_view> answer);
    std::shared_ptr<const RankingIndex> finish();

    // Entries whose terms were made from their texts (not taken from the previous snapshot).
    std::size_t entriesSplit() const { return split_; }

private:
    struct Pending {
        std::int64_t key = 0;
        std::uint64_t hash = 0;
        // New or changed: its texts; otherwise where it is in the previous snapshot.
        std::optional<std::string> question, answer;
        bool fromTexts = false;
        std::size_t block = 0, position = 0;
    };
    void keepCandidate();
    void emitPending();

    SearchMatching matching_;
    std::shared_ptr<const RankingIndex> previous_;
    std::vector<Pending> pending_;
    // A block of the previous snapshot whose first `matched_` entries came back unchanged.
    std::optional<std::size_t> candidate_;
    std::size_t matched_ = 0;
    std::size_t split_ = 0;
    std::vector<QFuture<std::shared_ptr<const RankingBlock>>> made_;
};

} // namespace knowledge
