#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <Poco/Semaphore.h>

namespace Corvane {

// A named worker thread whose body is `run`. Stopping is cooperative: `run` polls
// `ShouldStop` and returns; a thread that does not return within the wait is abandoned
// (detached and left to finish on its own), because Linux offers no safe way to end a
// thread from outside.
class Thread
{
public:
    static constexpr int kMaxNameLength = 15;
    static constexpr int kDefaultStopTimeoutMs = 5000;

    explicit Thread(const std::string& name);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // priority on the 0..10 scale; the class is not used here and the processor is only stored.
    void Start(int priority, int priorityClass, int processor);
    // A negative timeout waits without limit.
    void Stop(int timeoutMs);
    bool IsRunning() const;
    // Only the thread itself may change its priority.
    bool SetPriority(int priority);

    const std::string& GetName() const { return name; }
    int GetProcessor() const { return processor; }
    uint64_t GetThreadId() const { return threadId.load(); }
    bool ShouldStop() const { return stopFlag.load(std::memory_order_acquire); }
    // The framework thread running the calling code, or null on other threads.
    static Thread* GetCurrentThread();

    static void SetCurrentThreadName(const std::string& name);
    static std::string GetThreadName();
    static void Sleep(int milliseconds);
    static void SleepMicroseconds(int64_t microseconds);
    static void Yield();
    static uint64_t GetCurrentThreadId();
    // The processors the calling thread may run on (its affinity mask, which a process's
    // threads inherit), not those of the machine; at least 1.
    static int GetNumUsableProcessors();

    static double GetMillisecondCounterHiRes();
    static int64_t GetMillisecondCounter();
    static uint64_t GetMicrosecondCounter();

protected:
    virtual void run() = 0;
    void SignalStop() { stopFlag.store(true, std::memory_order_release); }

private:
    struct HandleCell;
    static void* ThreadProcedure(void* argument);
    // Waits for the running thread to finish; abandons it when the wait runs out.
    void WaitOrAbandon(int timeoutMs);

    std::string name;
    std::shared_ptr<HandleCell> cell;
    std::atomic<bool> stopFlag{false};
    std::atomic<uint64_t> threadId{0};
    int processor = -1;
    Poco::Semaphore startSemaphore{0, 1};
};

namespace ThreadDetail {
// One step of the high-resolution counter: keeps the counter on the fine clock and pulls
// its offset back to the coarse millisecond clock when the two drift apart by more
// than half a second. Returns the new offset.
int64_t AdjustCounterOffset(int64_t ticks, int64_t milliseconds, int64_t ticksPerSecond, int64_t offset);
// The platform priority for a 0..10 priority: nice value and scheduling policy.
struct PlatformPriority
{
    int policy;
    int schedPriority;
    int niceValue;
};
PlatformPriority MapPriority(int priority);
} // namespace ThreadDetail

} // namespace Corvane
