// The voice pool's budget check and stealing: which clusters give their voices up when a
// note does not fit into the vectors, the voice cost or the streaming buffers.
#include <algorithm>

#include "EngineContext.h"
#include "MidiStatus.h"
#include "NoteRequest.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SoundingVoiceVector.h"
#include "StealRequest.h"
#include "StreamingManager.h"
#include "AudioThreadManager.h"
#include "Engine.h"
#include "LoadBalancer.h"
#include "SystemCost.h"
#include "TimbreVoiceAllocator.h"
#include "Voice.h"
#include "VoicePool.h"

namespace Corvane {

namespace {
// A three-byte MIDI note-on for key 0 at velocity 64. It stands in as the trigger when voices are
// stolen with no note behind the request.
constexpr uint8_t kStealSystemTrigger[] = {MidiStatus::kNoteOn, 0x00, 0x40};
// Lower bound of the voice limit in ShedLoadVoices. With 30 started voices a quarter would be 7,
// so the limit is 12; with 100 it is 25.
constexpr int32_t kShedMinimumVoices = 12;

// Subtracts but stops at zero, so one large steal cannot turn a need or a reservation count
// negative: 3 lowered by 5 leaves 0.
void LowerFloor(int32_t& value, int32_t amount)
{
    value = std::max(0, value - amount);
}

// Weight classes of the scored passes.
constexpr int32_t kClassPlain = 0;
// Pass 2 of StealClusters puts killed, released and held clusters into one batch, so these weights
// are how ComputeStealScore is told which class a cluster came from.
constexpr int32_t kClassReleased = 1;
constexpr int32_t kClassHeld = 2;
constexpr int32_t kClassKeyDown = 4;

// Finds the state by asking each holding list in turn, which relies on the enum values from
// KeyDown to Killed being consecutive. A cluster without an allocator, or in none of the lists,
// gives -1; StealClusters then takes it only in pass 1, if it is secondary, or in pass 4.
int32_t HoldingStateOfCluster(VoiceCluster& cluster)
{
    TimbreVoiceAllocator* allocator = cluster.GetAllocator();
    if (allocator == nullptr)
        return -1;
    const auto& lists = allocator->GetHoldingLists();
    for (int32_t state = TimbreVoiceAllocator::KeyDown; state <= TimbreVoiceAllocator::Killed; ++state)
        if (lists.IsIn(cluster, TimbreVoiceAllocator::ClusterHoldingState(state)))
            return state;
    return -1;
}
} // namespace

MidiMessage StealRequest::SystemTrigger()
{
    return MidiMessage(kStealSystemTrigger, 3);
}

// A voiceLimit of 0 means no limit. The needs are copied into locals, so the discount for a note's
// patches never alters the request; it is worked out afresh at each call, because every stolen
// voice shifts the patch's lane figure.
bool StealRequest::IsSatisfied() const
{
    if (done || (voiceLimit > 0 && voicesStolen >= voiceLimit))
        return true;
    int32_t cost = costNeeded;
    int32_t vectors = vectorsNeeded;
    if (noteRequest != nullptr) {
        if (cost == 0 && vectors == 0)
            return buffersNeeded <= 0;
        // A patch whose last vector has room for the note's odd voices needs no new one.
        for (int32_t i = 0; i < noteRequest->entryCount; ++i) {
            const NoteRequestEntry& entry = noteRequest->entries[i];
            if (entry.patch == nullptr)
                continue;
            const int32_t n = entry.count;
            const int32_t d = VoicePool::LaneFigure(*entry.patch);
            const int32_t f = n % 4;
            if (n != 0 && d != 0 && f != 0 && d >= f) {
                if (cost != 0)
                    cost -= entry.patch->GetVectorCost();
                vectors -= 1;
            }
        }
    }
    return cost <= 0 && vectors <= 0 && buffersNeeded <= 0;
}

// Voices being stolen are subtracted although they are still allocated, so the figure describes
// the patch as it will be once they have gone. With 5 allocated, none reserved and 1 being stolen
// it is 4 % 4 = 0.
int32_t VoicePool::LaneFigure(const ProgramPatchBase& patch)
{
    return (patch.allocatedVoices + patch.reservedVoices - patch.stealingVoices) % 4;
}

// Null without a context, as is the streaming manager below; callers test the result before using
// it.
QmtManager* VoicePool::GetQmtManager() const
{
    return context != nullptr ? context->GetQmtManager() : nullptr;
}

StreamingManager* VoicePool::GetStreamingManager() const
{
    return context != nullptr ? context->GetStreamingManager() : nullptr;
}

// Besides the sum it returns, this stores each entry's vectors, cost and buffers, which
// CancelReservation later gives back. It must run before the note's own voices are added to
// reservedVoices, since those would change the lane figure it reads.
int32_t VoicePool::EstimateRequest(NoteRequest& request, int32_t& newVectors) const
{
    int32_t cost = 0;
    newVectors = 0;
    for (int32_t i = 0; i < request.entryCount; ++i) {
        NoteRequestEntry& entry = request.entries[i];
        // Cleared before the patch test, so an entry without a patch keeps no vector count from an
        // earlier estimate.
        entry.reservedVectors = 0;
        if (entry.patch == nullptr)
            continue;
        int32_t sum = 0;
        int32_t buffers = 0;
        for (const VoiceRecord* record = entry.first; record != nullptr; record = record->nextInRequest) {
            sum += record->cost;
            buffers += record->streamingBuffers;
        }
        const int32_t missing = entry.count - LaneFigure(*entry.patch);
        if (missing > 0) {
            // Rounds up to whole vectors of four lanes: 5 missing voices give (5 + 3) / 4 = 2.
            entry.reservedVectors = (missing + 3) / 4;
            newVectors += entry.reservedVectors;
            sum += entry.reservedVectors * entry.patch->GetVectorCost();
        }
        entry.reservedCost = sum;
        entry.reservedBuffers = buffers;
        cost += sum;
    }
    return cost;
}

// Works out what the note lacks, steals if vectors or streaming buffers are short, then books the
// note's needs. The booking is made even if stealing did not free enough; kBudgetFreeing then
// tells the caller to queue the note. Only kBudgetReused leaves nothing booked.
int32_t VoicePool::CheckBudget(NoteRequest& noteRequest, TimbreVoiceAllocator* allocator, const MidiMessage& trigger,
                               bool reuseAllowed)
{
    int32_t newVectors = 0;
    int32_t cost = EstimateRequest(noteRequest, newVectors);
    StreamingManager* streaming = GetStreamingManager();
    SystemCost* ledger = GetSystemCost();
    // Pending vectors count as already given back. With 60 in use, 2 reserved, 1 pending, 4 new
    // and 64 in all, the note is 60 + 2 - 1 + 4 - 64 = 1 vector short.
    const int32_t vectorShort = std::max(0, vectorsInUse + vectorsReserved - vectorsPending + newVectors - vectorCount);
    const int32_t bufferShort =
        streaming != nullptr ? std::max(0, noteRequest.streamingBuffers - streaming->GetAvailableCount()) : 0;
    bool stole = false;
    // The voice cost is compared with its budget only inside this branch, so a cost shortage by
    // itself starts no stealing here.
    if (vectorShort != 0 || bufferShort != 0) {
        int32_t costShort = 0;
        if (ledger != nullptr)
            costShort = std::max(0, ledger->GetSynthesisActive() + ledger->GetSynthesisPending()
                                        - ledger->GetSynthesisReleasing() + ledger->GetVoiceActive()
                                        + ledger->GetVoiceStarting() - ledger->GetVoiceReleasing() + cost
                                        - ledger->GetVoiceBudget());
        StealRequest request;
        request.allocator = allocator;
        request.noteRequest = &noteRequest;
        request.triggerMessage = trigger;
        request.reuseAllowed = reuseAllowed;
        request.costNeeded = costShort;
        request.vectorsNeeded = vectorShort;
        request.buffersNeeded = bufferShort;
        // The request can be satisfied before anything is stolen, because IsSatisfied discounts
        // vectors by lane figure. The first estimate then stands and stole remains false.
        if (!request.IsSatisfied()) {
            if (QmtManager* qmt = GetQmtManager())
                qmt->ReclaimHeldAndFading(&request);
            if (!request.IsSatisfied())
                StealClusters(request);
            // Returns before any reservation is made, because the retriggered cluster plays the
            // note and nothing would be left to cancel.
            if (request.done)
                return kBudgetReused;
            // Stealing raised stealingVoices and so moved the lane figures; the figures stored in
            // the entries have to match what is booked below.
            cost = EstimateRequest(noteRequest, newVectors);
            stole = true;
        }
    }
    for (int32_t i = 0; i < noteRequest.entryCount; ++i) {
        NoteRequestEntry& entry = noteRequest.entries[i];
        if (entry.patch == nullptr)
            continue;
        entry.patch->reservedVoices += entry.count;
        entry.reserved = true;
        // Remembered apart from count, so that a cancellation takes back exactly what was added to
        // the patch.
        entry.reservedCount = entry.count;
    }
    vectorsReserved += newVectors;
    if (streaming != nullptr && noteRequest.streamingBuffers > 0)
        streaming->AdjustPlannedBuffers(noteRequest.streamingBuffers);
    if (ledger != nullptr)
        ledger->AddVoiceStarting(cost);
    const bool releasing = streaming != nullptr && streaming->GetNumReturningBuffers() > 0;
    // Vectors or buffers still on their way back from earlier steals also give kBudgetFreeing,
    // even if this note stole nothing.
    return vectorsPending != 0 || stole || releasing ? kBudgetFreeing : kBudgetFits;
}

// Undoes the share of one entry in what CheckBudget booked. The reserved flag is cleared first, so
// a second call does nothing. Every amount is capped by what is still booked: giving back a cost
// of 50 when only 30 is starting removes 30.
void VoicePool::CancelReservation(NoteRequestEntry& entry)
{
    if (!entry.reserved)
        return;
    entry.reserved = false;
    if (entry.patch != nullptr)
        LowerFloor(entry.patch->reservedVoices, entry.reservedCount);
    LowerFloor(vectorsReserved, entry.reservedVectors);
    if (SystemCost* ledger = GetSystemCost())
        ledger->AddVoiceStarting(-std::min(entry.reservedCost, ledger->GetVoiceStarting()));
    if (StreamingManager* streaming = GetStreamingManager(); streaming != nullptr && entry.reservedBuffers > 0)
        streaming->AdjustPlannedBuffers(-std::min(entry.reservedBuffers, streaming->GetNumPlannedBuffers()));
}

void VoicePool::CancelReservation(NoteRequest& request)
{
    for (int32_t i = 0; i < request.entryCount; ++i)
        CancelReservation(request.entries[i]);
}

// Goes through clusters without stealing priority, then those with it, in four passes each:
// secondary clusters; killed, released and held ones; keys still down; whatever remains. All four
// passes finish for the first class before the second is touched, so even the lone lowest key of a
// program without priority goes before any cluster of a prioritised one.
void VoicePool::StealClusters(StealRequest& request)
{
    // With every active voice still waiting in the start queue, nothing has started that could be
    // stolen.
    if (AllVoicesQueued())
        return;
    if (QmtManager* qmt = GetQmtManager()) {
        const CostRecord freed = qmt->ReclaimHeldAndFading(&request);
        LowerFloor(request.costNeeded, freed.synthesis);
        if (request.IsSatisfied())
            return;
    }
    // Two classes, in pool order: programs without stealing priority give their voices first.
    VoiceCluster* members[kMaxStealCandidates];
    // Marks clusters already batched in an earlier pass, so none is scored or stolen twice for one
    // request.
    bool taken[kMaxStealCandidates];
    VoiceCluster* batch[kMaxStealCandidates];
    for (int32_t priority = 0; priority < 2; ++priority) {
        int32_t count = 0;
        // The candidates are copied out first because stealing moves clusters off this list while
        // the passes run. The copy stops at kMaxStealCandidates, and clusters further down the
        // list are not considered.
        for (auto* link = clusterUsage.Get(UsageActive).GetFirst(); link != nullptr && count < kMaxStealCandidates;
             link = link->next) {
            TimbreVoiceAllocator* owner = link->element->GetAllocator();
            const bool prioritised = owner != nullptr && owner->HasStealingPriority();
            if (prioritised == (priority == 1)) {
                taken[count] = false;
                members[count++] = link->element;
            }
        }
        const int32_t requestKey = request.triggerMessage.GetData1() & 0x7F;
        for (int32_t pass = 1; pass <= 4; ++pass) {
            int32_t batched = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (taken[i])
                    continue;
                VoiceCluster& cluster = *members[i];
                const int32_t state = HoldingStateOfCluster(cluster);
                TimbreVoiceAllocator* owner = cluster.GetAllocator();
                const bool protectedKey = owner != nullptr && owner->IsLoneLowestKey(cluster);
                // Stays negative when the cluster does not belong to the current pass; it is then
                // left for a later one.
                int32_t weight = -1;
                if (pass == 1) {
                    if (cluster.secondary)
                        weight = kClassPlain;
                } else if (pass == 2) {
                    // The lone lowest key is spared whatever holds it, released too: the
                    // lowest key counts released clusters and survives passes 2 and 3, and
                    // sparing only the held ones would steal a released lowest key here.
                    if (state == TimbreVoiceAllocator::Killed)
                        weight = kClassPlain;
                    else if (state == TimbreVoiceAllocator::Released && !protectedKey)
                        weight = kClassReleased;
                    else if ((state == TimbreVoiceAllocator::SostenutoHeld || state == TimbreVoiceAllocator::DamperHeld
                              || state == TimbreVoiceAllocator::RangeHeld)
                             && !protectedKey)
                        weight = kClassHeld;
                } else if (pass == 3) {
                    if (state == TimbreVoiceAllocator::KeyDown && !protectedKey)
                        weight = kClassKeyDown;
                } else {
                    // Last resort: takes the lone lowest keys spared so far and clusters with no
                    // holding state.
                    weight = kClassPlain;
                }
                if (weight < 0)
                    continue;
                taken[i] = true;
                cluster.ComputeStealScore(weight, request.allocator, requestKey);
                batch[batched++] = &cluster;
            }
            if (batched > 0 && StealBatch(batch, batched, request))
                return;
        }
    }
}

