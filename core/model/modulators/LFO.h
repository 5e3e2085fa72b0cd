/*
 * Keeps the settings of one LFO apart from its running state: parameters belong to the LFO object,
 * while phase, fade and random values sit in blocks of four lanes that callers pass in. The
 * overrides receive such a block as its base type together with the modulation data, and the
 * private helpers work on the concrete type. Phase is an unsigned integer whose cycle fills 31
 * bits, so wrapping is a single mask. Tables and the random step are static and depend on no
 * instance.
 */
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "MidiSync.h"
#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"
#include "TimeParameterDescriptors.h"

#include "SubRate/Components/Modulator/LFO/LFO.pb.h"

namespace Corvane {

// Named only as a reference in the constructor, so the full type isn't needed here.
class DynamicModulator;

// The LFO's per-voice state, four lanes.
class LfoSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
public:
    // Overridden because the base can't know the fields added below. A new per-lane field has to
    // be copied here too, or the destination lane keeps its former value.
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;

    // Per-voice variation of frequency, delay and fade, about -1 to 1.
    std::array<FourFloats, 3> random{};
    // 31 bits make one cycle.
    std::array<uint32_t, 4> phase{};
    std::array<uint32_t, 4> previousPhase{};
    // MIDI clocks not yet turned into phase.
    std::array<double, 4> clockAccumulator{};
    FourFloats rampStartLevel{};
    FourFloats randomLevel{};
    // 8192 is 1.
    FourInts randomTimeFactor{};
    FourInts newCycle{};
    FourInts delayCounter{};
    FourFloats fadeGain{};
    FourFloats fadeIncrement{};
    // State per lane, distinct from the LFO member of the same name, which is the setting.
    std::array<uint8_t, 4> syncNotes{};
};

// Kind 1: a periodic or random waveform per lane with delay, fade-in, bend and offset,
// free-running or locked to the tempo, restarted by its trigger.
class LFO : public StorableModulator<TavuProtocolMessage::LFO, ModulatorWithTriggerBase<LfoSubRateParams>>
{
public:
    static constexpr int32_t kKind = 1;
    static constexpr int32_t kFixedCost = 1300;
    // One more than the last enumerator, kRandom6 = 18; adding a waveform means raising it.
    static constexpr int32_t kNumWaveforms = 19;
    static constexpr uint32_t kPhaseMask = 0x7fffffffu;
    // One past the largest phase. Two phases within the cycle add up to at most 0xfffffffe, so the
    // sum fits 32 bits and bit 31 shows the wrap: 0x60000000 + 0x30000000 = 0x90000000, which
    // kPhaseMask reduces to 0x10000000.
    static constexpr uint32_t kCycle = 0x80000000u;
    // Fixed-point 1 with 13 fraction bits: 4096 is a half, 12288 is 1.5. A uint16_t table entry
    // therefore stays just below 8.
    static constexpr int32_t kUnitTimeFactor = 8192;

    // The waveform parameter is an integer, so inserting an entry in the middle changes what
    // existing numbers select. The random shapes are contiguous, 13 to 18.
    enum Waveform
    {
        kTriangle = 0,
        kSawDown,
        kSawUp,
        kSquare,
        kSine,
        kGuitar,
        kExpTriangle,
        kExpSawDown,
        kExpSawUp,
        kStepTriangle4,
        kStepTriangle6,
        kStepSawDown4,
        kStepSawDown6,
        kRandom1,
        kRandom2,
        kRandom3,
        kRandom4,
        kRandom5,
        kRandom6,
    };

    LFO(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);
    ~LFO() override;

    const char* GetModulatorTypeName() const override { return "LFO"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryLFO; }
    int32_t GetFixedCost() const override { return kFixedCost; }
    bool CanRunShared() const noexcept override { return true; }
    bool IsRunningShared() const noexcept override;
    bool ContinuesFromOtherVoice(const Voice& voice) const noexcept override;

