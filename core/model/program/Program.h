#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DatabaseObject.h"
#include "DynamicModulatorOwner.h"
#include "DynamicProgramPatch.h"
#include "LoadBalancer.h"
#include "MixerMidiControl.h"
#include "ObjectIndex.h"
#include "Parameter.h"
#include "ProgramMacroModifiers.h"
#include "ScaleAndKey.h"
#include "StorableServerObject.h"
#include "SystemCost.h"
#include "TrackEffectRack.h"
#include "VoiceAssignmentSettings.h"

#include "Bank/Program.pb.h"

namespace Corvane {

class MidiMessage;
struct NoteRequest;
struct NoteRequestEntry;

class EngineContext;
class Performance;
class RhythmicStepGenerator;
class WaveSequencerSubRateParams;
struct VoiceRecord;
class SoundingInstrumentTrackData;
class SoundingTrackData;
class Track;

using ProgramBase = StorableServerObject<TavuProtocolMessage::Program, DatabaseObject<ServerObject>, 0>;

// One playable sound of an instrument track: its patches, modulators and matrix, insert
// effects, voice assignment, macros, scale, transpose, random pitch, volume and the MIDI
// switches of its mixer channel. Built with a track inside the track's program container,
// or without one as a scratch object.
class Program : public ProgramBase, public DynamicModulatorOwner<CommonModulatorList>
{
public:
    static constexpr int32_t kFileVersion = 2;
    static constexpr int32_t kFirstModulatorSourceId = 451;
    static constexpr int32_t kLastModulatorSourceId = 578;

    // "Patches": the patch holders, named by position.
    class PatchList : public DynamicSizeObjectGroupBase
    {
    public:
        PatchList(const char* name, Program& program) : DynamicSizeObjectGroupBase(name), program(program) {}
        ~PatchList() override;

        std::string GetChildTypeName() const override { return "VoiceModelPatch"; }
        int GetMaxNumChildren() const override;
        int GetNumCreatableChildren(int requested) const override;
        ServerObject* CreateChild(int index) override;
        void OnChildrenInserted(int start, int count) override;
        // While the program sounds, the engine ends the voices held by the track and
        // the patches about to go; then they let their resources go.
        void OnChildrenAboutToBeRemoved(int start, int count) override;
        void OnChildrenRemoved(int start, int count) override;
        void OnChildrenRearranged(const std::vector<int>& indices) override;
        DynamicProgramPatch* GetSlot(int index) const
        {
            return dynamic_cast<DynamicProgramPatch*>(GetServerChild(index));
        }
        // The slots in list order as the engine side walks them each block, so that no block
        // casts a child. Swapped in whole as the children change: through the engine call
        // queue (in the call that starts or stops patches of a sounding program) while the
        // engine may walk them, at once otherwise.
        const std::vector<DynamicProgramPatch*>& GetEngineSlots() const { return engineSlots; }
        bool AnySupportsDuo() const;
        bool AnySoloOn() const;
        // Patches that hold a patch slot or a reservation for one.
        int32_t CountActivePatches() const;
        // True for an empty list.
        bool AllHaveAllocationKind(int32_t kind) const;
        bool AllHaveNonzeroAllocationKind() const;
        // The smallest non-zero voice priority for the flag; 0 when every answer is 0.
        int32_t GetSmallestVoicePriority(int32_t flag) const;
        bool AnyHasPendingWork() const;
        // The member-wise sum of the patches' fixed costs.
        void SumFixedCosts(CostRecord& out) const;
        // Each patch that uses patch slots goes to the least loaded synthesis thread for its
        // fixed synthesis cost; false at the first of them without a slot.
        bool AssignSynthesisThreads(LoadBalancer::BalanceQuery& query);
        // The first synthesis phase of the patches of one thread; a paused patch waits.
        void ProcessSynthesisPhase1(int32_t threadIndex);
        // Every patch's vectors of the thread; a paused patch skips its velocities.
        void ProcessSynthesisPhase2(int32_t threadIndex);
        // The slot step of the patches of one thread.
        void ProcessSynthesisPhase3(int32_t threadIndex);

    private:
        void Renumber(int from);
        // The slots in order but the count from skipStart that are about to go, swapped in
        // for the engine's; engineWork runs in the same engine call, when there is one.
        void InstallEngineSlots(int skipStart, int skipCount, const std::function<void()>& engineWork);

        Program& program;
        std::vector<DynamicProgramPatch*> engineSlots;
    };

    // Changes of hold, the hold range, the assign mode and single trigger end the voices
    // of a sounding program.
    class VoiceAssignListener : public Object::Listener
    {
    public:
        explicit VoiceAssignListener(Program& program) : program(program) {}
        void ObjectValueChanged(Object* object, int changeMode) override;

    private:
        Program& program;
    };

    Program(const char* name, EngineContext* context, Track* track);
    ~Program() override;

    std::string GetTypeName() const override { return "Program"; }
    // A track's program answers with the id of the track's "Program", through which
    // clients see it.
    int64_t GetID() const override;
    EngineContext* GetContext() const override { return context; }
    ModulationContext* GetModulationContext() const override { return const_cast<Program*>(this); }
    EngineContext* GetEngineContext() const override { return context; }
    const int* GetDatabaseDataType() const override;
    ModulationSource* FindLocalSource(int32_t sourceId) const override;

