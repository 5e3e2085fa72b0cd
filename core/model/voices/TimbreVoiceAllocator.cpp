#include "TimbreVoiceAllocator.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "ChannelValues.h"
#include "CpuInfo.h"
#include "DynamicProgramPatch.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "MidiStatus.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "SynthLimits.h"
#include "VoiceModelBase.h"
#include "VoicePool.h"
#include "VoiceRecordPool.h"

namespace Corvane {

namespace {
int32_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return int32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
std::atomic<TimbreVoiceAllocator::MillisecondClock> millisecondClock{&SteadyMilliseconds};

template <int Link>
IntrusiveListLink<VoiceCluster>& ClusterLink(VoiceCluster& cluster)
{
    return cluster.GetLink(VoiceCluster::LinkIndex(Link));
}
} // namespace

TimbreVoiceAllocatorList::TimbreVoiceAllocatorList(EngineContext* engineContext) : context(engineContext)
{
    allocators.reserve(size_t(2 * std::max(1, SynthLimits::GetNominalMaxInstrumentTracks())));
}

void TimbreVoiceAllocatorList::Register(TimbreVoiceAllocator* allocator)
{
    std::vector<TimbreVoiceAllocator*> copy = allocators;
    copy.push_back(allocator);
    context->GetEngineCallQueue().CallAndWait([this, &copy] { allocators.swap(copy); });
}

void TimbreVoiceAllocatorList::Unregister(TimbreVoiceAllocator* allocator)
{
    std::vector<TimbreVoiceAllocator*> copy = allocators;
    copy.erase(std::remove(copy.begin(), copy.end(), allocator), copy.end());
    context->GetEngineCallQueue().CallAndWait([this, &copy] { allocators.swap(copy); });
}

TimbreVoiceAllocator::ChannelKeyTable::ChannelKeyTable()
    : byTriggerKey(&ClusterLink<VoiceCluster::kTriggerKeyLink>),
      bySoundingKey(&ClusterLink<VoiceCluster::kSoundingKeyLink>)
{
}

TimbreVoiceAllocator::PatchVoiceLists::PatchVoiceLists()
{
    byChannel.push_back(std::make_unique<KeyVoiceLists>());
}

TimbreVoiceAllocator::TimbreVoiceAllocator(EngineContext* engineContext, SoundingTrackData& trackData)
    : context(engineContext),
      data(trackData),
      holdingLists(&ClusterLink<VoiceCluster::kHoldingLink>),
      keyLists(&ClusterLink<VoiceCluster::kKeyLink>),
      pending(size_t(kPendingCapacity))
{
    for (int32_t i = 0; i < kMaxPatches; ++i)
        patchRecords.push_back(std::make_unique<PatchVoiceLists>());
    channelTables.push_back(std::make_unique<ChannelKeyTable>());
    if (context != nullptr)
        if (TimbreVoiceAllocatorList* list = context->GetTimbreVoiceAllocatorList())
            list->Register(this);
}

TimbreVoiceAllocator::~TimbreVoiceAllocator()
{
    StopListening();
    if (context != nullptr)
        if (TimbreVoiceAllocatorList* list = context->GetTimbreVoiceAllocatorList())
            list->Unregister(this);
    FreeAllVoices();
}

void TimbreVoiceAllocator::SetMillisecondClock(MillisecondClock clock)
{
    millisecondClock.store(clock != nullptr ? clock : &SteadyMilliseconds);
}

int32_t TimbreVoiceAllocator::Now() const noexcept
{
    return int32_t(context != nullptr ? context->GetBlockCounter() : 0);
}

bool TimbreVoiceAllocator::IsPerformanceBusy() const noexcept
{
    const Performance* performance = data.GetPerformance();
    return performance != nullptr && performance->IsBusy();
}

bool TimbreVoiceAllocator::IsBusy() const noexcept
{
    return data.GetActivationState() == 1 || IsPerformanceBusy();
}

bool TimbreVoiceAllocator::IsMono() const noexcept
{
    return program != nullptr && program->GetVoiceAssignment().IsEffectivelyMono();
}

const std::vector<uint8_t>& TimbreVoiceAllocator::HeldKeys() const noexcept
{
    return data.GetChannelValues().GetHeldNotes();
}

bool TimbreVoiceAllocator::IsMonoSuppressed(int32_t key) const noexcept
{
    if (!IsMono())
        return false;
    VoiceAssignmentSettings& assign = program->GetVoiceAssignment();
    const std::vector<uint8_t>& held = HeldKeys();
    int32_t lowest = 128;
    int32_t highest = -1;
    for (uint8_t heldKey : held) {
        lowest = std::min<int32_t>(lowest, heldKey);
        highest = std::max<int32_t>(highest, heldKey);
    }
    switch (assign.GetMonoPriority().GetStoredValue()) {
    case kPriorityHigh:
        return highest > key;
    case kPriorityLast:
        return false;
    case kPriorityDuo:
        if (assign.GetMonoLegato().GetStoredValue() != 0 || AllPatchesReady(2))
            if (!held.empty() && key > lowest && key < highest)
                return true;
        return lowest < key;
    default:
        return lowest < key;
    }
}

bool TimbreVoiceAllocator::MonoNoteOn(PendingNote& note) noexcept
{
    if (!AllPatchesReady(1))
        return false;
    VoiceCluster* candidate = nullptr;
    for (int32_t state = KeyDown; state <= Released && candidate == nullptr; ++state)
        candidate = holdingLists.Oldest(ClusterHoldingState(state));
    if (candidate == nullptr || candidate->unisonCount != program->GetUnisonVoiceCount())
        return false;
    VoiceAssignmentSettings& assign = program->GetVoiceAssignment();
    const int32_t priority = assign.GetMonoPriority().GetStoredValue();
    const bool legato = (note.legato != 0 && assign.GetMonoLegato().GetStoredValue() != 0)
                        || (priority == kPriorityDuo && note.retrigger != 0);
    for (auto* link = candidate->voices.GetFirst(); link != nullptr; link = link->next) {
        const int32_t state = link->element->GetState();
        if (state != kVoiceSounding && state != kVoiceReleased)
            return false;
        if (!((legato && state == kVoiceSounding) || candidate->ready))
            return false;
    }
    const std::vector<uint8_t>& held = HeldKeys();
    int32_t lowest = 127;
    int32_t highest = 0;
    for (uint8_t heldKey : held) {
        lowest = std::min<int32_t>(lowest, heldKey);
        highest = std::max<int32_t>(highest, heldKey);
    }
    int32_t trigger = 0;
    int32_t sounding = 0;
    switch (priority) {
    case kPriorityLow:
        trigger = sounding = lowest;
        break;
    case kPriorityHigh:
        trigger = sounding = highest;
        break;
    case kPriorityDuo:
        trigger = lowest;
        sounding = highest;
        break;
    default:
        trigger = sounding = held.empty() ? 0 : held.back();
        break;
    }
    RetriggerCluster(*candidate, note.message.GetStatus() & 0x0F, trigger | (sounding << 8), note.message.GetData2(),
                     legato, note.retrigger);
    return true;
}

int32_t TimbreVoiceAllocator::PatchIndexOf(const ProgramPatchBase* patch) const noexcept
{
    if (patch == nullptr)
        return -1;
    for (int32_t r = 0; r < kMaxPatches; ++r)
        if (recordOwners[size_t(r)] == patch)
            return r;
    return -1;
}

bool TimbreVoiceAllocator::AllPatchesReady(int32_t readiness) const noexcept
{
    if (program == nullptr)
        return false;
    const Program::PatchList& patches = program->GetPatches();
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i); slot != nullptr && slot->GetPatch() != nullptr) {
            const int32_t answer = slot->GetPatch()->GetReadiness();
            if (readiness == 2 ? answer != 2 : answer == 0)
                return false;
        }
    return true;
}

