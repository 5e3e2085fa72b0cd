#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "AudioDriver.h"
#include "SynthLimits.h"

namespace Corvane {
class EngineContext;
}

namespace Corvane::Testing {

// An audio driver that renders blocks offline, as fast as it can, on the calling thread:
// that thread becomes the audio owner thread, and a context made for threaded audio gets
// its synthesis and mixer threads started. Every block runs through
// AudioThreadManager::ProcessBlock with the same load and reserve, so that with the cycle
// counter replaced (FixedStepCycleCounter) the same scenario gives the same blocks.
// While started, the calling thread takes no context lock itself: a timer may hold that
// lock while it waits on the engine call queue for the next block, which only this thread
// renders. Work that needs the lock goes through Between, which stops the driver first.
class OfflineBlockStepper : public AudioDriver
{
public:
    static constexpr int kFramesPerBlock = SynthLimits::kFramesPerBlock;
    static constexpr int kChannels = 2;
    using Block = std::array<float, kFramesPerBlock * kChannels>;

    struct Options
    {
        // The synthesis load that every block reports for the one before, and the driver's
        // headroom figure; the defaults are an engine at ease.
        float load = 0.25f;
        float reserve = 8.0f;
    };

    explicit OfflineBlockStepper(EngineContext& context);
    OfflineBlockStepper(EngineContext& context, Options options);
    ~OfflineBlockStepper() override;
    OfflineBlockStepper(const OfflineBlockStepper&) = delete;
    OfflineBlockStepper& operator=(const OfflineBlockStepper&) = delete;

    // Attaches to the context and takes the calling thread as its audio owner; blocks
    // render only between Start and StopDriver.
    void Start();
    void StopDriver() override;
    bool IsStarted() const { return started; }
    // Runs object-model work under the context's write lock while no block renders, as the
    // selector and the timers do it between blocks.
    void Between(const std::function<void()>& work);

    // Renders into the given blocks, in order; allocates nothing itself.
    void Render(std::vector<Block>& blocks);
    std::vector<Block> Render(int count);
    void RenderBlock(float* output);
    // Renders into output, with a short pause after each block for the engine's other
    // threads, until the condition holds; false after ten seconds: the bound only ends a
    // test that would hang.
    bool RenderUntil(const std::function<bool()>& condition, float* output);

    void SetInput(const Block& block) { input = block; }
    uint64_t GetNumBlocks() const { return numBlocks; }
    const Options& GetOptions() const { return options; }

private:
    EngineContext& context;
    Options options;
    Block input{};
    bool started = false;
    uint64_t numBlocks = 0;
};

// The blocks as bytes, for byte-equal comparisons of runs.
bool BlocksAreByteEqual(const std::vector<OfflineBlockStepper::Block>& a,
                        const std::vector<OfflineBlockStepper::Block>& b);

} // namespace Corvane::Testing
