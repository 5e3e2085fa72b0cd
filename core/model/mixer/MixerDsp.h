#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace Corvane {

class EngineContext;
struct MixerChannelState;

// The audio-rate mixer of one engine. Between the start of a block and its end it writes
// into the audio driver's buffers; otherwise into its own, so that nothing outside a
// block can reach the driver's memory.
class MixerDsp
{
public:
    static constexpr int kFramesPerBlock = 64;
    static constexpr int kChannels = 2;
    static constexpr int kSamplesPerBlock = kFramesPerBlock * kChannels;  // interleaved left, right
    static constexpr int kMaxChannelSlots = 36;

    // What the DSP keeps of one mixer channel slot.
    struct ChannelRecord
    {
        bool configured = false;
        uint32_t allocationCount = 0;
    };

    explicit MixerDsp(EngineContext* engineContext) : context(engineContext) {}
    MixerDsp(const MixerDsp&) = delete;
    MixerDsp& operator=(const MixerDsp&) = delete;

    // Null buffers leave the internal ones in place.
    void SetBuffers(float* output, const float* input)
    {
        outputBuffer = output != nullptr ? output : internalOutput;
        inputBuffer = input != nullptr ? input : internalInput;
    }
    // Every block starts from silence; the performances mix into it.
    void BeginBlock()
    {
        std::memset(outputBuffer, 0, sizeof(float) * kSamplesPerBlock);
        outputCleared = true;
    }
    // Whether the output has been zeroed in this block; whoever mixes first zeroes it.
    bool IsOutputCleared() const { return outputCleared; }
    void MarkOutputCleared() { outputCleared = true; }
    void ClearOutputIfNeeded()
    {
        if (!outputCleared)
            BeginBlock();
    }

    // A channel slot taken (configured from its state record) or given back.
    void ConfigureChannel(int32_t slot, const MixerChannelState& state);
    void ClearChannel(int32_t slot)
    {
        if (slot >= 0 && slot < kMaxChannelSlots)
            channels[size_t(slot)] = ChannelRecord();
    }
    const ChannelRecord& GetChannelRecord(int32_t slot) const { return channels[size_t(slot % kMaxChannelSlots)]; }
    void RestoreInternalBuffers()
    {
        outputBuffer = internalOutput;
        inputBuffer = internalInput;
        outputCleared = false;
    }

    float* GetOutput() const { return outputBuffer; }
    const float* GetInput() const { return inputBuffer; }
    EngineContext* GetContext() const { return context; }

private:
    EngineContext* context;
    alignas(64) float internalOutput[kSamplesPerBlock] = {};
    alignas(64) float internalInput[kSamplesPerBlock] = {};
    float* outputBuffer = internalOutput;
    const float* inputBuffer = internalInput;
    bool outputCleared = false;
    std::array<ChannelRecord, kMaxChannelSlots> channels{};
};

} // namespace Corvane
