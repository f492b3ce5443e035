/*
 * Turns texts into bigram numbers, files them in an inverted index and scores reports against it.
 * Entries and reports go through the same folding and splitting, so their numbers can meet. An
 * entry is known inside by its position, which indexes keys_, lengths_ and the score array alike.
 * Averages and document frequencies are taken from the current totals at each ranking, so entries
 * may still be added between rankings.
 */
#include "Bm25Reference.h"

#include "knowledge/search/RankingIndex.h"

#include <QStringView>
#include <algorithm>
#include <cmath>
#include <map>

namespace suggestbench {

namespace {

// Every two neighbouring code points of the text that are no blanks or line breaks.
std::vector<std::uint64_t> bigrams(const QString& folded) {
    std::vector<char32_t> points;
    for (const char32_t c : folded.toUcs4())
        points.push_back(c);
    std::vector<std::uint64_t> result;
    const auto blank = [](char32_t c) {
        return c == U' ' || c == U'\r' || c == U'\n' || c == U'\t';
    };
    // A pair touching a blank is dropped, so "ab cd" gives ab and cd but nothing across the gap. A
    // code point fits in 21 bits, so the shift gives each ordered pair its own number.
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        if (!blank(points[i]) && !blank(points[i + 1]))
            result.push_back((std::uint64_t{points[i]} << 21) | points[i + 1]);
    return result;
}

QString folded(std::string_view utf8, knowledge::SearchMatching matching) {
    const std::string text = knowledge::foldText(utf8, matching);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr double K1 = 1.2;
constexpr double B = 0.75;

} // namespace

void Bm25Reference::add(std::int64_t key, std::string_view question, std::string_view answer) {
    const auto entry = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    std::map<std::uint64_t, std::uint32_t> counts;
    const auto inQuestion = bigrams(folded(question, matching_));
    const auto inAnswer = bigrams(folded(answer, matching_));
    for (const auto bigram : inQuestion)
        counts[bigram] += 2;
    for (const auto bigram : inAnswer)
        counts[bigram] += 1;
    // Weighted like the counts: 3 question and 5 answer bigrams make a length of 11.
    const auto length = static_cast<std::uint32_t>(2 * inQuestion.size() + inAnswer.size());
    lengths_.push_back(length);
    totalLength_ += length;
    // The map has merged repeats, so an entry has one posting per bigram and a list's size is the
    // bigram's document frequency.
    for (const auto& [bigram, count] : counts)
        postings_[bigram].push_back({entry, count});
}

std::vector<Bm25Reference::Ranked> Bm25Reference::rank(const QString& report,
                                                       std::size_t limit) const {
    // A limit of 0 must end here, or best.back() below would be read from an empty list.
    if (keys_.empty() || limit == 0)
        return {};
    const QByteArray utf8 = report.left(knowledge::RankedReportCharacters).toUtf8();
    auto terms = bigrams(folded(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), matching_));
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    const auto n = static_cast<double>(keys_.size());
    const double average = std::max(1.0, static_cast<double>(totalLength_) / n);
    std::vector<double> scores(keys_.size(), 0);
    for (const auto term : terms) {
        const auto found = postings_.find(term);
        if (found == postings_.end())
            continue;
        const auto df = static_cast<double>(found->second.size());
        // The added 1 keeps the weight above zero even for a bigram in every entry: with n = df =
        // 4 it is ln(1 + 0.5 / 4.5), about 0.105.
        const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
        for (const Posting& posting : found->second) {
            const double tf = posting.count;
            // 1 for an entry of average length, 1.75 for one twice as long, which lowers a count
            // of 2 from a factor of 1.375 to about 1.07.
            const double norm = 1 - B + B * lengths_[posting.entry] / average;
            scores[posting.entry] += idf * tf * (K1 + 1) / (tf + K1 * norm);
        }
    }
    std::vector<Ranked> best;
    const auto better = [](const Ranked& a, const Ranked& b) {
        return a.score > b.score || (a.score == b.score && a.key < b.key);
    };
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] <= 0)
            continue;
        const Ranked entry{keys_[i], scores[i]};
        // The list stays sorted and within the limit, so comparing with its last element is enough
        // to reject an entry.
        if (best.size() == limit && !better(entry, best.back()))
            continue;
        best.insert(std::upper_bound(best.begin(), best.end(), entry, better), entry);
        if (best.size() > limit)
            best.pop_back();
    }
    return best;
}

std::size_t Bm25Reference::memoryBytes() const {
    std::size_t bytes = keys_.capacity() * sizeof(keys_[0]) + lengths_.capacity() * 4 +
                        postings_.bucket_count() * sizeof(void*);
    for (const auto& [term, list] : postings_)
        bytes += 48 + list.capacity() * sizeof(Posting);
    return bytes;
}

} // namespace suggestbench
