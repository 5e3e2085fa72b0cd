#include "StreamingManager.h"

#include "SynthLimits.h"

#include <algorithm>
#include <system_error>

#include <Poco/Exception.h>

namespace Corvane {

StreamingManager::StreamingManager(EngineContext* engineContext) : Thread("Streaming"), context(engineContext) {}

StreamingManager::~StreamingManager()
{
    StopThread();
}

void StreamingManager::StartThread(int processor)
{
    Start(kPriority, kSchedulingClass, processor);
}

void StreamingManager::StopThread()
{
    SignalStop();
    Signal();
    Stop(kDefaultStopTimeoutMs);
}

void StreamingManager::WakeIfWorkPending()
{
    if (workFlag.exchange(false, std::memory_order_acq_rel))
        Signal();
}

void StreamingManager::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void StreamingManager::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

void StreamingManager::NotifyBytesRead(int32_t bytes)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    for (Listener* listener : listeners)
        listener->OnBytesRead(bytes);
}

void StreamingManager::Signal()
{
    try {
        wakeEvent.set();
    } catch (const Poco::Exception&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "cannot signal event");
    }
}

void StreamingManager::run()
{
    while (!ShouldStop()) {
        wakeEvent.wait();
        if (ShouldStop())
            break;
        // No stream is open before voices can play; a wake-up finds nothing to fill.
        wakeCount.fetch_add(1, std::memory_order_relaxed);
    }
}

int32_t StreamingManager::GetAvailableCount() const
{
    return SynthLimits::GetMaxNumStreamingBuffers() - GetNumBuffersInUse() - GetNumBuffersReserved()
           + GetNumBuffersReleasing();
}

} // namespace Corvane
