#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "DiscreteRange.h"
#include "DynamicModulatorOwner.h"
#include "FixedCostAllocationTracker.h"
#include "IntrusiveList.h"
#include "PanOutput.h"
#include "Parameter.h"
#include "PoolObject.h"
#include "ServerObject.h"

namespace Corvane {

class ChannelValuesBase;
class MidiMessage;
class ModulationSource;
class PcmOsc;
struct PcmOscLaneState;
struct PcmOscRenderState;
class SampleBankManager;
class Performance;
class Program;
class SoundingVoiceVector;
struct NoteRequest;
struct NoteRequestEntry;
class Track;
class Voice;
class VoiceModelBase;
class VoicePitchMod;
struct VoicePitchInputs;
struct VoicePitchState;
class VoiceVariationSettings;

// What of a voice starts over with each step of its wave sequence, as its voice model
// decides; the sample lane restarts it for the voice's lane while it is active.
class WaveSequenceRestartTarget
{
public:
    virtual bool IsActive() const noexcept = 0;
    virtual void RestartLane(int32_t lane) noexcept = 0;

protected:
    ~WaveSequenceRestartTarget() = default;
};

// What the sample lanes of a wave sequence drive in the patch that plays one voice; each
// per-lane array is indexed by the voice's lane in its vector. Null where the patch has none.
struct WaveSequenceVoiceParts
{
    PcmOsc* oscillator = nullptr;
    PcmOscLaneState* oscillatorState = nullptr;
    PcmOscRenderState* zone = nullptr;
    // The voice's wave-sequence level, restart flag and gate level.
    std::array<float, 4>* sequenceLevel = nullptr;
    std::array<int32_t, 4>* sequenceRestart = nullptr;
    std::array<float, 4>* gateLevel = nullptr;
    // The crossfade record's step marker beside the level; -1 until the voice plays a step.
    std::array<int32_t, 4>* stepMarker = nullptr;
    std::array<int32_t, 4>* noteTrigger = nullptr;
    // The voice's pitch in semitones.
    std::array<float, 4>* pitch = nullptr;
    WaveSequenceRestartTarget* restartTarget = nullptr;
    // The voice's pitch modulation with the state and inputs it computes the pitch from;
    // all three or none.
    VoicePitchMod* pitchModulation = nullptr;
    VoicePitchState* pitchState = nullptr;
    const VoicePitchInputs* pitchInputs = nullptr;
};

// A patch of a program: one sound layer of a voice model, with its transpose, damper
// handling, start delay, zones, patch modulators and output. The voice models derive
// their patches from it and fill in the hooks that start and end voices. The voices see
// it through the per-voice actions below.
class ProgramPatchBase : public ServerObject, public DynamicModulatorOwner<CommonModulatorList>
{
public:
    static constexpr int32_t kMaxVoiceSlots = 128;
    static constexpr int32_t kFirstModulatorSourceId = 579;
    static constexpr int32_t kLastModulatorSourceId = 706;
    static constexpr const char* kInsufficientCostReason = "Insufficient Fixed Cost For Patch";

    enum ActivationState : int32_t
    {
        kInactive = 0,
        kActivating = 1,
        kActive = 2,
        kDeactivating = 3,
    };

    ProgramPatchBase(VoiceModelBase* voiceModel, Program* program, bool randomPan);
    ~ProgramPatchBase() override;
    ProgramPatchBase(const ProgramPatchBase&) = delete;
    ProgramPatchBase& operator=(const ProgramPatchBase&) = delete;

    EngineContext* GetContext() const override;
    ModulationContext* GetModulationContext() const override { return const_cast<ProgramPatchBase*>(this); }
    EngineContext* GetEngineContext() const override { return GetContext(); }

    Performance* GetPerformance() const;
    Track* GetTrack() const;
    int32_t GetTotalTranspose() const;

