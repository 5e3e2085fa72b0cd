#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Doorbell.h"

namespace Corvane {

class EngineContext;

// Carries closures from the threads that edit the object model to the engine side and
// waits until they have run there. The audio owner thread drains it once per block.
// While the engine is not processing blocks nobody would drain it, so callers run their
// closures themselves, under the queue's mutexes; after shut-down they always do.
class EngineCallQueue
{
public:
    static constexpr int kNumSlots = 256; // one slot always stays empty
    // How long WaitUntilEmpty gives a processing engine to drain before it looks again
    // whether the engine still processes: 16 blocks of 64 frames at 48 kHz.
    static constexpr int kEmptyWaitMs = 21;
    // A caller without a time-out looks this often whether the engine still processes.
    static constexpr int kProcessingCheckMs = 10;

    explicit EngineCallQueue(EngineContext* engineContext) : context(engineContext) {}
    EngineCallQueue(const EngineCallQueue&) = delete;
    EngineCallQueue& operator=(const EngineCallQueue&) = delete;

    // Runs the closure on the engine side and returns once it has run.
    void CallAndWait(const std::function<void()>& closure);
    // Waits for the engine side to drain what is queued, then runs the closure on the
    // calling thread holding the call mutex, so that no engine-side call starts meanwhile.
    void WaitUntilEmpty(const std::function<void()>& closure);
    // Runs every queued call on the calling thread and signals its caller. The audio
    // owner thread calls it once per block.
    void RunQueued();
    // Runs what is still queued; from then on every call runs at once on its caller.
    void Shutdown();
    // Rung once a call is in the ring, and by the MIDI inputs once a message is queued: a
    // driver that sleeps long between blocks while the engine rests waits on it.
    Doorbell& GetDoorbell() noexcept { return doorbell; }
    // True when the closure has run at once because the queue is shut down or bypassed.
    bool RunNowIfBypassed(const std::function<void()>& closure);

    bool IsShutDown() const noexcept { return shutDown.load(std::memory_order_acquire); }
    bool IsBypassed() const noexcept { return bypass.load(std::memory_order_acquire); }
    bool IsEmpty() const noexcept
    {
        return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
    }
    // 0 (the default) waits without limit for a processing engine.
    void SetTimeout(int milliseconds) noexcept { timeoutMs.store(milliseconds); }
    int GetTimeout() const noexcept { return timeoutMs.load(); }

    EngineContext* GetContext() const noexcept { return context; }

    // True while a caller runs calls in place, having found the engine not processing. A
    // block that begins meanwhile (the first after a driver attached) leaves the engine
    // alone, so that the two never meet; once the block has begun, callers queue again.
    bool IsRunningCallsInPlace() const noexcept
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return callsInPlace.load(std::memory_order_seq_cst) != 0;
    }

private:
    struct CallRecord;
    static int Next(int index) noexcept { return index == kNumSlots - 1 ? 0 : index + 1; }
    // True while blocks reach the engine, so that the audio owner thread drains the ring.
    bool IsEngineProcessing() const;
    // Stores the record at the write index; sleeps while the ring is full. Call mutex held.
    int Push(CallRecord* record);
    // Runs the queued calls on this thread when the engine does not process. Call mutex held.
    void DrainIfIdle();
    // Counts the caller in as running calls in place when the engine does not process, and
    // says whether it may; an InPlaceCalls made then counts it out at its end.
    bool BeginInPlace() noexcept;
    void EndInPlace() noexcept { callsInPlace.fetch_sub(1, std::memory_order_seq_cst); }
    class InPlaceCalls;
    static void RunAndSignal(CallRecord* record);

    EngineContext* context;
    std::atomic<bool> shutDown{false};
    // Recursive: a closure run in place may itself change the tree and call the queue.
    std::recursive_mutex callMutex;
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    std::atomic<CallRecord*> slots[kNumSlots] = {};
    std::recursive_mutex runMutex;
    std::atomic<bool> bypass{false};
    std::atomic<int32_t> timeoutMs{0};
    std::atomic<int32_t> callsInPlace{0};
    Doorbell doorbell;
};

} // namespace Corvane
