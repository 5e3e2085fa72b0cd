#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane {

class EngineContext;

// The process-wide list of engine contexts, in registration order. Created once and
// never deleted. The first running engine's context to register sets up the process-wide
// objects; once the list is empty again they are deleted.
class ContextManager
{
public:
    static ContextManager& GetInstance();

    // A running engine's context: runs the global set-up when it has not run yet.
    void Register(EngineContext* context, uint32_t precacheSizeMiB, const std::string& rootPath, double cpuClockMHz,
                  int32_t cpuClass, bool externalRoot);
    // A context without an engine takes no part in the global set-up.
    void Register(EngineContext* context);
    // Removes the first occurrence; the last one to leave runs the product's last-context
    // hook and deletes the shut-down singletons, when the global set-up had run.
    void Unregister(EngineContext* context);
    // True on an audio thread of a ready context whose audio threads are started.
    bool IsAudioThread();

    size_t GetNumContexts();
    bool AreGlobalsInitialised();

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
    bool globalsInitialised = false;
};

} // namespace Corvane
