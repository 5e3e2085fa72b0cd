/*
 * Note-offs, pedals and kills all move clusters between the holding lists or out of them. A
 * note-off finds its cluster in the channel's key table, then either replays another mono key,
 * parks the cluster under a pedal, or has ReleaseCluster end its voices. A pedal going up releases
 * what its own list gathered, while the kill methods cut voices without waiting for a release.
 * ForgetCluster, ForgetVoice and MoveToEnding then undo the links and lower the counts the note
 * started with. The actions can move or free the element at hand, so walks read the neighbouring
 * link first or fetch the oldest cluster anew.
 */
#include "TimbreVoiceAllocator.h"

#include <algorithm>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "MidiStatus.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "StealRequest.h"
#include "VoicePool.h"

// The allocator's note-offs, pedals and kills, and what it is told when the voice pool
// takes its clusters and voices back.
namespace Corvane {

void TimbreVoiceAllocator::NoteOff(const MidiMessage& message) noexcept
{
    AssertEngineSide(context);
    const int32_t key = message.GetData1() & 0x7F;
    const int32_t channel = message.GetStatus() & 0x0F;
    ChannelKeyTable* table = TableOf(channel);
    IntrusiveList<VoiceCluster>* found = table != nullptr ? &table->byTriggerKey.Get(key) : nullptr;
    // The number is looked up as a trigger key first; only if no cluster was started by that key
    // is it tried as a sounding key.
    if (found != nullptr && found->IsEmpty())
        found = &table->bySoundingKey.Get(key);
    if (found == nullptr || found->IsEmpty()) {
        // The note-on still waits: its note-off follows one block behind it, so that the
        // note sounds at least once after it is replayed.
        for (int32_t i = 0; i < pendingCount; ++i) {
            // The queue is a ring, so position i counts from the head and wraps at the capacity.
            PendingNote& waiting = pending[size_t((pendingHead + i) % kPendingCapacity)];
            // A waiting note-on that already has its note-off is passed over. With key 60 struck
            // twice while waiting, the first note-off pairs with the first strike and the second
            // with the next one.
            if (!IsNoteOnWithVelocity(waiting.message) || waiting.noteOffQueued != 0
                || (waiting.message.GetData1() & 0x7F) != key || (waiting.message.GetStatus() & 0x0F) != channel)
                continue;
            waiting.noteOffQueued = 1;
            PendingNote off;
            off.stamp = waiting.stamp + 1;
            off.message = message;
            off.raw = 1;
            QueueRequest(off);
            return;
        }
        // Neither a cluster nor a waiting note-on matches, so the note-off has no effect.
        return;
    }
    // Repeated strikes of one key release one per note-off; secondary clusters all go.
    bool primaryDone = false;
    for (auto* link = found->GetFirst(); link != nullptr;) {
        // NoteOffCluster takes the cluster out of this very list, so the next link is read
        // beforehand.
        auto* next = link->next;
        VoiceCluster& cluster = *link->element;
        // With primaries A and B and a secondary S in the list, this note-off lets A and S go and
        // leaves B for the next one.
        if (cluster.secondary || !primaryDone) {
            primaryDone = primaryDone || !cluster.secondary;
            NoteOffCluster(cluster, message);
        }
        link = next;
    }
}

// Ends one strike in one of three ways: a mono note gives way to a key still held, a pedal takes
// the cluster into its list, or ReleaseCluster ends it.
void TimbreVoiceAllocator::NoteOffCluster(VoiceCluster& cluster, const MidiMessage& message) noexcept
{
    // Done before anything else, so that the next note-off of this key finds another strike and
    // not this cluster again.
    UnlinkFromChannelTable(cluster);
    const int32_t key = message.GetData1() & 0x7F;
    const int32_t velocity = VelocityOf(message);
    const std::vector<uint8_t>& held = HeldKeys();
    if (IsMono() && !held.empty()) {
        // The last entry of the held keys is the default choice. With 60, 67, 64 held it picks 64,
        // while low and duo priority pick 60 and high priority picks 67.
        int32_t picked = held.back();
        const int32_t priority = program->GetVoiceAssignment().GetMonoPriority().GetStoredValue();
        if (priority == kPriorityLow || priority == kPriorityDuo)
            picked = *std::min_element(held.begin(), held.end());
        else if (priority == kPriorityHigh)
            picked = *std::max_element(held.begin(), held.end());
        for (auto* v = cluster.voices.GetFirst(); v != nullptr; v = v->next)
            v->element->KeyUp(velocity, 0);
        // The replay uses the channel of the note-off and the last velocity from the channel
        // values, not the velocity of the lifted key.
        const uint8_t bytes[] = {uint8_t(MidiStatus::kNoteOn | std::min(message.GetStatus() & 0x0F, 15)),
                                 uint8_t(picked & 0x7F),
                                 uint8_t(std::min<int32_t>(data.GetChannelValues().GetLastVelocity(), 127))};
        NoteOn(MidiMessage(bytes, 3), true);
        // This path ends without ReleaseCluster; the replayed note-on takes over from here.
        return;
    }
    // Sostenuto wins over the damper when both would hold the key. The sostenuto flag needs no
    // test here because SetSostenuto clears the key bits when that pedal goes up.
    const int32_t reason = sostenutoKeys.test(size_t(key)) ? 1 : damper ? 2 : 0;
    // The voices hear of the key going up before the cluster is moved or released, since
    // ReleaseCluster may free some of them.
    for (auto* v = cluster.voices.GetFirst(); v != nullptr; v = v->next)
        v->element->KeyUp(velocity, reason);
    if (reason == 1)
        holdingLists.MoveTo(cluster, SostenutoHeld);
    else if (reason == 2)
        holdingLists.MoveTo(cluster, DamperHeld);
    else
        ReleaseCluster(cluster, velocity);
}

// The pool is asked because a cluster returns to it along with its last voice. ReleaseCluster and
// KillCluster check this before putting a cluster into a list; without a pool the answer is no.
bool TimbreVoiceAllocator::IsInUse(VoiceCluster& cluster) const noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    return pool != nullptr && pool->GetClusterUsage().IsIn(cluster, VoicePool::UsageActive);
}

