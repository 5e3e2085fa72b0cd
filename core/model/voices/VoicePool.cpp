/*
 * Hands out and takes back a fixed set of voices, four to a vector, and the clusters that group
 * them, all created in the constructor. AllocateVoices claims lanes for a request, first in
 * vectors the patch already uses and then in free ones; QueueStart lines the voices up and
 * StartQueuedVoices starts them within a limit per call. Voices come back through
 * ReleaseVoiceCore, which undoes the bookings made on the way in. The usage lists say which voices
 * and clusters are free, while the counters, the system cost and the load balancer must change
 * along with them. Meter figures are published as atomics.
 */
#include "VoicePool.h"

#include <algorithm>

#include "AudioThreadManager.h"
#include "CpuInfo.h"
#include "Engine.h"
#include "EngineContext.h"
#include "LoadBalancer.h"
#include "NoteRequest.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "StreamingManager.h"
#include "SynthLimits.h"
#include "TimbreVoiceAllocator.h"
#include "Voice.h"

namespace Corvane {

namespace {
// Flag above the low byte of a packed meter figure; the low byte holds the thread as a signed
// 8-bit number. An active vector on thread 2 gives 0x102, an idle one without a thread (-1) gives
// 0xFF.
constexpr int32_t kMeteredActive = 0x100;

// Tells the usage list which of a voice's links it may use. A voice has one link per list, so it
// can be in the pool's list and its cluster's list at once.
IntrusiveListLink<Voice>& VoiceUsageLink(Voice& voice)
{
    return voice.GetLink(Voice::kPoolUsageList);
}
IntrusiveListLink<VoiceCluster>& ClusterUsageLink(VoiceCluster& cluster)
{
    return cluster.GetLink(VoiceCluster::kPoolUsageLink);
}
// Counters the pool lowers never go below 0.
void Lower(int32_t& value, int32_t amount)
{
    value = std::max(0, value - amount);
}
} // namespace

// Every voice, vector and cluster starts out free. There are as many clusters as voices, so each
// voice could have a cluster of its own.
VoicePool::VoicePool(EngineContext* engineContext)
    : context(engineContext), voiceUsage(&VoiceUsageLink), clusterUsage(&ClusterUsageLink)
{
    const int32_t maxVoices = SynthLimits::GetMaxNumVoices();
    // Rounds down to whole vectors: a maximum of 130 would give 32 vectors and so 128 voices.
    vectorCount = maxVoices / 4;
    vectors.reserve(size_t(vectorCount));
    clusters.reserve(size_t(maxVoices));
    for (int32_t i = 0; i < maxVoices; ++i)
        clusters.push_back(std::make_unique<VoiceCluster>(context, i));
    for (int32_t i = 0; i < vectorCount; ++i) {
        vectors.push_back(std::make_unique<SoundingVoiceVector>(context, i));
        freeVectors.Append(vectors.back()->vectorListLink);
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
            voiceUsage.MoveTo(*vectors.back()->GetVoice(lane), UsageFree);
    }
    for (auto& cluster : clusters)
        clusterUsage.MoveTo(*cluster, UsageFree);
    // Room for one entry per voice, enough as long as a voice is queued only once at a time.
    startQueue.set_capacity(size_t(maxVoices));
    meteredVectors = std::make_unique<std::atomic<int32_t>[]>(size_t(vectorCount));
    // 0xFF is thread -1 without the active flag, which is what a vector that was never taken must
    // show.
    for (int32_t i = 0; i < vectorCount; ++i)
        meteredVectors[size_t(i)].store(uint8_t(-1), std::memory_order_relaxed);
}

namespace {
// Skips the store when nothing changed, which spares readers a needless cache line transfer.
// Relaxed order makes each figure whole by itself but gives no order between figures, so a reader
// may see a new voice count beside an old vector count.
void PublishIfChanged(std::atomic<int32_t>& published, int32_t value)
{
    if (published.load(std::memory_order_relaxed) != value)
        published.store(value, std::memory_order_relaxed);
}
} // namespace

void VoicePool::PublishMeterCounts()
{
    PublishIfChanged(meteredVoices, GetSoundingVoiceCount());
    PublishIfChanged(meteredEquivalentVoices, equivalentVoiceSum);
    PublishIfChanged(meteredVectorsInUse, vectorsInUse);
    // A vector's figures change only when it is taken, freed or moved to another thread.
    if (!meteredVectorsChanged)
        return;
    // FreeVector, AllocateVoices and MoveVectorToThread set this flag. Other code that changes a
    // vector's thread or takes or frees a vector has to set it too, or the meter keeps the old
    // figures.
    meteredVectorsChanged = false;
    for (int32_t i = 0; i < vectorCount; ++i) {
        SoundingVoiceVector& vector = *vectors[size_t(i)];
        const int32_t active = CountBusyLanes(vector) > 0 ? kMeteredActive : 0;
        // The cast through int8_t and uint8_t keeps a thread of -1 within the low byte; without it
        // the sign bits would spill over the active flag.
        meteredVectors[size_t(i)].store(active | uint8_t(int8_t(vector.synthesisThread)), std::memory_order_relaxed);
    }
}

// Unpacks what PublishMeterCounts stored; an index outside the pool gets default figures. The low
// byte passes through int8_t to recover the sign, so 0xFF reads as -1 again.
VoicePool::MeteredVector VoicePool::GetMeteredVector(int32_t index) const
{
    MeteredVector figures;
    if (index < 0 || index >= vectorCount)
        return figures;
    const int32_t packed = meteredVectors[size_t(index)].load(std::memory_order_relaxed);
    figures.thread = int8_t(uint8_t(packed & 0xFF));
    figures.active = (packed & kMeteredActive) != 0;
    return figures;
}

VoicePool::~VoicePool()
{
    // At engine teardown the patches and voice allocators of the performances may outlive
    // the pool: their lists must not keep links into the vectors, voices and clusters that
    // go here.
    for (auto& vector : vectors) {
        vector->vectorListLink.Unlink();
        vector->freeLanesLink.Unlink();
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
            if (Voice* voice = vector->GetVoice(lane))
                for (int list = 0; list < Voice::kNumLists; ++list)
                    voice->GetLink(Voice::ListIndex(list)).Unlink();
    }
    for (auto& cluster : clusters)
        for (int link = 0; link < VoiceCluster::kNumLinks; ++link)
            cluster->GetLink(VoiceCluster::LinkIndex(link)).Unlink();
}

void VoicePool::PrepareVectors()
{
    for (auto& vector : vectors)
        PatchSlotManager::AllocateVectorMemory(*vector);
}

// Null without a context or an engine, so callers test the result and skip the cost booking in
// that case.
SystemCost* VoicePool::GetSystemCost() const
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetSystemCost() : nullptr;
}

