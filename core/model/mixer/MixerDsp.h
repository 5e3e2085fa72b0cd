#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "SynthLimits.h"
#include "ThreeBandEQDsp.h"

namespace Corvane {

class EngineContext;
struct MixerChannelState;

// One 64-frame interleaved stereo block of the mixer and whether it holds anything this
// cycle: a reader of an invalid block takes silence, a writer copies instead of adding.
struct alignas(16) MixerBlock
{
    static constexpr int kFrames = SynthLimits::kFramesPerBlock;
    static constexpr int kSamples = 2 * kFrames;

    float frames[kSamples];
    uint8_t valid;
};

// What is routed to an output in this cycle, then the output after its own processing.
struct alignas(16) MixerOutputRecord
{
    MixerBlock collected;
    alignas(16) float processed[MixerBlock::kSamples];
};

// A source or a destination of a channel. Kinds: 0 off, 1 audio input pair, 2 channel
// block, 3 bus, 4 output. A source with previous set reads the last cycle's bus or output.
struct MixerRoute
{
    enum Kind : uint8_t
    {
        kOff = 0,
        kInput = 1,
        kChannel = 2,
        kBus = 3,
        kOutput = 4,
    };

    Kind kind = kOff;
    uint8_t index = 0;
    uint8_t previous = 0;
};

// A destination and the 2 x 2 matrix that feeds it: left' = m0 L + m2 R, right' = m1 L + m3 R.
struct MixerDestination : MixerRoute
{
    std::array<float, 4> matrix{};
};

struct MixerInsertConfig
{
    static constexpr int kMaxInserts = 4;
    static constexpr uint8_t kNoSlot = 255;
    // Where the EQ runs: any other value runs none.
    enum EqPosition : int32_t
    {
        kEqNone = -1,
        kEqBeforeInserts = 0,
        kEqAfterInserts = 1,
    };

    MixerInsertConfig() { slots.fill(kNoSlot); }

    std::array<uint8_t, kMaxInserts> slots{}; // effect slot indexes in rack order
    EqPosition eqPosition = kEqNone;
    ThreeBandEQSettings eq;
};

// Written at sub-rate by the mixer model, read by the mixer every cycle.
struct MixerChannelConfig
{
    static constexpr int kNumSends = 4;

    enum Mode : int32_t
    {
        kStereo = 0,
        kLeftToBoth = 1,
        kRightToBoth = 2,
    };

    int16_t next = -1;
    int32_t generation = 0;
    bool finishAfterBlock = false;
    MixerInsertConfig inserts;
    int8_t sourceSlot = 0;
    MixerRoute source;
    Mode mode = kStereo;
    float gainTarget = 1.0f;
    MixerDestination main;
    std::array<MixerDestination, kNumSends> sends{};
    float outputLevelTarget = 1.0f; // the transition's fade level squared
};

// The mixer's own state of one channel between cycles.
struct alignas(16) MixerDspChannelState
{
    using Matrix = std::array<double, 4>;

    uint8_t index = 0;
    bool active = false;
    bool finished = false;
    float gain = 0.0f;
    ThreeBandEQState eq;
    float outputLevelNow = 0.0f;
    float mainOutputPeak[2] = {};
    Matrix mainMatrix{};
    std::array<Matrix, MixerChannelConfig::kNumSends> sendMatrices{};
};

// Every block of one cycle: a block per channel, then per transition slot its buses and
// its outputs.
struct alignas(16) MixerBlockSet
{
    static constexpr int kChannels = 36;
    static constexpr int kBuses = 4;
    static constexpr int kOutputs = 4;

    struct Group
    {
        MixerBlock buses[kBuses];
        MixerOutputRecord outputs[kOutputs];
    };

