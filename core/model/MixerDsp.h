#pragma once

#include <cstring>

namespace Corvane {

class EngineContext;

// The audio-rate mixer of one engine. Between the start of a block and its end it writes
// into the audio driver's buffers; otherwise into its own, so that nothing outside a
// block can reach the driver's memory.
class MixerDsp
{
public:
    static constexpr int kFramesPerBlock = 64;
    static constexpr int kChannels = 2;
    static constexpr int kSamplesPerBlock = kFramesPerBlock * kChannels;  // interleaved left, right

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
    void BeginBlock() { std::memset(outputBuffer, 0, sizeof(float) * kSamplesPerBlock); }
    void RestoreInternalBuffers()
    {
        outputBuffer = internalOutput;
        inputBuffer = internalInput;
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
};

} // namespace Corvane