LoadBalancer* VoicePool::GetLoadBalancer() const
{
    AudioThreadManager* audio = context != nullptr ? &context->GetAudioThreadManager() : nullptr;
    return audio != nullptr ? &audio->GetLoadBalancer() : nullptr;
}

// When no cluster is free, the oldest active voice is given up. That frees a cluster only if the
// voice was the last one in it, so the result can still be null and callers must check for it.
VoiceCluster* VoicePool::TakeCluster()
{
    if (clusterUsage.Count(UsageFree) == 0)
        if (Voice* oldest = voiceUsage.Oldest(UsageActive))
            ReleaseVoice(*oldest, false);
    VoiceCluster* cluster = clusterUsage.Oldest(UsageFree);
    if (cluster == nullptr)
        return nullptr;
    clusterUsage.MoveTo(*cluster, UsageActive);
    return cluster;
}

// Frees the cluster with all its voices; false if it was free already. The loop ends because
// ReleaseVoiceCore takes the voice out of cluster.voices each time. ReleaseVoice would not do
// here, as it calls back into this method on the last voice.
bool VoicePool::ReleaseCluster(VoiceCluster& cluster)
{
    if (clusterUsage.IsIn(cluster, UsageFree))
        return false;
    while (Voice* voice = cluster.voices.Front())
        ReleaseVoiceCore(*voice, false);
    clusterUsage.MoveTo(cluster, UsageFree);
    if (TimbreVoiceAllocator* allocator = cluster.GetAllocator())
        allocator->ForgetCluster(cluster);
    return true;
}

