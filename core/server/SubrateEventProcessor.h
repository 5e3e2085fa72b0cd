#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "MidiMessage.h"

namespace Corvane {

class EngineContext;
class MidiInputDevice;
class SystemCost;

// Decides once per block, on the audio owner thread, how many cycles the block can spend
// on non-audio work, and spends them in a fixed order: the engine call queue, then the
// MIDI channel messages that inputs queued since the last block. The voice allocators'
// pending notes and the voice pool's deferred work join it with the voices.
class SubrateEventProcessor
{
public:
    static constexpr float kMinimumReserve = 2.8f;
    // One slot always stays empty, so 128 messages fit.
    static constexpr int kMidiQueueSlots = 129;
    static constexpr double kThresholdShare = 0.85;
    // Budgets when the last blocks used more than the threshold.
    static constexpr int32_t kOverThresholdBudget = 10000;
    static constexpr double kFirstPhaseShare = 0.3;
    static constexpr double kMidiShare = 0.2;
    static constexpr double kSecondPhaseShare = 0.4;

    SubrateEventProcessor(EngineContext* engineContext, SystemCost* cost);
    SubrateEventProcessor(const SubrateEventProcessor&) = delete;
    SubrateEventProcessor& operator=(const SubrateEventProcessor&) = delete;

    // threshold = 85 % of the cycles of one block, from the processor's clock.
    void ComputeThresholds();
    void ComputeThresholds(int64_t cyclesPerBlock);

    // First phase of the block; overrun: the previous block took longer than its period.
    void ProcessPhase1(bool overrun);
    void ProcessPhase2();

    // Queues a channel message of an input for the next block and rings the engine's
    // doorbell, so that a resting driver wakes for it; false when the queue is full and the
    // message is dropped. Any thread; the writers are serialised.
    bool EnqueueMidi(MidiInputDevice* source, const MidiMessage& message);
    bool HasQueuedMidi() const noexcept
    {
        return midiReadIndex.load(std::memory_order_acquire) != midiWriteIndex.load(std::memory_order_acquire);
    }
    // While held, blocks leave the engine calls or the MIDI messages queued: a driver that
    // catches up on blocks whose time has passed hands what came meanwhile to the block
    // that stands for its time. Audio owner thread.
    void HoldArrivals(bool calls, bool midi) noexcept
    {
        holdingCalls = calls;
        holdingMidi = midi;
    }

    // Nothing optional runs while the cost ledger reports an overload.
    bool IsOverloaded() const;
    int GetConsecutiveOverruns() const { return consecutiveOverruns; }
    int32_t GetThreshold() const { return threshold; }
    int32_t GetLastFreeCycles() const { return lastFreeCycles; }
    int32_t GetFirstPhaseBudget() const { return firstPhaseBudget; }
    int32_t GetMidiBudget() const { return midiBudget; }
    int32_t GetSecondPhaseBudget() const { return secondPhaseBudget; }
    // Time-stamp counter values by which the voice allocators and the voice pool stop.
    uint64_t GetFirstPhaseDeadline() const { return firstPhaseDeadline; }
    uint64_t GetSecondPhaseDeadline() const { return secondPhaseDeadline; }
    int GetNumQueuedMidiMessages() const;
    // Messages handed to the engine so far, a figure for meters and tests.
    uint32_t GetNumMidiMessagesHandled() const { return midiMessagesHandled.load(std::memory_order_relaxed); }

private:
    struct QueuedMidi
    {
        MidiInputDevice* source = nullptr;
        MidiMessage message;
    };

    static int NextSlot(int index) { return index == kMidiQueueSlots - 1 ? 0 : index + 1; }
    // Step 2 of the first phase; false when the phase ends there.
    bool ComputeBudgets(bool overrun);
    void ProcessQueuedMidi();

    EngineContext* context;
    SystemCost* systemCost;
    int consecutiveOverruns = 0;
    int32_t lastFreeCycles = 0;
    int32_t firstPhaseBudget = 0;
    int32_t midiBudget = 0;
    int32_t secondPhaseBudget = 0;
    uint64_t firstPhaseDeadline = 0;
    uint64_t secondPhaseDeadline = 0;
    int32_t threshold = 0;
    // Which voice allocator goes first; rotates across blocks.
    int rotation = -1;
    // Cycles left over (or overspent, below 0), handed from phase to phase and block to block.
    int64_t carry = 0;
    bool holdingCalls = false;
    bool holdingMidi = false;

    // Written under the mutex by the inputs, read without a lock by the audio owner thread.
    QueuedMidi midiQueue[kMidiQueueSlots];
    std::atomic<int> midiReadIndex{0};
    std::atomic<int> midiWriteIndex{0};
    std::mutex midiWriterMutex;
    std::atomic<uint32_t> midiMessagesHandled{0};
};

} // namespace Corvane