// Each voice is ended according to its state and trigger mode. If the cluster is still active
// afterwards, one voice kept by its range is enough to place the whole cluster in RangeHeld
// instead of Released.
void TimbreVoiceAllocator::ReleaseCluster(VoiceCluster& cluster, int32_t velocity) noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    bool kept = false;
    // Oldest first: the cluster keeps its voices newest first.
    for (auto* link = cluster.voices.GetLast(); link != nullptr;) {
        // Releasing the voice can unlink it, so its older neighbour is read first.
        auto* older = link->previous;
        Voice& voice = *link->element;
        const VoiceRecord* record = voice.GetRecord();
        const VoiceRecord::TriggerMode mode = record != nullptr ? record->triggerMode : VoiceRecord::kStartAtNoteOn;
        const int32_t state = voice.GetState();
        // A held range keeps the voice whatever its state, except one that starts at note-off: the
        // key going up is its signal to start.
        if (voice.IsNoteInPatchRange() && mode != VoiceRecord::kStartAtNoteOff) {
            kept = true;
        } else if (state == kVoiceReserved || state == kVoiceNoteOffPending) {
            if (mode == VoiceRecord::kStartAtNoteOn) {
                // The voice has not started yet, so the note-off is only remembered; StartQueued
                // starts it and releases it straight after.
                voice.NoteOff(velocity);
            } else if (mode == VoiceRecord::kStartAfterDelay) {
                // A delayed voice whose key went up first never sounds.
                if (pool != nullptr)
                    pool->ReleaseVoice(voice, false);
            } else if (pool != nullptr) {
                // The release velocity is set before the voice is queued, so it is in the lane
                // when the voice starts.
                voice.SetReleaseVelocity(velocity);
                pool->QueueStart(voice);
            }
        } else if (state == kVoiceSounding) {
            // Voices already released, terminated or stolen match no branch and are left to
            // finish.
            voice.Release(velocity);
        }
        link = older;
    }
    if (IsInUse(cluster))
        holdingLists.MoveTo(cluster, kept ? RangeHeld : Released);
}

// A pedal brings no note-off velocity, so each cluster is released with the velocity of its own
// trigger message. ReleaseCluster moves the cluster to another list or frees it, hence the early
// read of the next link.
void TimbreVoiceAllocator::ReleaseList(ClusterHoldingState state) noexcept
{
    for (auto* link = holdingLists.Get(state).GetFirst(); link != nullptr;) {
        auto* next = link->next;
        VoiceCluster& cluster = *link->element;
        ReleaseCluster(cluster, VelocityOf(cluster.triggerMessage));
        link = next;
    }
}