    // The voice model's answers about the patch.
    // Whether the model plays the damper into its voices itself, so that a note-on under a
    // pressed damper keeps its velocity.
    virtual bool HandlesDamperVelocity(const ChannelValuesBase& /*values*/) const { return false; }
    virtual bool HasHalfDamper() const { return true; }
    virtual bool HasTriggerOnKeyOff() const { return true; }
    virtual int32_t GetAllocationKind() const { return 1; }
    virtual bool SupportsUnison() const { return true; }
    virtual bool SupportsChords() const { return true; }
    virtual bool SupportsDuo() const { return false; }
    virtual int32_t GetVoicePriority(int32_t /*flag*/) const { return 3; }
    virtual bool GetHalfDamperDefault() const { return false; }
    // Whether the patch has "Voice Variation" settings, which its voices' components read.
    virtual bool HasVoiceVariation() const { return false; }
    // The envelope source the patch selects for its voices' level, as clients see that
    // level; none: the "Off" source.
    virtual const ModulationSource* GetSelectedEnvelopeSource() const { return nullptr; }
    virtual bool NeedsResourcesToActivate() const { return false; }
    // Sources the voice model adds to the patch beyond its modulators, for its voice
    // modulators to offer.
    virtual int32_t GetNumExtraSources() const { return 0; }
    virtual ModulationSource* GetExtraSource(int32_t /*index*/) const { return nullptr; }
    // Registers the pooled objects (sample data) the patch needs with the listener, which
    // follows their loads; the hint is the load mode asked for.
    virtual void AcquireResources(PoolObject::LoadStatusListener* /*listener*/, int32_t /*hint*/) {}
    virtual void ReleaseResources() {}
    virtual bool HasPendingWork() const { return false; }
    // The fixed synthesis cost the patch books while it sounds.
    virtual int32_t GetModelFixedCost() const { return 0; }
    // What the patch and its modulators hold of the synthesis budget now.
    void GetFixedCost(CostRecord& out) const;
    // Whether the voice is to be released now; each model answers for its voices.
    virtual bool ShouldReleaseVoice(const Voice& voice) const = 0;
    // The wave-sequence side of a voice of this patch; a patch without oscillators has none.
    virtual WaveSequenceVoiceParts GetWaveSequenceVoiceParts(const Voice&) { return WaveSequenceVoiceParts(); }
    // Fills the entry with the patch's voices for the note (records from the engine's
    // voice record pool); the count of voices made.
    virtual int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) = 0;
    // The note-on answers the voice allocator asks of the patch.
    virtual int32_t GetExclusiveGroup(int32_t /*key*/) const { return 0; }
    // 0: a key already sounding plays no new voice; 1: its voices are cut; 2 and more:
    // cut only with "Single Trigger".
    virtual int32_t GetSameKeyPolicy(int32_t /*key*/) const { return 2; }
    virtual int32_t GetNoteOffset() const { return 0; }
    virtual bool HasPendingChange() const { return false; }
    // The patch's voices for a note, in the next entry of the request (which the program
    // counts when voices were made): the note's gain in each, its velocity lowered under a
    // pressed damper; the count made.
    int32_t PrepareNoteOn(const MidiMessage& message, int32_t unisonVoices, NoteRequest& request);
    // "Delay" in sub-rate blocks, the time a delayed voice waits before it starts.
    int32_t GetDelayBlocks() const;
    // Deletes the modulators that the patch's lists queued for deletion while they were
    // read; a voice model's patch with lists of its own does the same for those.
    virtual void DeleteQueuedModulators() { GetModulatorList().DeleteQueuedChildren(); }

    virtual bool IsKeyHeld(int32_t /*key*/) const { return false; }
    // The lane pitch in semitones; the lane's note A unless the patch computes its own.
    virtual float ComputeVoicePitch(const Voice& voice) const;
    // Readiness 2: ready to play.
    virtual int32_t GetReadiness() const { return 1; }
    // The cost units of one voice vector of this patch, from the voice model.
    virtual int32_t GetVectorCost() const;

