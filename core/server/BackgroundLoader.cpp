#include "BackgroundLoader.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "EngineContext.h"
#include "QmtManager.h"

namespace Corvane {

namespace {

// Several loaders (one per context) may ask for a reclaim at once; they take turns.
std::mutex& ReclaimMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

bool IsFailedOrFresh(int32_t state)
{
    return state == kLoadStateUnloaded || state == kLoadStateOutOfMemory || state == kLoadStateReadError
           || state == kLoadStateCancelled;
}

} // namespace

BackgroundLoader::BackgroundLoader(EngineContext* engineContext) : Thread("Background Loader"), context(engineContext)
{
    // Requests made before the thread first runs are queued, not ignored.
    threadAlive.store(true, std::memory_order_release);
    Start(kPriority, kSchedulingClass, -1);
    if (context != nullptr)
        context->SetPoolObjectLoader(this);
}

BackgroundLoader::~BackgroundLoader()
{
    Stop();
    if (context != nullptr && context->GetPoolObjectLoader() == this)
        context->SetPoolObjectLoader(nullptr);
}

std::thread::id BackgroundLoader::GetLoaderThreadId() const
{
    return threadId.load(std::memory_order_acquire);
}

PoolObject* BackgroundLoader::GetLoadingObject() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return loading;
}

std::vector<BackgroundLoader::Request> BackgroundLoader::GetRequests() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return std::vector<Request>(requests.begin(), requests.end());
}

std::deque<BackgroundLoader::Request>::iterator BackgroundLoader::FindRequest(PoolObject* object)
{
    return std::find_if(requests.begin(), requests.end(),
                        [object](const Request& request) { return request.object == object; });
}

void BackgroundLoader::RequestLoad(PoolObject* object, int32_t mode)
{
    if (object == nullptr || !IsThreadAlive() || stopping.load() || mode == kLoadModeNone
        || object->GetLoadState() == kLoadStateLoaded)
        return;

    const bool onLoaderThread = std::this_thread::get_id() == GetLoaderThreadId();
    if (mode == kLoadModeNow || (onLoaderThread && mode != kLoadModeQueueOnly)) {
        bool loadingElsewhere = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            loadingElsewhere = object->GetLoadState() == kLoadStateLoading;
            if (!loadingElsewhere) {
                object->SetLoadState(kLoadStateLoading);
                auto found = FindRequest(object);
                if (found != requests.end())
                    requests.erase(found);
            }
        }
        if (loadingElsewhere) {
            WaitWhileLoading(object);
            return;
        }
        // Nothing sets the caller's own flag: a load now is never cancelled.
        std::atomic<bool> ownCancel{false};
        LoadObject(object, mode, mode == kLoadModeNow ? ownCancel : cancel);
        return;
    }

    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (object->GetLoadState() == kLoadStateLoading)
            return;
        auto found = FindRequest(object);
        if (mode == kLoadModePriority) {
            int32_t count = 1;
            if (found != requests.end()) {
                count = found->count + 1;
                requests.erase(found);
            }
            requests.push_front({object, kLoadModePriority, count});
        } else if (found == requests.end()) {
            requests.push_back({object, mode, 1});
        } else {
            ++found->count;
        }
    }
    wakeEvent.set();
}

void BackgroundLoader::RemoveRequest(PoolObject* object, bool all)
{
    if (object == nullptr)
        return;
    bool unload = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (object == loading) {
            // The running load sees the flag; what is pending on the object is carried
            // out when that load returns.
            cancel.store(true, std::memory_order_release);
            return;
        }
        auto found = FindRequest(object);
        if (found != requests.end()) {
            // An object that goes must leave no request behind, however many were merged.
            if (all || object->IsUnloadPending() || --found->count <= 0)
                requests.erase(found);
        }
        // Claimed under the mutex: either this or the end of the object's load unloads it.
        unload = object->ClaimPendingUnload();
    }
    if (unload)
        object->PerformUnload();
}

