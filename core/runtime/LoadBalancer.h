#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane {

class EngineContext;
class SoundingVoiceVector;

// The voice vectors of one synthesis thread, cheapest first, with their cost sum.
struct VoiceVectorList
{
    SoundingVoiceVector* head = nullptr;
    SoundingVoiceVector* tail = nullptr;
    int count = 0;
    int costSum = 0;
};

// Keeps the voice vectors spread evenly over the three synthesis threads. Its lists change
// only inside the block structure: on the audio threads during a block, and in Rebalance
// on the owner thread after the block, when no audio thread touches them.
class LoadBalancer
{
public:
    static constexpr int kNumSynthesisThreads = 3;

    struct BalanceQuery
    {
        EngineContext* context = nullptr;
        int forcedThread = -1;
        int loads[kNumSynthesisThreads] = {0, 0, 0};
    };

    explicit LoadBalancer(EngineContext* engineContext) : context(engineContext) {}
    virtual ~LoadBalancer() = default;
    LoadBalancer(const LoadBalancer&) = delete;
    LoadBalancer& operator=(const LoadBalancer&) = delete;

    // The lists of the three synthesis threads, set once by the audio-thread manager.
    void SetThreadList(int thread, VoiceVectorList* list) { lists[thread] = list; }
    VoiceVectorList& GetThreadList(int thread) const { return *lists[thread]; }

    void AssignVoiceVector(SoundingVoiceVector* vector, int thread);
    void MoveVoiceVector(SoundingVoiceVector* vector, int newThread, int oldThread);
    void DetachVoiceVector(SoundingVoiceVector* vector);
    void AddVoiceVectorCost(SoundingVoiceVector* vector, int delta);

    int FindLeastLoadedThread() const;
    static int FindSmallestEntry(const int* values);
    int CountBusiestThreads() const;
    bool CheckBalance();
    // The thread that a patch of the given cost renders on during a balance query: the
    // forced one, or the least loaded so far (ties: the lower index); its load grows.
    static int SelectLeastLoaded(BalanceQuery& query, int cost);
    void Rebalance();

    void SetEnabled(bool enable) { enabled.store(enable); }
    bool IsEnabled() const { return enabled.load(); }
    void SetForcedThread(int thread) { forcedThread.store(thread); }
    int GetForcedThread() const { return forcedThread.load(); }
    void RequestCheck() { checkRequested.store(true); }
    bool IsCheckRequested() const { return checkRequested.load(); }
    void ClearCheckRequest() { checkRequested.store(false); }
    bool IsDirty() const { return dirty.load(); }
    void ClearDirty() { dirty.store(false); }

private:
    // Rebalance's move: through the context's voice pool when there is one.
    void MoveForBalance(SoundingVoiceVector& vector, int target, int source);
    void Insert(SoundingVoiceVector* vector, VoiceVectorList& list);
    static void Unlink(SoundingVoiceVector* vector, VoiceVectorList& list);

    EngineContext* context;
    VoiceVectorList* lists[kNumSynthesisThreads] = {nullptr, nullptr, nullptr};
    std::atomic<bool> enabled{true};
    std::atomic<int> forcedThread{-1};
    std::atomic<bool> checkRequested{false};
    std::atomic<bool> dirty{false};
};

} // namespace Corvane
