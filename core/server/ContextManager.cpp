/*
 * Keeps the list of engine contexts and ties the life of the process-wide objects to it: the full
 * registration sets them up once, and the unregistration that leaves the list empty deletes them.
 * One recursive mutex guards the list and the flag, during set-up and deletion too, so a call back
 * on the same thread does not deadlock.
 */
#include "ContextManager.h"

#include <algorithm>

#include "DeletedAtShutdown.h"
#include "EngineContext.h"
#include "ProductBase.h"

namespace Corvane {

ContextManager& ContextManager::GetInstance()
{
    // No destructor runs at exit, so static destructors can still reach it.
    static ContextManager* instance = new ContextManager();
    return *instance;
}

void ContextManager::Register(EngineContext* context, uint32_t precacheSizeMiB, const std::string& rootPath,
                              double cpuClockMHz, int32_t cpuClass, bool externalRoot)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!globalsInitialised) {
        // Set before the set-up runs: singletons it made stay when a step throws, and are
        // deleted with the last context.
        globalsInitialised = true;
        EngineContext::InitialiseGlobals(precacheSizeMiB, rootPath, cpuClockMHz, cpuClass, externalRoot);
    }
    contexts.push_back(context);
}

void ContextManager::Register(EngineContext* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    contexts.push_back(context);
}

void ContextManager::Unregister(EngineContext* context)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = std::find(contexts.begin(), contexts.end(), context);
    if (found != contexts.end())
        contexts.erase(found);
    if (!contexts.empty() || !globalsInitialised)
        return;
    // Cleared so that a later full registration runs the set-up afresh. The product's hook comes
    // before the singletons are deleted.
    globalsInitialised = false;
    if (ProductBase* product = ProductBase::GetProduct())
        product->ResetPreloadState();
    DeletedAtShutdown::DeleteAll();
}

bool ContextManager::IsAudioThread()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (EngineContext* context : contexts)
        if (context->IsReady() && context->GetAudioThreadManager().IsAudioThread())
            return true;
    return false;
}

size_t ContextManager::GetNumContexts()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return contexts.size();
}

bool ContextManager::AreGlobalsInitialised()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return globalsInitialised;
}

} // namespace Corvane
