/*
 * Ranks entries by the weighted terms they share with a report. A text becomes a RankingDocument
 * of sorted terms with counts, documents are packed into read-only RankingBlocks of inverted
 * lists, and a RankingIndex scores its blocks in parallel and merges their best. An edit makes a
 * new index that shares the untouched blocks with the old one. RankingLoader builds an index from
 * rows and takes over what a previous index already holds for unchanged texts. Key lookups are
 * binary searches, so rows must be added in ascending key order.
 */
#include "knowledge/search/RankingIndex.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

namespace knowledge {

namespace {

// Fifteen is the most that four bits hold: a block packs an entry's question count and answer
// count into one byte.
std::uint8_t capped(std::uint32_t count) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(count, 15));
}

std::uint16_t cappedLength(std::size_t length) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(length, 65535));
}

// Seven bits a byte, lowest first; a set top bit says that more follow. 300 becomes AC 02: its low
// seven bits are 2C, and 300 >> 7 is 2.
void appendNumber(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    while (value >= 0x80) {
        bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// Reverses appendNumber and leaves `at` on the byte after the number, which in a posting is the
// counts byte. AC 02 gives 0x2C + (2 << 7) = 300.
std::uint32_t readNumber(const std::uint8_t*& at) {
    std::uint32_t value = 0;
    int shift = 0;
    while (*at & 0x80) {
        value |= static_cast<std::uint32_t>(*at++ & 0x7F) << shift;
        shift += 7;
    }
    value |= static_cast<std::uint32_t>(*at++) << shift;
    return value;
}

// A term of the report with the weight of its kind.
struct QueryTerm {
    TermKey key = 0;
    double weight = 1;
    std::uint32_t sentences = 0; // the report's sentences that hold it, one bit each
};

// One bit of QueryTerm::sentences for each; a larger limit needs a wider mask.
constexpr std::uint32_t MaxSentences = 32;

double kindWeight(TermKey key, const RankingWeights& weights) {
    switch (kindOf(key)) {
    case TermKind::Kanji:
        return weights.kanjiWeight;
    case TermKind::Stem:
        return weights.stemWeight;
    case TermKind::Word:
        return weights.wordWeight;
    default:
        return 1;
    }
}

// Equal scores are ordered by key, so the result does not depend on the order in which blocks are
// offered.
bool betterThan(const RankedEntry& a, const RankedEntry& b) {
    return a.score > b.score || (a.score == b.score && a.key < b.key);
}

// Keeps the best `limit` of what it is offered, best first.
void offer(std::vector<RankedEntry>& best, std::size_t limit, RankedEntry entry) {
    // A limit of 0 would read back() of an empty list; rankFolded returns before it gets that far.
    if (best.size() == limit && !betterThan(entry, best.back()))
        return;
    const auto at = std::upper_bound(best.begin(), best.end(), entry, betterThan);
    best.insert(at, entry);
    if (best.size() > limit)
        best.pop_back();
}

} // namespace

// RankingLoader compares this hash with the one kept for the key, to decide whether the entry's
// old terms still hold. The question's hash is the seed for the answer's.
std::uint64_t rankingTextHash(std::optional<std::string_view> question,
                              std::optional<std::string_view> answer) {
    // MurmurHash64A (Austin Appleby, public domain): eight bytes a step, where a hash of one
    // byte at a time took as long as decrypting the file when a reload read every row. Each
    // text's length goes into its seed, so the question cannot run into the answer; a NULL
    // text and an empty one rank alike, so they hash alike.
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    const auto mix = [](std::uint64_t seed, std::optional<std::string_view> text) {
        const std::string_view bytes = text.value_or(std::string_view());
        std::uint64_t hash = seed ^ (bytes.size() * m);
        const char* at = bytes.data();
        // End of the last full eight bytes: of 20 bytes, 16 are taken in the loop and 4 are left
        // for the step after it.
        const char* const whole = at + (bytes.size() & ~std::size_t{7});
        for (; at != whole; at += 8) {
            std::uint64_t word = 0;
            // Copied rather than read through a cast pointer, since a text may start at an address
            // that is not aligned for eight bytes.
            std::memcpy(&word, at, sizeof word);
            word *= m;
            word ^= word >> r;
            word *= m;
            hash ^= word;
            hash *= m;
        }
        if (const std::size_t rest = bytes.size() & 7; rest != 0) {
            std::uint64_t word = 0;
            // The unused bytes of the word stay zero. A text that ends in zero bytes still differs
            // from a shorter one, because the length is in the seed.
            std::memcpy(&word, at, rest);
            hash ^= word;
            hash *= m;
        }
        hash ^= hash >> r;
        hash *= m;
        hash ^= hash >> r;
        return hash;
    };
    return mix(mix(0xcbf29ce484222325ULL, question), answer);
}

RankingDocument rankingDocument(std::int64_t key, std::optional<std::string_view> question,
                                std::optional<std::string_view> answer, SearchMatching matching) {
    RankingDocument document;
    document.key = key;
    document.textHash = rankingTextHash(question, answer);
    std::vector<TermKey> questionTerms, answerTerms;
    collectTerms(foldText(question.value_or(std::string_view()), matching), questionTerms);
    collectTerms(foldText(answer.value_or(std::string_view()), matching), answerTerms);
    // Taken before countTerms is given the vectors, which are moved from there. The lengths are
    // the totals that the length normalisation compares with the averages.
    document.questionLength = cappedLength(questionTerms.size());
    document.answerLength = cappedLength(answerTerms.size());
    const auto inQuestion = countTerms(std::move(questionTerms));
    const auto inAnswer = countTerms(std::move(answerTerms));
    auto q = inQuestion.begin();
    auto a = inAnswer.begin();
    // Merges the two lists, which must be ascending by key with each key once. Question terms 3
    // (once) and 5 (twice) with answer terms 5 (once) and 9 (three times) give 3: 1/0, 5: 2/1 and
    // 9: 0/3. The merged terms are ascending again.
    while (q != inQuestion.end() || a != inAnswer.end()) {
        RankingDocument::Term term;
        if (a == inAnswer.end() || (q != inQuestion.end() && q->key < a->key)) {
            term = {q->key, capped(q->count), 0};
            ++q;
        } else if (q == inQuestion.end() || a->key < q->key) {
            term = {a->key, 0, capped(a->count)};
            ++a;
        } else {
            term = {q->key, capped(q->count), capped(a->count)};
            ++q;
            ++a;
        }
        document.terms.push_back(term);
    }
    return document;
}

// Counts capacity, not size, since that is what the vectors hold on to. Postings are single bytes
// and need no factor.
std::size_t RankingBlock::memoryBytes() const {
    return sizeof(*this) + keys.capacity() * sizeof(keys[0]) +
           hashes.capacity() * sizeof(hashes[0]) +
           (questionLengths.capacity() + answerLengths.capacity()) * sizeof(std::uint16_t) +
           terms.capacity() * sizeof(terms[0]) + starts.capacity() * sizeof(starts[0]) +
           counts.capacity() * sizeof(counts[0]) + postings.capacity();
}

// Undoes buildRankingBlock, so that an edit can rebuild a block without the entries' texts. The
// lists are walked in ascending term order, so each document gets its terms back in that order.
std::vector<RankingDocument> RankingBlock::documents() const {
    std::vector<RankingDocument> documents(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        documents[i].key = keys[i];
        documents[i].textHash = hashes[i];
        documents[i].questionLength = questionLengths[i];
        documents[i].answerLength = answerLengths[i];
    }
    for (std::size_t t = 0; t < terms.size(); ++t) {
        const std::uint8_t* at = postings.data() + starts[t];
        std::uint32_t position = 0;
        for (std::uint16_t n = 0; n < counts[t]; ++n) {
            // Each number is the gap to the entry before it in the list, so the lists can be read
            // only from their start.
            position += readNumber(at);
            const std::uint8_t both = *at++;
            documents[position].terms.push_back({terms[t], static_cast<std::uint8_t>(both >> 4),
                                                 static_cast<std::uint8_t>(both & 0x0F)});
        }
    }
    return documents;
}

// An entry's place in `documents` becomes its position in the block, so the documents must come
// ascending by key for RankingIndex::locate to find them. A term held at position 3 with counts
// 2/1 and at position 10 with counts 0/5 is stored as the bytes 03 21 07 05: gap, counts, gap,
// counts.
std::shared_ptr<const RankingBlock> buildRankingBlock(std::vector<RankingDocument> documents) {
    auto block = std::make_shared<RankingBlock>();
    struct Occurrence {
        TermKey key;
        std::uint32_t position;
        std::uint8_t counts;
    };
    std::vector<Occurrence> occurrences;
    std::size_t total = 0;
    for (const auto& document : documents)
        total += document.terms.size();
    occurrences.reserve(total);
    const std::size_t size = documents.size();
    block->keys.reserve(size);
    block->hashes.reserve(size);
    block->questionLengths.reserve(size);
    block->answerLengths.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const RankingDocument& document = documents[i];
        block->keys.push_back(document.key);
        block->hashes.push_back(document.textHash);
        block->questionLengths.push_back(document.questionLength);
        block->answerLengths.push_back(document.answerLength);
        block->questionTotal += document.questionLength;
        block->answerTotal += document.answerLength;
        for (const auto& term : document.terms)
            occurrences.push_back({term.key, static_cast<std::uint32_t>(i),
                                   static_cast<std::uint8_t>((term.question << 4) | term.answer)});
    }
    // Their terms are copied into `occurrences` by now, so the originals are freed before the sort
    // and the lists need memory.
    documents.clear();
    // Entries come in position order, so a stable sort by term keeps each list in that order.
    std::stable_sort(occurrences.begin(), occurrences.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.key < b.key; });
    // A posting takes two bytes while its gap is below 128; wider gaps make the vector grow beyond
    // this.
    block->postings.reserve(occurrences.size() * 2);
    std::uint32_t previous = 0;
    for (const Occurrence& occurrence : occurrences) {
        if (block->terms.empty() || block->terms.back() != occurrence.key) {
            block->terms.push_back(occurrence.key);
            block->starts.push_back(static_cast<std::uint32_t>(block->postings.size()));
            block->counts.push_back(0);
            // The first gap of a list counts from position 0, where the readers start as well.
            previous = 0;
        }
        ++block->counts.back();
        appendNumber(block->postings, occurrence.position - previous);
        block->postings.push_back(occurrence.counts);
        previous = occurrence.position;
    }
    // One start more than there are terms: list t fills the bytes from starts[t] up to starts[t +
    // 1], the last list included.
    block->starts.push_back(static_cast<std::uint32_t>(block->postings.size()));
    block->postings.shrink_to_fit();
    block->terms.shrink_to_fit();
    block->starts.shrink_to_fit();
    block->counts.shrink_to_fit();
    return block;
}

