#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include <Poco/Event.h>

namespace Corvane {

// Work that must leave the caller's thread, served by one thread of its owner. Any number
// of threads post; the owner's thread runs the tasks in posting order.
class TaskQueue
{
public:
    // Says which thread serves the queue.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual bool HasTaskThread(TaskQueue* queue) = 0;
        virtual bool IsTaskThread(TaskQueue* queue) = 0;
    };

    static constexpr int kShutdownPollMs = 100;

    explicit TaskQueue(Owner* queueOwner);
    virtual ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // False when stopping. With allowInPlace and no task thread, runs the closure at once.
    bool Post(std::function<void()> closure, bool allowInPlace);
    // Runs the closure on the task thread and waits for it; at once when called on the
    // task thread or when there is none. False when stopping.
    bool PostAndWait(std::function<void()> closure);
    // True at once when tasks are queued; else waits up to ms + 1 for a post.
    bool Wait(int milliseconds);
    // Runs the front task; false when the queue is empty.
    bool RunNext();
    // Runs front tasks while the cycles spent stay below the budget; returns the budget
    // left (negative when overspent, at least the lowest 32-bit value).
    int32_t RunWithinBudget(int64_t budgetCycles);
    // Stops accepting tasks, waits up to ms for the queue to empty, then drops the rest
    // unrun and wakes their waiters.
    void Shutdown(int milliseconds);
    void Wake();

    bool IsStopping() const { return stopping.load(std::memory_order_acquire); }
    size_t GetNumTasks();

private:
    struct Task
    {
        std::function<void()> closure;
        Poco::Event* completion;
    };

    Owner* owner;
    std::deque<Task> tasks;
    std::mutex mutex;
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
    std::atomic<bool> stopping{false};
};

} // namespace Corvane