    MixerBlock channels[kChannels];
    Group groups[2];
};

// The audio-rate mixer of one engine. Every cycle it folds what the synthesis threads
// rendered into one block per channel, then runs each channel of a transition slot through
// its gain, EQ and inserts into its main destination and sends. Between the start of a
// block and its end it writes into the audio driver's buffers; otherwise into its own, so
// that nothing outside a block can reach the driver's memory. Nothing here allocates
// after construction.
class alignas(64) MixerDsp
{
public:
    static constexpr int kFramesPerBlock = SynthLimits::kFramesPerBlock;
    static constexpr int kChannels = 2;
    static constexpr int kSamplesPerBlock = kFramesPerBlock * kChannels; // interleaved left, right
    static constexpr int kMaxChannelSlots = 36;
    static constexpr int kNumSynthesisGroups = 3;
    static constexpr int kNumInputs = 4;
    static constexpr int kNumDriverOutputs = 4;
    static constexpr int kNumTransitionSlots = 2;
    // Gain and output level move linearly over a block; matrices 1/256 of the way a frame.
    static constexpr float kRampStep = 0.015625f;
    // Channels, transition slots and synthesis groups index these arrays by their numbers.
    static_assert(MixerBlockSet::kChannels == kMaxChannelSlots);
    static_assert(sizeof(MixerBlockSet::groups) / sizeof(MixerBlockSet::Group) == kNumTransitionSlots);
    static_assert(kNumTransitionSlots == SynthLimits::kNumQmtPerformances, "a transition slot's list is found by & 1");
    static_assert(MixerInsertConfig::kMaxInserts >= SynthLimits::UpperBounds::NumInsertEffectsPerRack);
    static constexpr double kMatrixSmoothing = 0.00390625;

    // What the DSP keeps of one mixer channel slot's allocation.
    struct ChannelRecord
    {
        bool configured = false;
        uint32_t allocationCount = 0;
    };

    explicit MixerDsp(EngineContext* engineContext);
    MixerDsp(const MixerDsp&) = delete;
    MixerDsp& operator=(const MixerDsp&) = delete;

    // Null buffers leave the internal ones in place. The input holds one stereo block per
    // input pair; pairs beyond the driver's read as silence.
    void SetBuffers(float* output, const float* input, int32_t inputPairs = 1) noexcept
    {
        outputBuffer = output != nullptr ? output : internalOutput;
        inputBuffer = input != nullptr ? input : internalInput;
        numInputPairs = input != nullptr ? inputPairs : kNumInputs;
    }
    // The first step of every cycle: swaps the block sets, clears this cycle's valid bytes,
    // folds the synthesis threads' blocks in and starts the output from silence.
    void BeginBlock() noexcept;
    // Whether the output has been zeroed in this block; whoever mixes first zeroes it.
    bool IsOutputCleared() const noexcept { return outputCleared; }
    void MarkOutputCleared() noexcept { outputCleared = true; }
    void ClearOutputIfNeeded() noexcept
    {
        if (!outputCleared)
            ClearMainOutput();
    }

    // Every channel of the transition slot's list, in list order.
    void ProcessChannelChain(int32_t transitionSlot) noexcept;
    // The mixer model assigns a channel: state taken from the configuration, no ramps.
    void ConfigureChannel(int32_t channel, const MixerChannelConfig& config) noexcept;
    void DeactivateChannel(int32_t channel) noexcept;
    // The gain-less part of a channel and of an output: EQ and inserts between two
    // ping-pong blocks; the result lands in output.
    void ProcessInsertChain(MixerDspChannelState& state, EngineContext* engineContext, const MixerInsertConfig& config,
                            const float* input, float* output, float* pingPongA, float* pingPongB) noexcept;
    void ProcessSlotList(const uint8_t* slots, int count, EngineContext* engineContext, const float* input,
                         float* output, float* pingPongA, float* pingPongB) noexcept;

    // An output's EQ, then its effect slots, from input, ping-ponging between a and b;
    // answers the one of them that holds the result.
    float* ProcessChannelBlock(ThreeBandEQState& filter, EngineContext* engineContext, const ThreeBandEQSettings& eq,
                               const uint8_t* slots, int count, const float* input, float* a, float* b) noexcept;
    // An output's insert effects from current, ping-ponging with other; answers the buffer
    // that holds the result.
    float* ProcessInsertEffects(EngineContext* engineContext, const uint8_t* slots, int count, float* current,
                                float* other) noexcept;

    // Silence when the route has nothing to read.
    const float* SourceBlock(const MixerRoute& route, int32_t transitionSlot) const noexcept;
    // None when the route has no destination.
    MixerBlock* DestinationBlock(const MixerRoute& route, int32_t transitionSlot) noexcept;

    // The records the mixer model writes, one per channel, and the head of each
    // transition slot's list (-1 when empty).
    MixerChannelConfig& GetConfig(int32_t channel) noexcept { return configs[size_t(channel % kMaxChannelSlots)]; }
    void SetListHead(int32_t transitionSlot, int16_t channel) noexcept
    {
        listHeads[size_t(transitionSlot & 1)] = channel;
    }
    int16_t GetListHead(int32_t transitionSlot) const noexcept { return listHeads[size_t(transitionSlot & 1)]; }
    MixerDspChannelState& GetChannelState(int32_t channel) noexcept
    {
        return channelStates[size_t(channel % kMaxChannelSlots)];
    }
    int32_t GetNumChannels() const noexcept { return numChannels; }