// Sorts by score, lowest first, then by start stamp and pool index. std::sort does not keep the
// order of equal elements, so the index makes the outcome repeatable. The request is tested after
// each cluster, so no more are taken than needed, though a cluster always goes as a whole.
bool VoicePool::StealBatch(VoiceCluster** clusters, int32_t count, StealRequest& request)
{
    std::sort(clusters, clusters + count, [](const VoiceCluster* a, const VoiceCluster* b) {
        if (a->score != b->score)
            return a->score < b->score;
        if (a->startStamp != b->startStamp)
            return a->startStamp - b->startStamp < 0;
        return a->GetIndex() < b->GetIndex();
    });
    for (int32_t i = 0; i < count; ++i) {
        StealCluster(request, *clusters[i]);
        if (request.IsSatisfied())
            return true;
    }
    return request.IsSatisfied();
}

void VoicePool::StealCluster(StealRequest& request, VoiceCluster& cluster)
{
    // A candidate may have left the active list since StealClusters copied it.
    if (!clusterUsage.IsIn(cluster, UsageActive))
        return;
    TimbreVoiceAllocator* owner = cluster.GetAllocator();
    // Only a cluster of the allocator that asked can be retriggered for the new note. Setting done
    // makes IsSatisfied true, which ends the batch and leads CheckBudget to return kBudgetReused.
    if (request.reuseAllowed && owner != nullptr && owner == request.allocator
        && owner->TryReuse(cluster, request.triggerMessage)) {
        request.done = true;
        return;
    }
    EndStolenCluster(request, cluster);
}