// Returns the cost given back, or 0 for a voice that is already free, so a second release does no
// harm to the counters.
int32_t VoicePool::ReleaseVoice(Voice& voice, bool stolen)
{
    if (voiceUsage.IsIn(voice, UsageFree))
        return 0;
    // Fetched first because ReleaseVoiceCore clears the voice's cluster. A cluster that has lost
    // its last voice goes back to the pool as well.
    VoiceCluster* cluster = voice.GetCluster();
    const int32_t released = ReleaseVoiceCore(voice, stolen);
    if (cluster != nullptr && cluster->voices.IsEmpty())
        ReleaseCluster(*cluster);
    return released;
}

// Returns a vector with no voices left to the free list. Callers that need its cost must read it
// before the call, since it is set to 0 here.
void VoicePool::FreeVector(SoundingVoiceVector& vector)
{
    // Each deduction is capped at what is booked, so neither sum drops below 0: a vector of cost
    // 30 with 12 booked as releasing takes off just those 12.
    if (SystemCost* cost = GetSystemCost()) {
        cost->AddVoiceActive(-std::min(vector.cost, cost->GetVoiceActive()));
        cost->AddVoiceReleasing(-std::min(vector.cost, cost->GetVoiceReleasing()));
    }
    if (LoadBalancer* balancer = GetLoadBalancer())
        balancer->DetachVoiceVector(&vector);
    // Without this the patch would go on offering lanes of a vector that now sits in the free
    // list.
    vector.freeLanesLink.Unlink();
    vector.compactionLink.Unlink();
    vector.SetPatch(nullptr);
    vector.cost = 0;
    // The same link serves the patch's per-thread list and the free list, so a vector belongs to
    // one or the other.
    freeVectors.Append(vector.vectorListLink);
    Lower(vectorsInUse, 1);
    Lower(vectorsPending, 1);
    meteredVectorsChanged = true;
}

int32_t VoicePool::CountBusyLanes(SoundingVoiceVector& vector) const
{
    int32_t busy = 0;
    for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
        if (!voiceUsage.IsIn(*vector.GetVoice(lane), UsageFree))
            ++busy;
    return busy;
}

