#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/circular_buffer.hpp>

#include "LinkedListGroup.h"
#include "SystemCost.h"
#include "VoiceCluster.h"

namespace Corvane {

class EngineContext;
class MidiMessage;
class StealRequest;
struct NoteRequest;
class SoundingVoiceVector;
class Voice;
class ProgramPatchBase;
struct NoteRequestEntry;
struct VoiceRecord;

// The engine context's one store of voices: every vector (and so every voice), every
// cluster, the lists of which are free, in use or ending, and the queue of voices waiting
// to start. Made whole at construction; nothing here allocates afterwards. Engine side only.
class VoicePool : public VoiceCostControl
{
public:
    enum Usage : int32_t
    {
        UsageFree = 0,
        UsageActive = 1,
        UsageEnding = 2,
    };
    static constexpr int32_t kStartAllowance = 2;
    static constexpr float kFullAllowanceReserve = 3.0f;
    static constexpr int32_t kNumThreads = 3;

    explicit VoicePool(EngineContext* context);
    ~VoicePool() override;
    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;

    // At engine initialisation: each vector's voice-model memory blocks.
    void PrepareVectors();

    VoiceCluster* TakeCluster();
    bool ReleaseCluster(VoiceCluster& cluster);
    // The cost given back.
    int32_t ReleaseVoice(Voice& voice, bool stolen);
    // Takes voices for one patch entry of a note; out receives them in lane order.
    void AllocateVoices(NoteRequestEntry& entry, Voice** out);
    void QueueStart(Voice& voice);
    int32_t StartQueuedVoices(uint64_t deadline);
    void ReleaseExpiredClusters();
    // Moves a voice of the patch into the first free lane of another of its vectors.
    void MoveVoiceToVector(SoundingVoiceVector& destination, Voice& voice);
    void MoveVectorToThread(SoundingVoiceVector& vector, int32_t thread);
    // A cluster taken away: it ends at the next block.
    void MarkEnding(VoiceCluster& cluster);

    // The budget check before a note starts: 0 it fits, 1 resources are being freed (queue
    // the note), 2 a cluster of the allocator was retriggered for it.
    static constexpr int32_t kBudgetFits = 0;
    static constexpr int32_t kBudgetFreeing = 1;
    static constexpr int32_t kBudgetReused = 2;
    static constexpr int32_t kMaxStealCandidates = 256;
    int32_t CheckBudget(NoteRequest& request, TimbreVoiceAllocator* allocator, const MidiMessage& trigger,
                        bool reuseAllowed);
    void StealClusters(StealRequest& request);
    // What the budget check reserved for a note that will not start, given back.
    void CancelReservation(NoteRequest& request);
    void CancelReservation(NoteRequestEntry& entry);
    // True when the request is satisfied or done.
    bool StealBatch(VoiceCluster** clusters, int32_t count, StealRequest& request);
    void StealCluster(StealRequest& request, VoiceCluster& cluster);
    void StealVoice(StealRequest& request, Voice& voice);
    // The voices stolen.
    int32_t StealVoicesForCost(int32_t cost);
    int32_t ShedLoadVoices(int32_t cost);
    // The lane figure of a patch: its voices modulo 4, what a new voice fills first.
    static int32_t LaneFigure(const ProgramPatchBase& patch);

    // VoiceCostControl.
    void StealCost(int32_t cost) override { StealVoicesForCost(cost); }
    void ShedLoad(int32_t cost) override { ShedLoadVoices(cost); }
    bool IsStartQueueEmpty() const override { return startQueue.empty(); }
    int32_t QueuedCost(int32_t count) const override;
    int32_t GetStartAllowance() const override { return startAllowance; }
    int32_t TakeStolenCount() override;

