#pragma once

#include <atomic>

#include "IntrusiveList.h"
#include "ModulationSource.h"
#include "Parameter.h"

namespace TavuProtocolMessage {
class ModulationSource;
}

namespace Corvane {

class ModulationContext;

// The integer parameter that selects a modulation source by id, and caches the source
// the id resolves to for the sub-rate threads.
class ModulationSourceSelector : public ParameterBaseWithValue<int>
{
public:
    // Filter -1 takes the context's full source descriptor, 0 to 4 the filtered one of
    // that category; without a context only the process-wide sources are found.
    ModulationSourceSelector(ModulationContext* context, int filterIndex);
    ~ModulationSourceSelector() override;

    // Sets itself up as the owner's child.
    void AttachTo(ServerObject& owner, const char* name);

    void StoreValue(const Value& value) override;
    int GetSourceId() const noexcept { return sourceId.load(std::memory_order_relaxed); }
    ModulationSource* GetCachedSource() const noexcept { return cachedSource.load(std::memory_order_acquire); }
    ModulationContext* GetSelectorContext() const noexcept { return context; }
    // The cached source, or a fresh look-up when none is cached.
    ModulationSource* GetSource() const noexcept;
    // Asks the engine side to resolve a source that is not cached yet; posts at most
    // once until that resolve has run.
    void RequestResolve() noexcept;
    // Looks the id up again, for a source that now stands at another id or has gone.
    void RefreshCachedSource() { Rebind(); }

    // The membership in the list of selectors that the selected source keeps.
    IntrusiveListLink<ModulationSourceSelector>& GetSourceLink() { return sourceLink; }

    void WriteToMessage(TavuProtocolMessage::ModulationSource& message) const;
    void ReadFromMessage(const TavuProtocolMessage::ModulationSource& message, int fallbackOutputIndex);

private:
    void Rebind();
    ParameterDescriptor* DescriptorFor(int filterIndex) const;

    ModulationContext* context;
    ParameterDescriptor* selectorDescriptor;
    // Mirrors the stored value for the sub-rate threads, which read without locks.
    std::atomic<int> sourceId{0};
    std::atomic<ModulationSource*> cachedSource{nullptr};
    std::atomic<bool> resolvePending{false};
    IntrusiveListLink<ModulationSourceSelector> sourceLink;
};

} // namespace Corvane
