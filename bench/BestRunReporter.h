#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace Tessary::Bench {

// Prints as the console does and keeps the seconds per iteration of every repetition, so
// that a benchmark can print the ratio of its best runs: the runs least disturbed by the
// rest of the machine.
class BestRunReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds[run.run_name.function_name].push_back(run.real_accumulated_time
                                                              / static_cast<double>(run.iterations));
    }

    // Seconds per iteration of the best repetition; 0 when the benchmark did not run.
    double Best(const std::string& name) const
    {
        const auto found = seconds.find(name);
        return found == seconds.end() ? 0.0 : *std::min_element(found->second.begin(), found->second.end());
    }

private:
    std::map<std::string, std::vector<double>> seconds;
};

} // namespace Tessary::Bench