    int32_t GetVectorCount() const { return vectorCount; }
    int32_t GetMaxVoices() const { return vectorCount * 4; }
    SoundingVoiceVector& GetVector(int32_t index) const { return *vectors[size_t(index)]; }
    VoiceCluster& GetCluster(int32_t index) const { return *clusters[size_t(index)]; }
    const IntrusiveList<SoundingVoiceVector>& GetFreeVectors() const { return freeVectors; }
    const LinkedListGroup<Voice, 3, Usage>& GetVoiceUsage() const { return voiceUsage; }
    const LinkedListGroup<VoiceCluster, 3, Usage>& GetClusterUsage() const { return clusterUsage; }
    int32_t GetQueueLength() const { return int32_t(startQueue.size()); }
    Voice* GetQueued(int32_t index) const { return startQueue[size_t(index)]; }
    // The voice count meter: voices in use and not waiting to start.
    int32_t GetSoundingVoiceCount() const { return voiceUsage.Count(UsageActive) - GetQueueLength(); }
    // Once per block on the engine: the figures the meters and the activity monitor read
    // from their timer thread, as they stood at the end of the block; each is written when
    // it changed.
    void PublishMeterCounts();
    int32_t GetMeteredVoiceCount() const { return meteredVoices.load(std::memory_order_relaxed); }
    int32_t GetMeteredEquivalentVoiceCount() const { return meteredEquivalentVoices.load(std::memory_order_relaxed); }
    int32_t GetMeteredVectorsInUse() const { return meteredVectorsInUse.load(std::memory_order_relaxed); }
    // Vector index's synthesis thread (-1 for none) and whether any of its lanes is in use.
    struct MeteredVector
    {
        int32_t thread = -1;
        bool active = false;
    };
    MeteredVector GetMeteredVector(int32_t index) const;
    int32_t GetVectorsInUse() const { return vectorsInUse; }
    int32_t GetVectorsReserved() const { return vectorsReserved; }
    int32_t GetVectorsPending() const { return vectorsPending; }
    void AddVectorsReserved(int32_t count) { vectorsReserved += count; }
    void AddVectorsPending(int32_t count) { vectorsPending += count; }
    int32_t GetEquivalentVoiceSum() const { return equivalentVoiceSum; }
    void SetUseLoadBalancer(bool use) { useLoadBalancer = use; }
    void SetForcedThread(int32_t thread) { forcedThread = thread; }

private:
    int32_t ReleaseVoiceCore(Voice& voice, bool stolen);
    void FreeVector(SoundingVoiceVector& vector);
    // Lanes whose voice is not in the free list.
    int32_t CountBusyLanes(SoundingVoiceVector& vector) const;
    void TakeLane(Voice& voice, Voice** out, int32_t& taken, int32_t& cost, int32_t& buffers, VoiceRecord* record);
    SystemCost* GetSystemCost() const;
    class LoadBalancer* GetLoadBalancer() const;
    int32_t ChooseThread(const SoundingVoiceVector& vector, int32_t cost) const;
    class QmtManager* GetQmtManager() const;
    class StreamingManager* GetStreamingManager() const;
    // Cost of the request's entries and the new vectors they need (recorded in each entry).
    int32_t EstimateRequest(NoteRequest& request, int32_t& newVectors) const;
    bool AllVoicesQueued() const { return voiceUsage.Count(UsageActive) <= int32_t(startQueue.size()); }
    // A stolen cluster leaves the active clusters and ends at the next block.
    void EndStolenCluster(StealRequest& request, VoiceCluster& cluster);

    EngineContext* context;
    int32_t vectorsInUse = 0;
    int32_t vectorsReserved = 0;
    int32_t vectorsPending = 0;
    int32_t startAllowance = kStartAllowance;
    int32_t stolenCount = 0;
    int32_t equivalentVoiceSum = 0;
    bool useLoadBalancer = true;
    int32_t forcedThread = -1;
    int32_t vectorCount = 0;
    std::vector<std::unique_ptr<SoundingVoiceVector>> vectors;
    IntrusiveList<SoundingVoiceVector> freeVectors;
    std::vector<std::unique_ptr<VoiceCluster>> clusters;
    LinkedListGroup<Voice, 3, Usage> voiceUsage;
    LinkedListGroup<VoiceCluster, 3, Usage> clusterUsage;
    boost::circular_buffer<Voice*> startQueue;
    std::atomic<int32_t> meteredVoices{0};
    std::atomic<int32_t> meteredEquivalentVoices{0};
    std::atomic<int32_t> meteredVectorsInUse{0};
    // Per vector: the thread in the low byte (signed), 0x100 when active.
    std::unique_ptr<std::atomic<int32_t>[]> meteredVectors;
    // Set when a vector is taken, freed or moved to another thread since the last publication.
    bool meteredVectorsChanged = false;
};

} // namespace Corvane
