#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "AlignedAllocation.h"
#include "ChannelValues.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"

namespace Corvane {
class CommonModulatorList;
class EngineContext;
class Performance;
class VoiceModulatorList;
} // namespace Corvane

namespace Corvane::Testing {

// A sounding voice vector of four real voices whose lanes a test sets: notes,
// velocities, gates, pitches, the channel state they read, the counts and performance of
// the modulation source data. Every processor slot has memory for a voice modulator's
// block, so voice modulator slots build their blocks here. Its random values come from
// the vector's generator with the seed given.
class TestVoiceVector : public SoundingVoiceVector
{
public:
    explicit TestVoiceVector(EngineContext* context = nullptr, uint32_t seed = 1);
    ~TestVoiceVector() override;

    // Reserves and starts the lane's voice: notes, velocity and random values as a voice
    // takes them, the gate open and the lane running.
    Voice& StartLane(int32_t lane, int32_t note, int32_t velocity, bool legato = false);
    // The voice lets go: its release velocity is set and the gate closes.
    void ReleaseLane(int32_t lane, int32_t velocity);
    void SetNote(int32_t lane, int32_t note)
    {
        noteA[size_t(lane)] = noteB[size_t(lane)] = note;
        trackingKeys[size_t(lane)] = float(note);
    }
    void SetVelocity(int32_t lane, int32_t value) { velocity[size_t(lane)] = value; }
    void SetReleaseVelocity(int32_t lane, int32_t value) { releaseVelocity[size_t(lane)] = value; }
    void SetGate(int32_t lane, bool open) { gateMask[size_t(lane)] = open ? kAllOnes : 0; }
    void SetPitch(int32_t lane, float semitones) { pitch[size_t(lane)] = semitones; }
    void SetChannel(const ChannelValuesBase* values) { SetTrackChannelValues(values); }
    void SetProgramVoiceCount(int32_t count) { programVoices = count; }
    void SetPerformance(Performance* owner) { performance = owner; }
    void SetUsesLatchedValues(bool latched) { latchedValues = latched; }
    void SetAlternateMacroSet(bool alternate) { alternateMacros = alternate; }

    int32_t GetProgramVoiceCount() const override { return programVoices; }
    Performance* GetPerformance() const override { return performance; }
    bool UsesLatchedValues() const override { return latchedValues; }
    bool UsesAlternateMacroSet() const override { return alternateMacros; }

private:
    std::array<VoiceRecord, kNumLanes> records;
    std::vector<AlignedMemoryBlock> slotMemory;
    int32_t programVoices = 0;
    Performance* performance = nullptr;
    bool latchedValues = false;
    bool alternateMacros = false;
};

// The controller state of one channel, fed by the MIDI messages the helpers make.
class TestChannel : public ChannelValues
{
public:
    explicit TestChannel(EngineContext* context = nullptr, int32_t channel = 0, bool latched = false);

    void NoteOn(int32_t note, int32_t velocity);
    void NoteOff(int32_t note, int32_t velocity = 64);
    void Controller(int32_t number, int32_t value);
    // 0 to 16383, 8192 the centre.
    void PitchBend(int32_t value);
    void ChannelPressure(int32_t value);
    void PolyPressure(int32_t note, int32_t value);

private:
    void Send(uint8_t status, int32_t data1, int32_t data2, int32_t length = 3);

    int32_t channel;
};

// Advances the modulation of a test block by block, at a fixed tempo, the way the engine
// does once per sub-rate tick: the tempo slots move on, the channel states smooth, the
// performances latch their held notes, the common lists and the voice lists run, then
// the handlers, and the block counter counts the block. A tick allocates nothing of its
// own.
class ModulationTickDriver
{
public:
    static constexpr double kTicksPerSecond = 750.0;

    // Without a MIDI sync manager in the context the tempo stays unset.
    ModulationTickDriver(EngineContext& context, float bpm, int32_t tempoSlot = 0);

    void AddChannel(ChannelValuesBase& channel) { channels.push_back(&channel); }
    void AddPerformance(Performance& performance) { performances.push_back(&performance); }
    void AddCommonList(CommonModulatorList& list, const ModulationSourceData& vector)
    {
        commonLists.push_back({&list, &vector});
    }
    void AddVoiceList(VoiceModulatorList& list, SoundingVoiceVector& vector) { voiceLists.push_back({&list, &vector}); }
    // Called at the end of every tick with the number of the tick, from 0.
    void AddTickHandler(std::function<void(int64_t)> handler) { handlers.push_back(std::move(handler)); }

    void Tick();
    void Run(int32_t ticks);
    int64_t GetTick() const { return tick; }
    float GetTempo() const { return bpm; }
    // MIDI clocks (24 to the quarter note) per tick.
    double ClocksPerTick() const { return double(bpm) / 1875.0; }

private:
    struct CommonEntry
    {
        CommonModulatorList* list;
        const ModulationSourceData* vector;
    };
    struct VoiceEntry
    {
        VoiceModulatorList* list;
        SoundingVoiceVector* vector;
    };

    EngineContext& context;
    float bpm;
    std::vector<ChannelValuesBase*> channels;
    std::vector<Performance*> performances;
    std::vector<CommonEntry> commonLists;
    std::vector<VoiceEntry> voiceLists;
    std::vector<std::function<void(int64_t)>> handlers;
    int64_t tick = 0;
};

// A patch of no voice model with "Voice Variation" settings, the owner of a test vector for
// its life, so that the vector's modulators vary their times and rates per voice.
class VoiceVariationPatch : public ProgramPatchOff
{
public:
    explicit VoiceVariationPatch(SoundingVoiceVector& owned)
        : ProgramPatchOff(nullptr, nullptr, ChildrenLater{}), vector(owned)
    {
        CreateChildren();
        AddChild(&GetOutput());
        vector.SetPatch(this);
    }
    ~VoiceVariationPatch() override
    {
        vector.SetPatch(nullptr);
        NotifyDeletedOnce();
    }
    bool HasVoiceVariation() const override { return true; }
    // "Master" and the modulators' own amount, in percent.
    void SetAmounts(int32_t master, IntParameter& (VoiceVariationSettings::*amount)(), int32_t percent);

private:
    SoundingVoiceVector& vector;
};

} // namespace Corvane::Testing