    virtual void StartVoice(Voice&) {}
    virtual void RetriggerVoice(Voice&, bool /*legato*/) {}
    virtual void ReleaseVoice(Voice&) {}
    virtual bool IsVoiceFinishing(const Voice&, int32_t /*flag*/) const { return false; }
    // The voice's level for the steal decisions; the lane velocity over 127 unless the
    // patch knows better.
    virtual float GetVoiceLevel(const Voice& voice) const;
    virtual void TerminateVoice(Voice&) {}
    virtual void StealVoice(Voice&) {}
    virtual void EndVoice(Voice&) {}
    virtual int32_t RestrikeVoice(Voice&, int32_t /*velocity*/) { return 0; }
    // hold reason: 0 released, 1 held by the sostenuto pedal, 2 by the damper pedal.
    virtual void KeyUp(Voice&, int32_t /*velocity*/, int32_t /*holdReason*/) {}
    // Whether a voice of a synced note group may restart its LFO at note-on.
    virtual bool MayRetriggerSyncedVoice(const Voice&, int32_t /*flag*/) const { return true; }
    // Whether the patch delays a synchronised arpeggiator start for steps of that many MIDI
    // clocks; the delay in MIDI clocks.
    virtual bool GetArpeggiatorStartDelay(int32_t /*clocksPerStep*/, int32_t /*tempoSlot*/, double& /*delay*/,
                                          int32_t /*flag*/) const
    {
        return false;
    }

    // The per-vector block of linear volume factors that a step generator's volume lane
    // sets for a voice, one entry per voice position; none when the model keeps no such block.
    virtual std::array<float, 4>* GetVolumeBlock(const Voice&) { return nullptr; }

    // While the patch is active or deactivating: each busy lane's voice that the patch
    // reports finished goes back to the voice pool.
    void ReleaseFinishedVoices();
    // Every voice the model wants released goes back to the pool; the vectors that keep
    // voices are stamped with the block and then compacted.
    void RetireVoices();
    // Moves the voices of the emptiest stamped vectors into free lanes of the fullest, so
    // that fewer four-voice vectors are processed.
    void CompactVoiceVectors();
    // The same packing over the patch's vectors that have free lanes.
    void PackVoiceVectors();
    // "Trigger on Key Off" is about to change: voices of a sounding patch not yet past
    // their attack go back to the pool at once.
    void QuickRelease();
    IntrusiveList<SoundingVoiceVector>& GetCompactionVectors() { return compactionVectors; }

    // Gives the voice the first free voice slot below the slot count (-1 when none).
    void AllocateVoiceIndex(Voice& voice);
    void ReleaseVoiceIndex(Voice& voice);
    int32_t GetNumUsedVoiceSlots() const { return usedVoiceSlots; }
    void SetVoiceSlotCount(int32_t count) { voiceSlotCount = count; }

    VoiceModelBase* GetVoiceModel() const { return model; }
    int32_t GetVoiceModelIndex() const;
    Program* GetProgram() const { return program; }
    void SetProgram(Program* owner) { program = owner; }
    int32_t GetPatchIndex() const { return patchIndex; }
    void SetPatchIndex(int32_t index) { patchIndex = index; }
    // What the voice code reads as the patch's load state is its activation state: 1 while
    // admission is pending (delayed voices wait), 2 and 3 while it may sound.
    int32_t GetLoadState() const { return activationState; }
    // The 8-bit hash of the patch from which the slot hashes of its voices are made.
    uint8_t GetHashByte() const { return hashByte; }
    void SetHashByte(uint8_t hash) { hashByte = hash; }

