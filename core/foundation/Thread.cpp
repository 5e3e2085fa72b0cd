#include "Thread.h"

#include "FloatingPointEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Corvane {

// Shared between the controlling side and the thread procedure, so that an abandoned
// thread never writes into a Thread object that may already be gone.
struct Thread::HandleCell
{
    std::mutex mutex;
    std::condition_variable changed;
    bool running = true;
    bool started = false; // the thread procedure has recorded its id
    bool abandoned = false;
    Thread* owner = nullptr;
    int priority = 5;
};

namespace {

thread_local Thread* currentThread = nullptr;
std::atomic<bool> abandonLogged{false};

int64_t ReadClockNanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The fine counter runs on the raw monotonic clock in nanoseconds; the coarse
// millisecond clock on the adjusted monotonic clock.
constexpr int64_t kTicksPerSecond = 1000000000;
constexpr double kMillisecondsPerTick = 1000.0 / double(kTicksPerSecond);
std::atomic<int64_t> counterOffset{0};

bool ApplyPriority(int priority)
{
    const ThreadDetail::PlatformPriority mapped = ThreadDetail::MapPriority(priority);
    sched_param param{};
    param.sched_priority = mapped.schedPriority;
    int result = pthread_setschedparam(pthread_self(), mapped.policy, &param);
    if (result == EPERM || result == EACCES) {
        // Without privileges real-time scheduling is refused: stay time-shared.
        param.sched_priority = 0;
        result = pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    if (result != 0 && result != EPERM && result != EACCES)
        return false;
    if (mapped.policy != SCHED_IDLE) {
        const pid_t tid = pid_t(syscall(SYS_gettid));
        if (setpriority(PRIO_PROCESS, id_t(tid), mapped.niceValue) != 0 && errno != EPERM && errno != EACCES)
            return false;
    }
    return true;
}

} // namespace

namespace ThreadDetail {

int64_t AdjustCounterOffset(int64_t ticks, int64_t milliseconds, int64_t ticksPerSecond, int64_t offset)
{
    // Whole seconds and the rest apart: milliseconds * ticksPerSecond passes 2^63 after
    // 106 days of uptime with a nanosecond counter.
    const int64_t expected = milliseconds / 1000 * ticksPerSecond + milliseconds % 1000 * ticksPerSecond / 1000;
    const int64_t newOffset = expected - ticks;
    const int64_t drift = newOffset - offset;
    if ((drift < 0 ? -drift : drift) > (ticksPerSecond >> 1))
        return newOffset;
    return offset;
}

PlatformPriority MapPriority(int priority)
{
    if (priority <= 0)
        return {SCHED_IDLE, 0, 19};
    if (priority == 1)
        return {SCHED_OTHER, 0, 10};
    if (priority <= 4)
        return {SCHED_OTHER, 0, 5};
    if (priority <= 6)
        return {SCHED_OTHER, 0, 0};
    if (priority <= 8)
        return {SCHED_OTHER, 0, -5};
    if (priority == 9)
        return {SCHED_OTHER, 0, -10};
    return {SCHED_FIFO, 10, -10};
}

} // namespace ThreadDetail

Thread::Thread(const std::string& threadName) : name(threadName.substr(0, kMaxNameLength)) {}

Thread::~Thread()
{
    SignalStop();
    if (IsRunning())
        WaitOrAbandon(kDefaultStopTimeoutMs);
}

void Thread::Start(int priority, int /*priorityClass*/, int processorIndex)
{
    SignalStop();
    if (IsRunning())
        WaitOrAbandon(kDefaultStopTimeoutMs);

    stopFlag.store(false, std::memory_order_release);
    processor = processorIndex;

    auto newCell = std::make_shared<HandleCell>();
    newCell->owner = this;
    newCell->priority = priority;
    cell = newCell;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* handOver = new std::shared_ptr<HandleCell>(newCell);
    pthread_t handle;
    const int result = pthread_create(&handle, &attributes, &Thread::ThreadProcedure, handOver);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        delete handOver;
        cell.reset();
        throw std::system_error(result, std::generic_category(), "cannot create thread");
    }

    {
        std::unique_lock<std::mutex> lock(newCell->mutex);
        newCell->changed.wait(lock, [&] { return newCell->started; });
    }

    try {
        startSemaphore.set();
    } catch (...) {
        throw std::system_error(EOVERFLOW, std::generic_category(), "cannot signal semaphore");
    }
}