int32_t TimbreVoiceAllocator::CountHeld() const noexcept
{
    int32_t count = 0;
    for (int32_t state = KeyDown; state <= Released; ++state)
        count += holdingLists.Count(ClusterHoldingState(state));
    return count;
}

void TimbreVoiceAllocator::DropRequest(NoteRequest& request) noexcept
{
    if (context == nullptr) {
        request.Discard(nullptr);
        return;
    }
    // A note that will not start gives back what the budget check reserved for it.
    if (VoicePool* pool = context->GetVoicePool())
        pool->CancelReservation(request);
    request.Discard(context->GetVoiceRecordPool());
}

void TimbreVoiceAllocator::HandleMidiEvent(uint64_t /*source*/, const MidiMessage& message) noexcept
{
    AssertEngineSide(context);
    const uint8_t status = message.GetStatus();
    if (IsBusy() && status < MidiStatus::kFirstNonNote) {
        PendingNote note;
        note.stamp = Now();
        note.message = message;
        note.raw = 1;
        QueueRequest(note);
        return;
    }
    const uint8_t kind = MidiStatus::KindOf(status);
    if (kind == MidiStatus::kControlChange
        && (message.GetData1() == kDamperController || message.GetData1() == kSostenutoController)) {
        // The track's channel values already hold this event, whatever its channel.
        UpdatePedalState();
        return;
    }
    if (TableOf(status & 0x0F) == nullptr)
        return;
    if (kind == MidiStatus::kNoteOn && message.GetData2() > 0) {
        if (!IsMonoSuppressed(message.GetData1()))
            NoteOn(message, false);
    } else if (kind == MidiStatus::kNoteOff || kind == MidiStatus::kNoteOn) {
        NoteOff(message);
    }
}

