#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// The median of the figures: the middle one, or for an even count the mean of the two middle
// ones, so that a figure of 30 runs leans towards neither the slower nor the faster half. NaN
// when there are none, so that a missing figure prints as "nan" rather than as a time.
inline double median(std::vector<double> values) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace bench