    Track* GetTrack() const { return track; }
    // The track that shows the program as its "Program" (null: none); the program is not
    // among the track's children, the track's "Program" shows the program's children.
    // container: the track's "Program", whose id the program answers with (null: none).
    void SetOwnerObject(Object* owner, const Object* container)
    {
        SetParentField(owner);
        shownAs = container;
    }
    Performance* GetPerformance() const;
    SoundingTrackData* GetSoundingTrackData() const { return soundingData; }
    int32_t GetTotalTranspose() const { return transpose.GetStoredValue(); }
    // The program volume as a gain: 10^(v/200) for v tenths of a decibel, 0 at the bottom.
    float GetVolumeGain() const;
    // The mono-priority choice follows whether a patch can play duo.
    void RefreshMonoPriorityChoice();

    // Joins the track's performance: patches and insert effects beyond the performance's
    // limits are cut, counting what the track's previous program held.
    void AttachToTrack(Track* owner, const Program* previous);
    void DetachFromTrack();
    // While the track's sounding data plays the program.
    void AttachSoundingTrackData(SoundingTrackData* data, int32_t mode);
    void DetachSoundingTrackData();
    void AcquirePatchResources(PoolObject::LoadStatusListener* listener, int32_t hint);
    void ReleasePatchResources();
    // The per-block step while the program sounds: the solo flag, the modulators, the
    // unison values of the sounding data and the macros.
    void UpdateSubRate(SoundingInstrumentTrackData& data);
    bool IsAnyPatchSoloed() const { return anyPatchSoloed; }
    // The unison voices of a note: the modulated "# of Unison Voices" for the sounding
    // data's channel, 1 when a sounding patch cannot play unison.
    int32_t GetUnisonVoiceCount() const;
    // Fills the request with every active patch's voices for the note: each key plays the
    // chord's notes (and itself unless the chord holds it), each of them on every unison
    // voice; whether any voice was asked for.
    bool PrepareNoteOn(const MidiMessage& message, NoteRequest& request);
    // The state from which each chord note of a note draws its random value.
    uint32_t GetRandomState() const { return randomState; }
    // The block of a note of a wave-sequence zone, taken while the note's voices are made:
    // it follows the performance's tempo slot and waits for its two voices; its four lane
    // random states come from the seed, its random step orders from the order leader when
    // one is given. Null when the engine has no block left.
    WaveSequencerSubRateParams* TakeWaveSequenceBlock(const RhythmicStepGenerator* sequencer, uint32_t seed,
                                                      WaveSequencerSubRateParams* orderLeader);
    // A new note of the wave sequence: a block of its own, seeded afresh, shared by the
    // note's two voice records as users 0 and 1; null (and the records untouched) when the
    // engine has no block left.
    WaveSequencerSubRateParams* StartWaveSequenceNote(const RhythmicStepGenerator* sequencer, VoiceRecord& first,
                                                      VoiceRecord& second);
    bool AllPatchesHaveAllocationKind(int32_t kind) const { return patches.AllHaveAllocationKind(kind); }
    bool AllPatchesHaveNonzeroAllocationKind() const { return patches.AllHaveNonzeroAllocationKind(); }
    // The performance's and the program's random pitch range in semitones; needs a track.
    float GetRandomPitchRangeSemitones() const;
    // The patches' fixed costs and the modulators' synthesis costs.
    void GetCost(CostRecord& out) const;

    void WriteToMessage(TavuProtocolMessage::Program& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Program& message) override;

    StringParameter& GetNameParameter() { return name; }
    VoiceAssignmentSettings& GetVoiceAssignment() { return voiceAssignment; }
    ProgramMacroModifiers& GetMacroModifiers() { return macroModifiers; }
    PatchList& GetPatches() { return patches; }
    TrackEffectRack& GetEffectRack() { return effectRack; }
    ScaleAndKeyList& GetScaleList() { return scaleList; }
    ObjectIndex& GetScaleIndex() { return scaleIndex; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetRandomPitchRange() { return randomPitchRange; }
    IntParameter& GetVolume() { return volume; }
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }

private:
    // What the chord makes of a key: its notes, and whether one of them is the key itself.
    struct ChordShape
    {
        int32_t notes = 0;
        bool withRoot = false;
        int32_t NotesPerKey() const { return notes + (withRoot ? 0 : 1); }
    };
    // The unison voices of a note, and whether it plays the chord: the sounding patches
    // (activation pending, active or deactivating) must all play unison, or the note has one
    // voice, and all play chords.
    int32_t UnisonVoicesAndChords(bool& chords) const;
    // Appends copies of the entry's voices, in turn, until it holds the wanted number.
    void CopyVoices(NoteRequestEntry& entry, int32_t wanted);
    // Gives each voice its chord note and unison place: the patch's voices for each chord
    // note and unison voice in turn.
    void SpreadVoices(NoteRequestEntry& entry, int32_t made, int32_t unison, const ChordShape& chord);

    EngineContext* context;
    Track* track;
    SoundingTrackData* soundingData = nullptr;
    const Object* shownAs = nullptr;
    bool anyPatchSoloed = false;
    VoiceAssignListener assignListener{*this};
    StringParameter name;
    VoiceAssignmentSettings voiceAssignment;
    ProgramMacroModifiers macroModifiers;
    PatchList patches;
    TrackEffectRack effectRack;
    ScaleAndKeyList scaleList;
    ObjectIndex scaleIndex;
    IntParameter transpose;
    IntParameter randomPitchRange;
    IntParameter volume;
    MixerMidiControl mixerMidiControl;
    uint32_t randomState;
};

} // namespace Corvane