    // Admission into the engine: fixed cost and a patch slot, at once or after a wait of
    // two blocks. A refused cost switches the track off.
    void RequestActivation(int32_t hint, bool wait);
    bool IsReadyToActivate();
    void OnActivated();
    void Deactivate();
    // The per-block step of the first synthesis phase: a waiting activation completes.
    void ProcessPhase1(int32_t threadIndex);
    // The later synthesis steps of one thread's share of the patch; the slot steps run
    // while the patch holds a patch slot.
    void ProcessSlotPhase1(int32_t threadIndex);
    void ProcessPhase2Velocities(int32_t threadIndex);
    void ProcessPhase2Vectors(int32_t threadIndex);
    void ProcessSlotPhase3(int32_t threadIndex);
    // Hands the voice model's processor of the patch's slot an event, while the patch's part
    // and track play; on the patch's synthesis thread.
    void SendSlotEvent(int32_t event, int32_t value);
    // The voice models' parts of those steps; nothing by default. The first phase of an
    // active patch runs its own part before and after the slot is stamped.
    virtual void OnPhase1BeforeStamp(int32_t /*threadIndex*/) {}
    virtual void OnPhase1AfterStamp(int32_t /*threadIndex*/) {}
    virtual void OnSlotPhase1(int32_t /*threadIndex*/) {}
    virtual void OnSlotPhase3(int32_t /*threadIndex*/) {}
    virtual void OnPhase2Velocities(IntrusiveList<SoundingVoiceVector>& /*vectors*/) {}
    // The step of one running vector of the thread's list.
    virtual void ProcessVoiceVector(SoundingVoiceVector& /*vector*/) {}
    virtual void OnPhase2Vectors(IntrusiveList<SoundingVoiceVector>& /*vectors*/) {}
    // While sample banks change, the patch lets go of its sample data and binds it again.
    virtual void DetachSampleData() {}
    virtual void AttachSampleData(SampleBankManager* /*source*/, bool /*rebind*/) {}
    int32_t GetActivationState() const { return activationState; }
    // Whether the patch's model keeps state in the patch slot (read at CreateChildren).
    bool UsesPatchSlots() const { return usesPatchSlots; }
    int32_t GetPatchSlot() const { return patchSlot; }
    bool HoldsReservedSlot() const { return reservedSlot; }
    int32_t GetCostTrackerState() const { return costTracker.GetState(); }
    int32_t GetTargetBlock() const { return targetBlock; }
    // The synthesis thread that runs the patch's first and third phases; the record of the
    // patch's slot shows it.
    int32_t GetSynthesisThread() const { return synthesisThread; }
    void SetSynthesisThread(int32_t thread);

    // "Delay" and "Damper Control" only without "Trigger on Key Off", and the reverse.
    void UpdateParameterEnables();
    void OnChildValueChanged(Object* child, int changeMode) override;
    // The objects inside a patch (its oscillators' multisample zones) find it here.
    ServerObject* GetOwningPatch() const override { return const_cast<ProgramPatchBase*>(this); }
    // The gain of a note before its voices start: both zones' fades, 1/sqrt of the unison
    // voices, and the track's zones.
    float ComputeNoteGain(int32_t note, int32_t velocity, int32_t unisonVoices) const;
    // The velocity of a note-on played with the damper down (controller 64 above 63).
    static int32_t DamperReducedVelocity(int32_t velocity, int32_t damper);
    // The patch's byte of the voice seeds: from the track's place and the patch index.
    uint8_t GetSeedByte() const;
    static uint8_t PearsonHash(const uint8_t* bytes, int count);

    // The voice pool's bookkeeping: the patch's vectors per synthesis thread, those with a
    // free lane, and its voice counters.
    IntrusiveList<SoundingVoiceVector>& GetThreadVectors(int32_t thread) { return threadVectors[size_t(thread)]; }
    IntrusiveList<SoundingVoiceVector>& GetFreeLaneVectors() { return freeLaneVectors; }
    int32_t allocatedVoices = 0;
    int32_t reservedVoices = 0;
    int32_t stealingVoices = 0;