RankingIndex::RankingIndex(SearchMatching matching,
                           std::vector<std::shared_ptr<const RankingBlock>> blocks)
    : matching_(matching) {
    // Blocks must come in ascending key order without overlap, since blockFor searches their first
    // keys. An empty block has no first key and is left out, which keeps firstKeys_ and blocks_ in
    // step.
    for (auto& block : blocks) {
        if (block->keys.empty())
            continue;
        firstKeys_.push_back(block->keys.front());
        size_ += block->keys.size();
        questionTotal_ += block->questionTotal;
        answerTotal_ += block->answerTotal;
        blocks_.push_back(std::move(block));
    }
}

// A block shared with another index is counted in full by both.
std::size_t RankingIndex::memoryBytes() const {
    std::size_t bytes = sizeof(*this) + blocks_.capacity() * sizeof(blocks_[0]) +
                        firstKeys_.capacity() * sizeof(firstKeys_[0]);
    for (const auto& block : blocks_)
        bytes += block->memoryBytes();
    return bytes;
}

std::vector<RankedEntry> RankingIndex::rank(const QString& report, std::size_t limit,
                                            const RankingWeights& weights) const {
    // Counted in UTF-16 units; the cut bounds the work that a long report can cause.
    qsizetype length = std::min(report.size(), RankedReportCharacters);
    // A surrogate pair is never cut in two.
    if (length > 0 && length < report.size() && report.at(length - 1).isHighSurrogate())
        --length;
    return rankFolded(foldText(report.left(length).toStdString(), matching_), limit, weights);
}

