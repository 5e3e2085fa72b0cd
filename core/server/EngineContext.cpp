#include "EngineContext.h"

#include "ContextManager.h"
#include "ProgressManager.h"
#include "SampleBankManager.h"

namespace Corvane {

EngineContext::EngineContext()
{
    ContextManager::GetInstance().Register(this);
    progressManager = std::make_unique<ProgressManager>();
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    audioThreadManager = std::make_unique<AudioThreadManager>(this);
    sampleBankManager = std::make_unique<SampleBankManager>(this);
    ready.exchange(true);
}

EngineContext::~EngineContext()
{
    ready.exchange(false);
    sampleBankManager.reset();
    progressManager.reset();
    audioThreadManager.reset();
    engineCallQueue.reset();
    ContextManager::GetInstance().Unregister(this);
}

} // namespace Corvane