bool TimbreVoiceAllocator::QueueRequest(PendingNote& note) noexcept
{
    const bool counts = IsNoteOnWithVelocity(note.message);
    if (pendingCount >= kPendingCapacity) {
        // The ring cannot grow here: the note is lost, and what was taken for it goes back.
        DropRequest(note.request);
        return false;
    }
    PendingNote& slot = pending[size_t((pendingHead + pendingCount) % kPendingCapacity)];
    slot.stamp = note.stamp;
    slot.message = note.message;
    slot.legato = note.legato;
    slot.retrigger = note.retrigger;
    slot.noteOffQueued = note.noteOffQueued;
    slot.raw = note.raw;
    slot.request.TakeFrom(note.request);
    ++pendingCount;
    if (counts && context != nullptr)
        if (TimbreVoiceAllocatorList* list = context->GetTimbreVoiceAllocatorList())
            ++list->queuedNoteCount;
    return true;
}

void TimbreVoiceAllocator::NoteOn(const MidiMessage& message, bool retrigger) noexcept
{
    AssertEngineSide(context);
    PendingNote note;
    note.stamp = Now();
    note.message = message;
    note.retrigger = retrigger ? 1 : 0;
    const bool anyDown = holdingLists.Count(KeyDown) > 0;
    if (IsMono()) {
        note.legato = anyDown ? 1 : 0;
    } else {
        const int32_t t = millisecondClock.load()();
        if (anyDown) {
            note.legato = t - firstKeyTime > kLegatoMs ? 1 : 0;
        } else {
            firstKeyTime = t;
            note.legato = 0;
        }
    }
    if (IsMono() ? MonoNoteOn(note) : PolyNoteOn(note, message.GetData1()))
        return;
    if (program == nullptr || !program->PrepareNoteOn(message, note.request))
        return;
    notePlayed = true;
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    const int32_t budget = pool != nullptr
                               ? pool->CheckBudget(note.request, this, message, !IsMono() && AllPatchesReady(2))
                               : VoicePool::kBudgetFits;
    if (budget == VoicePool::kBudgetReused) {
        DropRequest(note.request);
        return;
    }
    TimbreVoiceAllocatorList* list = context != nullptr ? context->GetTimbreVoiceAllocatorList() : nullptr;
    if (budget == VoicePool::kBudgetFreeing || (list != nullptr && list->queuedNoteCount != 0))
        QueueRequest(note);
    else
        StartNote(note);
}

bool TimbreVoiceAllocator::TryReuse(VoiceCluster& cluster, const MidiMessage& message) noexcept
{
    if (program == nullptr || holdingLists.IsIn(cluster, Killed)
        || cluster.unisonCount != program->GetUnisonVoiceCount() || !cluster.ready)
        return false;
    for (auto* link = cluster.voices.GetFirst(); link != nullptr; link = link->next) {
        const int32_t state = link->element->GetState();
        if (state != kVoiceSounding && state != kVoiceReleased)
            return false;
    }
    const int32_t key = message.GetData1() & 0x7F;
    RetriggerCluster(cluster, message.GetStatus() & 0x0F, key | (key << 8), VelocityOf(message), false, 0);
    return true;
}