// Pressing the damper only sets the flag, and NoteOffCluster then gathers clusters as keys go up.
// Lifting it releases that list, apart from what sostenuto still claims.
void TimbreVoiceAllocator::SetDamper(bool on) noexcept
{
    if (on == damper)
        return;
    damper = on;
    if (on)
        return;
    // Clusters whose key is marked by sostenuto change lists before the release below, which would
    // otherwise end them although that pedal is still down.
    if (sostenuto)
        for (auto* link = holdingLists.Get(DamperHeld).GetFirst(); link != nullptr;) {
            auto* next = link->next;
            if (sostenutoKeys.test(size_t(link->element->GetTriggerKey() & 0x7F)))
                holdingLists.MoveTo(*link->element, SostenutoHeld);
            link = next;
        }
    ReleaseList(DamperHeld);
}

// The pedal marks keys at the moment it goes down; a key pressed later is not marked, unless the
// damper was down and all keys were.
void TimbreVoiceAllocator::SetSostenuto(bool on) noexcept
{
    if (on == sostenuto)
        return;
    sostenuto = on;
    if (on) {
        sostenutoKeys.reset();
        // With the damper down all 128 bits are set, so until this pedal goes up every note-off
        // counts as held by sostenuto, even after the damper is lifted.
        if (damper)
            sostenutoKeys.set();
        else
            for (uint8_t key : HeldKeys())
                sostenutoKeys.set(size_t(key & 0x7F));
        return;
    }
    // With the bits cleared, later note-offs depend on the damper alone.
    sostenutoKeys.reset();
    if (!damper) {
        ReleaseList(SostenutoHeld);
        return;
    }
    // They wait for the damper now, behind the clusters it already holds.
    while (VoiceCluster* cluster = holdingLists.Oldest(SostenutoHeld))
        holdingLists.MoveTo(*cluster, DamperHeld);
}

// The damper goes first, and the order matters when both pedals change at once. Both down:
// SetSostenuto sees the damper and marks all keys. Both up: SetDamper passes the marked clusters
// to SostenutoHeld, and SetSostenuto then releases them.
void TimbreVoiceAllocator::UpdatePedalState() noexcept
{
    const ChannelValuesBase& values = data.GetChannelValues();
    SetDamper(int32_t(uint8_t(values.GetController(kDamperController).value) & 0x7F) >= kDamperDownFrom);
    SetSostenuto(int32_t(uint8_t(values.GetController(kSostenutoController).value) & 0x7F) >= kSostenutoDownFrom);
}

void TimbreVoiceAllocator::RefreshPedalState() noexcept
{
    UpdatePedalState();
}

void TimbreVoiceAllocator::ResetVoices() noexcept
{
    ReleaseAllVoices();
    RefreshPedalState();
}

// Offers every cluster in the holding lists to the pool for stealing, list by list. Without a pool
// or a request nothing changes.
void TimbreVoiceAllocator::ApplyToHeldVoices(StealRequest* request) noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr || request == nullptr)
        return;
    // The loop counts through the enum, so the states must stay numbered without gaps from KeyDown
    // to Killed.
    for (int32_t state = KeyDown; state <= Killed; ++state)
        while (VoiceCluster* cluster = holdingLists.Oldest(ClusterHoldingState(state))) {
            pool->StealCluster(*request, *cluster);
            // A cluster the pool would not take (already ending) must not stop the walk.
            if (holdingLists.Oldest(ClusterHoldingState(state)) == cluster)
                holdingLists.Remove(*cluster);
        }
}

// Voices that have not started go back to the pool and audible ones are cut and unlinked, so a
// second kill through the same list does not meet them. Unlike KillCluster, this leaves the
// clusters in their holding lists.
void TimbreVoiceAllocator::KillVoices(IntrusiveList<Voice>& voices) noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    for (auto* link = voices.GetFirst(); link != nullptr;) {
        auto* next = link->next;
        Voice& voice = *link->element;
        const int32_t state = voice.GetState();
        if ((state == kVoiceReserved || state == kVoiceNoteOffPending) && pool != nullptr) {
            pool->ReleaseVoice(voice, false);
        } else if (state == kVoiceSounding || state == kVoiceReleased) {
            voice.Terminate();
            UnlinkFromPatchLists(voice);
        }
        link = next;
    }
}

