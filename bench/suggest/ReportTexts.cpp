/*
 * Makes the benchmarks' input texts, condenses their timings and parses their list of sizes; the
 * functions share no state.
 */
#include "ReportTexts.h"

#include "SupportDeskText.h"
#include "bench/common/Median.h"

#include <algorithm>

namespace suggestbench {

std::vector<QString> reports(int length, int count, std::uint64_t seed) {
    searchbench::SupportDeskText text(seed);
    std::vector<QString> made;
    made.reserve(static_cast<std::size_t>(count));
    while (static_cast<int>(made.size()) < count) {
        QString report = QStringLiteral("お疲れ様です。\r\n") + text.question();
        // Answers are added until the length is reached, so left() never returns a shorter text.
        while (report.size() < length)
            report += QStringLiteral("\r\n") + text.answer();
        made.push_back(report.left(length));
    }
    return made;
}

Percentiles percentiles(std::vector<double> milliseconds) {
    if (milliseconds.empty())
        return {};
    std::sort(milliseconds.begin(), milliseconds.end());
    // Takes a measured time, without interpolating: for 10 times, 0.95 gives 9.5, cut to index 9,
    // the largest.
    const auto at = [&](double share) {
        return milliseconds[std::min(milliseconds.size() - 1,
                                     static_cast<std::size_t>(share * milliseconds.size()))];
    };
    return {bench::median(milliseconds), at(0.95), milliseconds.back()};
}

QList<int> sizeList(const QString& option) {
    QList<int> sizes;
    // A part that is not a number becomes 0, toInt()'s result on failure.
    for (const QString& size : option.split(QLatin1Char(',')))
        sizes.append(size.toInt());
    return sizes;
}

} // namespace suggestbench
