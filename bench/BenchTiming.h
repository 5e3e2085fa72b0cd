#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace Tessary::Bench {

// Seconds on the steady clock since start.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of the values; 0 for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Runs the sides in turn, a burst of calls each, so that a machine whose load changes from
// second to second slows every side alike: the median over the bursts of each side's
// seconds per call.
inline std::vector<double> InterleavedMedians(const std::vector<std::function<void()>>& sides, int bursts,
                                              int callsPerBurst)
{
    std::vector<std::vector<double>> times(sides.size());
    for (int burst = 0; burst < bursts; ++burst) {
        for (size_t side = 0; side < sides.size(); ++side) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < callsPerBurst; ++i)
                sides[side]();
            times[side].push_back(SecondsSince(start) / callsPerBurst);
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& side : times)
        medians.push_back(Median(side));
    return medians;
}

} // namespace Tessary::Bench