void TimbreVoiceAllocator::KillCluster(VoiceCluster& cluster) noexcept
{
    // The cluster's own list: freeing its last voice frees it, so walk a copy of the links.
    for (auto* link = cluster.voices.GetFirst(); link != nullptr;) {
        auto* next = link->next;
        Voice& voice = *link->element;
        const int32_t state = voice.GetState();
        VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
        if ((state == kVoiceReserved || state == kVoiceNoteOffPending) && pool != nullptr) {
            // Noted before the release, after which the cluster may already be back in the pool
            // and must not be touched.
            const bool last = next == nullptr;
            pool->ReleaseVoice(voice, false);
            if (last)
                return;
        } else if (state == kVoiceSounding || state == kVoiceReleased) {
            voice.Terminate();
            UnlinkFromPatchLists(voice);
        }
        link = next;
    }
    // A cluster whose last voice was freed just now is back in the pool and stays out.
    if (cluster.GetAllocator() == this && IsInUse(cluster))
        holdingLists.MoveTo(cluster, Killed);
    // From here on a note-off for the key no longer finds the cluster.
    UnlinkFromKeys(cluster);
}

void TimbreVoiceAllocator::UnlinkFromKeys(VoiceCluster& cluster) noexcept
{
    UnlinkFromChannelTable(cluster);
    keyLists.Remove(cluster);
}

// KillCluster moves the cluster to Killed or frees it, so the walk cannot rely on its link
// afterwards.
void TimbreVoiceAllocator::KillList(ClusterHoldingState state) noexcept
{
    for (auto* link = holdingLists.Get(state).GetFirst(); link != nullptr;) {
        auto* next = link->next;
        KillCluster(*link->element);
        link = next;
    }
}

// The loudness of each candidate is refreshed before it is compared, and a tie goes to the older
// cluster: with 5, 3 and 3 the older of the last two is killed. A count of 0 kills nothing.
void TimbreVoiceAllocator::KillQuietest(VoiceCluster* const* candidates, int32_t count) noexcept
{
    VoiceCluster* quietest = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        VoiceCluster* other = candidates[i];
        other->loudness = other->UpdateLoudness();
        if (quietest == nullptr || other->loudness < quietest->loudness
            || (other->loudness == quietest->loudness && IsOlder(other->startStamp, quietest->startStamp)))
            quietest = other;
    }
    if (quietest != nullptr)
        KillCluster(*quietest);
}

void TimbreVoiceAllocator::KillOldest(int32_t count) noexcept
{
    // Clusters whose keys are up go before those still pressed. With a count of 3, two clusters in
    // Released and four in DamperHeld, both released ones and the oldest damper-held one are
    // killed.
    static constexpr ClusterHoldingState kOrder[] = {Released, RangeHeld, DamperHeld, SostenutoHeld, KeyDown};
    for (ClusterHoldingState state : kOrder)
        while (count > 0)
            if (VoiceCluster* cluster = holdingLists.Oldest(ClusterHoldingState(state))) {
                KillCluster(*cluster);
                --count;
            } else {
                break;
            }
}

void TimbreVoiceAllocator::RecomputeLowestKey() noexcept
{
    // With no cluster left the result stays 127. Killed lies past Released, so killed clusters do
    // not count.
    lowestKey = 127;
    for (int32_t state = KeyDown; state <= Released; ++state)
        for (auto* link = holdingLists.Get(ClusterHoldingState(state)).GetFirst(); link != nullptr; link = link->next)
            lowestKey = std::min(lowestKey, link->element->GetTriggerKey());
}

// The cluster leaves all lists before the lowest key is worked out again; otherwise it would still
// be counted.
void TimbreVoiceAllocator::ForgetCluster(VoiceCluster& cluster) noexcept
{
    holdingLists.Remove(cluster);
    UnlinkFromChannelTable(cluster);
    keyLists.Remove(cluster);
    endingList.Remove(cluster.GetLink(VoiceCluster::kEndingLink));
    // Every note's cluster counted in its key group when it started, a stolen one too,
    // though it has left the holding lists since.
    if (!cluster.secondary) {
        const int32_t key = cluster.GetTriggerKey();
        // Each group spans eight keys and the index runs from 1 to 16: key 60 gives 60 >> 3 = 7,
        // so index 8.
        int32_t& count = keyGroupCounts[size_t(((key >> 3) & 15) + 1)];
        count = std::max(0, count - 1);
        if (key == lowestKey)
            RecomputeLowestKey();
    }
    TellTransitionIfSilent();
}

