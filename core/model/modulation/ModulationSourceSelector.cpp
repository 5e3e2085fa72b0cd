#include "ModulationSourceSelector.h"

#include "EngineContext.h"
#include "ModulationContext.h"
#include "SubRate/Modulation/ModulationSource.pb.h"

namespace Corvane {

ModulationSourceSelector::ModulationSourceSelector(ModulationContext* selectorContext, int filterIndex)
    : context(selectorContext), selectorDescriptor(DescriptorFor(filterIndex))
{
    sourceLink.element = this;
}

ParameterDescriptor* ModulationSourceSelector::DescriptorFor(int filterIndex) const
{
    if (context == nullptr)
        return &ModulationSourceParameterDescriptor::Unbound();
    if (filterIndex >= 0 && filterIndex < ModulationContext::kNumCategories)
        return &context->GetFilteredSourceDescriptor(filterIndex);
    return &context->GetSourceDescriptor();
}

ModulationSourceSelector::~ModulationSourceSelector()
{
    if (ModulationSource* source = cachedSource.exchange(nullptr))
        source->DetachSelector(this);
    sourceLink.Unlink();
}

void ModulationSourceSelector::AttachTo(ServerObject& owner, const char* name)
{
    owner.AddParameter(this, name, selectorDescriptor, IntValue(0), 1);
}

void ModulationSourceSelector::StoreValue(const Value& newValue)
{
    SetStoredValue(IntOfValue(newValue));
    sourceId.store(GetStoredValue(), std::memory_order_relaxed);
    Rebind();
}

void ModulationSourceSelector::Rebind()
{
    if (ModulationSource* old = cachedSource.load())
        old->DetachSelector(this);
    const int id = sourceId.load(std::memory_order_relaxed);
    ModulationSource* source =
        id == 0 ? ModulationSourceOff::GetInstance() : ModulationContext::FindSource(context, id);
    cachedSource.store(source, std::memory_order_release);
    if (source != nullptr)
        source->AttachSelector(this);
}

ModulationSource* ModulationSourceSelector::GetSource() const noexcept
{
    if (ModulationSource* cached = GetCachedSource())
        return cached;
    return ModulationContext::FindSource(context, GetSourceId());
}

void ModulationSourceSelector::RequestResolve() noexcept
{
    if (GetCachedSource() != nullptr || context == nullptr)
        return;
    EngineContext* engine = context->GetEngineContext();
    if (engine == nullptr || resolvePending.exchange(true))
        return;
    engine->GetAudioThreadManager().PostEditTransaction(this, [this, engine] {
        engine->GetEngineCallQueue().CallAndWait([this] {
            if (GetCachedSource() == nullptr)
                Rebind();
            resolvePending.store(false);
        });
    });
}

void ModulationSourceSelector::WriteToMessage(TavuProtocolMessage::ModulationSource& message) const
{
    Value stored;
    GetParameterDescriptor()->ConvertValueToStorage(stored, IntValue(GetStoredValue()));
    message.set_type(static_cast<TavuProtocolMessage::ModulationSource_Type>(IntOfValue(stored)));
    message.set_output_index(ModulationSource::OutputIndexOfId(GetStoredValue()));
}

void ModulationSourceSelector::ReadFromMessage(const TavuProtocolMessage::ModulationSource& message,
                                               int fallbackOutputIndex)
{
    Value base;
    GetParameterDescriptor()->ConvertValueFromStorage(base, IntValue(int32_t(message.type())));
    const int offset = message.output_index() != 0 ? message.output_index() : fallbackOutputIndex;
    SetValue(IntValue(IntOfValue(base) + offset), kChangeModeDirect);
}

} // namespace Corvane
