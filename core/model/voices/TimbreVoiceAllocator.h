#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "LinkedListGroup.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Object.h"
#include "NoteRequest.h"
#include "Voice.h"
#include "VoiceCluster.h"

namespace Corvane {

class EngineContext;
class ProgramPatchBase;
class Program;
class SoundingTrackData;
class StealRequest;
class TimbreVoiceAllocator;

// Every voice allocator of one engine context and the notes waiting in their queues. The
// engine side reads the list; the control side swaps a new copy in through the engine
// call queue, so the engine never sees a half-updated list.
class TimbreVoiceAllocatorList
{
public:
    explicit TimbreVoiceAllocatorList(EngineContext* context);

    void Register(TimbreVoiceAllocator* allocator);
    void Unregister(TimbreVoiceAllocator* allocator);
    const std::vector<TimbreVoiceAllocator*>& GetAllocators() const { return allocators; }
    int32_t queuedNoteCount = 0;

private:
    EngineContext* context;
    std::vector<TimbreVoiceAllocator*> allocators;
};

// The voice allocator of an instrument track's sounding data: it turns the track's notes
// into voice clusters and voices of the program's patches, keeps each cluster in a holding
// state, reuses sounding clusters where it can and queues notes that cannot start yet.
// Every note path runs on the engine side on intrusive lists and fixed storage.
// It listens to the program's patch list and to the "Type" of each patch: the per-channel
// lists follow the MIDI channels the patches' voice models play on.
class TimbreVoiceAllocator : public Object::Listener
{
public:
    enum ClusterHoldingState : int32_t
    {
        KeyDown = 0,
        SostenutoHeld = 1,
        DamperHeld = 2,
        RangeHeld = 3,
        Released = 4,
        Killed = 5,
    };
    static constexpr int32_t kNumHoldingStates = Killed + 1;
    static constexpr int32_t kNumKeys = 128;
    static constexpr int32_t kMaxPatches = NoteRequest::kMaxEntries;
    // Notes waiting for the performance or for resources. A ring of fixed size, not a
    // queue that grows: it is filled and emptied on the audio thread, which never
    // allocates. A note that finds the ring full is dropped (QueueRequest).
    static constexpr int32_t kPendingCapacity = 64;
    static constexpr int32_t kMaxSameKeyClusters = 3;
    static constexpr int32_t kLegatoMs = 30;
    static constexpr int32_t kMaxChannels = 16;
    // Keys index the key lists masked to seven bits, channels the tables by the status's
    // low four bits.
    static_assert(kNumKeys == 0x7F + 1 && kMaxChannels == MidiStatus::kChannelMask + 1);
    enum MonoPriority : int32_t
    {
        kPriorityLow = 0,
        kPriorityHigh = 1,
        kPriorityLast = 2,
        kPriorityDuo = 3,
    };

    using ClusterKeyLists = LinkedListGroup<VoiceCluster, kNumKeys, int>;

    // Clusters of one channel by trigger key and by sounding key.
    struct ChannelKeyTable
    {
        ChannelKeyTable();
        ClusterKeyLists byTriggerKey;
        ClusterKeyLists bySoundingKey;
    };

    using KeyVoiceLists = std::array<IntrusiveList<Voice>, kNumKeys>;

    // The voices of one patch in this allocator: all of them newest first, by channel and
    // key (one array per channel the patch's voice model plays on), and by exclusive group
    // (group 0: none).
    struct PatchVoiceLists
    {
        PatchVoiceLists();
        // The list of the channel and key; none for a channel the patch does not play on.
        IntrusiveList<Voice>* KeyList(int32_t channel, int32_t key)
        {
            return channel >= 0 && channel < int32_t(byChannel.size())
                       ? &(*byChannel[size_t(channel)])[size_t(key & 0x7F)]
                       : nullptr;
        }
        int32_t GetChannelCount() const { return int32_t(byChannel.size()); }

        IntrusiveList<Voice> voices;
        std::vector<std::unique_ptr<KeyVoiceLists>> byChannel;
        std::array<IntrusiveList<Voice>, kNumKeys> byGroup;
    };

