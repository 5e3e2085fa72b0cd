#include "LoadBalancer.h"

#include <algorithm>

#include "EngineContext.h"
#include "QmtManager.h"
#include "SoundingVoiceVector.h"
#include "VoicePool.h"

namespace Corvane {

void LoadBalancer::Insert(SoundingVoiceVector* vector, VoiceVectorList& list)
{
    // Before the first vector that costs as much or more: the list runs cheapest first.
    SoundingVoiceVector* after = list.head;
    while (after != nullptr && after->cost < vector->cost)
        after = after->nextInThread;
    SoundingVoiceVector* before = after != nullptr ? after->previousInThread : list.tail;
    vector->previousInThread = before;
    vector->nextInThread = after;
    if (before != nullptr)
        before->nextInThread = vector;
    else
        list.head = vector;
    if (after != nullptr)
        after->previousInThread = vector;
    else
        list.tail = vector;
}

void LoadBalancer::Unlink(SoundingVoiceVector* vector, VoiceVectorList& list)
{
    if (vector->previousInThread != nullptr)
        vector->previousInThread->nextInThread = vector->nextInThread;
    else
        list.head = vector->nextInThread;
    if (vector->nextInThread != nullptr)
        vector->nextInThread->previousInThread = vector->previousInThread;
    else
        list.tail = vector->previousInThread;
    vector->previousInThread = nullptr;
    vector->nextInThread = nullptr;
}

void LoadBalancer::AssignVoiceVector(SoundingVoiceVector* vector, int thread)
{
    VoiceVectorList& list = *lists[thread];
    Insert(vector, list);
    ++list.count;
    list.costSum += vector->cost;
    vector->synthesisThread = thread;
}

void LoadBalancer::MoveVoiceVector(SoundingVoiceVector* vector, int newThread, int oldThread)
{
    VoiceVectorList& old = *lists[oldThread];
    Unlink(vector, old);
    --old.count;
    old.costSum -= vector->cost;
    AssignVoiceVector(vector, newThread);
}

void LoadBalancer::DetachVoiceVector(SoundingVoiceVector* vector)
{
    if (vector->synthesisThread < 0 || vector->synthesisThread >= kNumSynthesisThreads)
        return;
    VoiceVectorList& list = *lists[vector->synthesisThread];
    Unlink(vector, list);
    --list.count;
    list.costSum -= vector->cost;
    vector->synthesisThread = -1;
    dirty.store(true);
}

void LoadBalancer::AddVoiceVectorCost(SoundingVoiceVector* vector, int delta)
{
    VoiceVectorList& list = *lists[vector->synthesisThread];
    list.costSum += delta;
    vector->cost += delta;
    Unlink(vector, list);
    Insert(vector, list);
    dirty.store(true);
}

int LoadBalancer::FindSmallestEntry(const int* values)
{
    int smallest = 0;
    for (int i = 1; i < kNumSynthesisThreads; ++i)
        if (values[i] < values[smallest])
            smallest = i;
    return smallest;
}

int LoadBalancer::FindLeastLoadedThread() const
{
    const int sums[kNumSynthesisThreads] = {lists[0]->costSum, lists[1]->costSum, lists[2]->costSum};
    return FindSmallestEntry(sums);
}

int LoadBalancer::CountBusiestThreads() const
{
    const int counts[kNumSynthesisThreads] = {lists[0]->count, lists[1]->count, lists[2]->count};
    const int largest = *std::max_element(counts, counts + kNumSynthesisThreads);
    return int(std::count(counts, counts + kNumSynthesisThreads, largest));
}

bool LoadBalancer::CheckBalance()
{
    BalanceQuery query;
    query.context = context;
    query.forcedThread = forcedThread.load();
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    return qmt == nullptr || qmt->QueryActivePatchLists(query);
}

int LoadBalancer::SelectLeastLoaded(BalanceQuery& query, int cost)
{
    int thread = query.forcedThread;
    if (thread < 0) {
        thread = query.loads[1] < query.loads[0] ? 1 : 0;
        if (query.loads[2] < query.loads[thread])
            thread = 2;
    }
    query.loads[thread] += cost;
    return thread;
}

void LoadBalancer::MoveForBalance(SoundingVoiceVector& vector, int target, int source)
{
    // The pool moves the vector where its patch renders it too; lists without an engine
    // have nothing to render.
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool != nullptr)
        pool->MoveVectorToThread(vector, target);
    else
        MoveVoiceVector(&vector, target, source);
}

void LoadBalancer::Rebalance()
{
    if (!enabled.load() || forcedThread.load() >= 0)
        return;
    int deficits[kNumSynthesisThreads];
    const int loads[kNumSynthesisThreads] = {lists[0]->costSum, lists[1]->costSum, lists[2]->costSum};
    const int largest = *std::max_element(loads, loads + kNumSynthesisThreads);
    if (largest == 0)
        return;
    for (int i = 0; i < kNumSynthesisThreads; ++i)
        deficits[i] = largest - loads[i];

    for (;;) {
        int source = 0;
        int target = 0;
        for (int i = 1; i < kNumSynthesisThreads; ++i) {
            if (deficits[i] < deficits[source])
                source = i;
            if (deficits[i] > deficits[target])
                target = i;
        }
        int half = (deficits[target] - deficits[source]) / 2;
        VoiceVectorList& from = *lists[source];
        if (from.head == nullptr)
            return;
        int moved = 0;
        SoundingVoiceVector* vector = from.head;
        while (vector != nullptr) {
            if (half < vector->cost)
                break;
            SoundingVoiceVector* next = vector->nextInThread;
            moved += vector->cost;
            half -= vector->cost;
            MoveForBalance(*vector, target, source);
            vector = next;
        }
        if (moved == 0)
            return;
        for (int& deficit : deficits)
            deficit = std::max(deficit - moved, 0);
    }
}

} // namespace Corvane