void VoicePool::EndStolenCluster(StealRequest& request, VoiceCluster& cluster)
{
    // Read before the voices go, because the cluster may already be free after the loop.
    TimbreVoiceAllocator* owner = cluster.GetAllocator();
    MarkEnding(cluster);
    for (auto* link = cluster.voices.GetFirst(); link != nullptr;) {
        // Fetched before the steal, since a voice that has not started is released at once and its
        // link cannot be relied on afterwards.
        auto* next = link->next;
        StealVoice(request, *link->element);
        link = next;
    }
    // Its voices may all have been waiting to start: then it is free already.
    if (owner != nullptr && clusterUsage.IsIn(cluster, UsageEnding))
        owner->MoveToEnding(cluster);
}

// Books everything the voice will give back, in the request, the patch, the streaming manager and
// the ledger, then ends or releases it. The booking comes first because a released voice gives up
// its record.
void VoicePool::StealVoice(StealRequest& request, Voice& voice)
{
    // A voice already ending has been counted once; counting it again would overstate what is
    // being freed.
    if (!voiceUsage.IsIn(voice, UsageActive))
        return;
    ProgramPatchBase* patch = voice.GetPatch();
    const VoiceRecord* record = voice.GetRecord();
    ++request.voicesStolen;
    if (patch != nullptr)
        ++patch->stealingVoices;
    const int32_t buffers = record != nullptr ? record->streamingBuffers : 0;
    if (buffers > 0) {
        LowerFloor(request.buffersNeeded, buffers);
        if (StreamingManager* streaming = GetStreamingManager())
            streaming->AdjustReturningBuffers(buffers);
    }
    SystemCost* ledger = GetSystemCost();
    const int32_t cost = record != nullptr ? record->cost : 0;
    LowerFloor(request.costNeeded, cost);
    if (ledger != nullptr) {
        ledger->AddVoiceReleasing(cost);
        ledger->AddRecentVoiceCost(cost, 0);
        ledger->AddBlockVoiceCost(cost, 0);
    }
    // stealingVoices was raised above, so the figure already leaves this voice out. With 9
    // allocated and none reserved, the first steal gives 8 % 4 = 0: one vector becomes pending and
    // its cost is credited too. The next three steals give 3, 2 and 1 and credit only the voices.
    if (patch != nullptr && LaneFigure(*patch) == 0) {
        // A whole vector's worth is going away.
        const int32_t vectorCost = patch->GetVectorCost();
        LowerFloor(request.costNeeded, vectorCost);
        LowerFloor(request.vectorsNeeded, 1);
        ++vectorsPending;
        if (ledger != nullptr) {
            ledger->AddVoiceReleasing(vectorCost);
            ledger->AddRecentVoiceCost(vectorCost, 0);
            ledger->AddBlockVoiceCost(vectorCost, 0);
        }
    }
    // A sounding voice still has to end, so it moves to the ending list and leaves its allocator.
    // One that has not sounded is released on the spot and is not added to stolenCount, though
    // voicesStolen includes it.
    if (voice.GetState() >= kVoiceSounding) {
        voiceUsage.MoveTo(voice, UsageEnding);
        voice.Steal();
        ++stolenCount;
        if (VoiceCluster* cluster = voice.GetCluster())
            if (TimbreVoiceAllocator* owner = cluster->GetAllocator())
                owner->UnlinkStolenVoice(voice);
    } else {
        ReleaseVoice(voice, true);
    }
}

