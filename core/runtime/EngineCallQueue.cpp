#include "EngineCallQueue.h"

#include <exception>
#include <system_error>

#include <Poco/Exception.h>
#include <Poco/Semaphore.h>

#include "EngineContext.h"
#include "Thread.h"

namespace Corvane {

namespace {
// The queue whose calls the calling thread runs in place: a call that such a call makes
// runs in place too, since the blocks leave the engine alone until the outer one is done.
thread_local const EngineCallQueue* inPlaceQueue = nullptr;
} // namespace

// Counts the calling thread in for as long as it runs calls in place.
class EngineCallQueue::InPlaceCalls
{
public:
    explicit InPlaceCalls(EngineCallQueue* counted) : queue(counted), outer(inPlaceQueue)
    {
        if (queue != nullptr)
            inPlaceQueue = queue;
    }
    ~InPlaceCalls()
    {
        if (queue == nullptr)
            return;
        inPlaceQueue = outer;
        queue->EndInPlace();
    }
    InPlaceCalls(const InPlaceCalls&) = delete;
    InPlaceCalls& operator=(const InPlaceCalls&) = delete;

private:
    EngineCallQueue* queue;
    const EngineCallQueue* outer;
};

// Lives on the caller's stack while its call is queued.
struct EngineCallQueue::CallRecord
{
    Poco::Semaphore* done;
    const std::function<void()>* closure;
    // A closure that throws on the engine side hands the exception back to its caller,
    // which would otherwise never be signalled.
    std::exception_ptr error;
};

namespace {
[[noreturn]] void ThrowSemaphoreError(const char* text)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), text);
}

std::unique_ptr<Poco::Semaphore> MakeCompletionSemaphore()
{
    try {
        return std::make_unique<Poco::Semaphore>(0, 1);
    } catch (const Poco::Exception&) {
        ThrowSemaphoreError("cannot create semaphore");
    }
}

bool TryWait(Poco::Semaphore& semaphore, int milliseconds)
{
    try {
        return semaphore.tryWait(milliseconds);
    } catch (const Poco::Exception&) {
        ThrowSemaphoreError("wait for semaphore failed");
    }
}

void WaitWithoutLimit(Poco::Semaphore& semaphore)
{
    try {
        semaphore.wait();
    } catch (const Poco::Exception&) {
        ThrowSemaphoreError("wait for semaphore failed");
    }
}
} // namespace

bool EngineCallQueue::IsEngineProcessing() const
{
    return context != nullptr && context->IsEngineProcessing();
}

void EngineCallQueue::RunAndSignal(CallRecord* record)
{
    try {
        (*record->closure)();
    } catch (...) {
        record->error = std::current_exception();
    }
    try {
        record->done->set();
    } catch (const Poco::Exception&) {
        ThrowSemaphoreError("cannot signal semaphore");
    }
}

int EngineCallQueue::Push(CallRecord* record)
{
    for (;;) {
        const int write = writeIndex.load(std::memory_order_relaxed);
        if (Next(write) != readIndex.load(std::memory_order_acquire)) {
            slots[write].store(record, std::memory_order_release);
            writeIndex.exchange(Next(write), std::memory_order_acq_rel);
            doorbell.Ring();
            return write;
        }
        // Full: later callers queue behind the call mutex meanwhile.
        if (BeginInPlace()) {
            InPlaceCalls inPlace(this);
            DrainIfIdle();
        } else {
            Thread::Sleep(1);
        }
    }
}

bool EngineCallQueue::BeginInPlace() noexcept
{
    // Counted before the look, and the block looks at the count after it has begun: either
    // this caller sees the engine processing, or the block sees the caller.
    callsInPlace.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (inPlaceQueue == this || !IsEngineProcessing())
        return true;
    EndInPlace();
    return false;
}

void EngineCallQueue::DrainIfIdle()
{
    std::lock_guard<std::recursive_mutex> run(runMutex);
    RunQueued();
}