// Frees one voice and undoes its bookings, but leaves an emptied cluster to the caller. Returns
// the whole vector's cost if this was its last busy lane, otherwise the cost in the voice's
// record.
int32_t VoicePool::ReleaseVoiceCore(Voice& voice, bool stolen)
{
    VoiceCluster* cluster = voice.GetCluster();
    if (cluster != nullptr)
        cluster->voices.Remove(voice.GetLink(Voice::kClusterList));
    voice.SetCluster(nullptr);
    VoiceRecord* record = voice.GetRecord();
    // StartQueuedVoices adds to the equivalent voice sum, so a voice that has started is taken off
    // it here. One that has not may still be queued and must leave the queue, or it would be
    // started after being freed.
    if (voice.GetState() > kVoiceNoteOffPending) {
        Lower(equivalentVoiceSum, voice.GetEquivalentVoices());
    } else if (!startQueue.empty()) {
        auto found = std::find(startQueue.begin(), startQueue.end(), &voice);
        if (found != startQueue.end())
            startQueue.erase(found);
    }

    SoundingVoiceVector& vector = *voice.GetVector();
    // The voice itself still counts as busy, because it moves to the free list further down. A
    // count of 1 therefore means that nothing else is left in the vector.
    const int32_t busy = CountBusyLanes(vector);
    ProgramPatchBase* patch = voice.GetPatch();
    const int32_t recordCost = record != nullptr ? record->cost : 0;
    int32_t released = 0;
    if (busy == 1) {
        released = vector.cost;
        FreeVector(vector);
    } else {
        released = recordCost;
        if (SystemCost* cost = GetSystemCost()) {
            cost->AddVoiceActive(-std::min(recordCost, cost->GetVoiceActive()));
            cost->AddVoiceReleasing(-std::min(recordCost, cost->GetVoiceReleasing()));
        }
        if (LoadBalancer* balancer = GetLoadBalancer(); balancer != nullptr && vector.synthesisThread >= 0)
            balancer->AddVoiceVectorCost(&vector, -recordCost);
        // Put at the front, so the next request for this patch fills this lane before others. The
        // test avoids linking a vector that already had a free lane.
        if (patch != nullptr && !patch->GetFreeLaneVectors().Contains(vector.freeLanesLink))
            patch->GetFreeLaneVectors().Prepend(vector.freeLanesLink);
    }
    // Decided before voice.Free() below, while the voice still has the state it ended with.
    const bool wasStolen = stolen || voice.GetState() == kVoiceStolen;
    // Buffers in use drop for every voice freed, buffers being released only for a stolen
    // one. Only a steal counts a voice's buffers as being released (StealVoice): a voice
    // that simply ends was never counted there, and lowering the count for it would take
    // off what stolen voices still hold, so that the budget check would count on buffers
    // that are not free yet.
    if (record != nullptr && record->streamingBuffers > 0)
        if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr) {
            streaming->AdjustBuffersInUse(-std::min(record->streamingBuffers, streaming->GetNumBuffersInUse()));
            if (wasStolen)
                streaming->AdjustReturningBuffers(
                    -std::min(record->streamingBuffers, streaming->GetNumReturningBuffers()));
        }

    TimbreVoiceAllocator* allocator = cluster != nullptr ? cluster->GetAllocator() : nullptr;
    voice.Free();
    voiceUsage.MoveTo(voice, UsageFree);
    if (allocator != nullptr)
        allocator->ForgetVoice(voice);
    if (patch != nullptr) {
        Lower(patch->allocatedVoices, 1);
        if (wasStolen)
            Lower(patch->stealingVoices, 1);
    }
    return released;
}

// Books one lane and adds its cost and buffers to the running totals. A null record still takes
// the lane but adds nothing. The voice is now active in the usage list while its own state is
// unchanged, a difference AllocateVoices relies on.
void VoicePool::TakeLane(Voice& voice, Voice** out, int32_t& taken, int32_t& cost, int32_t& buffers,
                         VoiceRecord* record)
{
    out[taken++] = &voice;
    voiceUsage.MoveTo(voice, UsageActive);
    if (record != nullptr) {
        cost += record->cost;
        buffers += record->streamingBuffers;
    }
}

// A forced thread wins, then the balancer's choice, then a fixed spread by index: with 4 threads,
// vector 5 would go to thread 1.
int32_t VoicePool::ChooseThread(const SoundingVoiceVector& vector, int32_t cost) const
{
    (void)cost;
    if (forcedThread >= 0)
        return forcedThread;
    if (useLoadBalancer)
        if (LoadBalancer* balancer = GetLoadBalancer())
            return balancer->FindLeastLoadedThread();
    return vector.GetIndex() % kNumThreads;
}