    struct PendingNote
    {
        int32_t stamp = 0;
        MidiMessage message;
        uint8_t legato = 0;
        uint8_t retrigger = 0;
        uint8_t noteOffQueued = 0;
        uint8_t raw = 0;
        NoteRequest request;
    };

    TimbreVoiceAllocator(EngineContext* context, SoundingTrackData& data);
    ~TimbreVoiceAllocator() override;
    TimbreVoiceAllocator(const TimbreVoiceAllocator&) = delete;
    TimbreVoiceAllocator& operator=(const TimbreVoiceAllocator&) = delete;

    // The program whose patches play the notes: the allocator listens to its patches and
    // builds their channel lists and its channel tables. Edit side.
    void AttachProgram(Program* played); // edit side
    // Stops listening and lets the program go, before the program itself may go.
    void DetachProgram();
    Program* GetProgram() const { return program; }

    // The patch list and the patches' "Type": the channel lists follow the patches.
    void ObjectDeleted(Object* object) override;
    void ObjectValueChanged(Object* object, int changeMode) override;
    void ChildrenAdded(Object* parent, int first, int count) override;
    void ChildrenRemoved(Object* parent, int index, int count) override;
    void ChildrenRearranged(Object* parent, const std::vector<int>& newOrder) override;

    // Damper down from a stored CC 64 of 80, sostenuto from a stored CC 66 of 64.
    static constexpr uint8_t kDamperController = 64;
    static constexpr uint8_t kSostenutoController = 66;
    static constexpr int32_t kDamperDownFrom = 80;
    static constexpr int32_t kSostenutoDownFrom = 64;
    // Both pedals from the track's stored controller values.
    void UpdatePedalState() noexcept;
    void RefreshPedalState() noexcept;
    void SetDamper(bool on) noexcept;
    void SetSostenuto(bool on) noexcept;
    bool IsDamperDown() const { return damper; }
    bool IsSostenutoDown() const { return sostenuto; }
    const std::bitset<kNumKeys>& GetSostenutoKeys() const { return sostenutoKeys; }
    void MarkDirty() noexcept;
    void ReleaseHeldAndClean() noexcept;
    // Every patch's voices: those still waiting to start go back to the pool at once,
    // sounding and released ones are terminated (a quick fade), ending ones are left alone.
    void ReleaseAllVoices() noexcept;
    // Every voice of the holding lists back to the pool.
    void ReleaseHeldClusters() noexcept;
    // Every cluster with all its voices back to the pool and every pending note dropped,
    // for an allocator whose track data goes: nothing of it may sound on.
    void FreeAllVoices() noexcept;
    void DropPendingNotes() noexcept;
    // A patch's voices that are not past their attack go back to the pool at once.
    void ReleaseVoicesOfList(ProgramPatchBase& patch) noexcept;
    void ResetVoices() noexcept;
    // Every held cluster to the pool's stealing, for a transition that takes the track back.
    void ApplyToHeldVoices(StealRequest* request) noexcept;
    void HandleMidiEvent(uint64_t source, const MidiMessage& message) noexcept; // engine side
    void NoteOn(const MidiMessage& message, bool retrigger) noexcept;           // engine side
    void NoteOff(const MidiMessage& message) noexcept;                          // engine side
    // A cluster whose key went up goes into its release, or stays held by the hold range.
    void ReleaseCluster(VoiceCluster& cluster, int32_t velocity) noexcept;
    // Reuses a sounding cluster of this allocator for the note instead of stealing it.
    bool TryReuse(VoiceCluster& cluster, const MidiMessage& message) noexcept;
    void StartNote(PendingNote& note) noexcept;
    void RetriggerCluster(VoiceCluster& cluster, int32_t channel, int32_t keys, int32_t velocity, bool legato,
                          uint8_t retrigger) noexcept;
    int32_t ProcessPendingNotes(uint64_t deadline) noexcept; // engine side
    void UpdateDelayedVoices() noexcept;                     // engine side
    // The first voice of the patch that has started and that the patch does not protect.
    Voice* FindSoundingVoice(const ProgramPatchBase& patch, bool soundingOnly) const noexcept;
    void KillCluster(VoiceCluster& cluster) noexcept;
    void KillVoices(IntrusiveList<Voice>& voices) noexcept;
    void KillOldest(int32_t count) noexcept;
    void KillList(ClusterHoldingState state) noexcept;
    void KillQuietest(VoiceCluster* const* candidates, int32_t count) noexcept;

