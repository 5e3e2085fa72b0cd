/*
 * Splits the cycles a block has free into three budgets and spends them in two phases, passing
 * unspent or overspent cycles along in carry. ProcessPhase1 must run first in a block, because it
 * sets the budget that ProcessPhase2 reads. Inputs reach the audio owner thread through a ring of
 * slots: EnqueueMidi fills one and publishes the write index, ProcessQueuedMidi handles it and
 * publishes the read index, which gives the slot back.
 */
#include "SubrateEventProcessor.h"

#include "ScopeGuard.h"
#include "TimbreVoiceAllocator.h"
#include "VoicePool.h"

#include <algorithm>

#include "CpuInfo.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "SystemCost.h"

namespace Corvane {

namespace {
constexpr uint64_t kMaxElapsedCycles = 0xFFFFFFFFu;

// If the counter read lower than start, the unsigned difference would wrap to a huge value; the
// cap limits the charge to 4294967295 cycles.
uint64_t ElapsedSince(uint64_t start)
{
    return std::min(CpuInfo::ReadCycleCounter() - start, kMaxElapsedCycles);
}
} // namespace

SubrateEventProcessor::SubrateEventProcessor(EngineContext* engineContext, SystemCost* cost)
    : context(engineContext), systemCost(cost)
{
}

void SubrateEventProcessor::ComputeThresholds()
{
    const CpuInfo* cpu = CpuInfo::GetInstance();
    ComputeThresholds(cpu != nullptr ? cpu->GetCyclesPerBlock() : 0);
}

void SubrateEventProcessor::ComputeThresholds(int64_t cyclesPerBlock)
{
    threshold = int32_t(double(cyclesPerBlock) * kThresholdShare);
}

bool SubrateEventProcessor::IsOverloaded() const
{
    return systemCost != nullptr
           && (systemCost->GetReserveCooldown() > 0 || systemCost->GetEmergencyCooldown() > 0
               || systemCost->GetLastReserve() < kMinimumReserve);
}

// With 1,000,000 cycles per block the threshold is 850,000; a load of 450,000 leaves 400,000 free,
// split into 120,000 for the first phase, 80,000 for MIDI and 160,000 for the second. The
// remaining tenth is not handed out.
bool SubrateEventProcessor::ComputeBudgets(bool overrun)
{
    if (overrun) {
        ++consecutiveOverruns;
        carry = 0;
        firstPhaseBudget = 0;
        midiBudget = secondPhaseBudget = 0;
        // The first overrun block skips everything; from the second one on the queued
        // calls run again, so that callers are not held up by a long overload.
        return consecutiveOverruns != 1;
    }
    consecutiveOverruns = 0;
    const int64_t used = systemCost != nullptr ? int64_t(systemCost->GetLoadAverage()) : 0;
    const int64_t freeCycles = int64_t(threshold) - used;
    lastFreeCycles = int32_t(std::max<int64_t>(freeCycles, INT32_MIN));
    // Past the threshold the budgets are small but above 0, so that some work still gets done;
    // exactly 0 free cycles gives budgets of 0.
    if (freeCycles < 0) {
        firstPhaseBudget = midiBudget = secondPhaseBudget = kOverThresholdBudget;
    } else {
        firstPhaseBudget = int32_t(double(freeCycles) * kFirstPhaseShare);
        midiBudget = int32_t(double(freeCycles) * kMidiShare);
        secondPhaseBudget = int32_t(double(freeCycles) * kSecondPhaseShare);
    }
    return true;
}

void SubrateEventProcessor::ProcessPhase1(bool overrun)
{
    if (IsOverloaded()) {
        // Zeroing the budgets also keeps ProcessPhase2 out if the overload ends between the
        // phases. The queued calls wait as well, and carry and the overrun count keep their
        // values.
        firstPhaseBudget = midiBudget = secondPhaseBudget = 0;
        return;
    }
    if (!ComputeBudgets(overrun))
        return;
    // Every block runs the queued calls and messages, except those of a driver that catches
    // up on blocks of time gone by: it holds them for the block of their time (HoldArrivals).
    if (!holdingCalls)
        context->GetEngineCallQueue().RunQueued();

    int64_t budget = firstPhaseBudget;
    // Only a surplus joins the budget. A debt stays in carry and is set against what the phase
    // leaves: -30,000 carried in, a budget of 120,000 and 50,000 spent give 40,000, which then
    // goes to MIDI.
    if (carry > 0) {
        budget += carry;
        carry = 0;
    }
    const uint64_t start = CpuInfo::ReadCycleCounter();
    firstPhaseDeadline = start + uint64_t(budget);
    if (TimbreVoiceAllocatorList* list = context->GetTimbreVoiceAllocatorList()) {
        const auto& allocators = list->GetAllocators();
        const int count = int(allocators.size());
        for (int turn = 0; turn < count; ++turn) {
            rotation = rotation + 1 >= count ? 0 : rotation + 1;
            TimbreVoiceAllocator* allocator = allocators[size_t(rotation)];
            allocator->ProcessPendingNotes(firstPhaseDeadline);
            allocator->UpdateDelayedVoices();
        }
    }
    carry += budget - int64_t(ElapsedSince(start));
    if (carry > 0) {
        midiBudget = int32_t(std::min<int64_t>(int64_t(midiBudget) + carry, INT32_MAX));
        carry = 0;
    }
    if (!holdingMidi)
        ProcessQueuedMidi();
}

void SubrateEventProcessor::ProcessQueuedMidi()
{
    Engine* engine = context->GetEngine();
    int64_t spent = 0;
    // The budget is checked before each message, so the last one may overspend; the negative rest
    // lands in carry.
    while (midiBudget > 0 && spent < midiBudget) {
        const int read = midiReadIndex.load(std::memory_order_relaxed);
        if (read == midiWriteIndex.load(std::memory_order_acquire))
            break;
        // Handled in its slot: a long message's buffer is freed by the writer that reuses
        // the slot, never on this thread. A message whose handling throws is taken all the
        // same, or it would stop every block that follows.
        const ScopeGuard take([this, read] {
            midiMessagesHandled.fetch_add(1, std::memory_order_relaxed);
            midiReadIndex.store(NextSlot(read), std::memory_order_release);
        });
        QueuedMidi& entry = midiQueue[read];
        const uint64_t start = CpuInfo::ReadCycleCounter();
        if (engine != nullptr)
            engine->HandleQueuedMidi(entry.source, entry.message);
        spent += int64_t(ElapsedSince(start));
    }
    carry += int64_t(midiBudget) - spent;
}

void SubrateEventProcessor::ProcessPhase2()
{
    if (IsOverloaded() || secondPhaseBudget == 0)
        return;
    int64_t budget = secondPhaseBudget;
    if (carry > 0) {
        budget += carry;
        carry = 0;
    }
    secondPhaseDeadline = CpuInfo::ReadCycleCounter() + uint64_t(budget);
    if (VoicePool* pool = context->GetVoicePool()) {
        const SystemCost* cost = systemCost;
        // Not while the ledger recovers from a shortage of headroom.
        if (cost == nullptr
            || (cost->GetReserveCooldown() == 0 && cost->GetEmergencyCooldown() == 0
                && cost->GetLastReserve() >= kMinimumReserve))
            pool->StartQueuedVoices(secondPhaseDeadline);
    }
}

bool SubrateEventProcessor::EnqueueMidi(MidiInputDevice* source, const MidiMessage& message)
{
    std::lock_guard<std::mutex> lock(midiWriterMutex);
    const int write = midiWriteIndex.load(std::memory_order_relaxed);
    const int next = NextSlot(write);
    // A next slot equal to the read index means full. The acquire pairs with the reader's release,
    // so a slot is overwritten only after its message was handled.
    if (next == midiReadIndex.load(std::memory_order_acquire))
        return false;
    midiQueue[write].source = source;
    midiQueue[write].message = message;
    // Published once the slot is filled and before the bell rings, so that a driver woken by it
    // finds the message.
    midiWriteIndex.store(next, std::memory_order_release);
    if (context != nullptr)
        context->GetEngineCallQueue().GetDoorbell().Ring();
    return true;
}

int SubrateEventProcessor::GetNumQueuedMidiMessages() const
{
    const int read = midiReadIndex.load(std::memory_order_acquire);
    const int write = midiWriteIndex.load(std::memory_order_acquire);
    // After the wrap, read 127 and write 2 give 2 + 129 - 127 = 4: slots 127, 128, 0 and 1.
    return write >= read ? write - read : write + kMidiQueueSlots - read;
}

} // namespace Corvane
