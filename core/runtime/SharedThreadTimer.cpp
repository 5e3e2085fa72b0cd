/*
 * Serves periodic timers from one thread per engine context. A timer's own calls look up the
 * context's manager and hand over to it; without a manager they only change the period. The
 * manager links started timers into a list sorted by `due`, and its loop adds the time passed
 * since `lastTick` to `ticked`, fires what has fallen due and sleeps. `mutex` guards the list,
 * `due` and `ticked`. It is released around each callback, while `runningTimer` tells a waiting
 * stop whose callback is under way.
 */
#include "SharedThreadTimer.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "EngineContext.h"

namespace Corvane {

namespace {
uint32_t MillisecondCounter()
{
    return uint32_t(Thread::GetMillisecondCounter());
}

SharedTimerThreadManager* ManagerOf(EngineContext* context)
{
    return context != nullptr ? context->GetSharedTimerThreadManager() : nullptr;
}

class FunctionCallTimer : public SharedThreadTimer
{
public:
    FunctionCallTimer(EngineContext* engineContext, std::function<void()> function)
        : context(engineContext), closure(std::move(function))
    {
    }
    // Waits here because the closure is destroyed right after this body, and a callback still
    // running would be using it.
    ~FunctionCallTimer() override { StopTimer(context, true); }

    void timerCallback() override { closure(); }

private:
    EngineContext* context;
    std::function<void()> closure;
};
} // namespace

void SharedThreadTimer::StartTimer(EngineContext* context, int milliseconds)
{
    if (SharedTimerThreadManager* manager = ManagerOf(context))
        manager->StartTimer(this, milliseconds);
    else
        period.store(std::max(milliseconds, 1)); // no timer thread: it never fires
}

void SharedThreadTimer::StartTimerIfIdle(EngineContext* context, int milliseconds)
{
    if (SharedTimerThreadManager* manager = ManagerOf(context))
        manager->StartTimerIfIdle(this, milliseconds);
    else if (period.load() == 0)
        period.store(std::max(milliseconds, 1));
}

void SharedThreadTimer::StopTimer(EngineContext* context, bool wait)
{
    if (SharedTimerThreadManager* manager = ManagerOf(context))
        manager->StopTimer(this, wait);
    else
        period.store(0);
}

std::unique_ptr<SharedThreadTimer> MakeFunctionCallTimer(EngineContext* context, std::function<void()> closure)
{
    return std::make_unique<FunctionCallTimer>(context, std::move(closure));
}

SharedTimerThreadManager::SharedTimerThreadManager(EngineContext* engineContext)
    : Thread("SharedThreadTimer"), context(engineContext)
{
    // Set before the thread starts, as its first pass measures from this value; from 0 it would
    // count the whole counter reading as elapsed time.
    lastTick.store(MillisecondCounter());
    Start(kPriority, 0, -1);
}

SharedTimerThreadManager::~SharedTimerThreadManager()
{
    {
        // Setting the flag under the lock means a concurrent StartTimer has either already listed
        // its timer or sees the flag and stays out of the list.
        std::lock_guard<std::recursive_mutex> lock(mutex);
        stopping.store(true);
    }
    // Not under the list mutex: the thread takes it on every pass and could not finish.
    Stop(kDefaultStopTimeoutMs);
}

namespace {
uint32_t ElapsedBetween(uint32_t last, uint32_t now)
{
    uint32_t elapsed = now - last; // wraps around with the counter
    if (now < last)
        elapsed -= 1;
    return elapsed;
}
} // namespace

uint32_t SharedTimerThreadManager::ElapsedSinceLastTick() const
{
    return ElapsedBetween(lastTick.load(), MillisecondCounter());
}

void SharedTimerThreadManager::Insert(SharedThreadTimer* timer)
{
    SharedThreadTimer* before = nullptr;
    SharedThreadTimer* after = head;
    // Passing over equal due times keeps timers that fall due together in the order they were
    // inserted.
    while (after != nullptr && after->due <= timer->due) {
        before = after;
        after = after->next;
    }
    timer->previous = before;
    timer->next = after;
    if (before != nullptr)
        before->next = timer;
    else
        head = timer;
    if (after != nullptr)
        after->previous = timer;
}

void SharedTimerThreadManager::Unlink(SharedThreadTimer* timer)
{
    if (timer->previous != nullptr)
        timer->previous->next = timer->next;
    else if (head == timer)
        head = timer->next;
    if (timer->next != nullptr)
        timer->next->previous = timer->previous;
    // Cleared links matter: StartTimer and StopTimer take a timer as listed when it has a
    // predecessor or is the head.
    timer->previous = nullptr;
    timer->next = nullptr;
}

void SharedTimerThreadManager::StartTimer(SharedThreadTimer* timer, int milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const int32_t newPeriod = std::max(milliseconds, 1);
    if (timer->period.load() == 0) {
        timer->period.store(newPeriod);
        SetCountdown(timer, milliseconds);
        if (stopping.load())
            return;
        // The next tick subtracts the time since the last one again.
        SetCountdown(timer, int64_t(milliseconds) + ElapsedSinceLastTick());
        Insert(timer);
        return;
    }
    SetCountdown(timer, int64_t(milliseconds) + ElapsedSinceLastTick());
    timer->period.store(newPeriod);
    // A running timer whose new due time still fits between its neighbours stays where it is;
    // otherwise it is taken out and inserted again.
    const bool sorted = (timer->next == nullptr || timer->next->due >= timer->due)
                        && (timer->previous == nullptr || timer->previous->due <= timer->due);
    // A timer can have a period without being listed, for instance when it was started while its
    // context had no manager. It is then inserted below.
    const bool listed = timer->previous != nullptr || head == timer;
    if (sorted && listed)
        return;
    if (listed)
        Unlink(timer);
    if (!stopping.load())
        Insert(timer);
}

void SharedTimerThreadManager::StartTimerIfIdle(SharedThreadTimer* timer, int milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // StartTimer locks again, which the recursive mutex allows; holding it here keeps the idle
    // test and the start together.
    if (timer->period.load() == 0)
        StartTimer(timer, milliseconds);
}

void SharedTimerThreadManager::StopTimer(SharedThreadTimer* timer, bool wait)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (timer->period.load() > 0) {
            if (timer->previous != nullptr || head == timer)
                Unlink(timer);
            timer->period.store(0);
        }
    }
    // Waits with the lock released, since the callback may itself start or stop timers and needs
    // the mutex for that.
    if (wait)
        WaitUntilCallbackDone(timer);
}

