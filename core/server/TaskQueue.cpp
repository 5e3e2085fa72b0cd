/*
 * Passes closures from posting threads to one serving thread through a deque guarded by a mutex.
 * Posting appends a task and sets wakeEvent; the serving thread sleeps in Wait and takes tasks
 * with RunNext or RunWithinBudget. A task from PostAndWait also carries an event, set once the
 * task has run or Shutdown has dropped it. Poco's event exceptions leave the posting, waiting and
 * running calls as std::system_error.
 */
#include "TaskQueue.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>

#include <Poco/Exception.h>

#include "CpuInfo.h"
#include "ScopeGuard.h"
#include "Thread.h"

namespace Corvane {

namespace {
[[noreturn]] void ThrowEventError(const char* text)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), text);
}

void SignalEvent(Poco::Event& event)
{
    try {
        event.set();
    } catch (const Poco::Exception&) {
        ThrowEventError("cannot signal event");
    }
}
} // namespace

TaskQueue::TaskQueue(Owner* queueOwner) : owner(queueOwner) {}

TaskQueue::~TaskQueue()
{
    // A queue is shut down before it goes: waiters left here are not woken.
    try {
        wakeEvent.set();
    } catch (const Poco::Exception&) {
    }
}

bool TaskQueue::Post(std::function<void()> closure, bool allowInPlace)
{
    if (IsStopping())
        return false;
    // Without allowInPlace the closure is queued even when no thread serves the queue yet.
    if (allowInPlace && !owner->HasTaskThread(this)) {
        closure();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(Task{std::move(closure), nullptr});
    }
    Wake();
    return true;
}

bool TaskQueue::PostAndWait(std::function<void()> closure)
{
    if (IsStopping())
        return false;
    // Waiting on the task thread would block the one thread that could run the closure, and
    // without a task thread nobody would. Run in place, the closure goes ahead of tasks already
    // queued.
    if (owner->IsTaskThread(this) || !owner->HasTaskThread(this)) {
        closure();
        return true;
    }
    std::unique_ptr<Poco::Event> completion;
    try {
        completion = std::make_unique<Poco::Event>(Poco::Event::EVENT_AUTORESET);
    } catch (const Poco::Exception&) {
        ThrowEventError("cannot create event");
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The task holds a bare pointer; this call owns the event and keeps it alive by waiting
        // below.
        tasks.push_back(Task{std::move(closure), completion.get()});
    }
    Wake();
    try {
        completion->wait();
    } catch (const Poco::Exception&) {
        ThrowEventError("wait for event failed");
    }
    return true;
}

bool TaskQueue::Wait(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!tasks.empty())
            return true;
    }
    try {
        // A post after the check above is not lost, because the event stays set until a wait
        // consumes it. For the same reason a wake left from a task already run can return true
        // with an empty queue, so RunNext may still find nothing.
        return wakeEvent.tryWait(long(milliseconds) + 1);
    } catch (const Poco::Exception&) {
        ThrowEventError("wait for event failed");
    }
}

bool TaskQueue::RunNext()
{
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tasks.empty())
            return false;
        // Taken out under the mutex but run without it, so that a closure can post to this queue
        // itself.
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    // The waiter is woken also when the task throws; the exception then ends the loop of
    // the thread that ran it.
    const ScopeGuard signal([completion = task.completion] {
        if (completion != nullptr)
            SignalEvent(*completion);
    });
    task.closure();
    return true;
}

int32_t TaskQueue::RunWithinBudget(int64_t budgetCycles)
{
    const uint64_t start = CpuInfo::ReadCycleCounter();
    int64_t spent = 0;
    // The budget is checked between tasks and interrupts none: with 1000 cycles, tasks of 600 and
    // 700 both run and the result is -300. A budget of 0 or less runs nothing.
    while (spent < budgetCycles && RunNext())
        spent = int64_t(CpuInfo::ReadCycleCounter() - start);
    return int32_t(std::clamp<int64_t>(budgetCycles - spent, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

void TaskQueue::Shutdown(int milliseconds)
{
    stopping.store(true, std::memory_order_release);
    const int64_t start = Thread::GetMillisecondCounter();
    // Polling can overshoot the limit by about one interval. A task already taken by RunNext no
    // longer counts as queued.
    while (GetNumTasks() > 0 && Thread::GetMillisecondCounter() - start < milliseconds)
        Thread::Sleep(kShutdownPollMs);

    std::lock_guard<std::mutex> lock(mutex);
    while (!tasks.empty()) {
        if (tasks.front().completion != nullptr)
            SignalEvent(*tasks.front().completion);
        tasks.pop_front();
    }
}

void TaskQueue::Wake()
{
    SignalEvent(wakeEvent);
}

size_t TaskQueue::GetNumTasks()
{
    std::lock_guard<std::mutex> lock(mutex);
    return tasks.size();
}

} // namespace Corvane
