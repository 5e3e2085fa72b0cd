#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SlotAllocator.h"

namespace Corvane {

class EngineContext;
class MixerChannelTable;
struct MixerChannelState;

// A named audio endpoint of the engine. Its aliases are kept case-folded.
class AudioBus
{
public:
    AudioBus(std::string name, std::string displayName) : name(std::move(name)), displayName(std::move(displayName)) {}
    virtual ~AudioBus() = default;
    AudioBus(const AudioBus&) = delete;
    AudioBus& operator=(const AudioBus&) = delete;

    const std::string& GetName() const { return name; }
    const std::string& GetDisplayName() const { return displayName; }
    const std::set<std::string>& GetAliases() const { return aliases; }
    void AddAlias(const std::string& alias);
    // The name without regard to letter case, or one of the aliases.
    bool MatchesPortName(const std::string& portName) const;

    static std::string FoldCase(const std::string& text);

private:
    std::string name;
    std::string displayName;
    std::set<std::string> aliases;
};

class AudioInput : public AudioBus
{
public:
    using AudioBus::AudioBus;
};

class AudioOutput : public AudioBus
{
public:
    using AudioBus::AudioBus;
};

// The engine's audio bus: its input and output ports, the mixer channel slots that sounding
// tracks take, and the per-transition-slot order of those channels for the mixer DSP. One
// per engine context; the product may add ports right after it is built.
class Mixer
{
public:
    static constexpr int32_t kMaxChannelSlots = 36;
    static constexpr int32_t kNumTransitionSlots = 2;

    // At most N owned ports of one direction.
    template <typename Port, int N>
    class AudioBusList
    {
    public:
        static constexpr int kMaxPorts = N;

        // False when the list is full.
        bool Add(std::unique_ptr<Port> port)
        {
            if (port == nullptr || int(ports.size()) >= N)
                return false;
            ports.push_back(std::move(port));
            return true;
        }
        int GetNumPorts() const { return int(ports.size()); }
        Port* GetPort(int index) const
        {
            return index >= 0 && index < int(ports.size()) ? ports[size_t(index)].get() : nullptr;
        }
        // The first port whose name matches in any letter case or whose aliases hold the
        // name; -1 when none does.
        int FindIndexByPortName(const std::string& portName) const
        {
            for (size_t i = 0; i < ports.size(); ++i)
                if (ports[i]->MatchesPortName(portName))
                    return int(i);
            return -1;
        }

    private:
        std::vector<std::unique_ptr<Port>> ports;
    };

    using InputList = AudioBusList<AudioInput, 4>;
    using OutputList = AudioBusList<AudioOutput, 4>;

    // The change hook does nothing: nobody waits on mixer channels.
    using ChannelSlots = SlotAllocator<kMaxChannelSlots, -1>;

    explicit Mixer(EngineContext* context);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    InputList& GetInputs() { return inputs; }
    OutputList& GetOutputs() { return outputs; }
    const InputList& GetInputs() const { return inputs; }
    const OutputList& GetOutputs() const { return outputs; }
    ChannelSlots& GetChannelSlots() { return channelSlots; }
    EngineContext* GetContext() const { return context; }

    // min(2 x the nominal performance tracks, 36), and 36 without a nominal count.
    static int32_t ChannelCapacityFor(int32_t performanceTracks);

    // Under the cost mutex. The lowest free slot with its records reset, or -1.
    int32_t AllocateChannel(int32_t unused = 0);
    void FreeChannel(int32_t slot);
    // On the engine side.
    void ClearChain(int32_t transitionSlot);                         // engine side
    void AppendToChain(int32_t transitionSlot, int32_t channelSlot); // engine side
    MixerChannelState* GetChannelState(int32_t channelSlot) const;

private:
    MixerChannelTable* GetTable() const;

    EngineContext* context;
    InputList inputs;
    OutputList outputs;
    ChannelSlots channelSlots;
};

// One channel slot's record for the mixer DSP. The first two fields chain the slots of a
// transition slot in routing order; the rest is what the channel's owner writes per block.
struct MixerSignalEntry
{
    uint8_t type = 0; // engine signal: 0 none, 1 input, 2 aux track, 3 bus, 4 output
    uint8_t index = 0;
    uint8_t extra = 0;
    // Left to left, left to right, right to left, right to right.
    std::array<float, 4> matrix{};

    void Clear() { *this = MixerSignalEntry(); }
};

struct MixerChannelState
{
    static constexpr uint32_t kFlagReset = 1;
    static constexpr int kNumSends = 4;
    static constexpr int kNumEffectSlots = 8;

    int16_t next = -1;
    int16_t previous = -1;
    uint32_t allocationCount = 0;
    uint32_t flags = 0;
    int32_t index = -1;
    std::array<uint8_t, kNumEffectSlots> effectSlots{};
    MixerSignalEntry output;
    std::array<MixerSignalEntry, kNumSends> sends{};
    float gain = 1.0f;
    float fadeGain = 1.0f;
    // The live input of a monitoring audio track: the performance slot it plays in, the
    // engine signal of its source, "Original", "L" or "R", and the input gain (0 when off).
    struct InputRouting
    {
        int8_t performanceSlot = 0;
        uint8_t type = 0;
        uint8_t index = 0;
        uint8_t extra = 0;
        uint8_t channelSelect = 0;
        float gain = 0.0f;
    };
    InputRouting input;

    // The per-block fields back to idle, the links kept.
    void ClearBlockFields();
};

// The context's mixer channel table: the chains of the two transition slots and one
// record per channel slot, all fixed at construction.
class MixerChannelTable
{
public:
    struct Chain
    {
        int16_t head = -1;
        int16_t tail = -1;
    };

    explicit MixerChannelTable(int32_t records) : states(size_t(records > 0 ? records : 0)) {}
    MixerChannelTable(const MixerChannelTable&) = delete;
    MixerChannelTable& operator=(const MixerChannelTable&) = delete;

    Chain& GetChain(int32_t transitionSlot) { return chains[size_t(transitionSlot == 1 ? 1 : 0)]; }
    MixerChannelState* GetState(int32_t slot)
    {
        return slot >= 0 && slot < int32_t(states.size()) ? &states[size_t(slot)] : nullptr;
    }
    int32_t GetNumStates() const { return int32_t(states.size()); }

private:
    std::array<Chain, Mixer::kNumTransitionSlots> chains{};
    std::vector<MixerChannelState> states;
};

} // namespace Corvane