void EngineCallQueue::CallAndWait(const std::function<void()>& closure)
{
    auto done = MakeCompletionSemaphore();
    CallRecord record{done.get(), &closure, nullptr};
    int slot = 0;
    {
        std::lock_guard<std::recursive_mutex> call(callMutex);
        if (IsShutDown()) {
            closure();
            return;
        }
        const bool bypassed = IsBypassed();
        if (bypassed || BeginInPlace()) {
            InPlaceCalls inPlace(bypassed ? nullptr : this);
            std::lock_guard<std::recursive_mutex> run(runMutex);
            // Calls left from before the engine stopped processing go first, in order.
            RunQueued();
            closure();
            return;
        }
        slot = Push(&record);
    }

    const int timeout = GetTimeout();
    if (timeout == 0) {
        // No limit while the engine processes; once it stops, nobody else would drain.
        while (!TryWait(*done, kProcessingCheckMs)) {
            const bool shutDownNow = IsShutDown();
            if (!shutDownNow && !BeginInPlace())
                continue;
            {
                InPlaceCalls inPlace(shutDownNow ? nullptr : this);
                std::lock_guard<std::recursive_mutex> run(runMutex);
                RunQueued();
            }
            // Signalled by the drain above, or by the engine side that had taken the call.
            WaitWithoutLimit(*done);
            break;
        }
    } else if (!TryWait(*done, timeout + 1)) {
        std::lock_guard<std::recursive_mutex> run(runMutex);
        if (!TryWait(*done, 1)) {
            bypass.store(true, std::memory_order_release);
            if (slots[slot].exchange(nullptr, std::memory_order_acq_rel) == &record)
                closure();
            else
                WaitWithoutLimit(*done);
        }
    }
    if (record.error)
        std::rethrow_exception(record.error);
}

void EngineCallQueue::RunQueued()
{
    // One consumer at a time in normal operation (the audio owner thread); the slot exchange
    // decides who runs a record, and the read index moves by compare-and-exchange, so that a
    // caller draining for a stopped engine and a last engine block never run one call twice.
    // The index moves only once the call has run: WaitUntilEmpty takes an empty ring for
    // every posted call having run, not merely having been taken.
    for (;;) {
        int read = readIndex.load(std::memory_order_acquire);
        if (read == writeIndex.load(std::memory_order_acquire))
            return;
        CallRecord* record = slots[read].exchange(nullptr, std::memory_order_acq_rel);
        if (record != nullptr) {
            try {
                RunAndSignal(record);
            } catch (...) {
                readIndex.compare_exchange_strong(read, Next(read), std::memory_order_acq_rel);
                throw;
            }
        }
        readIndex.compare_exchange_strong(read, Next(read), std::memory_order_acq_rel);
    }
}

void EngineCallQueue::WaitUntilEmpty(const std::function<void()>& closure)
{
    std::lock_guard<std::recursive_mutex> call(callMutex);
    const int timeout = GetTimeout();
    for (;;) {
        int remaining = timeout > 0 ? timeout : kEmptyWaitMs;
        while (!IsEmpty() && !IsBypassed() && !IsShutDown() && remaining > 0) {
            Thread::Sleep(1);
            --remaining;
        }
        if (IsEmpty() || IsBypassed() || IsShutDown())
            break;
        // Running the calls here while the engine processes would race the audio block;
        // a processing engine drains at its next block, so look again.
        if (BeginInPlace()) {
            InPlaceCalls inPlace(this);
            DrainIfIdle();
            break;
        }
        if (timeout > 0) {
            // A set time-out gives up on the engine for good.
            std::lock_guard<std::recursive_mutex> run(runMutex);
            bypass.store(true, std::memory_order_release);
            RunQueued();
            break;
        }
    }
    closure();
}

void EngineCallQueue::Shutdown()
{
    shutDown.store(true, std::memory_order_release);
    std::lock_guard<std::recursive_mutex> call(callMutex);
    std::lock_guard<std::recursive_mutex> run(runMutex);
    RunQueued();
}

bool EngineCallQueue::RunNowIfBypassed(const std::function<void()>& closure)
{
    if (IsShutDown()) {
        std::lock_guard<std::recursive_mutex> call(callMutex);
        closure();
        return true;
    }
    if (IsBypassed()) {
        std::lock_guard<std::recursive_mutex> call(callMutex);
        std::lock_guard<std::recursive_mutex> run(runMutex);
        closure();
        return true;
    }
    return false;
}

} // namespace Corvane