bool TimbreVoiceAllocator::IsLoneLowestKey(const VoiceCluster& cluster) const noexcept
{
    const int32_t key = cluster.GetTriggerKey() & 0x7F;
    if (key != lowestKey)
        return false;
    for (auto* link = keyLists.Get(key).GetFirst(); link != nullptr; link = link->next) {
        VoiceCluster& other = *link->element;
        if (&other == &cluster)
            continue;
        for (int32_t state = KeyDown; state <= Released; ++state)
            if (holdingLists.IsIn(other, ClusterHoldingState(state)))
                return false;
    }
    return true;
}

bool TimbreVoiceAllocator::HasStealingPriority() const noexcept
{
    return program != nullptr && program->GetVoiceAssignment().GetStealingPriority().GetStoredValue() != 0;
}

bool TimbreVoiceAllocator::CanRetrigger(const VoiceCluster& cluster) const noexcept
{
    if (program == nullptr || cluster.unisonCount != program->GetUnisonVoiceCount() || !cluster.ready)
        return false;
    for (auto* link = cluster.voices.GetFirst(); link != nullptr; link = link->next) {
        const int32_t state = link->element->GetState();
        if (state != kVoiceSounding && state != kVoiceReleased)
            return false;
    }
    return true;
}

int32_t TimbreVoiceAllocator::CountOnKey(int32_t key, bool secondaryToo) const noexcept
{
    int32_t count = 0;
    for (auto* link = keyLists.Get(key).GetFirst(); link != nullptr; link = link->next)
        if (secondaryToo || !link->element->secondary)
            ++count;
    return count;
}

bool TimbreVoiceAllocator::PolyNoteOn(PendingNote& note, int32_t key) noexcept
{
    if (program == nullptr || !AllPatchesReady(2))
        return false;
    VoiceAssignmentSettings& assign = program->GetVoiceAssignment();
    const int32_t maxNotes = assign.GetMaxNumNotes().GetStoredValue();
    if (maxNotes >= 1 && CountHeld() > maxNotes)
        KillOldest(CountHeld() - maxNotes);
    const int32_t c = assign.GetSingleTrigger().GetStoredValue() != 0 ? 1 : kMaxSameKeyClusters;
    while (CountOnKey(key, true) > c)
        KillCluster(*keyLists.Oldest(key));

    VoiceCluster* candidate = nullptr;
    if (CountOnKey(key, true) == c) {
        candidate = keyLists.Oldest(key);
    } else {
        for (auto* link = holdingLists.Get(Released).GetFirst(); link != nullptr && candidate == nullptr;
             link = link->next) {
            bool finishing = true;
            for (auto* v = link->element->voices.GetFirst(); v != nullptr && finishing; v = v->next)
                finishing =
                    v->element->GetPatch() == nullptr || v->element->GetPatch()->IsVoiceFinishing(*v->element, 1);
            if (finishing)
                candidate = link->element;
        }
        if (candidate == nullptr && maxNotes >= 1 && CountHeld() >= maxNotes)
            for (int32_t state = Released; state >= KeyDown && candidate == nullptr; --state)
                candidate = holdingLists.Oldest(ClusterHoldingState(state));
    }
    if (candidate == nullptr)
        return false;
    if (CanRetrigger(*candidate)) {
        RetriggerCluster(*candidate, note.message.GetStatus() & 0x0F, key | (key << 8), note.message.GetData2(), false,
                         0);
        return true;
    }
    KillCluster(*candidate);
    return false;
}

void TimbreVoiceAllocator::PlaceCluster(VoiceCluster& cluster, int32_t channel, int32_t triggerKey,
                                        int32_t soundingKey) noexcept
{
    holdingLists.MoveTo(cluster, KeyDown);
    // On a channel without a table no note-off could find it; it still sounds and leaves
    // through the holding and key lists.
    if (ChannelKeyTable* table = TableOf(channel)) {
        table->byTriggerKey.MoveTo(cluster, triggerKey);
        table->bySoundingKey.MoveTo(cluster, soundingKey);
    } else {
        UnlinkFromChannelTable(cluster);
    }
    keyLists.MoveTo(cluster, triggerKey);
}

void TimbreVoiceAllocator::UnlinkFromChannelTable(VoiceCluster& cluster) noexcept
{
    // The links name their list, so the cluster leaves whichever table holds it.
    ClusterLink<VoiceCluster::kTriggerKeyLink>(cluster).Unlink();
    ClusterLink<VoiceCluster::kSoundingKeyLink>(cluster).Unlink();
}

