#pragma once

#include <atomic>
#include <cstdint>

#include "ModulationMatrix.h"
#include "descriptors/ModulationSourceParameterDescriptor.h"

namespace Corvane {

class EngineContext;
class ModulationSource;
class Object;

// The scope in which modulation source ids are resolved and targets chosen. Contexts
// form a chain towards the performance; each asks its parent for what it does not
// provide itself.
class ModulationContext
{
public:
    static constexpr int kNumCategories = 5;
    static constexpr int32_t kBaseMaxSourceId = 962;

    ModulationContext(EngineContext* engineContext, ModulationContext* parent, const char* sourceDescriptorName,
                      const char* targetDescriptorName);
    virtual ~ModulationContext();
    ModulationContext(const ModulationContext&) = delete;
    ModulationContext& operator=(const ModulationContext&) = delete;

    virtual EngineContext* GetEngineContext() const { return engineContext; }
    virtual Object* GetOwnerObject() const = 0;
    virtual bool IsVoiceContext() const { return false; }
    virtual int32_t GetMaxSourceId() const { return kBaseMaxSourceId; }
    // The source this context itself provides for the id.
    virtual ModulationSource* FindLocalSource(int32_t /*sourceId*/) const { return nullptr; }

    // The process-wide sources directly, every other id through the chain of contexts.
    ModulationSource* FindModulationSource(int32_t sourceId) const noexcept;
    Object* GetSourceOwnerObject(int32_t sourceId) const;
    const ModulationContext* FindContextProvidingSource(int32_t sourceId) const;
    // Resolves with a context, or only the process-wide sources without one.
    static ModulationSource* FindSource(const ModulationContext* context, int32_t sourceId) noexcept;
    static ModulationSource* FindProcessWideSource(int32_t sourceId) noexcept;
    static bool IsProcessWideSourceId(int32_t sourceId) noexcept;

    void NotifySourceDescriptors();
    void SetParentContext(EngineContext* engine, ModulationContext* newParent);
    void ClearModulationMatrix();

    ModulationContext* GetParentContext() const noexcept { return parent.load(std::memory_order_acquire); }
    ModulationMatrix& GetModulationMatrix() { return matrix; }
    ModulationSourceParameterDescriptor& GetSourceDescriptor() { return sourceDescriptor; }
    FilteredModulationSourceParameterDescriptor& GetFilteredSourceDescriptor(int category)
    {
        return filteredDescriptors[category];
    }
    ModulationTargetParameterDescriptor& GetTargetDescriptor() { return targetDescriptor; }

private:
    EngineContext* engineContext;
    // Changed only on the engine side, read by sub-rate lookups.
    std::atomic<ModulationContext*> parent;
    ModulationMatrix matrix;
    ModulationSourceParameterDescriptor sourceDescriptor;
    ModulationTargetParameterDescriptor targetDescriptor;
    FilteredModulationSourceParameterDescriptor filteredDescriptors[kNumCategories];
};

} // namespace Corvane
