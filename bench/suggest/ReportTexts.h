#pragma once

#include "bench/common/Stopwatch.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace suggestbench {

// Report texts of `length` characters, from the knowledge bases' own generator with another
// seed: a greeting, a question and its answer, as a report describes a problem and what was
// tried, cut to length.
std::vector<QString> reports(int length, int count, std::uint64_t seed);

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0; // milliseconds
};

Percentiles percentiles(std::vector<double> milliseconds);

// Wall-clock milliseconds of `rank` over each text, one after the other.
template <typename Rank> Percentiles timeAll(const std::vector<QString>& texts, Rank rank) {
    std::vector<double> times;
    times.reserve(texts.size());
    for (const QString& text : texts) {
        const bench::Stopwatch clock;
        rank(text);
        times.push_back(clock.elapsed().wall * 1000);
    }
    return percentiles(std::move(times));
}

// Knowledge base sizes as the command line gives them: "100000,1000000".
QList<int> sizeList(const QString& option);

// The load average over the last minute: what the machine's other work was doing meanwhile.
double loadAverage();

} // namespace suggestbench