std::vector<RankedEntry> RankingIndex::rankFolded(std::string_view folded, std::size_t limit,
                                                  const RankingWeights& weights) const {
    // An empty index has to leave here also because its size is a divisor further down.
    if (limit == 0 || size_ == 0)
        return {};
    // The report sentence by sentence: an entry is scored by the sentence it answers best, and
    // the other sentences count for less, so that a greeting or a signature of a line of its own
    // cannot outweigh the sentence that says what is wrong.
    std::vector<std::pair<TermKey, std::uint32_t>> collected; // term, sentence
    std::uint32_t sentence = 0;
    std::vector<TermKey> terms;
    std::size_t start = 0;
    const std::string_view fullStop = "\u3002";
    // Runs one step past the last byte, so that the end of the text closes the last sentence. In
    // "ab!cd" the mark at 2 closes "ab" and the end at 5 closes "cd".
    for (std::size_t at = 0; at <= folded.size(); ++at) {
        std::size_t length = 1;
        if (at < folded.size() && folded.substr(at, fullStop.size()) == fullStop)
            length = fullStop.size();
        else if (at < folded.size() && folded[at] != '\n' && folded[at] != '!' && folded[at] != '?')
            continue;
        terms.clear();
        collectTerms(folded.substr(start, at - start), terms);
        for (const TermKey key : terms)
            collected.emplace_back(key, sentence);
        // A piece without terms, such as an empty line, uses up no number. From the 32nd sentence
        // on, all share the last number, so the shift into the mask stays within its 32 bits.
        if (!terms.empty() && sentence + 1 < MaxSentences)
            ++sentence;
        start = at + length;
        // The loop's own increment then lands on the first byte after the mark; a full stop is
        // three bytes long in UTF-8.
        at = start - 1;
    }
    // Brings equal terms together and leaves `query` ascending by key, which lookUp depends on.
    std::sort(collected.begin(), collected.end());
    if (collected.empty())
        return {};
    std::vector<QueryTerm> query;
    for (const auto& [key, in] : collected) {
        if (query.empty() || query.back().key != key)
            query.push_back({key, kindWeight(key, weights), 0});
        // A term in sentences 0 and 2 gets the mask 5. Repeating it within a sentence sets the
        // same bit and adds nothing.
        query.back().sentences |= std::uint32_t{1} << in;
    }
    std::uint32_t sentences = 0;
    for (const auto& [key, in] : collected)
        sentences = std::max(sentences, in + 1);

    // Where each term's list is in each block (-1: not there), and in how many entries it is.
    const std::size_t blockCount = blocks_.size();
    std::vector<std::vector<std::int32_t>> found(blockCount);
    std::vector<std::size_t> indices(blockCount);
    for (std::size_t i = 0; i < blockCount; ++i)
        indices[i] = i;
    // Query and block terms are both ascending, so each search goes on from where the last one
    // ended. Tasks running side by side write to different elements of `found`, so no lock is
    // needed.
    auto lookUp = [&](std::size_t b) {
        const RankingBlock& block = *blocks_[b];
        auto& places = found[b];
        places.assign(query.size(), -1);
        auto from = block.terms.begin();
        for (std::size_t t = 0; t < query.size(); ++t) {
            from = std::lower_bound(from, block.terms.end(), query[t].key);
            if (from == block.terms.end())
                break;
            if (*from == query[t].key)
                places[t] = static_cast<std::int32_t>(from - block.terms.begin());
        }
    };
    // One block is looked at on the calling thread; more are shared among the pool's threads.
    if (blockCount == 1)
        lookUp(0);
    else
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), indices, lookUp);

    // An entry is listed once for each term it holds, so the list lengths add up to the number of
    // entries. Summing over all blocks first gives a term the same weight in each block.
    std::vector<double> documentFrequency(query.size(), 0);
    for (std::size_t b = 0; b < blockCount; ++b)
        for (std::size_t t = 0; t < query.size(); ++t)
            if (found[b][t] >= 0)
                documentFrequency[t] += blocks_[b]->counts[static_cast<std::size_t>(found[b][t])];
    const auto n = static_cast<double>(size_);
    // An entry that shares with the report only terms that most entries hold (greetings, the
    // desk's sign-off, です), or single kanji, is not relevant enough to be suggested, however
    // well it scores.
    const double commonFrom = std::max(1.0, n / 2);
    // A single kanji still adds to a score through its weight; it just cannot make an entry
    // eligible. With a single entry in the index, commonFrom is 1 and that entry can still be
    // found.
    std::vector<bool> rare(query.size(), false);
    for (std::size_t t = 0; t < query.size(); ++t)
        rare[t] = documentFrequency[t] <= commonFrom && kindOf(query[t].key) != TermKind::Kanji;
    std::vector<double> termWeight(query.size(), 0);
    // The logarithm is the inverse document frequency of BM25, kept positive by the 1 that is
    // added. Among 1000 entries, a term in 10 of them gets about 4.56 and one in 500 about 0.69,
    // before the other factors.
    for (std::size_t t = 0; t < query.size(); ++t) {
        const double df = documentFrequency[t];
        // A term that most entries hold weighs a fraction of a rare one and cannot make an entry
        // relevant on its own; reading its lists would be most of a long report's work.
        termWeight[t] =
            df == 0 || df > commonFrom
                ? 0
                : query[t].weight * std::log(1 + (n - df + 0.5) / (df + 0.5)) * (weights.k1 + 1);
    }
    // At least 1, so that an index whose questions are all empty does not divide by zero.
    const double averageQuestion = std::max(1.0, static_cast<double>(questionTotal_) / n);
    const double averageAnswer = std::max(1.0, static_cast<double>(answerTotal_) / n);

    std::vector<std::vector<RankedEntry>> bestOfBlock(blockCount);
    // Scores one block term by term, then collects the entries it touched. It writes its result to
    // its own element of bestOfBlock, so the blocks can run side by side.
    auto score = [&](std::size_t b) {
        const RankingBlock& block = *blocks_[b];
        // Only an entry that shares a rare term can be suggested: a block without any is passed.
        bool anyRare = false;
        for (std::size_t t = 0; t < query.size() && !anyRare; ++t)
            anyRare = found[b][t] >= 0 && rare[t] && termWeight[t] > 0;
        if (!anyRare)
            return;
        const std::size_t size = block.keys.size();
        // Per entry: its sentences' totals side by side, and each field's weight divided by its
        // length normalisation, worked out when a term of the report first reaches the entry.
        // The buffers stay with the thread; what a block touched is cleared after it.
        thread_local std::vector<double> total, questionScale, answerScale;
        // Between blocks `total` and `state` are all zero, whatever block size or sentence count
        // used them last. Growing them adds zeros, and the collecting loop puts back to zero what
        // it read.
        thread_local std::vector<std::uint8_t> state; // 1: touched, 2: shares a rare term
        thread_local std::vector<std::uint32_t> touched;
        if (total.size() < size * sentences)
            total.resize(size * sentences, 0);
        // The scales may hold values from an earlier block: an entry's first touch writes them
        // before they are read.
        if (state.size() < size) {
            state.resize(size, 0);
            questionScale.resize(size);
            answerScale.resize(size);
        }
        touched.clear();
        for (std::size_t t = 0; t < query.size(); ++t) {
            const std::int32_t place = found[b][t];
            if (place < 0 || termWeight[t] == 0)
                continue;
            const auto term = static_cast<std::size_t>(place);
            const std::uint8_t* at = block.postings.data() + block.starts[term];
            std::uint32_t position = 0;
            const std::uint32_t in = query[t].sentences;
            // Terms held by too many entries were skipped above for their zero weight, so a mark
            // of 1 here means a single kanji.
            const std::uint8_t mark = rare[t] ? 3 : 1;
            for (std::uint16_t k = 0; k < block.counts[term]; ++k) {
                position += readNumber(at);
                const std::uint8_t both = *at++;
                // The divisor is 1 for a field of average length and grows with the length. With a
                // norm of 0.75, a field twice the average gives 0.25 + 0.75 * 2 = 1.75, so its
                // counts weigh less.
                if (state[position] == 0) {
                    touched.push_back(position);
                    questionScale[position] =
                        weights.questionWeight /
                        (1 - weights.questionLengthNorm +
                         weights.questionLengthNorm * block.questionLengths[position] /
                             averageQuestion);
                    answerScale[position] =
                        weights.answerWeight /
                        (1 - weights.answerLengthNorm +
                         weights.answerLengthNorm * block.answerLengths[position] / averageAnswer);
                }
                state[position] |= mark;
                const double x =
                    (both >> 4) * questionScale[position] + (both & 0x0F) * answerScale[position];
                // Further occurrences add less and less: with a k1 of 1.2, an x of 1 gives 0.45 of
                // the term's weight and an x of 6 gives 0.83.
                const double gain = termWeight[t] * x / (x + weights.k1);
                double* sums = total.data() + std::size_t{position} * sentences;
                // Visits the set bits, dropping the lowest each time: mask 5 adds the gain to sums
                // 0 and 2.
                for (std::uint32_t bits = in; bits != 0; bits &= bits - 1)
                    sums[std::countr_zero(bits)] += gain;
            }
        }
        auto& best = bestOfBlock[b];
        // The best sentence counts in full and the rest by a share. Sums of 4, 1 and 1 with
        // otherSentences at 0.25 give 4 + 0.25 * 2 = 4.5. Sums and state are cleared for entries
        // that are not offered as well, or they would leak into the next block this thread scores.
        for (const std::uint32_t position : touched) {
            double* sums = total.data() + std::size_t{position} * sentences;
            double most = 0, sum = 0;
            for (std::uint32_t s = 0; s < sentences; ++s) {
                most = std::max(most, sums[s]);
                sum += sums[s];
                sums[s] = 0;
            }
            if (most > 0 && (state[position] & 2) != 0)
                offer(best, limit,
                      RankedEntry{block.keys[position],
                                  most + weights.otherSentences * (sum - most)});
            state[position] = 0;
        }
    };
    if (blockCount == 1)
        score(0);
    else
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), indices, score);

    // An entry among the best of all is also among the best of its own block, so these short lists
    // are enough.
    std::vector<RankedEntry> best;
    for (const auto& ofBlock : bestOfBlock)
        for (const RankedEntry& entry : ofBlock)
            offer(best, limit, entry);
    return best;
}