    // Told by the voice pool.
    void ForgetCluster(VoiceCluster& cluster) noexcept;
    void ForgetVoice(Voice& voice) noexcept;
    void MoveToEnding(VoiceCluster& cluster) noexcept;
    void UnlinkStolenVoice(Voice& voice) noexcept;

    int32_t GetActiveVoiceCount() const { return activeVoices; }
    bool IsHolding() const { return holding; }
    bool IsDirty() const { return dirty; }
    bool HasPlayedNote() const { return notePlayed; }
    int32_t GetLowestKey() const { return lowestKey; }
    int32_t GetKeyGroupCount(int32_t entry) const { return keyGroupCounts[size_t(entry)]; }
    int32_t GetPendingCount() const { return pendingCount; }
    const PendingNote& GetPending(int32_t index) const noexcept
    {
        return pending[size_t((pendingHead + index) % kPendingCapacity)];
    }
    int32_t CountHeld() const noexcept;
    const LinkedListGroup<VoiceCluster, kNumHoldingStates, ClusterHoldingState>& GetHoldingLists() const
    {
        return holdingLists;
    }
    // The holding state of a cluster of this allocator; -1 when it is in none.
    int32_t HoldingStateOf(VoiceCluster& cluster) const noexcept
    {
        for (int32_t state = KeyDown; state <= Killed; ++state)
            if (holdingLists.IsIn(cluster, ClusterHoldingState(state)))
                return state;
        return -1;
    }
    const ClusterKeyLists& GetKeyLists() const { return keyLists; }
    const IntrusiveList<VoiceCluster>& GetEndingList() const { return endingList; }
    // The cluster plays the lowest key and no other cluster of states 0..4 plays it.
    bool IsLoneLowestKey(const VoiceCluster& cluster) const noexcept;
    bool HasStealingPriority() const noexcept;
    PatchVoiceLists& GetPatchLists(int32_t index) { return *patchRecords[size_t(index)]; }
    // One table per MIDI channel in use, from channel 0; none for a channel beyond them.
    int32_t GetChannelTableCount() const { return int32_t(channelTables.size()); }
    const ChannelKeyTable* GetChannelTable(int32_t channel) const
    {
        return channel >= 0 && channel < int32_t(channelTables.size()) ? channelTables[size_t(channel)].get() : nullptr;
    }

    EngineContext* GetContext() const { return context; }
    SoundingTrackData& GetSoundingData() const { return data; }
    // The millisecond clock of the legato decision; tests replace it.
    using MillisecondClock = int32_t (*)();
    static void SetMillisecondClock(MillisecondClock clock);

private:
    // A note-on of velocity 0 is a note-off; it releases at this velocity.
    static constexpr int32_t kZeroVelocityRelease = 64;
    // A note-on's velocity, a note-off's release velocity; 0 for any other message.
    static int32_t VelocityOf(const MidiMessage& message) noexcept
    {
        const uint8_t kind = MidiStatus::KindOf(message.GetStatus());
        if (kind == MidiStatus::kNoteOn)
            return message.GetData2() == 0 ? kZeroVelocityRelease : message.GetData2();
        if (kind == MidiStatus::kNoteOff)
            return message.GetData2();
        return 0;
    }
    static bool IsNoteOnWithVelocity(const MidiMessage& message) noexcept
    {
        return MidiStatus::KindOf(message.GetStatus()) == MidiStatus::kNoteOn && message.GetData2() > 0;
    }
    // The older of two stamps by signed difference.
    static bool IsOlder(int32_t a, int32_t b) noexcept { return a - b < 0; }

