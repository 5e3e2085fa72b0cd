#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Thread.h"

namespace Corvane {

class EngineContext;
class SharedTimerThreadManager;

// A millisecond timer served by its engine context's "SharedThreadTimer" thread. It
// repeats until stopped; a one-shot timer stops itself in its callback. Its user stops it
// (with wait) before destroying it.
class SharedThreadTimer
{
public:
    SharedThreadTimer() = default;
    virtual ~SharedThreadTimer() = default;
    SharedThreadTimer(const SharedThreadTimer&) = delete;
    SharedThreadTimer& operator=(const SharedThreadTimer&) = delete;

    // Runs on the timer thread.
    virtual void timerCallback() = 0;

    // Starts the timer, or restarts it with a new period.
    void StartTimer(EngineContext* context, int milliseconds);
    void StartTimerIfIdle(EngineContext* context, int milliseconds);
    // With wait, from another thread than the timer thread: returns only once a running
    // callback of this timer has returned.
    void StopTimer(EngineContext* context, bool wait);

    bool IsTimerRunning() const noexcept { return period.load(std::memory_order_acquire) > 0; }
    int GetTimerPeriod() const noexcept { return period.load(std::memory_order_acquire); }

private:
    friend class SharedTimerThreadManager;
    // When it fires, on its manager's count of the milliseconds ticked off so far.
    int64_t due = 0;
    std::atomic<int32_t> period{0};
    SharedThreadTimer* previous = nullptr;
    SharedThreadTimer* next = nullptr;
};

// The timer thread of one engine context. It counts the timers down, sorted by the time
// left, and calls the due ones one at a time outside the list lock. Each timer holds the
// point of the manager's count at which it fires, so a tick that counts every timer down
// moves that one count instead of touching every timer: most ticks fire one timer of the
// many listed.
class SharedTimerThreadManager : public Thread
{
public:
    static constexpr int kPriority = 5;
    static constexpr int kMaxSleepMs = 50;
    static constexpr int kEmptyCountdown = 1000;

    explicit SharedTimerThreadManager(EngineContext* engineContext);
    ~SharedTimerThreadManager() override;

    void StartTimer(SharedThreadTimer* timer, int milliseconds);
    void StartTimerIfIdle(SharedThreadTimer* timer, int milliseconds);
    void StopTimer(SharedThreadTimer* timer, bool wait);
    // Waits until the timer's callback is not running (at once on the timer thread).
    void WaitUntilCallbackDone(SharedThreadTimer* timer);
    // Subtracts ms from every countdown; answers the head's countdown (1000 when empty).
    int32_t Advance(int32_t milliseconds);

    EngineContext* GetContext() const { return context; }
    bool IsTimerThread() const { return GetThreadId() != 0 && GetThreadId() == Thread::GetCurrentThreadId(); }

protected:
    void run() override;

private:
    uint32_t ElapsedSinceLastTick() const;
    void Insert(SharedThreadTimer* timer);
    void Unlink(SharedThreadTimer* timer);
    void FireDueTimers(std::unique_lock<std::recursive_mutex>& lock);
    void SubtractFromAll(int32_t milliseconds) { ticked += milliseconds; }
    int32_t CountdownOf(const SharedThreadTimer* timer) const;
    void SetCountdown(SharedThreadTimer* timer, int64_t milliseconds) { timer->due = ticked + milliseconds; }

    EngineContext* context;
    SharedThreadTimer* head = nullptr;
    std::atomic<SharedThreadTimer*> runningTimer{nullptr};
    std::atomic<uint32_t> lastTick{0};
    int64_t ticked = 0; // milliseconds counted off every countdown so far
    std::recursive_mutex mutex;
    std::atomic<bool> stopping{false};
};

// A timer that calls a closure; made stopped.
std::unique_ptr<SharedThreadTimer> MakeFunctionCallTimer(EngineContext* context, std::function<void()> closure);

} // namespace Corvane
