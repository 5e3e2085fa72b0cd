#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <Poco/Event.h>

#include "Thread.h"

namespace Corvane {

class EngineContext;

// Streams sample data that is not held in memory. Its "Streaming" thread sleeps on the
// wake event until the audio thread reports that a stream changed.
class StreamingManager : public Thread
{
public:
    static constexpr int kPriority = 7;
    static constexpr int kSchedulingClass = 4;

    // Hears of every completed read of sample data, on the streaming thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void OnBytesRead(int32_t bytes) = 0;
    };

    explicit StreamingManager(EngineContext* engineContext);
    ~StreamingManager() override;

    void StartThread(int processor);
    void StopThread();

    // Every open, consume and close of a stream marks work.
    void MarkWork() { workFlag.store(true, std::memory_order_release); }
    // Once per block on the audio owner thread: wakes the thread when work was marked.
    void WakeIfWorkPending();

    EngineContext* GetContext() const { return context; }
    int GetWakeCount() const { return wakeCount.load(); }

    // A listener already present is not added again.
    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);
    // After each completed read: every listener hears of it, under the listener mutex.
    void NotifyBytesRead(int32_t bytes);
    // Streaming buffers in use, changed by whoever takes and gives back buffers.
    int32_t GetNumBuffersInUse() const { return buffersInUse.load(std::memory_order_relaxed); }
    void AdjustBuffersInUse(int32_t delta) { buffersInUse.fetch_add(delta, std::memory_order_relaxed); }
    // Buffers that notes about to start have reserved, and buffers of stolen voices that
    // come free at the next block; the voice pool keeps both.
    int32_t GetNumBuffersReserved() const { return buffersReserved.load(std::memory_order_relaxed); }
    void AdjustBuffersReserved(int32_t delta) { buffersReserved.fetch_add(delta, std::memory_order_relaxed); }
    int32_t GetNumBuffersReleasing() const { return buffersReleasing.load(std::memory_order_relaxed); }
    void AdjustBuffersReleasing(int32_t delta) { buffersReleasing.fetch_add(delta, std::memory_order_relaxed); }
    // The free buffers a note may count on.
    int32_t GetAvailableCount() const;

protected:
    void run() override;

private:
    void Signal();

    EngineContext* context;
    std::atomic<bool> workFlag{false};
    std::atomic<int> wakeCount{0};
    std::atomic<int32_t> buffersInUse{0};
    std::atomic<int32_t> buffersReserved{0};
    std::atomic<int32_t> buffersReleasing{0};
    std::mutex listenerMutex;
    std::vector<Listener*> listeners;  // not owned
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
};

} // namespace Corvane
