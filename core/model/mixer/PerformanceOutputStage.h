#pragma once

#include <array>
#include <cstdint>

#include "AudioBusChannel.h"
#include "MixerDsp.h"
#include "QmtManager.h"
#include "ThreeBandEQDsp.h"

namespace Corvane {

class EngineContext;

// The last step of a performance slot's mixer phase: the phase of each common effect LFO
// at every frame of the block, the slot's mixer channels, then each audio output of the
// performance through its EQ, effect slots, level and insert effects into the engine's
// output buffers, with the performance's gain ramped across the block. One per slot.
class PerformanceOutputStage
{
public:
    static constexpr int kFrames = MixerDsp::kFramesPerBlock;
    static constexpr int kNumLfos = CommonFxLfo::kNumPerPerformance;
    static constexpr int kNumOutputs = Mixer::OutputList::kMaxPorts;
    static constexpr float kGainStep = 0.015625f;         // a 64th of the change a frame
    static constexpr double kLevelSmoothing = 0.00390625; // 1/256 of the way a frame

    using Block = QmtManager::PerformanceBlock;
    using OutputRecord = AudioOutputChannelSlice;

    // Phases in 2^32 to the cycle; they wrap.
    struct PhaseClock
    {
        uint32_t blockStartPhase = 0;
        int32_t rate = 0;
        uint32_t phase = 0;
        bool previousReset = true;
        std::array<uint32_t, kFrames> framePhases{};
    };

    struct OutputState
    {
        // The output's EQ before its effect slots (the mixer's channel filter).
        ThreeBandEQState filter;
        double level = 0.0;
        float peaks[2] = {};
    };

    PerformanceOutputStage(EngineContext* context, int8_t slot) : context(context), slot(slot) {}

    // When a performance enters the slot, after it filled the block.
    void Activate(const Block& block);
    void Deactivate() { active = false; }
    // Runs while the slot's mixer side is active and not cut (QmtManager::IsMixerSideLive).
    void ProcessBlock(const Block& block);

    static void ResetOutputChannel(OutputState& state, const OutputRecord& record);
    static void ProcessOutputChannel(OutputState& state, EngineContext* context, const OutputRecord& record,
                                     MixerOutputRecord& buffer);

    bool IsActive() const { return active; }
    float GetCurrentGain() const { return currentGain; }
    const PhaseClock& GetPhaseClock(int lfo) const { return clocks[size_t(lfo % kNumLfos)]; }
    OutputState& GetOutputState(int output) { return outputs[size_t(output % kNumOutputs)]; }
    int8_t GetSlot() const { return slot; }

private:
    EngineContext* context;
    int8_t slot;
    bool active = false;
    float currentGain = 0.0f;
    std::array<PhaseClock, kNumLfos> clocks{};
    std::array<OutputState, kNumOutputs> outputs{};
};

} // namespace Corvane