void BackgroundLoader::CancelLoad(PoolObject* object)
{
    if (object == nullptr)
        return;
    bool wasLoading = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        object->SetUnloadPending(false);
        RemoveRequest(object, true);
        wasLoading = object == loading && IsThreadAlive();
    }
    if (!wasLoading)
        return;
    for (int step = 0; step < kWaitSteps; ++step) {
        if (GetLoadingObject() != object || object->GetLoadState() != kLoadStateLoading)
            break;
        Thread::Sleep(kWaitStepMs);
    }
    RemoveRequest(object, true);
}

bool BackgroundLoader::WaitWhileLoading(PoolObject* object)
{
    for (int step = 0; step < kWaitSteps; ++step) {
        if (object->GetLoadState() != kLoadStateLoading)
            return true;
        Thread::Sleep(kWaitStepMs);
    }
    return object->GetLoadState() != kLoadStateLoading;
}

bool BackgroundLoader::WaitForLoad(PoolObject* object)
{
    if (object == nullptr || !IsThreadAlive() || object->GetLoadState() != kLoadStateLoading)
        return true;
    return WaitWhileLoading(object);
}

bool BackgroundLoader::RunNextRequest()
{
    return ProcessFront();
}

void BackgroundLoader::Stop()
{
    if (!IsThreadAlive())
        return;
    cancel.store(true, std::memory_order_release);
    stopping.store(true, std::memory_order_release);
    SignalStop();
    // Poco raises a failed signal as its system error.
    wakeEvent.set();
    Thread::Stop(-1);
    threadAlive.store(false, std::memory_order_release);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    requests.clear();
}

void BackgroundLoader::run()
{
    threadId.store(std::this_thread::get_id(), std::memory_order_release);
    if (context != nullptr)
        context->GetAudioThreadManager().RegisterThreadEditFifo();
    while (!ShouldStop()) {
        if (!ProcessFront() && !ShouldStop())
            wakeEvent.wait();
    }
}

bool BackgroundLoader::ProcessFront()
{
    Request request{};
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (requests.empty())
            return false;
        request = requests.front();
        requests.pop_front();
        // A cancelled object is taken like a failed one: marked loading, so that no load
        // now on another thread runs beside this one and a cancel reaches it.
        if (!IsFailedOrFresh(request.object->GetLoadState()))
            return true;
        loading = request.object;
        cancel.store(false, std::memory_order_release);
        request.object->SetLoadState(kLoadStateLoading);
    }
    // The object may be gone once this returns.
    LoadObject(request.object, request.mode, cancel);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    cancel.store(false, std::memory_order_release);
    return true;
}

int32_t BackgroundLoader::CallLoad(PoolObject* object, std::atomic<bool>& cancelFlag)
{
    try {
        return object->Load(cancelFlag);
    } catch (const std::exception& error) {
        std::cerr << "Background Loader: a load of " << object->GetPoolName() << " " << object->GetId()
                  << " failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "Background Loader: a load of " << object->GetPoolName() << " " << object->GetId() << " failed\n";
    }
    return kLoadStateReadError;
}

void BackgroundLoader::LoadObject(PoolObject* object, int32_t mode, std::atomic<bool>& cancelFlag)
{
    int32_t state = CallLoad(object, cancelFlag);
    bool cancelled = cancelFlag.load(std::memory_order_acquire);
    if (state == kLoadStateOutOfMemory && (mode == kLoadModePriority || mode == kLoadModeNow)) {
        // Transitions that still sound hold memory and slots; ending them may let the
        // load succeed.
        bool reclaimed = false;
        if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr) {
            context->GetEngineCallQueue().CallAndWait([&] {
                std::lock_guard<std::mutex> lock(ReclaimMutex());
                reclaimed = qmt->ReclaimAllTransitions();
            });
        }
        if (reclaimed) {
            Thread::Sleep(kReclaimPauseMs);
            state = CallLoad(object, cancelFlag);
            cancelled = cancelFlag.load(std::memory_order_acquire);
        }
    }
    bool unload = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        object->SetLoadState(cancelled ? int32_t(kLoadStateCancelled) : state);
        if (loading == object)
            loading = nullptr;
        unload = object->ClaimPendingUnload();
    }
    // An object dropped (or purged) while it loaded goes now that the load is over. The
    // unload takes the context write lock, which whoever dropped it held meanwhile.
    if (unload)
        object->PerformUnload();
}

} // namespace Corvane