// The last block whose first key is not above `key`. With first keys 10, 50 and 90, key 60 belongs
// to block 1; key 5 goes to block 0, where withEntry puts it in front. The callers handle an index
// without blocks themselves.
std::size_t RankingIndex::blockFor(std::int64_t key) const {
    const auto after = std::upper_bound(firstKeys_.begin(), firstKeys_.end(), key);
    return after == firstKeys_.begin() ? 0
                                       : static_cast<std::size_t>(after - firstKeys_.begin()) - 1;
}

// Gives block and position within it; the position also indexes the block's hashes and lengths.
std::optional<std::pair<std::size_t, std::size_t>> RankingIndex::locate(std::int64_t key) const {
    if (blocks_.empty())
        return std::nullopt;
    const std::size_t b = blockFor(key);
    const auto& keys = blocks_[b]->keys;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || *at != key)
        return std::nullopt;
    return std::pair{b, static_cast<std::size_t>(at - keys.begin())};
}

// The other blocks are shared, not copied. An empty `documents` leaves the block out altogether,
// and a `block` past the end appends.
std::shared_ptr<const RankingIndex>
RankingIndex::withBlockReplaced(std::size_t block, std::vector<RankingDocument> documents) const {
    std::vector<std::shared_ptr<const RankingBlock>> blocks;
    blocks.reserve(blocks_.size() + 1);
    blocks.insert(blocks.end(), blocks_.begin(),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(std::min(block, blocks_.size())));
    // A block that grew to twice its size is split, so that edits keep rebuilding little.
    const std::size_t parts = documents.size() >= 2 * BlockSize ? 2 : 1;
    const std::size_t half = documents.size() / parts;
    for (std::size_t part = 0; part < parts; ++part) {
        const auto from = documents.begin() + static_cast<std::ptrdiff_t>(part * half);
        // The last part takes the remainder: nine documents cut in two become 4 and 5.
        const auto to =
            part + 1 == parts ? documents.end() : from + static_cast<std::ptrdiff_t>(half);
        if (from != to)
            blocks.push_back(buildRankingBlock(std::vector<RankingDocument>(
                std::make_move_iterator(from), std::make_move_iterator(to))));
    }
    if (block < blocks_.size())
        blocks.insert(blocks.end(), blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1,
                      blocks_.end());
    return std::make_shared<const RankingIndex>(matching_, std::move(blocks));
}

