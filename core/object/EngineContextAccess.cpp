#include "EngineContextAccess.h"

#include "EngineContext.h"

namespace Corvane {

ContextLock* GetContextLock(EngineContext* context)
{
    return context;
}

EngineCallQueue& GetEngineCallQueue(EngineContext& context)
{
    return context.GetEngineCallQueue();
}

} // namespace Corvane
