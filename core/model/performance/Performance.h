#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/UUID.h>

#include "AssignableMacroParameterModulation.h"
#include "AudioBusChannel.h"
#include "ChannelValues.h"
#include "ChordProcessor.h"
#include "ClassicVectorEG.h"
#include "CommonFxLfo.h"
#include "DatabaseObject.h"
#include "DirtyFlag.h"
#include "DynamicArpeggiator.h"
#include "DynamicModulatorOwner.h"
#include "ObjectGroups.h"
#include "LayerRotate.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "ObjectIndex.h"
#include "PerformanceSignalList.h"
#include "PerformanceSignalListListener.h"
#include "PoolObject.h"
#include "ProgressItem.h"
#include "QmtStateMachine.h"
#include "ScaleAndKey.h"
#include "SoundingTrackData.h"
#include "StorableServerObject.h"
#include "SuppressedMidiEventList.h"
#include "TumbraPhysics.h"
#include "UndoManager.h"
#include "Value.h"

#include "Bank/Performance.pb.h"

namespace Corvane {

class EngineContext;
class InstrumentTrack;
class Track;

using PerformanceBase = StorableServerObject<TavuProtocolMessage::Performance, DatabaseObject<ServerObject>, 1>;

// The top-level sound of the instrument: its tracks with their programs, buses, one mixer
// channel per audio port of the engine, effect LFOs, modulators and matrix, vector
// envelope, physics, chord processor, arpeggiator, layer rotation, macros, scales, tempo
// and transposition. Performances live in the engine context's performance pool, keyed by
// their sound-database row id, and keep their own record and undo history.
class Performance : public PerformanceBase,
                    public QmtStateMachine,
                    public PoolObject,
                    public DynamicModulatorOwner<CommonModulatorList>,
                    public PerformanceSignalListListener,
                    public Object::Listener
{
public:
    // The source ids of the performance's own modulator slots, and its highest id (its
    // vector envelope and physics sources end the range).
    static constexpr int32_t kFirstMacroSourceId = 256;
    static constexpr int32_t kFirstModulatorSourceId = 315;
    static constexpr int32_t kLastModulatorSourceId = 442;
    static constexpr int32_t kMaxSourceId = 450;
    static constexpr int32_t kMaxBuses = 4;
    static constexpr int32_t kNumCommonFxLfos = CommonFxLfo::kNumPerPerformance;
    static constexpr int32_t kDefaultTempo = 12000;

    // The channel values of a performance: while "Hold" is on its MIDI dispatch keeps the
    // held notes it suppressed here, with a deferred damper release.
    class PerformanceChannelValues : public ChannelValues
    {
    public:
        PerformanceChannelValues(Performance& performance, bool common);

        Performance* GetPerformance() const override { return &performance; }
        SuppressedMidiEventList& GetSuppressedEvents() { return suppressed; }
        bool IsDamperDeferred() const { return deferredDamper != 0; }
        void SetDamperDeferred(bool deferred) { deferredDamper = deferred ? 1 : 0; }

    private:
        Performance& performance;
        SuppressedMidiEventList suppressed;
        uint8_t deferredDamper = 0;
    };

    // One mixer channel per port of the engine, in the engine's order; fixed once built.
    template <typename Channel, typename PortList>
    class AudioBusChannelList : public DynamicSizeObjectGroupBase
    {
    public:
        AudioBusChannelList(const char* name, Performance* owner, const PortList* engineList)
            : DynamicSizeObjectGroupBase(name), performance(owner), ports(engineList)
        {
            const int count = ports != nullptr ? ports->GetNumPorts() : 0;
            CreateChildObjects(-1, count, kChangeModeDirect);
            locked = true;
        }
        ~AudioBusChannelList() override
        {
            // Going with its performance, which no engine walks any more.
            performance = nullptr;
            DeleteAllChildObjects();
            NotifyDeletedOnce();
        }

        std::string GetChildTypeName() const override { return TypeNameOf(static_cast<const Channel*>(nullptr)); }
        bool HasDynamicChildren() const override { return !locked; }
        int GetNumCreatableChildren(int requested) const override { return locked ? 0 : requested; }
        ServerObject* CreateChild(int index) override
        {
            return new Channel(performance, ports != nullptr ? ports->GetPort(index) : nullptr);
        }
        Channel* GetChannel(int index) const { return dynamic_cast<Channel*>(GetServerChild(index)); }
        // The channels in list order as the per-block steps walk them, so that no block casts.
        const std::vector<Channel*>& GetEngineChannels() const { return engineChannels; }
        bool IsLocked() const { return locked; }
        // A client may still rearrange the channels, and the destructor removes them.
        void OnChildrenInserted(int start, int count) override
        {
            DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
            InstallEngineChannels(0, 0);
        }
        void OnChildrenAboutToBeRemoved(int start, int count) override
        {
            InstallEngineChannels(start, count);
            DynamicSizeObjectGroupBase::OnChildrenAboutToBeRemoved(start, count);
        }
        void OnChildrenRearranged(const std::vector<int>& indices) override
        {
            DynamicSizeObjectGroupBase::OnChildrenRearranged(indices);
            InstallEngineChannels(0, 0);
        }
        // Insert effects of all channels' racks.
        int32_t CountInsertEffects() const
        {
            int32_t total = 0;
            for (int i = 0; i < GetNumChildren(); ++i)
                if (Channel* channel = GetChannel(i))
                    total += CountEffectsOf(*channel);
            return total;
        }

    private:
        // The channels but the count from skipStart that are about to go, made here and
        // swapped in for the engine's.
        void InstallEngineChannels(int skipStart, int skipCount)
        {
            std::vector<Channel*> channels;
            channels.reserve(size_t(GetNumChildren()));
            for (int i = 0; i < GetNumChildren(); ++i)
                if (i < skipStart || i >= skipStart + skipCount)
                    if (Channel* channel = GetChannel(i))
                        channels.push_back(channel);
            // While the list is built, its performance is not yet whole and no engine sees it.
            if (!locked || performance == nullptr)
                engineChannels.swap(channels);
            else
                performance->HandOverToEngine([this, &channels] { engineChannels.swap(channels); });
        }
        static int32_t CountEffectsOf(const AudioOutputChannel& channel) { return channel.CountInsertEffects(); }
        static int32_t CountEffectsOf(const AudioInputChannel&) { return 0; }
        static std::string TypeNameOf(const AudioInputChannel*)
        {
            return TavuProtocolMessage::AudioInputChannel::descriptor()->name();
        }
        static std::string TypeNameOf(const AudioOutputChannel*)
        {
            return TavuProtocolMessage::AudioOutputChannel::descriptor()->name();
        }

        Performance* performance;
        const PortList* ports;
        bool locked = false;
        std::vector<Channel*> engineChannels;
    };

    using AudioInputChannelList = AudioBusChannelList<AudioInputChannel, Mixer::InputList>;
    using AudioOutputChannelList = AudioBusChannelList<AudioOutputChannel, Mixer::OutputList>;

    // The performance's arpeggiator; the notes it generates go back into this performance.
    class PerformanceDynamicArpeggiator : public DynamicArpeggiator
    {
    public:
        PerformanceDynamicArpeggiator(const char* name, Performance& performance)
            : DynamicArpeggiator(name), performance(performance)
        {
        }
        // The voice set of the performance's channel values.
        const ChannelValues& GetChannelValues() const { return performance.GetChannelValueSet(false); }
        // True for an event that shall also play directly.
        bool HandleMidiEvent(const MidiMessage& message)
        {
            ArpeggiatorSlotBase* slot = GetArpeggiator();
            return slot == nullptr || slot->ProcessMidiEvent(message);
        }
        // The generated notes go back into the performance, to its tracks.
        void HandleArpeggiatorMessage(const MidiMessage& message) override
        {
            performance.RouteArpeggiatorNote(message);
        }
        const ChannelValues* GetSourceChannelValues() const override { return &GetChannelValues(); }

    private:
        Performance& performance;
    };

    Performance(const char* name, EngineContext* context);
    ~Performance() override;

    // The nearest ancestor of the object that is a performance, or null.
    static Performance* FindParentPerformance(const Object* object);

    // A pooled performance has no parent, so it keeps the context it was built for.
    EngineContext* GetContext() const override { return context; }
    // The performance and every object below it share this history.
    UndoManagerBase* GetUndoManager() const override { return undoManager.get(); }
    ModulationContext* GetModulationContext() const override { return const_cast<Performance*>(this); }
    EngineContext* GetEngineContext() const override { return context; }
    int32_t GetMaxSourceId() const override { return kMaxSourceId; }
    // Ids from 256 are the assignable macros; other ids go to the modulator slots.
    ModulationSource* FindLocalSource(int32_t sourceId) const override;
    ServerObject* GetOwningPerformance() const override { return const_cast<Performance*>(this); }
    // Sounding in a transition slot.
    bool IsActiveInEngine() const override { return GetState() >= QmtStateMachine::kSounding; }
    // Edits apply at once while it does not sound, and on the engine's own side.
    bool CanApplyDirectly() const override;

    // Database record: the performance keeps its own row.
    const int* GetDatabaseDataType() const override;
    bool KeepsOwnRecord() const override { return true; }
    bool RecallDefaultSettings() override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    // PoolObject
    const char* GetPoolName() const override;
    // A purged performance leaves its pool: the pool forgets it and its load is cancelled.
    void Purge() override;
    // Row 0 is the built-in default performance; any other row is read from the library.
    // Runs as an edit of the performance.
    int32_t Load(const std::atomic<bool>& cancel) override;
    // Edits never stored: its undo history has changes or its panel state changed.
    bool IsModified() const;
    // Back in its pool after use: edits that were never stored are dropped by reloading
    // the stored sound. One that another object replaced in the pool hands the pool's
    // use over to that object.
    void RevertIfModified();
    // Every instrument track's program read again from the database row it came from, in
    // track order; a program without a row stays as it is. The lists, when given, get each
    // program's name before and after (a placeholder for one missing in the database).
    void ReloadProgramsFromDatabase(std::vector<std::string>* before, std::vector<std::string>* after);

    void WriteToMessage(TavuProtocolMessage::Performance& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Performance& message) override;

    // PerformanceSignalListListener: any change of tracks or buses changes the routing.
    // The object listener's notices of the same names stay as they are.
    using Object::Listener::ChildrenAdded;
    using Object::Listener::ChildrenRemoved;
    using Object::Listener::ChildrenRearranged;
    void ChildrenAdded(int index, int count) override;
    void ChildrenRemoved(int index, int count) override;
    void ChildrenRearranged(const std::vector<int>& permutation) override;
    // Object::Listener: the system's transposition while the performance sounds.
    void ObjectValueChanged(Object* object, int changeMode) override;

    // A note started on a track (or taken by the arpeggiator, without track), so that its
    // note-off reaches exactly what played it.
    struct SoundingNote
    {
        int32_t note = 0; // as received, before transposition
        uint64_t source = 0;
        int32_t channel = 0; // of the received message; -1 for a system message
        Track* track = nullptr;
        int32_t outputChannel = 0; // of the message sent to the track
        int32_t transposition = 0; // semitones added when it was sent
    };
    static constexpr int32_t kSoundingNotesPerTrack = 128;

    // The entry point of every MIDI event for this performance, on the engine thread that
    // owns MIDI input. System messages are ignored. damperHandOver is set when a new
    // performance takes over the damper of the one it replaces.
    void DispatchMidiEvent(const MidiMessageContext& source, const MidiMessage& message, bool damperHandOver);
    // True when the event is finished by the arpeggiator.
    bool PassToArpeggiator(const MidiMessageContext& source, const MidiMessage& message);
    void RouteToTracks(const MidiMessageContext& source, const MidiMessage& message);
    void RouteToInstrumentTracks(const MidiMessageContext& source, const MidiMessage& message);
    // Whether the note was played on the track.
    bool PlayOnTrack(const MidiMessageContext& source, const MidiMessage& message, Track* track, int32_t channel,
                     bool checkKeyZone);
    // The target of the performance arpeggiator: its notes reach the tracks as generated
    // events of source 0, untransposed.
    void RouteArpeggiatorNote(const MidiMessage& message);
    // Ends every note the source (any source for 0) sounds on the channel (1 to 16).
    void SendNoteOffsForSource(uint64_t source, int32_t channel);
    // "Hold" turned off: the note-offs it kept, then a damper release it deferred.
    void ReleaseHeldNotes();
    // Every sounding instrument track data lets its voices go and the sounding notes are
    // forgotten. dropQueued drops events queued for the data; the data here queue none.
    void ReleaseAllTrackVoices(bool dropQueued, bool immediate);
    // The track no longer plays anything of the performance.
    void ForgetTrackNotes(Track* track, bool notify);
    int32_t CountTracksOfType(int32_t type) const;
    // The n-th instrument track, counting only those; null when there are fewer.
    InstrumentTrack* GetInstrumentTrack(int32_t n) const;
    // One bit per instrument track, in their order: a note routed to it still sounds.
    // Off the engine: it takes the context write lock and reads through the engine.
    uint32_t GetTracksWithSoundingNotes();
    // What still passes while the performance is not the playing one.
    static bool AcceptsMidiEvent(const MidiMessage& message);
    int32_t GetTransposeForContext(const MidiMessageContext& source) const;
    const std::vector<SoundingNote>& GetSoundingNotes() const { return soundingNotes; }

    // In a transition slot. Activate and Deactivate run on the timer thread under the
    // context write lock and change engine-visible state through the engine call queue:
    // the tracks sound from activation on, and leave with the performance.
    void Activate(int slot, bool mode);
    void Deactivate();
    // One list per track, with room for what each holds; made off the engine.
    std::vector<SoundingTrackDataList> MakeHandOverLists() const;
    // Every track gives up its sounding data into its list and is inactive; keep leaves the
    // sounding notes alone.
    void HandOverTrackStates(std::vector<SoundingTrackDataList>& lists, bool keep); // engine side
    // Selected again while still sounding from its slot: its transition starts again, the
    // next timer tick orders the routing anew, and the product hears of it. Engine side.
    void Reselect();
    // A track as the per-block steps see it, made whenever "Tracks" or a track's kind
    // changes, so that no block casts or asks the tree: the holder, the object it held then,
    // that object as an instrument track (null for the other kinds) and whether it has "Solo".
    struct EngineTrack
    {
        DynamicTrack* holder = nullptr;
        const Track* track = nullptr;
        InstrumentTrack* instrument = nullptr;
        bool hasSolo = false;

        // Whether the holder still holds the object the entry was made for; between a change
        // of kind and the new list it holds another, which no block may take for this one.
        bool IsCurrent() const;
    };
    // The tracks in list order, for the per-block steps. Made on the edit side under the
    // context write lock and swapped in whole: through the engine call queue while the
    // performance is in a transition slot, at once otherwise.
    const std::vector<EngineTrack>& GetEngineTracks() const { return engineTracks; }
    // A track of "Tracks" has a new object of another kind, whose predecessor still exists.
    void OnTrackKindChanged(const DynamicTrack& holder);
    // Runs the swap of an engine list on the engine side while the engine may walk the
    // performance's lists (it is in a transition slot), at once otherwise.
    void HandOverToEngine(const std::function<void()>& swap);
    // In one of the QMT manager's slots, whatever its state.
    bool IsInTransitionSlot() const;

    // Per block on the audio side; nothing while an edit suspends the performance.
    void TickBlock();
    void ProcessSubRate();
    void ProcessMixer();
    // An edit of a playing performance first silences it, then runs with the per-block
    // work suspended.
    void ExecuteEdit(const std::function<void()>& edit) override;
    int32_t GetSuspendCount() const { return suspendCount.load(std::memory_order_acquire); }
    int32_t CountSoundingVoices() const { return GetNumSoundingVoices(); }
    // Every track lets its voices go.
    void ReleaseAllTrackVoices() { ReleaseAllTrackVoices(false, false); }

    // Transition hooks: released once every track reports itself quiet (a track on the
    // global channel counts as quiet while "Hold" keeps its notes on purpose); played once a
    // note reached it.
    bool AreAllTracksReleased() const;
    bool HasRoutedNotes() const { return routedNotes.load(std::memory_order_acquire) != 0; }
    bool IsReleased() const override { return AreAllTracksReleased(); }
    bool HasPlayed() const override { return HasRoutedNotes(); }
    // A transition that ends takes the held voices of its tracks' sounding data with it.
    void StealHeldVoices(StealRequest* request) override;
    // What ending its transition frees: the tracks' sounding cost.
    // The tracks' sounding cost and what the output channels' racks hold.
    void GetCost(CostRecord& out) const override;
    int32_t GetMixerChannelCount() const override;
    int32_t GetEffectSlotCount() const override;
    int32_t GetPatchSlotCount() const override;
    // While any track has "Solo" on; recomputed in each mixer step.
    void UpdateSoloState();

    // The value of controller 64 in the performance's own channel state; down from 80.
    uint8_t GetDamperPedalState() const { return damperPedalState; }

    // The engine's performance slot (0 or 1) the performance plays in; the same index
    // selects its tempo slot.
    int8_t GetSlotIndex() const { return slotIndex.load(std::memory_order_relaxed); }
    void SetSlotIndex(int8_t index) { slotIndex.store(index == 1 ? 1 : 0, std::memory_order_relaxed); }

    // The keys held on the performance's channel, and the copy latched at its last
    // sub-rate block, which sources that read the previous tick see.
    struct HeldNoteList
    {
        std::array<uint8_t, 128> notes{};
        int32_t count = 0;
    };
    const HeldNoteList& GetHeldNotes(bool latched) const { return latched ? latchedHeldNotes : heldNotes; }
    // Once per sub-rate block, before the block's sources are read.
    void LatchHeldNotes() { latchedHeldNotes = heldNotes; }

    // Voices sounding in all tracks of the performance; the voices count themselves in and out.
    int32_t GetNumSoundingVoices() const { return soundingVoices.load(std::memory_order_relaxed); }
    void AdjustSoundingVoices(int32_t delta) { soundingVoices.fetch_add(delta, std::memory_order_relaxed); }

    // Busy while it loads or while edits of it or of objects below it are pending: its
    // tracks' notes and voice starts wait meanwhile. Read on the engine side.
    bool IsBusy() const
    {
        return loadingCount.load(std::memory_order_acquire) != 0
               || pendingEditCount.load(std::memory_order_acquire) != 0;
    }
    void AdjustLoadingCount(int32_t delta) { loadingCount.fetch_add(delta, std::memory_order_acq_rel); }
    void AdjustPendingEditCount(int delta) override;

    // Transpose + 12 x Octave Shift and the system's own two, in semitones.
    int32_t GetEffectiveTransposition() const { return effectiveTransposition.load(std::memory_order_acquire); }
    void UpdateEffectiveTransposition();
    // The per-note tables of the performance's and every audio channel's channel values
    // cleared, and every track's controllers reset.
    void ResetControllers();
    // After a change of the settings the channel values start from: the performance's, its
    // tracks' and its audio channels' channel values take the prototype's defaults, the
    // arpeggiator its channel mapping, and the physics ball starts afresh. Engine side.
    void RefreshControllerDefaults();
    // While any track is soloed, tracks without "Solo" are muted.
    bool IsSoloActive() const { return soloActive.load(std::memory_order_acquire); }
    void SetSoloActive(bool active) { soloActive.store(active, std::memory_order_release); }

    StringParameter& GetNameParameter() { return name; }
    std::string GetNameText() const;
    ProgressItem& GetLoadingProgress() { return loadingProgress; }
    ObjectIdParameter& GetLoadingProgressId() { return progressId; }
    TrackList& GetTrackList() { return tracks; }
    BusList& GetBusList() { return buses; }
    AudioInputChannelList& GetAudioInputs() { return audioInputs; }
    AudioOutputChannelList& GetAudioOutputs() { return audioOutputs; }
    CommonFxLfo& GetCommonFxLfo(int index) { return commonFxLfos[index]; }
    ClassicVectorEG& GetVectorEG() { return vectorEG; }
    TumbraPhysics& GetTumbraPhysics() { return physics; }
    // The physics' ball in the performance's slot; null while the performance has no slot.
    TumbraPhysicsSubRateParams* GetPhysicsBlock();
    // What the product's pad shows of the ball, in pad units of 0 to 1.
    struct TumbraPhysicsPosition
    {
        bool physicsEnabled = false;
        float positionX = 0.0f;
        float positionY = 0.0f;
        float gravityPointX = 0.0f;
        float gravityPointY = 0.0f;
        float inverseGravityPointStrength = 0.0f;
    };
    // Read through the engine; a performance outside a slot leaves the position untouched.
    void GetTumbraPhysicsPosition(TumbraPhysicsPosition& position);
    // The hand on the pad, through the engine: positions 0 to 1, velocities in pad units
    // per 7.5 frames. Nothing while the performance has no slot.
    void SetTumbraPhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX, float velocityY);
    ChordProcessor& GetChordProcessor() { return chordProcessor; }
    PerformanceDynamicArpeggiator& GetArpeggiator() { return arpeggiator; }
    LayerRotate* GetLayerRotate() const { return layerRotate.get(); }
    IntParameter& GetTempo() { return tempo; }
    IntParameter& GetOctaveShift() { return octaveShift; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetRandomPitchRange() { return randomPitchRange; }
    AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation, 12>& GetMacroModifiers()
    {
        return macros;
    }
    BoolParameter& GetUseScale() { return useScale; }
    ScaleAndKeyList& GetScaleList() { return scaleList; }
    ObjectIndex& GetScaleIndex() { return scaleIndex; }
    BoolParameter& GetHold() { return hold; }
    DirtyFlag& GetRoutingChangedFlag() { return routingChanged; }
    // On the timer tick, under the context write lock, for a performance in a transition
    // slot: finished sounding data go, and a changed routing is ordered again.
    void UpdateTracksAndRouting(int32_t qmtState);
    // Orders the track channels of the routing graph for the mixer of the performance's
    // slot and tells clients which selectors close loops (none: an empty list).
    void UpdateSignalRoutingOrder();
    void PublishMixerFeedback(const std::vector<ServerObject*>& objects);
    PerformanceChannelValues& GetChannelValueSet(bool common) { return common ? commonChannelValues : channelValues; }
    const PerformanceChannelValues& GetChannelValueSet(bool common) const
    {
        return common ? commonChannelValues : channelValues;
    }
    const std::string& GetPanelState() const { return panelState; }
    bool IsPanelStateChanged() const { return panelStateChanged; }

private:
    // Keeps the engine's track list in step with "Tracks"; removed tracks leave it before
    // they are deleted.
    class EngineTrackListUpdater : public PerformanceSignalListListener
    {
    public:
        explicit EngineTrackListUpdater(Performance& owner) : performance(owner) {}
        void ChildrenAdded(int, int) override { performance.InstallEngineTracks(0, 0); }
        void ChildrenAboutToBeRemoved(int index, int count) override { performance.InstallEngineTracks(index, count); }
        void ChildrenRearranged(const std::vector<int>&) override { performance.InstallEngineTracks(0, 0); }

    private:
        Performance& performance;
    };

    // The tracks but the count from skipStart that are about to go, made here and swapped in
    // for the engine's.
    void InstallEngineTracks(int skipStart, int skipCount);
    // What the performance's own channel state takes from an event.
    void ApplyToChannelState(const MidiMessage& message);
    // The mode-0 channel values and the performance's own state see the event.
    void SeeInChannelValues(const MidiMessage& message);
    bool IsHoldOn() const;
    // Whether the product has the XY physics: only then does the ball move and hear events.
    static bool HasPhysicsFeature();
    // The chord processor's turn; true when it handled the event.
    bool PassToChordProcessor(const MidiMessageContext& source, const MidiMessage& message);
    void InsertSoundingNote(const SoundingNote& entry);
    bool HasSoundingNotesOn(const Track* track) const;
    void StartHoldIfReleased();
    // A new performance: one instrument track.
    void BuildDefaultPerformance();
    // Every track gives up its sounding data on the engine; they go on this thread.
    void DetachAllTracks();
    void ClearContents();
    // Stored under a new row: the pool finds it under that row from now on.
    void OnRowIdChanged(int64_t oldRowId, int64_t newRowId) override;
    int32_t SystemValue(const char* parameterName) const;
    // While it sounds, the system's "Transpose" and "Octave Shift" reach its transposition.
    void ListenToSystemTransposition(bool listen);

    EngineContext* context;
    std::unique_ptr<UndoManager> undoManager;
    StringParameter name;
    ProgressItem loadingProgress;
    TrackList tracks;
    BusList buses;
    AudioInputChannelList audioInputs;
    AudioOutputChannelList audioOutputs;
    FixedSizeObjectGroup<CommonFxLfo, kNumCommonFxLfos> commonFxLfos;
    ClassicVectorEG vectorEG;
    TumbraPhysics physics;
    ChordProcessor chordProcessor;
    PerformanceDynamicArpeggiator arpeggiator;
    std::unique_ptr<LayerRotate> layerRotate;
    IntParameter tempo;
    IntParameter octaveShift;
    IntParameter transpose;
    IntParameter randomPitchRange;
    AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation, 12> macros;
    BoolParameter useScale;
    ScaleAndKeyList scaleList;
    ObjectIndex scaleIndex;
    BoolParameter hold;
    ObjectIdParameter progressId;
    DirtyFlag routingChanged;
    PerformanceChannelValues channelValues;
    PerformanceChannelValues commonChannelValues;
    std::string panelState;
    bool panelStateChanged = false;
    uint8_t damperPedalState = 0; // controller 64; its reset value is 0
    std::atomic<int8_t> slotIndex{0};
    std::atomic<int32_t> effectiveTransposition{0};
    std::atomic<int32_t> suspendCount{0};
    std::atomic<bool> soloActive{false};
    std::atomic<uint8_t> routedNotes{0};
    HeldNoteList heldNotes;
    HeldNoteList latchedHeldNotes;
    // Sorted by note; reserved before activation so that playing never allocates.
    std::vector<SoundingNote> soundingNotes;
    std::atomic<int32_t> soundingVoices{0};
    std::atomic<int32_t> loadingCount{0};
    std::atomic<int32_t> pendingEditCount{0};
    std::vector<EngineTrack> engineTracks;
    EngineTrackListUpdater engineTrackUpdater{*this};
};

// Sets, with change mode 2, the value of the object and of every object below it, depth
// first in child order, whose parameter descriptor is named descriptorType. root is the
// tree the walk started from.
void SetValueOfParametersWithDescriptor(Object* root, Object* current, const char* descriptorType, const Value& value);
// Points every multisample selector below root at the multisample, and every stereo
// channel select below it at its first entry.
void SetAllMultiSampleSelectors(Object* root, const Poco::UUID& multiSample);

} // namespace Corvane