// Replaces the entry with the same key or inserts a new one in key order. This index stays as it
// is, so a ranking that runs on it is not disturbed.
std::shared_ptr<const RankingIndex> RankingIndex::withEntry(RankingDocument document) const {
    if (blocks_.empty())
        return withBlockReplaced(0, {std::move(document)});
    const std::size_t b = blockFor(document.key);
    auto documents = blocks_[b]->documents();
    const auto at =
        std::lower_bound(documents.begin(), documents.end(), document.key,
                         [](const RankingDocument& d, std::int64_t key) { return d.key < key; });
    if (at != documents.end() && at->key == document.key)
        *at = std::move(document);
    else
        documents.insert(at, std::move(document));
    return withBlockReplaced(b, std::move(documents));
}

std::shared_ptr<const RankingIndex> RankingIndex::without(std::int64_t key) const {
    const auto place = locate(key);
    // Nothing to remove, so the same index is handed back; this needs it to be owned by a
    // shared_ptr.
    if (!place)
        return shared_from_this();
    auto documents = blocks_[place->first]->documents();
    documents.erase(documents.begin() + static_cast<std::ptrdiff_t>(place->second));
    return withBlockReplaced(place->first, std::move(documents));
}

RankingLoader::RankingLoader(SearchMatching matching, std::shared_ptr<const RankingIndex> previous)
    : matching_(matching)
    , previous_(std::move(previous)) {
    // Terms folded under another matching cannot be compared with the new ones, so each entry is
    // then built from its texts.
    if (previous_ && previous_->matching() != matching_)
        previous_.reset();
}

