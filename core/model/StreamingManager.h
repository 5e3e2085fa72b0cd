#pragma once

#include <atomic>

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

protected:
    void run() override;

private:
    void Signal();

    EngineContext* context;
    std::atomic<bool> workFlag{false};
    std::atomic<int> wakeCount{0};
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
};

} // namespace Corvane
