// Start-cache blocks come and go on the engine's threads, so the precache pool's
// allocation and freeing must take the same time however full and fragmented the pool
// is. Measures one allocate-and-free pair of start-cache sized blocks in a 256 MiB pool
// holding few and many live blocks, and prints the ratio of the two (the aim is at most
// 1.5: no cost that grows with the number of blocks).

#include "PrecacheMemoryPool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kPoolBytes = 256u << 20;

// Start-cache blocks: up to 8192 stereo 16-bit frames and the 32 bytes after them.
size_t BlockSize(std::mt19937& random)
{
    return 1024 + random() % (8192 * 4 + 32 - 1024);
}

void BM_AllocateAndFree(benchmark::State& state)
{
    const auto percentFull = static_cast<int64_t>(state.range(0));
    Corvane::PrecacheMemoryPool pool(nullptr);
    if (!pool.Initialize(kPoolBytes))
    {
        state.SkipWithError("no pool memory");
        return;
    }
    std::mt19937 random(7);
    // Fill to the level asked, then free every third block so the lists hold many holes.
    std::vector<void*> live;
    while (int64_t(pool.GetUsableBytes() - pool.GetFreeBytes()) * 100 < int64_t(pool.GetUsableBytes()) * percentFull)
    {
        void* block = pool.Allocate(BlockSize(random), 1);
        if (block == nullptr)
            break;
        live.push_back(block);
    }
    for (size_t i = 0; i < live.size(); i += 3)
    {
        pool.Free(live[i]);
        live[i] = nullptr;
    }
    std::vector<size_t> sizes(4096);
    for (size_t& size : sizes)
        size = BlockSize(random);
    size_t next = 0;
    for (auto _ : state)
    {
        void* block = pool.Allocate(sizes[next], 1);
        benchmark::DoNotOptimize(block);
        pool.Free(block);
        next = (next + 1) % sizes.size();
    }
    state.counters["live_blocks"] = static_cast<double>(live.size() - (live.size() + 2) / 3);
    for (void* block : live)
        pool.Free(block);
}
BENCHMARK(BM_AllocateAndFree)->Arg(5)->Arg(90)->MinTime(1.0);

// Remembers each run's time per pair to print the ratio after the usual table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                nanoseconds[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> nanoseconds;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto few = reporter.nanoseconds.find("BM_AllocateAndFree/5/min_time:1.000");
    const auto many = reporter.nanoseconds.find("BM_AllocateAndFree/90/min_time:1.000");
    if (few != reporter.nanoseconds.end() && many != reporter.nanoseconds.end())
        std::printf("allocate and free (CPU): %.1f ns with few blocks, %.1f ns with many, ratio %.2f (aim <= 1.50)\n",
                    few->second, many->second, many->second / few->second);
    benchmark::Shutdown();
    return 0;
}
