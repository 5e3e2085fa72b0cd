#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <Poco/Event.h>

#include "PoolObject.h"
#include "Thread.h"

namespace Corvane {

class EngineContext;

// The thread "Background Loader" of an engine context: loads pooled objects one at a
// time, priority requests first, merging repeated requests of one object. A load that
// throws fails that object alone (read-error state); the thread goes on with the next.
class BackgroundLoader : public Thread, public PoolObjectLoader
{
public:
    static constexpr int kPriority = 5;
    static constexpr int kSchedulingClass = 2;
    // How long a caller waits for a load that runs elsewhere: 40 steps of 20 ms.
    static constexpr int kWaitStepMs = 20;
    static constexpr int kWaitSteps = 40;
    // After transitions were ended to free resources, before the load is tried again.
    static constexpr int kReclaimPauseMs = 60;

    struct Request
    {
        PoolObject* object;
        int32_t mode;
        int32_t count; // requests merged into this one
    };

    // Starts the thread and publishes itself as the context's loader.
    explicit BackgroundLoader(EngineContext* context);
    ~BackgroundLoader() override;
    BackgroundLoader(const BackgroundLoader&) = delete;
    BackgroundLoader& operator=(const BackgroundLoader&) = delete;

    // PoolObjectLoader
    void RequestLoad(PoolObject* object, int32_t mode) override;
    void RemoveRequest(PoolObject* object, bool all) override;
    void CancelLoad(PoolObject* object) override;
    std::thread::id GetLoaderThreadId() const override;
    PoolObject* GetLoadingObject() const override;

    // True once the object is not loading (waiting at most 40 x 20 ms).
    bool WaitForLoad(PoolObject* object);
    // One pass of the thread's loop on the calling thread, without waiting; false when
    // nothing was queued.
    bool RunNextRequest();
    // Cancels the running load, ends the thread and drops every request.
    void Stop();

    bool IsThreadAlive() const { return threadAlive.load(std::memory_order_acquire); }
    bool IsCancelSet() const { return cancel.load(std::memory_order_acquire); }
    // The queue from the front; for inspection.
    std::vector<Request> GetRequests() const;

protected:
    void run() override;

private:
    // Takes the front request and loads it; false when none was queued.
    bool ProcessFront();
    void LoadObject(PoolObject* object, int32_t mode, std::atomic<bool>& cancelFlag);
    // The object's load; an exception is the object's failure, not the thread's.
    static int32_t CallLoad(PoolObject* object, std::atomic<bool>& cancelFlag);
    bool WaitWhileLoading(PoolObject* object);
    std::deque<Request>::iterator FindRequest(PoolObject* object);

    EngineContext* context;
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
    mutable std::recursive_mutex mutex;
    std::deque<Request> requests;
    PoolObject* loading = nullptr;
    std::atomic<bool> cancel{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> threadAlive{false};
    std::atomic<std::thread::id> threadId{};
};

} // namespace Corvane