// Tasks still running when a loader is dropped without finish() are waited for here.
RankingLoader::~RankingLoader() {
    for (auto& future : made_)
        future.waitForFinished();
}

// The matched entries are the first matched_ positions of the candidate block. They come after the
// rows already pending, so appending them keeps the key order. Pending can then exceed BlockSize,
// and the block made from it is larger too.
void RankingLoader::keepCandidate() {
    // The candidate block did not come back whole: its entries so far are built anew, from
    // their terms in the old block.
    for (std::size_t i = 0; i < matched_; ++i) {
        Pending entry;
        entry.key = previous_->blocks()[*candidate_]->keys[i];
        entry.block = *candidate_;
        entry.position = i;
        pending_.push_back(std::move(entry));
    }
    candidate_.reset();
    matched_ = 0;
    if (pending_.size() >= RankingIndex::BlockSize)
        emitPending();
}

void RankingLoader::emitPending() {
    if (pending_.empty())
        return;
    // Counted before the list moves into the task.
    split_ += static_cast<std::size_t>(std::count_if(pending_.begin(), pending_.end(),
                                                     [](const Pending& p) { return p.fromTexts; }));
    // Splitting texts into terms is the costly part: it runs on the pool while rows go on coming.
    made_.push_back(QtConcurrent::run(QThreadPool::globalInstance(), [pending = std::move(pending_),
                                                                      previous = previous_,
                                                                      matching = matching_] {
        // Unpacks an old block once per task, when its first entry is wanted. Documents are moved
        // out of it, so a position may be queued only once.
        std::map<std::size_t, std::vector<RankingDocument>> opened;
        std::vector<RankingDocument> documents;
        documents.reserve(pending.size());
        for (const Pending& entry : pending) {
            if (entry.fromTexts) {
                documents.push_back(rankingDocument(
                    entry.key,
                    entry.question ? std::optional<std::string_view>(*entry.question)
                                   : std::nullopt,
                    entry.answer ? std::optional<std::string_view>(*entry.answer) : std::nullopt,
                    matching));
                continue;
            }
            auto it = opened.find(entry.block);
            if (it == opened.end())
                it =
                    opened.emplace(entry.block, previous->blocks()[entry.block]->documents()).first;
            documents.push_back(std::move(it->second[entry.position]));
        }
        return buildRankingBlock(std::move(documents));
    }));
    // The vector was moved from, and clear() gives it a known state again.
    pending_.clear();
}

