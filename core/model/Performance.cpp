#include "Performance.h"

#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "NotificationPublishers.h"
#include "PerformancePool.h"
#include "ProductBase.h"
#include "WMQServer.h"

namespace Corvane {

namespace {
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kDamperController = 64;
constexpr uint8_t kResetAllControllers = 121;
constexpr int32_t kControlChangeLength = 3;
} // namespace

namespace {
int GetUndoBudget()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetUndoLimit() : ProductBase::kDefaultUndoLimit;
}
} // namespace

Performance::Performance(const char* name, EngineContext* engineContext)
    : ServerObject(name), context(engineContext), undoManager(std::make_unique<UndoManager>(GetUndoBudget(), 0))
{
    // Clients follow the history of every performance built while a server runs.
    if (Server* server = context != nullptr ? context->GetServer() : nullptr)
        if (UndoNotificationPublisher* publisher = server->GetUndoPublisher())
            undoManager->AddChangeListener(publisher);
}

Performance::~Performance()
{
    NotifyDeletedOnce();
}

const char* Performance::GetPoolName() const
{
    return PerformancePool::kPoolName;
}

void Performance::Purge()
{
    // Nothing is held beyond the object itself yet.
    if (DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr)
        manager->RemoveFromPurgeList(this);
}

int32_t Performance::Load(const std::atomic<bool>& /*cancel*/)
{
    // A new performance (id 0) is the one just constructed. Reading a stored one needs the
    // sound library's performance records, which this engine does not read yet.
    return GetId() == 0 ? kLoadStateLoaded : kLoadStateReadError;
}

void Performance::DispatchMidiEvent(const MidiMessageContext& source, const MidiMessage& message,
                                    bool /*damperHandOver*/)
{
    if (message.GetLength() == 0 || message.IsSystemMessage())
        return;
    // Release-only events and channel-addressed ones (kind 1) pass the performance's own
    // channel state by.
    if (source.releaseOnly == 0 && source.sourceKind != 1)
        ApplyToChannelState(message);
}

void Performance::ApplyToChannelState(const MidiMessage& message)
{
    if ((message.GetStatus() & 0xF0) != kControlChange || message.GetLength() < kControlChangeLength)
        return;
    if (message.GetData1() == kDamperController)
        damperPedalState = message.GetData2();
    else if (message.GetData1() == kResetAllControllers)
        damperPedalState = 0;
}

} // namespace Corvane