void* Thread::ThreadProcedure(void* argument)
{
    std::shared_ptr<HandleCell> ownCell = std::move(*static_cast<std::shared_ptr<HandleCell>*>(argument));
    delete static_cast<std::shared_ptr<HandleCell>*>(argument);
    Thread* self = ownCell->owner;
    currentThread = self;
    {
        std::lock_guard<std::mutex> lock(ownCell->mutex);
        self->threadId.store(GetCurrentThreadId());
        ownCell->started = true;
    }
    ownCell->changed.notify_all();

    // The body does not begin before Start has finished setting the thread up.
    self->startSemaphore.wait();
    SetCurrentThreadName(self->name);
    SetUpThreadFloatingPoint();
    ApplyPriority(ownCell->priority);

    self->run();

    {
        std::lock_guard<std::mutex> lock(ownCell->mutex);
        if (!ownCell->abandoned)
            self->threadId.store(0);
        ownCell->running = false;
    }
    ownCell->changed.notify_all();
    currentThread = nullptr;
    return nullptr;
}

void Thread::WaitOrAbandon(int timeoutMs)
{
    std::shared_ptr<HandleCell> current = cell;
    if (!current)
        return;
    std::unique_lock<std::mutex> lock(current->mutex);
    if (timeoutMs < 0)
        current->changed.wait(lock, [&] { return !current->running; });
    else
        current->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !current->running; });
    if (current->running) {
        current->abandoned = true;
        threadId.store(0);
        if (!abandonLogged.exchange(true))
            std::fprintf(stderr, "Thread \"%s\" did not stop within %d ms; left to finish detached\n", name.c_str(),
                         timeoutMs);
    }
    lock.unlock();
    cell.reset();
}

void Thread::Stop(int timeoutMs)
{
    SignalStop();
    if (!IsRunning())
        return;
    WaitOrAbandon(timeoutMs);
}

bool Thread::IsRunning() const
{
    std::shared_ptr<HandleCell> current = cell;
    if (!current)
        return false;
    std::lock_guard<std::mutex> lock(current->mutex);
    return current->running;
}

bool Thread::SetPriority(int priority)
{
    const uint64_t id = threadId.load();
    if (id == 0 || id != GetCurrentThreadId())
        return false;
    return ApplyPriority(priority);
}

Thread* Thread::GetCurrentThread()
{
    return currentThread;
}

void Thread::SetCurrentThreadName(const std::string& threadName)
{
    pthread_setname_np(pthread_self(), threadName.substr(0, kMaxNameLength).c_str());
}

std::string Thread::GetThreadName()
{
    return "name lookup not implemented";
}

void Thread::Sleep(int milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec duration{milliseconds / 1000, long(milliseconds % 1000) * 1000000};
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
    }
}

void Thread::SleepMicroseconds(int64_t microseconds)
{
    Sleep(int(microseconds / 1000));
}

void Thread::Yield()
{
    Sleep(0);
}

int Thread::GetNumUsableProcessors()
{
    cpu_set_t processors;
    CPU_ZERO(&processors);
    // A mask larger than the set (more than CPU_SETSIZE processors) is refused.
    if (sched_getaffinity(0, sizeof(processors), &processors) != 0)
        return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&processors));
}

uint64_t Thread::GetCurrentThreadId()
{
    return uint64_t(syscall(SYS_gettid));
}

double Thread::GetMillisecondCounterHiRes()
{
    const int64_t ticks = ReadClockNanoseconds(CLOCK_MONOTONIC_RAW);
    const int64_t milliseconds = ReadClockNanoseconds(CLOCK_MONOTONIC) / 1000000;
    int64_t offset = counterOffset.load(std::memory_order_relaxed);
    const int64_t adjusted = ThreadDetail::AdjustCounterOffset(ticks, milliseconds, kTicksPerSecond, offset);
    if (adjusted != offset) {
        counterOffset.compare_exchange_strong(offset, adjusted, std::memory_order_relaxed);
        offset = adjusted;
    }
    return double(ticks + offset) * kMillisecondsPerTick;
}

int64_t Thread::GetMillisecondCounter()
{
    return int64_t(GetMillisecondCounterHiRes());
}

uint64_t Thread::GetMicrosecondCounter()
{
    return uint64_t(GetMillisecondCounterHiRes() * 1000.0);
}

} // namespace Corvane