    // Where synthesis thread `group` adds the voices it renders for a channel.
    MixerBlock& GetThreadGroupBlock(int32_t group, int32_t channel) noexcept
    {
        return threadGroups[size_t(group % kNumSynthesisGroups)][size_t(channel % kMaxChannelSlots)];
    }
    MixerBlockSet& GetCurrentSet() noexcept { return *current; }
    MixerBlockSet& GetPreviousSet() noexcept { return *previous; }
    // The driver's output blocks of this cycle (the first is the main output's, which the
    // seam's single output buffer carries), and the block after them.
    MixerBlock& GetDriverOutput(int32_t index) noexcept { return driverOutputs[size_t(index % kNumDriverOutputs)]; }
    float* GetDriverExtraBlock() noexcept { return driverExtra; }
    // Output buffer i of this block, 0 being the main output, and whether anything was
    // written to it yet: the first writer stores, later ones add.
    float* GetOutputBuffer(int32_t index) noexcept
    {
        return index == 0 ? outputBuffer : driverOutputs[size_t(index % kNumDriverOutputs)].frames;
    }
    uint8_t& GetOutputBufferWritten(int32_t index) noexcept
    {
        return driverOutputs[size_t(index % kNumDriverOutputs)].valid;
    }
    const float* GetSilence() const noexcept { return silence; }

    // A channel slot taken (configured from its state record) or given back.
    void ConfigureChannel(int32_t slot, const MixerChannelState& state) noexcept;
    void ClearChannel(int32_t slot) noexcept
    {
        if (slot >= 0 && slot < kMaxChannelSlots)
            channels[size_t(slot)] = ChannelRecord();
    }
    const ChannelRecord& GetChannelRecord(int32_t slot) const noexcept
    {
        return channels[size_t(slot % kMaxChannelSlots)];
    }
    void RestoreInternalBuffers() noexcept
    {
        outputBuffer = internalOutput;
        inputBuffer = internalInput;
        numInputPairs = kNumInputs;
        outputCleared = false;
    }

    float* GetOutput() const noexcept { return outputBuffer; }
    const float* GetInput() const noexcept { return inputBuffer; }
    EngineContext* GetContext() const noexcept { return context; }

private:
    void ClearMainOutput() noexcept
    {
        std::memset(outputBuffer, 0, sizeof(float) * kSamplesPerBlock);
        outputCleared = true;
    }
    void ProcessChannel(int32_t channel, int32_t transitionSlot) noexcept;
    void MixToDestination(MixerDspChannelState::Matrix& matrix, const MixerDestination& destination, const float* input,
                          float levelNow, float levelStep, int32_t transitionSlot, float* result) noexcept;

    EngineContext* context;
    int32_t numChannels;
    alignas(64) float internalOutput[kSamplesPerBlock] = {};
    alignas(64) float internalInput[kSamplesPerBlock * kNumInputs] = {};
    alignas(16) float silence[kSamplesPerBlock] = {};
    float* outputBuffer = internalOutput;
    const float* inputBuffer = internalInput;
    int32_t numInputPairs = kNumInputs;
    bool outputCleared = false;
    std::array<ChannelRecord, kMaxChannelSlots> channels{};

    std::array<MixerDspChannelState, kMaxChannelSlots> channelStates{};
    std::array<MixerChannelConfig, kMaxChannelSlots> configs{};
    std::array<int16_t, kNumTransitionSlots> listHeads{{-1, -1}};
    MixerBlockSet sets[2];
    MixerBlockSet* current = &sets[0];
    MixerBlockSet* previous = &sets[1];
    MixerBlock threadGroups[kNumSynthesisGroups][kMaxChannelSlots];
    MixerBlock driverOutputs[kNumDriverOutputs];
    alignas(16) float driverExtra[kSamplesPerBlock] = {};
    // Working blocks of one channel, used only on the mixer thread.
    alignas(16) float inputBlock[kSamplesPerBlock] = {};
    alignas(16) float outputBlock[kSamplesPerBlock] = {};
    alignas(16) float resultBlock[kSamplesPerBlock] = {};
    alignas(16) float pingA[kSamplesPerBlock] = {};
    alignas(16) float pingB[kSamplesPerBlock] = {};
};

} // namespace Corvane