// Fills out with entry.count voices, null where none could be placed, and turns the request's
// reservations into real bookings. The entry's records are walked in step with the lanes, one per
// voice.
void VoicePool::AllocateVoices(NoteRequestEntry& entry, Voice** out)
{
    ProgramPatchBase* patch = entry.patch;
    const int32_t requested = entry.count;
    // The reservation is taken up here.
    entry.reserved = false;
    LoadBalancer* balancer = GetLoadBalancer();
    VoiceRecord* record = entry.first;
    int32_t taken = 0;
    int32_t voiceCost = 0;
    int32_t buffers = 0;

    // Free lanes of the patch's vectors first.
    IntrusiveList<SoundingVoiceVector>& freeLanes = patch->GetFreeLaneVectors();
    for (auto* link = freeLanes.GetFirst(); link != nullptr && taken < requested;) {
        // Read ahead because the vector may be unlinked from this list before the loop goes on.
        auto* next = link->next;
        SoundingVoiceVector& vector = *link->element;
        const int32_t before = voiceCost;
        bool laneLeft = false;
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            Voice& voice = *vector.GetVoice(lane);
            if (!voiceUsage.IsIn(voice, UsageFree))
                continue;
            if (taken < requested) {
                TakeLane(voice, out, taken, voiceCost, buffers, record);
                record = record != nullptr ? record->nextInRequest : nullptr;
            } else {
                laneLeft = true;
            }
        }
        // The list holds only vectors with a free lane, so a filled one leaves it.
        if (!laneLeft)
            freeLanes.Remove(vector.freeLanesLink);
        if (balancer != nullptr && vector.synthesisThread >= 0 && voiceCost != before)
            balancer->AddVoiceVectorCost(&vector, voiceCost - before);
        link = next;
    }

    const int32_t remaining = requested - taken;
    // Rounds up to whole vectors. For 6 voices with 1 found above, 5 remain and need 2 vectors;
    // the second uses one lane and goes on the free-lane list with three left.
    int32_t newVectors = (remaining + 3) / 4;
    // Short of vectors: free what the lowest vectors hold, except the voices just taken.
    for (int32_t i = 0; i < vectorCount && freeVectors.GetCount() < newVectors; ++i)
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            Voice& voice = *vectors[size_t(i)]->GetVoice(lane);
            // Voices just taken are active in the usage list but still have the state kVoiceFree,
            // which is how they are told apart from voices that can be given up.
            if (!voiceUsage.IsIn(voice, UsageFree) && voice.GetState() != kVoiceFree)
                ReleaseVoice(voice, false);
        }
    newVectors = std::min(newVectors, freeVectors.GetCount());

    const int32_t vectorCost = patch->GetVectorCost();
    for (int32_t n = 0; n < newVectors; ++n) {
        SoundingVoiceVector& vector = *freeVectors.Front();
        freeVectors.Remove(vector.vectorListLink);
        const int32_t before = voiceCost;
        bool laneLeft = false;
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            if (taken < requested) {
                TakeLane(*vector.GetVoice(lane), out, taken, voiceCost, buffers, record);
                record = record != nullptr ? record->nextInRequest : nullptr;
            } else {
                laneLeft = true;
            }
        }
        // A vector costs the patch's base amount plus its voices. With a base of 10 and four
        // voices of 3, that is 22.
        vector.cost = vectorCost + (voiceCost - before);
        const int32_t thread = ChooseThread(vector, vector.cost);
        if (balancer != nullptr)
            balancer->AssignVoiceVector(&vector, thread);
        else
            vector.synthesisThread = thread;
        if (laneLeft)
            freeLanes.Append(vector.freeLanesLink);
        patch->GetThreadVectors(thread).Append(vector.vectorListLink);
        vector.SetPatch(patch);
        vector.gateMask = LaneInts{};
    }

    vectorsInUse += newVectors;
    Lower(vectorsReserved, newVectors);
    if (newVectors > 0)
        meteredVectorsChanged = true;
    // Lanes in vectors already in use add just their voice cost; the base amount comes on top for
    // each new vector. The booking moves from starting to active.
    const int32_t booked = voiceCost + newVectors * vectorCost;
    if (SystemCost* cost = GetSystemCost()) {
        cost->AddVoiceActive(booked);
        cost->AddVoiceStarting(-std::min(booked, cost->GetVoiceStarting()));
    }
    patch->allocatedVoices += requested;
    Lower(patch->reservedVoices, requested);
    if (buffers > 0)
        if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr) {
            streaming->AdjustBuffersInUse(buffers);
            streaming->AdjustPlannedBuffers(-std::min(buffers, streaming->GetNumPlannedBuffers()));
        }
    // A request may have reserved more vectors than it needed, for example 3 with 2 taken, when
    // lanes became free in the meantime. The rest is handed back here, or it would count as
    // reserved for good.
    if (entry.reservedVectors > newVectors) {
        const int32_t surplus = entry.reservedVectors - newVectors;
        Lower(vectorsReserved, surplus);
        Lower(vectorsPending, surplus);
        if (SystemCost* cost = GetSystemCost()) {
            cost->AddVoiceStarting(-std::min(surplus * vectorCost, cost->GetVoiceStarting()));
            cost->AddVoiceReleasing(-std::min(surplus * vectorCost, cost->GetVoiceReleasing()));
        }
    }
    // Voices the pool could not place get no lane.
    for (int32_t i = taken; i < requested; ++i)
        out[i] = nullptr;
}