    PanOutput& GetOutput() { return output; }
    // "Voice Variation", made with the children when the patch has it; else none.
    VoiceVariationSettings* GetVoiceVariation() const { return voiceVariation.get(); }
    IntParameter& GetTranspose() { return transpose; }
    BoolParameter& GetDamperControl() { return damperControl; }
    BoolParameter& GetEnableHalfDamper() { return enableHalfDamper; }
    BoolParameter& GetTriggerOnKeyOff() { return triggerOnKeyOff; }
    IntParameter& GetDelay() { return delay; }
    SlopedDiscreteRange& GetKeyZone() { return keyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return velocityZone; }

protected:
    class PatchQuickReleaseListener : public Object::Listener
    {
    public:
        explicit PatchQuickReleaseListener(ProgramPatchBase& patch) : patch(patch) {}
        void ObjectValueAboutToChange(Object*) override { patch.QuickRelease(); }

    private:
        ProgramPatchBase& patch;
    };

    // The children every patch shares, in their order; the model's constructor calls it,
    // since what is added depends on the model's answers.
    void CreateChildren();
    // A voice model's own steps once the patch is active and its slot set up, in this order:
    // the patch itself, its sample data, its modulators, then what needs all of them.
    virtual void OnPatchActivated() {}
    virtual void OnSampleDataActivated() {}
    virtual void OnModulatorsActivated() {}
    virtual void OnActivationCompleted() {}
    // And before it lets its slot go: the patch, then its sample data.
    virtual void OnPatchDeactivating() {}
    virtual void OnSampleDataDeactivating() {}

private:
    // Commits the reserved cost and takes a free patch slot; whether both are held.
    bool CommitCostAndTakeSlot();
    // The thread bytes of the slot record the patch holds, if any.
    void WriteSlotThreads();

    VoiceModelBase* model;
    Program* program;
    PanOutput output;
    std::unique_ptr<VoiceVariationSettings> voiceVariation;
    IntParameter transpose;
    BoolParameter damperControl;
    BoolParameter enableHalfDamper;
    BoolParameter triggerOnKeyOff;
    IntParameter delay;
    SlopedDiscreteRange keyZone;
    SlopedDiscreteRange velocityZone;
    int32_t patchIndex = -1;
    FixedSynthesisCostAllocationTracker costTracker{"ProgramPatchBase"};
    int32_t activationState = kInactive;
    int32_t targetBlock = 0;
    bool deactivateWhenActivated = false;
    int32_t patchSlot = -1;
    bool reservedSlot = false;
    bool acquiringResources = false;
    bool usesPatchSlots = false;
    int32_t synthesisThread = 0;
    uint8_t hashByte = 0;
    std::array<uint64_t, kMaxVoiceSlots / 64> voiceSlots{};
    int32_t usedVoiceSlots = 0;
    int32_t voiceSlotCount = kMaxVoiceSlots;
    std::array<IntrusiveList<SoundingVoiceVector>, 3> threadVectors;
    IntrusiveList<SoundingVoiceVector> freeLaneVectors;
    IntrusiveList<SoundingVoiceVector> compactionVectors;
    PatchQuickReleaseListener quickReleaseListener{*this};
};

// The patch of the "Off" voice model: it keeps the shared children but starts no voice.
class ProgramPatchOff : public ProgramPatchBase
{
public:
    ProgramPatchOff(VoiceModelBase* voiceModel, Program* program);
    // For a model's patch that answers the children hooks itself: it makes the children
    // (CreateChildren, then the output) in its own constructor.
    struct ChildrenLater
    {
    };
    ProgramPatchOff(VoiceModelBase* voiceModel, Program* program, ChildrenLater);
    ~ProgramPatchOff() override;

    bool ShouldReleaseVoice(const Voice&) const override { return true; }
    int32_t StartVoices(const MidiMessage&, NoteRequestEntry&) override { return 0; }
};

} // namespace Corvane