void TimbreVoiceAllocator::SetUpCluster(const MidiMessage& message, VoiceCluster& cluster, int32_t unison) noexcept
{
    const int32_t key = message.GetData1();
    const int32_t velocity = VelocityOf(message);
    VoiceCluster* seen[kMaxSameKeyClusters] = {};
    int32_t seenCount = 0;
    for (auto* link = keyLists.Get(key).GetFirst(); link != nullptr && seenCount < kMaxSameKeyClusters;
         link = link->next) {
        VoiceCluster& other = *link->element;
        for (auto* v = other.voices.GetFirst(); v != nullptr; v = v->next)
            if (v->element->GetState() >= kVoiceSounding)
                v->element->Restrike(velocity);
        if (!other.secondary)
            seen[seenCount++] = &other;
    }
    if (seenCount == kMaxSameKeyClusters) {
        VoiceCluster* quietest = nullptr;
        for (VoiceCluster* other : seen) {
            other->UpdateLoudness();
            if (quietest == nullptr || other->loudness < quietest->loudness
                || (other->loudness == quietest->loudness && IsOlder(other->startStamp, quietest->startStamp)))
                quietest = other;
        }
        KillCluster(*quietest);
    }
    cluster.SetUp(this, message, unison, Now());
    PlaceCluster(cluster, message.GetStatus() & 0x0F, key, key);
}

void TimbreVoiceAllocator::CutGroup(PatchVoiceLists& lists, int32_t group, int32_t key) noexcept
{
    bool other = false;
    for (auto* link = lists.byGroup[size_t(group)].GetFirst(); link != nullptr && !other; link = link->next)
        other = link->element->GetNote() != key;
    if (other)
        KillVoices(lists.byGroup[size_t(group)]);
}

