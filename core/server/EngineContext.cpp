#include "EngineContext.h"

#include "ContextManager.h"
#include "ProgressManager.h"

namespace Corvane {

EngineContext::EngineContext()
{
    ContextManager::GetInstance().Register(this);
    progressManager = std::make_unique<ProgressManager>();
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    ready.exchange(true);
}

EngineContext::~EngineContext()
{
    ready.exchange(false);
    progressManager.reset();
    engineCallQueue.reset();
    ContextManager::GetInstance().Unregister(this);
}

} // namespace Corvane
