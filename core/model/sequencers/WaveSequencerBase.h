#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "DatabaseObject.h"
#include "ModulationSource.h"
#include "Parameter.h"
#include "RhythmicStepGenerator.h"

#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

namespace Corvane {

class SoundingVoiceVector;
class Voice;
struct VoiceRecord;
struct WaveSequenceStep;
class ZR3Lane;

// The block of a pair of voices of a wave sequence: consecutive steps crossfade between
// the two, so the generator swaps them at every new timing step.
class alignas(16) WaveSequencerSubRateParams : public RhythmicStepGeneratorSubRateParams
{
public:
    enum State : int32_t
    {
        kFree = 0,
        kTaken = 1,
        kRunning = 2,
        kOneVoiceGone = 3,
    };

    WaveSequencerSubRateParams() noexcept;

    WaveSequencerSubRateParams* AsWaveSequencerBlock() noexcept override { return this; }
    // The generator block's state and the pair's fields back to a new block's.
    void InitPair(EngineContext* context) noexcept;

    // A voice record of the note joins the block as user 0 or 1 (before its voice starts).
    void AttachVoice(VoiceRecord& record, int32_t user) noexcept;
    // The record lets go of the block: with the other user still there the block waits
    // for it (one voice gone), else it goes back to its engine's pool.
    void DetachVoice(VoiceRecord& record) noexcept;

    Voice* GetCurrentVoice() const noexcept override { return voices[size_t(currentVoice & 1)]; }
    Voice* GetOtherVoice() const noexcept { return voices[size_t((currentVoice + 1) & 1)]; }

    int32_t state = kFree;
    int32_t attachedVoices = 0;
    int32_t currentVoice = 0;
    std::array<VoiceRecord*, 2> holders{};
    std::array<Voice*, 2> voices{};
};

// A rhythmic step generator that plays a sequence of samples as a velocity zone of a
// multisample set: its sample lane picks each step's multisample, and each block of it
// serves two voices that take turns. A sound of its own kind (".waveseq"), and the
// modulation source that reports the generator's output for the voice now sounding.
class WaveSequencerBase
    : public StorableServerObject<TavuProtocolMessage::WaveSequencer, DatabaseObject<RhythmicStepGenerator>, 1>,
      public ModulationSource
{
public:
    static constexpr int32_t kDataType = 9;

    WaveSequencerBase(const char* name, int32_t zoneIndex);
    ~WaveSequencerBase() override;

    const int* GetDatabaseDataType() const override;
    const char* GetModulatorTypeName() const override { return "Wave Sequencer"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return kDataType; }
    int32_t GetGeneratorKind() const noexcept override { return 0; }
    bool IsNoteReleased(const RhythmicStepGeneratorSubRateParams& block) const noexcept override;
    void OnStepAdvance(RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ProcessPooledVoice(RhythmicStepGeneratorSubRateParams& block) noexcept override;

    void WriteToMessage(TavuProtocolMessage::WaveSequencer& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::WaveSequencer& message) override;

    // Per oscillator of the voice: 1 where its block's current voice is this voice.
    virtual std::array<float, 4> GetCurrentVoiceMask(const Voice& voice) const noexcept;
    // A new voice joins its block; false when the block takes no more voices.
    virtual bool AttachVoice(Voice& voice) noexcept;
    virtual void StartPooledVoice(WaveSequencerSubRateParams& block) noexcept;
    virtual void StartVolumeLaneVoice(Voice& voice) noexcept;
    virtual void StartShapeLaneVoice(Voice& voice) noexcept;
    virtual void StartGateLaneVoice(Voice& voice) noexcept;

    // The first step's sample for a voice that the zone starts, then the lanes' starts.
    void StartVoice(Voice& voice, WaveSequenceStep& output) noexcept;
    void RequestStartData();
    void ReleaseStartData();
    // Every step binds its multisample again (clear: forgetting the old one first).
    void UpdateStartData(bool clear);
    bool AnyStepNeedsStartData() const;
    bool AnyStepHasReverseSample() const;

    // ModulationSource: lane 0 of output 0 for the oscillators whose block plays this
    // voice now, of output 1 for the others.
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
    using ServerObject::GetValue;
    std::string GetName(int sourceId) const override;
    using ServerObject::GetName;
    bool HasOutput(int outputIndex) const override { return outputIndex == 0 || outputIndex == 1; }
    void AddMacroUser() override {}
    void RemoveMacroUser() override {}

    ZR3Lane* GetSampleLane() const noexcept;
    int32_t GetZoneIndex() const noexcept { return zoneIndex; }
    StringParameter& GetNameParameter() { return name; }
    BoolParameter& GetSyncAllNotes() { return syncAllNotes; }
    bool IsSyncAllNotes() const noexcept { return syncAllNotes.GetStoredValue() != 0; }

protected:
    // The sample lane steps through this generator's timing lane.
    void BindSampleLane();

private:
    int32_t zoneIndex;
    StringParameter name;
    BoolParameter syncAllNotes;
};

} // namespace Corvane