void TimbreVoiceAllocator::StartNote(PendingNote& note) noexcept
{
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr || program == nullptr) {
        DropRequest(note.request);
        return;
    }
    VoiceAssignmentSettings& assign = program->GetVoiceAssignment();
    if (IsMono()) {
        for (int32_t state = KeyDown; state <= Released; ++state)
            while (VoiceCluster* cluster = holdingLists.Oldest(ClusterHoldingState(state)))
                KillCluster(*cluster);
    } else if (const int32_t maxNotes = assign.GetMaxNumNotes().GetStoredValue(); maxNotes >= 1) {
        const int32_t excess = CountHeld() - maxNotes + 1;
        if (excess > 0)
            KillOldest(excess);
    }
    const int32_t key = note.message.GetData1();
    const int32_t channel = note.message.GetStatus() & 0x0F;
    ++keyGroupCounts[size_t(((key >> 3) & 15) + 1)];
    lowestKey = std::min(lowestKey, key);

    VoiceCluster* cluster = pool->TakeCluster();
    if (cluster == nullptr) {
        DropRequest(note.request);
        return;
    }
    SetUpCluster(note.message, *cluster, note.request.unisonCount);
    const bool singleTrigger = assign.GetSingleTrigger().GetStoredValue() != 0;
    bool ready = true;
    Voice* allocated[4 * 32] = {};

    for (int32_t i = 0; i < note.request.entryCount; ++i) {
        NoteRequestEntry& entry = note.request.entries[i];
        ProgramPatchBase* patch = entry.patch;
        const int32_t index = PatchIndexOf(patch);
        const int32_t loadState = patch != nullptr ? patch->GetLoadState() : 0;
        if (index < 0 || loadState < 1 || loadState > 3 || entry.count == 0)
            continue;
        PatchVoiceLists& lists = *patchRecords[size_t(index)];
        const int32_t group = std::clamp(patch->GetExclusiveGroup(key), 0, kNumKeys - 1);
        // None when the patch does not play on the note's channel: its voices then sound
        // without a key list of their own.
        IntrusiveList<Voice>* sameKey = lists.KeyList(channel, key);
        if (sameKey != nullptr && !sameKey->IsEmpty()) {
            const int32_t policy = patch->GetSameKeyPolicy(key);
            if (policy == 0)
                continue;
            if (policy == 1 || singleTrigger)
                KillVoices(*sameKey);
        }
        if (group != 0)
            CutGroup(lists, group, key);

        entry.count = std::min(entry.count, int32_t(sizeof(allocated) / sizeof(allocated[0])));
        pool->AllocateVoices(entry, allocated);
        const int32_t count = entry.count;
        for (int32_t n = 0; n < count; ++n) {
            VoiceRecord* record = entry.PopFront();
            Voice* voice = allocated[n];
            if (voice == nullptr) {
                context->GetVoiceRecordPool()->Release(record);
                continue;
            }
            ++activeVoices;
            CountInPerformance(1);
            record->retrigger = note.retrigger;
            voice->Reserve(record, note.legato != 0);
            if (record->triggerMode == VoiceRecord::kStartAtNoteOn)
                pool->QueueStart(*voice);
            else if (record->triggerMode == VoiceRecord::kStartAfterDelay)
                delayedVoices.Append(voice->GetLink(Voice::kDelayedStartList));
            lists.voices.Prepend(voice->GetLink(Voice::kPatchList));
            lists.byGroup[size_t(group)].Prepend(voice->GetLink(Voice::kExclusiveGroupList));
            VoiceCluster* owner = cluster;
            if (record->ownCluster) {
                const int32_t recordKey = record->triggerMessage.GetData1() & 0x7F;
                if (VoiceCluster* own = pool->TakeCluster()) {
                    if (CountOnKey(recordKey, true) - CountOnKey(recordKey, false) >= kMaxSameKeyClusters) {
                        VoiceCluster* quietest = nullptr;
                        for (auto* link = keyLists.Get(recordKey).GetFirst(); link != nullptr; link = link->next)
                            if (link->element->secondary) {
                                link->element->UpdateLoudness();
                                if (quietest == nullptr || link->element->loudness < quietest->loudness)
                                    quietest = link->element;
                            }
                        if (quietest != nullptr)
                            KillCluster(*quietest);
                    }
                    own->SetUp(this, record->triggerMessage, note.request.unisonCount, Now());
                    own->secondary = true;
                    PlaceCluster(*own, record->triggerMessage.GetStatus() & 0x0F, recordKey, recordKey);
                    owner = own;
                    if (IntrusiveList<Voice>* ownKey =
                            lists.KeyList(record->triggerMessage.GetStatus() & 0x0F, recordKey))
                        ownKey->Prepend(voice->GetLink(Voice::kKeyList));
                }
            }
            if (owner == cluster && sameKey != nullptr)
                sameKey->Prepend(voice->GetLink(Voice::kKeyList));
            owner->voices.Prepend(voice->GetLink(Voice::kClusterList));
            voice->SetCluster(owner);
            if (patch->GetReadiness() != 2 || patch->HasPendingChange())
                ready = false;
        }
    }
    cluster->ready = ready;
    // The request's records that found no patch go back.
    DropRequest(note.request);
    if (cluster->voices.IsEmpty())
        pool->ReleaseCluster(*cluster);
}

