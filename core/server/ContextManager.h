#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace Corvane {

class EngineContext;

// The process-wide list of engine contexts, in registration order. Created once and
// never deleted.
class ContextManager
{
public:
    static ContextManager& GetInstance()
    {
        static ContextManager* instance = new ContextManager();
        return *instance;
    }

    void Register(EngineContext* context)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        contexts.push_back(context);
    }

    void Unregister(EngineContext* context)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto found = std::find(contexts.begin(), contexts.end(), context);
        if (found != contexts.end())
            contexts.erase(found);
    }

    // Calls the function for every registered context under the manager's mutex.
    template <typename Function>
    void ForEachContext(Function&& function)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        for (EngineContext* context : contexts)
            function(context);
    }

private:
    ContextManager() = default;
    std::recursive_mutex mutex;
    std::vector<EngineContext*> contexts;
};

} // namespace Corvane