// Hopes to take over old blocks whole. While rows match a previous block entry by entry from its
// first position, they are just counted; the complete block is then reused as it is. Of an old
// block with keys 1 to 4, rows 1, 2 and 4 break the run at 4: keepCandidate queues 1 and 2, and 4
// is queued with its old terms.
void RankingLoader::add(std::int64_t key, std::optional<std::string_view> question,
                        std::optional<std::string_view> answer) {
    const std::uint64_t hash = rankingTextHash(question, answer);
    std::optional<std::pair<std::size_t, std::size_t>> place;
    if (previous_) {
        place = previous_->locate(key);
        // A changed text makes the old terms useless, so the row is treated like a new one.
        if (place && previous_->blocks()[place->first]->hashes[place->second] != hash)
            place.reset();
    }
    if (candidate_) {
        if (place && place->first == *candidate_ && place->second == matched_) {
            if (++matched_ == previous_->blocks()[*candidate_]->keys.size()) {
                // Rows that came before this block must get their place in made_ first, as the
                // order there is the key order of the index.
                emitPending();
                made_.push_back(QtFuture::makeReadyFuture(previous_->blocks()[*candidate_]));
                candidate_.reset();
                matched_ = 0;
            }
            return;
        }
        // The current row is not part of the broken run. It is handled below and may itself start
        // another candidate.
        keepCandidate();
    }
    if (place && place->second == 0) {
        candidate_ = place->first;
        matched_ = 1;
        // A block with one entry is complete at once; the next row could not complete it.
        if (previous_->blocks()[place->first]->keys.size() == 1) {
            emitPending();
            made_.push_back(QtFuture::makeReadyFuture(previous_->blocks()[place->first]));
            candidate_.reset();
            matched_ = 0;
        }
        return;
    }
    Pending entry;
    entry.key = key;
    entry.hash = hash;
    if (place) {
        entry.block = place->first;
        entry.position = place->second;
    } else {
        // The texts are copied because the views belong to the caller and the task reads them
        // later.
        entry.fromTexts = true;
        if (question)
            entry.question = std::string(*question);
        if (answer)
            entry.answer = std::string(*answer);
    }
    pending_.push_back(std::move(entry));
    if (pending_.size() >= RankingIndex::BlockSize)
        emitPending();
}

std::shared_ptr<const RankingIndex> RankingLoader::finish() {
    // A run still open here did not reach the end of its block, so its entries are queued like any
    // others.
    if (candidate_)
        keepCandidate();
    emitPending();
    std::vector<std::shared_ptr<const RankingBlock>> blocks;
    blocks.reserve(made_.size());
    // Waits for each task in turn. Results are taken in the order the blocks were queued,
    // whichever task ends first, so the keys stay ascending.
    for (auto& future : made_)
        blocks.push_back(future.result());
    made_.clear();
    return std::make_shared<const RankingIndex>(matching_, std::move(blocks));
}

} // namespace knowledge