    // The performance loads or has edits pending.
    bool IsPerformanceBusy() const noexcept;
    // That, or the track still waits to become active: its events queue.
    bool IsBusy() const noexcept;
    bool IsMono() const noexcept;
    bool IsMonoSuppressed(int32_t key) const noexcept;
    bool MonoNoteOn(PendingNote& note) noexcept;
    // The keys down on the track, in press order.
    const std::vector<uint8_t>& HeldKeys() const noexcept;
    bool QueueRequest(PendingNote& note) noexcept;
    bool PolyNoteOn(PendingNote& note, int32_t key) noexcept;
    bool AllPatchesReady(int32_t readiness) const noexcept;
    void SetUpCluster(const MidiMessage& message, VoiceCluster& cluster, int32_t unison) noexcept;
    void PlaceCluster(VoiceCluster& cluster, int32_t channel, int32_t triggerKey, int32_t soundingKey) noexcept;
    ChannelKeyTable* TableOf(int32_t channel) noexcept
    {
        return channel >= 0 && channel < int32_t(channelTables.size()) ? channelTables[size_t(channel)].get() : nullptr;
    }
    void UnlinkFromChannelTable(VoiceCluster& cluster) noexcept;
    // Edit side: the listened patches follow the patch list.
    void ListenToPatches(); // edit side
    void StopListening();
    // Edit side: records move to the positions given (null: where they are), each takes
    // the channel count of the patch now at its position and the tables follow the largest
    // count; what changes is swapped in on the engine side, built and freed here.
    void ApplyPatchChanges(const std::array<int32_t, kMaxPatches>* positions); // edit side
    void RecomputeLowestKey() noexcept;
    int32_t CountOnKey(int32_t key, bool secondaryToo) const noexcept;
    bool CanRetrigger(const VoiceCluster& cluster) const noexcept;
    int32_t PatchIndexOf(const ProgramPatchBase* patch) const noexcept;
    int32_t Now() const noexcept;
    void CutGroup(PatchVoiceLists& lists, int32_t group, int32_t key) noexcept;
    void NoteOffCluster(VoiceCluster& cluster, const MidiMessage& message) noexcept;
    void ReleaseList(ClusterHoldingState state) noexcept;
    bool IsInUse(VoiceCluster& cluster) const noexcept;
    void UnlinkFromKeys(VoiceCluster& cluster) noexcept;
    // The patch's lists of the voice: all, by key and by exclusive group.
    void UnlinkFromPatchLists(Voice& voice) noexcept;
    void TellTransitionIfSilent() noexcept;
    void DropRequest(NoteRequest& request) noexcept;
    void CountInPerformance(int32_t delta) noexcept;

    EngineContext* context;
    SoundingTrackData& data;
    Program* program = nullptr;
    bool dirty = false;
    LinkedListGroup<VoiceCluster, kNumHoldingStates, ClusterHoldingState> holdingLists;
    std::vector<std::unique_ptr<ChannelKeyTable>> channelTables;
    ClusterKeyLists keyLists;
    IntrusiveList<VoiceCluster> endingList;
    std::vector<std::unique_ptr<PatchVoiceLists>> patchRecords;
    // The patch each record belongs to, set on the engine side with the records: a voice
    // finds its record by its patch, not by the patch's number, which the list changes
    // before it tells the allocator.
    std::array<const ProgramPatchBase*, kMaxPatches> recordOwners{};
    IntrusiveList<Voice> delayedVoices;
    int32_t lastBlock = 0;
    int32_t firstKeyTime = 0;
    std::bitset<kNumKeys> sostenutoKeys;
    std::vector<PendingNote> pending;
    int32_t pendingHead = 0;
    int32_t pendingCount = 0;
    bool notePlayed = false;
    int32_t activeVoices = 0;
    int32_t lowestKey = 127;
    std::array<int32_t, 18> keyGroupCounts{};
    bool holding = false;
    bool damper = false;
    bool sostenuto = false;
    // Edit side only: what the allocator listens to.
    Object* listenedPatchList = nullptr;
    std::array<Object*, kMaxPatches> listenedTypes{};
};

} // namespace Corvane