// Moves a voice into the first free lane of another vector, which swaps places with it. Does
// nothing if the destination is full or already holds the voice.
void VoicePool::MoveVoiceToVector(SoundingVoiceVector& destination, Voice& voice)
{
    int32_t d = -1;
    for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes && d < 0; ++lane)
        if (voiceUsage.IsIn(*destination.GetVoice(lane), UsageFree))
            d = lane;
    SoundingVoiceVector& source = *voice.GetVector();
    if (d < 0 || &source == &destination)
        return;
    const int32_t s = voice.GetLane();
    const int32_t c = voice.GetRecord() != nullptr ? voice.GetRecord()->cost : 0;
    const bool started = voice.GetState() >= kVoiceSounding;
    if (started) {
        // The old lane stops running before the swap, so that it is not left marked as running
        // with the free voice in it.
        source.runningMask[size_t(s)] = 0;
        PatchSlotManager::StampBlockCounter(source);
    }
    SoundingVoiceVector::SwapVoices(destination, d, source, s);
    const int32_t gate = destination.gateMask[size_t(d)];
    // Gates swap along with the voices; any nonzero value becomes all ones, the form a lane mask
    // needs for bitwise use.
    destination.gateMask[size_t(d)] = source.gateMask[size_t(s)] != 0 ? SoundingVoiceVector::kAllOnes : 0;
    source.gateMask[size_t(s)] = gate != 0 ? SoundingVoiceVector::kAllOnes : 0;
    if (c != 0)
        if (LoadBalancer* balancer = GetLoadBalancer()) {
            balancer->AddVoiceVectorCost(&source, -c);
            balancer->AddVoiceVectorCost(&destination, c);
        }
    // A started voice takes its lane's running data along. One that has not started has none to
    // keep, so its lane is set up afresh.
    if (started)
        destination.CopyLane(d, s, source);
    else
        voice.LaneSetup();
    // The count looks at the voices now in the source, after the swap. If the moved voice was the
    // last busy one, the vector goes back to the free list.
    if (CountBusyLanes(source) == 0) {
        source.ResetLanes();
        FreeVector(source);
    }
}

// Ignores a thread outside 0 to kNumThreads - 1 and the thread the vector is already on. The
// vector also moves to the patch's list for the new thread.
void VoicePool::MoveVectorToThread(SoundingVoiceVector& vector, int32_t thread)
{
    const int32_t old = vector.synthesisThread;
    if (thread == old || thread < 0 || thread >= kNumThreads)
        return;
    if (LoadBalancer* balancer = GetLoadBalancer())
        balancer->MoveVoiceVector(&vector, thread, old);
    meteredVectorsChanged = true;
    PatchSlotManager::StampBlockCounter(vector);
    if (ProgramPatchBase* patch = vector.GetPatch())
        patch->GetThreadVectors(thread).Append(vector.vectorListLink);
}

void VoicePool::QueueStart(Voice& voice)
{
    startQueue.push_back(&voice);
}

namespace {
// A voice waits while its performance loads or has edits pending.
bool IsPerformanceBusy(const Voice& voice)
{
    const ProgramPatchBase* patch = voice.GetPatch();
    const Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    const Performance* performance = program != nullptr ? program->GetPerformance() : nullptr;
    return performance != nullptr && performance->IsBusy();
}
} // namespace

