#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Corvane {
class EngineContext;
class Performance;
} // namespace Corvane

namespace Corvane::Testing {

class OfflineBlockStepper;
class TestVoicePatch;

// A performance in the engine's first QMT slot whose instrument tracks each play one patch of
// the test voice model, so that the voices its notes start are rendered in the synthesis
// phases, where a threaded engine shares them out. Made and played on the stepper's thread,
// which renders its blocks; its object-model edits go between blocks under the context's
// write lock. Its destruction stops the stepper and gives the performance up under the lock.
class PlayedPerformance
{
public:
    // Runs on each patch as it is made, under the write lock with no block rendering.
    using PatchSetUp = std::function<void(TestVoicePatch&)>;

    // The stepper started; the test voice model registered before the context was made.
    PlayedPerformance(EngineContext& context, OfflineBlockStepper& stepper, int tracks,
                      const PatchSetUp& setUp = PatchSetUp());
    ~PlayedPerformance();
    PlayedPerformance(const PlayedPerformance&) = delete;
    PlayedPerformance& operator=(const PlayedPerformance&) = delete;

    // Renders until every track's patch is active; false when that takes more blocks.
    bool RenderUntilActive(int maxBlocks = 400);
    // A note of one voice on the track, through its sounding data, on the stepper's thread;
    // and its release, after which the voice ends.
    void Press(int track, uint8_t key);
    void Lift(int track, uint8_t key);
    // Renders until no voice waits to start; false when that takes more blocks.
    bool RenderUntilStarted(int maxBlocks = 200);
    // Between blocks.
    void SetRenderPasses(int32_t passes);

    Performance& GetPerformance() { return *performance; }
    // One per track, in track order.
    const std::vector<TestVoicePatch*>& GetPatches() const { return patches; }
    int32_t GetSoundingVoices() const;

private:
    void Play(int track, uint8_t status, uint8_t key, uint8_t velocity);

    EngineContext& context;
    OfflineBlockStepper& stepper;
    std::unique_ptr<Performance> performance;
    std::vector<TestVoicePatch*> patches;
};

} // namespace Corvane::Testing
