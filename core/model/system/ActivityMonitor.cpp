/*
 * Samples, on a timer, which synthesis thread handles each patch slot and voice vector, and
 * publishes the result as read-only child parameters. The constructor fixes the tree's shape from
 * the synthesizer's limits. A change of the switch or the interval starts or stops the timer, and
 * each tick gathers counts in a local array while it writes the per-slot and per-vector values.
 * The totals are written last, from that finished array. The patch slot manager and the voice pool
 * are only read, and may be absent.
 */
#include "ActivityMonitor.h"

#include "EngineContext.h"
#include "PatchSlotManager.h"
#include "SharedDescriptors.h"
#include "SynthLimits.h"
#include "SystemDescriptors.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane {

namespace {
constexpr int32_t kDefaultUpdateIntervalMs = 1000;
// Row length of the flat counter array. It must be at least kNumThreads, since the tick publishes
// that many entries from each row; kind 1, thread 2 lies at index 6.
constexpr int kCountersPerKind = 4;

// Thread 1 gives 2 in use and -2 idle. The shift by one keeps thread 0 distinct from no thread,
// and a thread of -1 gives 0 in both cases.
int32_t AssignmentOf(bool inUse, int32_t thread)
{
    if (inUse)
        return thread + 1;
    return thread < 0 ? 0 : -(thread + 1);
}

void Count(int32_t (&counters)[3 * kCountersPerKind], int kind, int32_t thread)
{
    // A thread of -1 means none assigned, so the range check also keeps it from indexing outside
    // its row.
    if (thread >= 0 && thread < kCountersPerKind)
        ++counters[kind * kCountersPerKind + thread];
}
} // namespace

ActivityMonitor::ActivityMonitor(EngineContext* engineContext)
    : ServerObject("Activity Monitor"), context(engineContext)
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&updateInterval, "Update Interval", &ActivityMonitorUpdateIntervalDescriptor,
                 IntValue(kDefaultUpdateIntervalMs), 1);
    ThreadCounts* const counts[] = {&patchesBeforeVoices, &patchesAfterVoices, &voiceVectors};
    ParameterDescriptor* const countDescriptors[] = {&PatchSlotsDescriptor, &PatchSlotsDescriptor,
                                                     &VoiceVectorsDescriptor};
    for (int kind = 0; kind < 3; ++kind) {
        AddChild(counts[kind]);
        for (int i = 0; i < kNumThreads; ++i)
            (*counts[kind])[i].Init(GetChildName(i), countDescriptors[kind], IntValue(0), 1);
    }
    const int patchSlots = 2 * SynthLimits::GetMaxNumPatchesPerPerformance();
    const int vectors = SynthLimits::GetMaxNumVoices() / SynthLimits::kNumVoiceLanes;
    AddChild(&patchBeforeVoicesCpu);
    CreateAssignments(patchBeforeVoicesCpu, patchSlots);
    AddChild(&patchAfterVoicesCpu);
    CreateAssignments(patchAfterVoicesCpu, patchSlots);
    AddChild(&voiceVectorCpu);
    CreateAssignments(voiceVectorCpu, vectors);
}

ActivityMonitor::~ActivityMonitor()
{
    // The tick writes into members that are destroyed after this body, so the timer is stopped
    // first.
    StopTimer(context, true);
    NotifyDeletedOnce();
}

void ActivityMonitor::CreateAssignments(Assignments& group, int count)
{
    group.CreateChildObjects(0, count, kChangeModeDirect);
    for (int k = 0; k < group.GetNumChildren(); ++k)
        if (CpuAssignmentParameter* child = group.GetMember(k))
            child->Init(child->GetName(), &CpuAssignmentDescriptor, IntValue(-1), 1);
}

void ActivityMonitor::SetDirect(ServerObject* parameter, int32_t value)
{
    if (parameter != nullptr)
        parameter->SetValue(IntValue(value), kChangeModeDirect);
}

void ActivityMonitor::OnChildValueChanged(Object* child, int)
{
    // The values the tick itself writes belong to children too; they must not restart the timer.
    if (child != &enable && child != &updateInterval)
        return;
    // A new interval while enabled goes through StartTimer again; while disabled it is just kept
    // for the next start.
    if (enable.GetStoredValue() != 0)
        StartTimer(context, updateInterval.GetStoredValue());
    else
        StopTimer(context, true);
}

void ActivityMonitor::timerCallback()
{
    int32_t counters[3 * kCountersPerKind] = {};
    PatchSlotManager* patches = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    const int patchSlots = patchBeforeVoicesCpu.GetNumChildren();
    for (int k = 0; k < patchSlots; ++k) {
        // These defaults stand for a slot beyond the manager's records: it shows 0 and is not
        // counted.
        bool inUse = false;
        int32_t before = -1;
        int32_t after = -1;
        if (patches != nullptr && k < patches->GetNumRecords()) {
            const PatchSlot& slot = patches->GetSlot(k);
            inUse = slot.state != nullptr;
            before = slot.threadBeforeVoices.load(std::memory_order_relaxed);
            after = slot.threadAfterVoices.load(std::memory_order_relaxed);
        }
        // An idle slot may still carry a thread. It shows as a negative value below but stays out
        // of the totals.
        if (inUse) {
            Count(counters, 0, before);
            Count(counters, 1, after);
        }
        SetDirect(patchBeforeVoicesCpu.GetServerChild(k), AssignmentOf(inUse, before));
        SetDirect(patchAfterVoicesCpu.GetServerChild(k), AssignmentOf(inUse, after));
    }
    // The vectors as the pool published them at the end of its last block.
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    for (int v = 0; v < voiceVectorCpu.GetNumChildren(); ++v) {
        const VoicePool::MeteredVector vector =
            pool != nullptr ? pool->GetMeteredVector(v) : VoicePool::MeteredVector();
        if (vector.active)
            Count(counters, 2, vector.thread);
        SetDirect(voiceVectorCpu.GetServerChild(v), AssignmentOf(vector.active, vector.thread));
    }
    for (int i = 0; i < kNumThreads; ++i) {
        SetDirect(&patchesBeforeVoices[i], counters[i]);
        SetDirect(&patchesAfterVoices[i], counters[kCountersPerKind + i]);
        SetDirect(&voiceVectors[i], counters[2 * kCountersPerKind + i]);
    }
}

} // namespace Corvane
