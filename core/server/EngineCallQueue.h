#pragma once

#include <functional>
#include <mutex>

namespace Corvane {

class EngineContext;

// Carries closures from the threads that edit the object model to the engine side and
// waits for them. Until an engine drains it, every call runs at once on the calling
// thread under the call mutex, as the queue does once it has been shut down.
class EngineCallQueue
{
public:
    explicit EngineCallQueue(EngineContext* engineContext) : context(engineContext) {}
    EngineCallQueue(const EngineCallQueue&) = delete;
    EngineCallQueue& operator=(const EngineCallQueue&) = delete;

    void CallAndWait(const std::function<void()>& closure)
    {
        std::lock_guard<std::recursive_mutex> lock(callMutex);
        closure();
    }

    EngineContext* GetContext() const { return context; }

private:
    EngineContext* context;
    // Recursive: a closure may itself change the tree and publish through the queue.
    std::recursive_mutex callMutex;
};

} // namespace Corvane
