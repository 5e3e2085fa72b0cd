/*
 * Resolves modulation source ids along a chain of contexts and holds the descriptors that offer
 * those sources and the targets. Process-wide ids go straight to shared instances. Any other id is
 * put to FindLocalSource of this context and then of each parent, so the nearest provider wins.
 * Source lookups allow for a null result, and a change of parent also rebinds the source
 * descriptors, which were bound to the old chain.
 */
#include "ModulationContext.h"

#include "BuiltInModulationSources.h"
#include "ChannelModulationSources.h"
#include "EngineContext.h"
#include "ModulationSource.h"

namespace Corvane {

ModulationContext::ModulationContext(EngineContext* engine, ModulationContext* parentContext,
                                     const char* sourceDescriptorName, const char* targetDescriptorName)
    : engineContext(engine),
      parent(parentContext),
      sourceDescriptor(sourceDescriptorName),
      targetDescriptor(targetDescriptorName, this)
{
    sourceDescriptor.SetModulationContext(this);
    for (int category = 0; category < kNumCategories; ++category)
        filteredDescriptors[category].Init(sourceDescriptorName, this, category);
}

ModulationContext::~ModulationContext()
{
    // The rows' target selectors point to target descriptors such as this context's own. Members
    // are destroyed in reverse order, so without this call the descriptors would go before the
    // matrix and its rows.
    ClearModulationMatrix();
}

bool ModulationContext::IsProcessWideSourceId(int32_t id) noexcept
{
    // Both ranges include their ends. The answer only classifies the id: FindProcessWideSource can
    // still return null for it.
    return (id >= 0 && id <= 255) || (id >= 309 && id <= 313);
}

ModulationSource* ModulationContext::FindProcessWideSource(int32_t id) noexcept
{
    switch (id) {
    case 0:
        return ModulationSourceOff::GetInstance();
    case 1:
        return ModulationSourceTempo::GetInstance();
    case 2:
        return ModulationSourceNoteCount::GetInstance();
    case 3:
        return ModulationSourceVoiceCount::GetInstance();
    case 309:
        return ModulationSourcePolyLegato::GetInstance();
    case 310:
        return ModulationSourceRandom1Unipolar::GetInstance();
    case 311:
        return ModulationSourceRandom2Unipolar::GetInstance();
    case 312:
        return ModulationSourceRandom3Bipolar::GetInstance();
    case 313:
        return ModulationSourceRandom4Bipolar::GetInstance();
    default:
        break;
    }
    if (id >= 4 && id <= 255) {
        ChannelModulationSources* channel = ChannelModulationSources::GetInstance();
        return channel != nullptr ? channel->SourceForId(id) : nullptr;
    }
    return nullptr;
}

ModulationSource* ModulationContext::FindSource(const ModulationContext* context, int32_t id) noexcept
{
    if (context != nullptr)
        return context->FindModulationSource(id);
    return IsProcessWideSourceId(id) ? FindProcessWideSource(id) : nullptr;
}

ModulationSource* ModulationContext::FindModulationSource(int32_t id) const noexcept
{
    // This comes before the chain, so a context cannot replace a process-wide source by answering
    // its id in FindLocalSource.
    if (IsProcessWideSourceId(id))
        return FindProcessWideSource(id);
    for (const ModulationContext* context = this; context != nullptr; context = context->GetParentContext())
        if (ModulationSource* source = context->FindLocalSource(id))
            return source;
    return nullptr;
}

Object* ModulationContext::GetSourceOwnerObject(int32_t id) const
{
    ModulationSource* source = FindModulationSource(id);
    return source != nullptr ? source->GetOwnerObject() : nullptr;
}

// Null means either that the id is process-wide or that no context in the chain provides it.
// ScopeOf in the matrix code treats both alike.
const ModulationContext* ModulationContext::FindContextProvidingSource(int32_t id) const
{
    if (IsProcessWideSourceId(id))
        return nullptr;
    for (const ModulationContext* context = this; context != nullptr; context = context->GetParentContext())
        if (context->FindLocalSource(id) != nullptr)
            return context;
    return nullptr;
}

void ModulationContext::NotifySourceDescriptors()
{
    sourceDescriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
    for (auto& filtered : filteredDescriptors)
        filtered.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

void ModulationContext::SetParentContext(EngineContext* engine, ModulationContext* newParent)
{
    // Read before the switch, because rebinding needs both the old and the new parent.
    ModulationContext* oldParent = GetParentContext();
    // The release store pairs with the acquire load in GetParentContext, so a thread that sees the
    // new pointer also sees what was written to that context before.
    auto store = [this, newParent] { parent.store(newParent, std::memory_order_release); };
    RunOnEngine(engine, store);
    sourceDescriptor.RebindSourceList(oldParent, newParent);
    for (auto& filtered : filteredDescriptors)
        filtered.RebindSourceList(oldParent, newParent);
}

void ModulationContext::ClearModulationMatrix()
{
    matrix.DeleteAllChildObjects();
}

} // namespace Corvane