// ForgetVoice lowers activeVoices without coming here, while ForgetCluster and MoveToEnding do.
// The last voice must therefore be forgotten before its cluster for that call to see 0.
void TimbreVoiceAllocator::TellTransitionIfSilent() noexcept
{
    // A released track waiting for its keys starts its hold once nothing sounds.
    if (activeVoices == 0 && data.GetState() == QmtStateMachine::kWaitingForRelease)
        data.StartHold();
}

void TimbreVoiceAllocator::MoveToEnding(VoiceCluster& cluster) noexcept
{
    // Removing first means a cluster already in the list moves to its end instead of being linked
    // twice.
    endingList.Remove(cluster.GetLink(VoiceCluster::kEndingLink));
    endingList.Append(cluster.GetLink(VoiceCluster::kEndingLink));
    holdingLists.Remove(cluster);
    UnlinkFromKeys(cluster);
    TellTransitionIfSilent();
}

void TimbreVoiceAllocator::UnlinkFromPatchLists(Voice& voice) noexcept
{
    voice.GetLink(Voice::kPatchList).Unlink();
    voice.GetLink(Voice::kKeyList).Unlink();
    voice.GetLink(Voice::kExclusiveGroupList).Unlink();
}

// The delayed-start link goes too, so a stolen voice is no longer waiting there for its delay to
// run out.
void TimbreVoiceAllocator::UnlinkStolenVoice(Voice& voice) noexcept
{
    UnlinkFromPatchLists(voice);
    voice.GetLink(Voice::kDelayedStartList).Unlink();
}

void TimbreVoiceAllocator::ForgetVoice(Voice& voice) noexcept
{
    UnlinkStolenVoice(voice);
    // Both counts are lowered under the same test, so the performance's sum stays in step with
    // this track's count.
    if (activeVoices > 0) {
        --activeVoices;
        CountInPerformance(-1);
    }
}

void TimbreVoiceAllocator::CountInPerformance(int32_t delta) noexcept
{
    // The performance's count is the sum of its tracks' counts: edits of a playing
    // performance wait for it to reach 0, and its voice-count source reads it.
    if (Performance* performance = data.GetPerformance())
        performance->AdjustSoundingVoices(delta);
}

void TimbreVoiceAllocator::ReleaseHeldClusters() noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr)
        return;
    for (int32_t state = KeyDown; state <= Killed; ++state)
        while (VoiceCluster* cluster = holdingLists.Oldest(ClusterHoldingState(state)))
            if (!pool->ReleaseCluster(*cluster))
                holdingLists.Remove(*cluster);
    // MoveToEnding takes clusters out of the holding lists, so the loop above does not reach
    // these.
    while (VoiceCluster* cluster = endingList.Front())
        if (!pool->ReleaseCluster(*cluster))
            endingList.Remove(cluster->GetLink(VoiceCluster::kEndingLink));
}

void TimbreVoiceAllocator::ReleaseHeldAndClean() noexcept
{
    ReleaseHeldClusters();
    dirty = false;
}

void TimbreVoiceAllocator::ReleaseAllVoices() noexcept
{
    // Waiting voices go at once, sounding ones end with a quick fade, ending ones go on.
    for (const std::unique_ptr<PatchVoiceLists>& record : patchRecords)
        KillVoices(record->voices);
}

// Goes further than ReleaseAllVoices: clusters return to the pool without a fade, ending ones
// included, and waiting notes are dropped so that none is replayed later.
void TimbreVoiceAllocator::FreeAllVoices() noexcept
{
    ReleaseHeldClusters();
    DropPendingNotes();
}

void TimbreVoiceAllocator::DropPendingNotes() noexcept
{
    TimbreVoiceAllocatorList* list = context != nullptr ? context->GetTimbreVoiceAllocatorList() : nullptr;
    while (pendingCount > 0) {
        PendingNote& note = pending[size_t(pendingHead)];
        // The shared count covers waiting note-ons only, so dropping a queued note-off leaves it
        // alone.
        if (list != nullptr && IsNoteOnWithVelocity(note.message))
            list->queuedNoteCount = std::max(0, list->queuedNoteCount - 1);
        DropRequest(note.request);
        pendingHead = (pendingHead + 1) % kPendingCapacity;
        --pendingCount;
    }
}

void TimbreVoiceAllocator::ReleaseVoicesOfList(ProgramPatchBase& patch) noexcept
{
    // A patch without a record here gives a negative index, and nothing is killed.
    const int32_t index = PatchIndexOf(&patch);
    if (index >= 0)
        KillVoices(patchRecords[size_t(index)]->voices);
}

} // namespace Corvane