// Starts queued voices in order and returns how many. The head is never skipped: if it has to
// wait, those behind it wait too.
int32_t VoicePool::StartQueuedVoices(uint64_t deadline)
{
    if (startQueue.empty())
        return 0;
    SystemCost* cost = GetSystemCost();
    // With little reserve left, just one voice may start per call.
    int32_t allowance = (cost != nullptr && cost->GetLastReserve() < kFullAllowanceReserve) ? 1 : startAllowance;
    int32_t started = 0;
    int32_t startedCost = 0;
    while (allowance > 0 && !startQueue.empty()) {
        if (CpuInfo::ReadCycleCounter() >= deadline)
            break;
        Voice& voice = *startQueue.front();
        if (IsPerformanceBusy(voice))
            break;
        VoiceRecord* record = voice.GetRecord();
        const int32_t startClass = record != nullptr ? record->startClass : 0;
        // Higher classes need more allowance left. With a startAllowance of 4, a class 2 voice
        // starts with 3 or 4 left but waits at 2. A class at or above startAllowance is exempt,
        // since it could otherwise never start.
        if (allowance <= startClass && startClass < startAllowance)
            break;
        SoundingVoiceVector& vector = *voice.GetVector();
        if (record != nullptr)
            startedCost += record->cost;
        // The base cost of a vector is added by the first voice to run in it, so this is asked
        // before the voice starts.
        if (!vector.IsAnyLaneRunning())
            if (ProgramPatchBase* patch = voice.GetPatch())
                startedCost += patch->GetVectorCost();
        voice.StartQueued();
        startQueue.pop_front();
        // Matched by the deduction in ReleaseVoiceCore once the voice is freed.
        equivalentVoiceSum += voice.GetEquivalentVoices();
        --allowance;
        ++started;
    }
    if (cost != nullptr && startedCost != 0) {
        cost->AddRecentVoiceCost(0, startedCost);
        cost->AddBlockVoiceCost(0, startedCost);
    }
    return started;
}

// Cost of the first count voices in the queue. A negative count gives 0, one beyond the queue's
// length covers all of it, and voices without a record add nothing.
int32_t VoicePool::QueuedCost(int32_t count) const
{
    int32_t sum = 0;
    const size_t n = std::min(size_t(std::max(count, 0)), startQueue.size());
    for (size_t i = 0; i < n; ++i)
        if (const VoiceRecord* record = startQueue[i]->GetRecord())
            sum += record->cost;
    return sum;
}

// Reading resets the count, so each steal is reported once.
int32_t VoicePool::TakeStolenCount()
{
    const int32_t count = stolenCount;
    stolenCount = 0;
    return count;
}

// Stamps the cluster with the current block and puts it on the ending list, from which
// ReleaseExpiredClusters frees it.
void VoicePool::MarkEnding(VoiceCluster& cluster)
{
    cluster.endStamp = int32_t(context != nullptr ? context->GetBlockCounter() : 0);
    clusterUsage.MoveTo(cluster, UsageEnding);
}

void VoicePool::ReleaseExpiredClusters()
{
    const int32_t now = int32_t(context != nullptr ? context->GetBlockCounter() : 0);
    while (VoiceCluster* cluster = clusterUsage.Oldest(UsageEnding)) {
        // A cluster marked in block 100 stays through block 100 and goes at the first call from
        // block 101 on. The list is taken oldest first, so the loop can stop at the first cluster
        // that is not due.
        if (cluster->endStamp - now >= 0)
            break;
        // Uses the core release because ReleaseVoice would free the cluster itself on its last
        // voice, ahead of the steps below.
        while (Voice* voice = cluster->voices.Front())
            ReleaseVoiceCore(*voice, false);
        clusterUsage.MoveTo(*cluster, UsageFree);
        if (TimbreVoiceAllocator* allocator = cluster->GetAllocator())
            allocator->ForgetCluster(*cluster);
    }
}

} // namespace Corvane