    // The block must really be an LfoSubRateParams. Being noexcept, an exception that escapes ends
    // the program.
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void OnNoteOn(Voice& voice, ModulatorBaseSubRateParams& block, bool flag) noexcept override;
    void OnNoteOnFrom(Voice& voice, ModulatorBaseSubRateParams& block, const ModulatorBaseSubRateParams& other,
                      int32_t otherLane, bool flag) noexcept override;
    void UpdateShared(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block) noexcept override;
    void AddMacroUser() override;
    void RemoveMacroUser() override;
    void InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t slotIndex) noexcept override;
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override;
    // The two lane indices are independent, each 0 to 3: lane 3 of the other block may continue in
    // lane 0 of this one.
    void RestartLaneFrom(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane,
                         const ModulatorBaseSubRateParams& other, int32_t otherLane) noexcept override;

    void WriteToMessage(TavuProtocolMessage::LFO& message) const override;
    // Counterpart of WriteToMessage; a setting handled by just one of them is lost on a round
    // trip.
    void ReadFromMessage(const TavuProtocolMessage::LFO& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    IntParameter& GetWaveform() { return waveform; }
    IntParameter& GetFrequency() { return frequency; }
    IntParameter& GetShapeMode() { return shapeMode; }
    IntParameter& GetShape() { return shape; }
    IntParameter& GetOffset() { return offset; }
    IntParameter& GetFade() { return fade; }
    IntParameter& GetDelay() { return delay; }
    BoolParameter& GetStartPhaseRandom() { return startPhaseRandom; }
    IntParameter& GetStartPhase() { return startPhase; }
    // Null outside voice lists.
    BoolParameter* GetSyncNotes() { return syncNotes.get(); }
    // Ownership stays with the LFO; callers test for null and don't delete it.
    IntParameter* GetSyncNotesMode() { return syncNotesMode.get(); }
    MidiSync& GetMidiSync() { return midiSync; }
    const SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetDelayDescriptor() const
    {
        return delayDescriptor;
    }
    const SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetFadeDescriptor() const
    {
        return fadeDescriptor;
    }
    int32_t GetTempoSlotIndex() const noexcept { return tempoSlotIndex; }
    // Relaxed order gives the count alone and makes no other data visible to the reader.
    int32_t GetMacroUserCount() const noexcept { return macroUsers.load(std::memory_order_relaxed); }

    // The product of the owner's "Master" and "LFO" voice variation amounts; 0 without them.
    static float GetVoiceVariation(const ModulationSourceData& vector) noexcept;

    // Constant tables of the waveforms.
    static uint16_t GetRandomTimeFactor(uint32_t index) noexcept { return RandomTimeTable()[index & 127]; }
    // The size must stay a power of two that matches the mask in GetRandomTimeFactor: index 130
    // reads entry 2.
    static const std::array<uint16_t, 128>& RandomTimeTable() noexcept;
    static const std::array<float, 256>& VoiceRandomTable() noexcept;
    // Entries are bytes, so each can index this table or VoiceRandomTable without a range check.
    static const std::array<uint8_t, 256>& HashPermutation() noexcept;
    // Relies on unsigned wraparound modulo 2^32. The result is also the next state, and 0 is no
    // dead end: it yields 907633515. The lowest bit merely alternates, so the high bits are the
    // more random ones.
    static uint32_t NextRandom(uint32_t state) noexcept { return state * 196314165u + 907633515u; }

private:
    // The null test comes first, so an LFO without this setting counts as off.
    bool SyncNotesOn() const noexcept { return syncNotes != nullptr && syncNotes->GetStoredValue() != 0; }
    int32_t CurrentWaveform(const ModulationSourceData& vector) const noexcept;
    // A fresh start of the lane, or a copy of another voice's lane.
    void Restart(const ModulationSourceData& vector, LfoSubRateParams& block, int32_t lane,
                 const LfoSubRateParams* source, int32_t sourceLane) noexcept;
    float RateMacroOffset(const ModulationSourceData& vector) const noexcept;
    void ChangeMacroUsers(int32_t change);
    // Const on the LFO: progress is written to the block, for the lanes in the mask.
    void AdvancePhase(const ModulationSourceData& vector, LfoSubRateParams& block, const FourInts& mask,
                      int32_t wave) const noexcept;
    // Value and step of output 0 for the masked lanes (0 elsewhere).
    void ComputeOutput(const ModulationSourceData& vector, LfoSubRateParams& block, const FourInts& mask, int32_t wave,
                       FourFloats& values, FourFloats& steps) const noexcept;
    void UpdateEnablement();
    void SetModeDefault(IntParameter& parameter, int32_t value);

    // Members are built in declaration order, so both descriptors exist before the fade and delay
    // parameters and outlive them.
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor delayDescriptor;
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor fadeDescriptor;
    // Voice modulation is excluded, which fits the helpers taking one wave number for all four
    // lanes.
    IntParameterExcludingVoiceModulation waveform;
    IntParameter frequency;
    IntParameter shapeMode;
    IntParameter shape;
    IntParameter offset;
    IntParameter fade;
    IntParameter delay;
    BoolParameter startPhaseRandom;
    IntParameter startPhase;
    std::unique_ptr<BoolParameter> syncNotes;
    std::unique_ptr<IntParameter> syncNotesMode;
    MidiSync midiSync;
    int32_t tempoSlotIndex = 0;
    // Changed on the engine thread (through the engine call queue when there is one).
    std::atomic<int32_t> macroUsers{0};
    ModulationContext* ownerContext = nullptr;
};

} // namespace Corvane