// Runs the same passes as a note would, but with no note request, so IsSatisfied applies no lane
// discount.
int32_t VoicePool::StealVoicesForCost(int32_t cost)
{
    StealRequest request;
    request.triggerMessage = StealRequest::SystemTrigger();
    request.costNeeded = cost;
    StealClusters(request);
    return request.voicesStolen;
}

// Sheds load without scoring: clusters go in the order of the active list, with no regard for
// priority, holding state or reuse.
int32_t VoicePool::ShedLoadVoices(int32_t cost)
{
    if (AllVoicesQueued())
        return 0;
    StealRequest request;
    request.triggerMessage = StealRequest::SystemTrigger();
    const int32_t started = voiceUsage.Count(UsageActive) - int32_t(startQueue.size());
    // Checked before each cluster, not each voice, so the last one can overshoot: with a limit of
    // 12 and 11 stolen, a cluster of four voices brings the total to 15.
    request.voiceLimit = std::max(kShedMinimumVoices, started / 4);
    request.costNeeded = cost;
    LoadBalancer* balancer = GetLoadBalancer();
    request.vectorsNeeded = balancer != nullptr ? balancer->CountBusiestThreads() : kNumThreads;
    if (QmtManager* qmt = GetQmtManager())
        if (qmt->ReclaimHeldAndFading(&request).mixer != 0)
            return request.voicesStolen;
    for (auto* link = clusterUsage.Get(UsageActive).GetFirst(); link != nullptr;) {
        if (request.voicesStolen >= request.voiceLimit
            || (request.costNeeded < 1 && request.vectorsNeeded < 1 && request.buffersNeeded < 1))
            break;
        // EndStolenCluster takes the cluster off the list being walked, so the next link is read
        // beforehand.
        auto* next = link->next;
        EndStolenCluster(request, *link->element);
        link = next;
    }
    return request.voicesStolen;
}

} // namespace Corvane
