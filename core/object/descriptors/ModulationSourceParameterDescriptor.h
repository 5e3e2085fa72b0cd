#pragma once

#include <string>

#include "ServerParameterDescriptor.h"

namespace Corvane {

class ModulationContext;

// The values of source selectors: the modulation source ids of one modulation context,
// stored in a numbering that survives changes of the internal one. Listens to the source
// descriptor of the parent context, whose sources it offers too.
class ModulationSourceParameterDescriptor : public IntParameterDescriptor, public ParameterDescriptor::Listener
{
public:
    explicit ModulationSourceParameterDescriptor(const char* name);
    ~ModulationSourceParameterDescriptor() override;

    void SetModulationContext(ModulationContext* context);
    ModulationContext* GetModulationContext() const { return context; }
    // Moves the registration from the old parent context's source descriptor to the new one's.
    void RebindSourceList(ModulationContext* oldParent, ModulationContext* newParent);

    int32_t GetMinimumInt() const override { return 0; }
    int32_t GetMaximumInt() const override;
    bool IsValidValue(const Value& value) const override;
    ParameterType GetParameterType() const override { return kStringList; }
    bool CanModulate() const override { return false; }
    Object* GetModulationSourceObject(int32_t sourceId) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    int32_t GetMaxTextLength() const override { return 32; }
    int32_t GetValueGroup(const Value& value) const override;
    int32_t GetNumValueGroups() const override { return 5; }
    std::string GetValueGroupName(int32_t group) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

    void DescriptorChanged(ParameterDescriptor*) override
    {
        NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
    }

    static int32_t InternalIdToStored(int32_t id);
    static int32_t StoredIdToInternal(int32_t stored);
    // Ids that are valid whatever the context provides.
    static bool IsAlwaysValidId(int32_t id);

    // The descriptor of selectors outside any modulation context: built-in sources only.
    static ModulationSourceParameterDescriptor& Unbound();

private:
    ModulationContext* context = nullptr;
};

// A source descriptor that accepts only the sources of one category, and Off.
class FilteredModulationSourceParameterDescriptor : public ModulationSourceParameterDescriptor
{
public:
    FilteredModulationSourceParameterDescriptor() : ModulationSourceParameterDescriptor("") {}

    void Init(const std::string& baseName, ModulationContext* context, int32_t category);
    bool IsValidValue(const Value& value) const override;
    int32_t GetCategory() const { return category; }

    static const char* GetCategoryName(int32_t category);

private:
    int32_t category = -1;
    std::string ownName;
};

// The values of matrix target selectors: ids of modulatable objects within one context.
class ModulationTargetParameterDescriptor : public ServerParameterDescriptor
{
public:
    ModulationTargetParameterDescriptor(const char* name, ModulationContext* context);

    ParameterType GetParameterType() const override { return kObjectSelector; }
    int32_t GetMaxTextLength() const override { return 256; }
    bool IsValidValue(const Value& value) const override;
    void ClipValue(Value&) const override {}
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string&) const override { out = Int64Value(0); }
    Object* GetAssociatedRootObject() const override;
    bool IsAssociatedLeafObject(const Object* object) const override;
    ModulationContext* GetModulationContext() const { return context; }

private:
    ModulationContext* context;
};

} // namespace Corvane