void TimbreVoiceAllocator::RetriggerCluster(VoiceCluster& cluster, int32_t channel, int32_t keys, int32_t velocity,
                                            bool legato, uint8_t retrigger) noexcept
{
    const int32_t t = keys & 0xFF;
    const int32_t s = (keys >> 8) & 0xFF;
    const uint8_t status =
        channel == 255 ? uint8_t(MidiStatus::kNoteOn | 15) : uint8_t(MidiStatus::kNoteOn | (channel & 0x0F));
    const uint8_t v = uint8_t(std::min(velocity, 127));
    const int32_t oldKey = cluster.GetTriggerKey();
    const uint8_t trigger[] = {status, uint8_t(t), v};
    const uint8_t sounding[] = {status, uint8_t(s), v};
    cluster.triggerMessage = MidiMessage(trigger, 3);
    cluster.soundingMessage = MidiMessage(sounding, 3);
    PlaceCluster(cluster, status & 0x0F, t, s);
    if (t != oldKey) {
        const int32_t oldGroup = ((oldKey >> 3) & 15) + 1;
        const int32_t newGroup = ((t >> 3) & 15) + 1;
        if (oldGroup != newGroup && !cluster.secondary) {
            keyGroupCounts[size_t(oldGroup)] = std::max(0, keyGroupCounts[size_t(oldGroup)] - 1);
            ++keyGroupCounts[size_t(newGroup)];
        }
        if (t < lowestKey)
            lowestKey = t;
        else if (oldKey == lowestKey)
            RecomputeLowestKey();
    }
    // Oldest first: the cluster keeps its voices newest first.
    for (auto* link = cluster.voices.GetLast(); link != nullptr; link = link->previous) {
        Voice& voice = *link->element;
        ProgramPatchBase* patch = voice.GetPatch();
        const int32_t index = PatchIndexOf(patch);
        if (index >= 0) {
            PatchVoiceLists& lists = *patchRecords[size_t(index)];
            lists.voices.Prepend(voice.GetLink(Voice::kPatchList));
            if (IntrusiveList<Voice>* keyList = lists.KeyList(status & 0x0F, t))
                keyList->Prepend(voice.GetLink(Voice::kKeyList));
            else
                voice.GetLink(Voice::kKeyList).Unlink();
            if (const int32_t group = std::clamp(patch->GetExclusiveGroup(t), 0, kNumKeys - 1); group != 0)
                lists.byGroup[size_t(group)].Prepend(voice.GetLink(Voice::kExclusiveGroupList));
        }
        const int32_t offset = patch != nullptr ? patch->GetNoteOffset() : 0;
        const uint8_t a[] = {status, uint8_t(std::clamp(t + offset, 0, 127)), v};
        const uint8_t b[] = {status, uint8_t(std::clamp(s + offset, 0, 127)), v};
        voice.Retrigger(MidiMessage(a, 3), MidiMessage(b, 3), legato && voice.GetState() == kVoiceSounding, retrigger);
    }
}

int32_t TimbreVoiceAllocator::ProcessPendingNotes(uint64_t deadline) noexcept
{
    AssertEngineSide(context);
    if (!dirty || IsBusy() || pendingCount == 0)
        return 0;
    TimbreVoiceAllocatorList* list = context != nullptr ? context->GetTimbreVoiceAllocatorList() : nullptr;
    const int32_t now = Now();
    int32_t handled = 0;
    while (pendingCount > 0) {
        PendingNote& note = pending[size_t(pendingHead)];
        if (note.stamp - now >= 0 || CpuInfo::ReadCycleCounter() >= deadline)
            break;
        if (IsNoteOnWithVelocity(note.message) && list != nullptr)
            list->queuedNoteCount = std::max(0, list->queuedNoteCount - 1);
        pendingHead = (pendingHead + 1) % kPendingCapacity;
        --pendingCount;
        if (note.raw != 0)
            HandleMidiEvent(0, note.message);
        else if (note.request.entryCount > 0)
            StartNote(note);
        DropRequest(note.request);
        ++handled;
    }
    return handled;
}

void TimbreVoiceAllocator::UpdateDelayedVoices() noexcept
{
    AssertEngineSide(context);
    if (!dirty)
        return;
    const int32_t now = Now();
    const int32_t delta = now - lastBlock;
    lastBlock = now;
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    for (auto* link = delayedVoices.GetFirst(); link != nullptr;) {
        auto* next = link->next;
        Voice& voice = *link->element;
        const ProgramPatchBase* patch = voice.GetPatch();
        if (voice.CountDownDelay(delta) && (patch == nullptr || patch->GetLoadState() != 1) && !IsPerformanceBusy()
            && pool != nullptr) {
            pool->QueueStart(voice);
            delayedVoices.Remove(*link);
        }
        link = next;
    }
}

Voice* TimbreVoiceAllocator::FindSoundingVoice(const ProgramPatchBase& patch, bool soundingOnly) const noexcept
{
    const int32_t index = PatchIndexOf(&patch);
    if (index < 0)
        return nullptr;
    for (auto* link = patchRecords[size_t(index)]->voices.GetFirst(); link != nullptr; link = link->next) {
        Voice& voice = *link->element;
        if (soundingOnly ? voice.GetState() == kVoiceSounding
                         : voice.GetState() >= kVoiceSounding && !patch.IsVoiceFinishing(voice, 1))
            return &voice;
    }
    return nullptr;
}

void TimbreVoiceAllocator::MarkDirty() noexcept
{
    // Delays count from now, not from the last block of an earlier activation.
    if (!dirty)
        lastBlock = Now();
    dirty = true;
}

} // namespace Corvane