void SharedTimerThreadManager::WaitUntilCallbackDone(SharedThreadTimer* timer)
{
    // A callback that stops its own timer would otherwise wait for itself forever.
    if (IsTimerThread())
        return;
    // The IsRunning test ends the wait once the timer thread is gone.
    while (runningTimer.load(std::memory_order_acquire) == timer && IsRunning())
        Thread::Sleep(0);
}

int32_t SharedTimerThreadManager::CountdownOf(const SharedThreadTimer* timer) const
{
    return int32_t(std::clamp<int64_t>(timer->due - ticked, INT32_MIN, INT32_MAX));
}

int32_t SharedTimerThreadManager::Advance(int32_t milliseconds)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    SubtractFromAll(milliseconds);
    return head != nullptr ? CountdownOf(head) : kEmptyCountdown;
}

void SharedTimerThreadManager::FireDueTimers(std::unique_lock<std::recursive_mutex>& lock)
{
    while (head != nullptr && CountdownOf(head) <= 0 && !ShouldStop()) {
        SharedThreadTimer* timer = head;
        // Overdue timers fire once: the countdown is reloaded, not advanced.
        SetCountdown(timer, timer->period.load());
        // Relisted before the callback runs, so the callback can stop or restart its timer like
        // any other, and the loop does not touch the timer afterwards.
        Unlink(timer);
        Insert(timer);
        // Published before the lock is released, so a StopTimer that gets the lock next cannot
        // miss the callback about to run.
        runningTimer.store(timer, std::memory_order_release);
        lock.unlock();
        try {
            timer->timerCallback();
        } catch (...) {
            runningTimer.store(nullptr, std::memory_order_release);
            lock.lock();
            throw;
        }
        runningTimer.store(nullptr, std::memory_order_release);
        lock.lock();
    }
}

void SharedTimerThreadManager::run()
{
    if (context != nullptr)
        context->GetAudioThreadManager().RegisterThreadEditFifo();
    // The count runs from the constructor: timers started before this thread got going
    // already count from there, and a fresh start here would delay them out of order.
    try {
        while (!ShouldStop()) {
            int sleepMs = kMaxSleepMs;
            {
                std::unique_lock<std::recursive_mutex> lock(mutex);
                const uint32_t now = MillisecondCounter();
                const uint32_t elapsed = ElapsedBetween(lastTick.load(), now);
                lastTick.store(now);
                SubtractFromAll(int32_t(elapsed));
                if (head != nullptr && CountdownOf(head) <= 0) {
                    FireDueTimers(lock);
                    // Callbacks take time, so the clock is read again before any sleep is worked
                    // out.
                    continue;
                }
                // StartTimer does not wake this sleep. The cap bounds the delay: a 5 ms timer
                // started just as a 50 ms sleep begins fires about 45 ms late.
                if (head != nullptr)
                    sleepMs = std::min<int32_t>(CountdownOf(head), kMaxSleepMs);
            }
            Thread::Sleep(sleepMs);
        }
    } catch (const std::exception&) {
        // A callback that throws ends the timer thread.
    }
}

} // namespace Corvane
