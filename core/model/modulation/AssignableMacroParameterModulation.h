#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "MacroModulationSource.h"
#include "Parameter.h"
#include "PausedEdit.h"
#include "StorableServerObject.h"
#include "SubratePauser.h"

#include "Bank/AssignableMacroModifier.pb.h"

namespace Corvane {

class ModulationContext;

// A macro knob the user assigns, which is also a modulation source. "Value" is in tenths
// of a percent; "Type" makes it continuous or a two-position switch, bipolar or not. The
// source value is the modulated value, recomputed once per sub-rate block.
class AssignableMacroParameterModulation
    : public StorableServerObject<TavuProtocolMessage::AssignableMacroModifier, ServerObject, 0>,
      public MacroModulationSource
{
public:
    enum Type
    {
        kContinuousMinusPlus = 0,
        kContinuousZeroPlus = 1,
        kSwitchMinusPlus = 2,
        kSwitchZeroPlus = 3,
    };
    // Switches snap below this to their low end, from it to their high end.
    static constexpr int32_t kSwitchThreshold = 500;

    AssignableMacroParameterModulation(const char* name, ModulationContext* context);
    ~AssignableMacroParameterModulation() override;

    // The object's name ("0", "1", ...) and the source's display name.
    using ServerObject::GetName;
    using MacroModulationSource::GetName;
    using ServerObject::GetValue;
    using MacroModulationSource::GetValue;

    virtual std::string GetNamePrefix() const { return "Assignable"; }
    // "<prefix> <index + 1>".
    void UpdateNameFromIndex(int32_t index);

    ModulationContext* GetModulationContext() const override { return modulationContext; }
    IntParameter& GetValueParameter() { return valueParameter; }
    StringParameter& GetNameParameter() { return nameParameter; }
    IntParameter& GetTypeParameter() { return typeParameter; }
    std::string GetNameText() const;
    int32_t GetType() const { return typeParameter.GetStoredValue(); }

    // The source: lane 0 of the modulated normalised value, the previous one kept.
    void UpdateValue(const ModulationSourceData* data) noexcept override;

    // A new name reaches the context's source descriptors; a new type changes the range of
    // "Value"; switches snap their value.
    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::AssignableMacroModifier& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AssignableMacroModifier& message) override;

protected:
    std::string GetMacroName() const override { return GetNameText(); }
    // Stored forms read without recall notifications.
    void ReadStoredMessage(const TavuProtocolMessage::AssignableMacroModifier& message) override
    {
        ReadFromMessage(message);
    }

private:
    void ApplyType(int changeMode);
    void SnapSwitch(int changeMode);

    ModulationContext* modulationContext;
    IntParameter valueParameter;
    StringParameter nameParameter;
    IntParameter typeParameter;
};

class PerformanceAssignableMacroParameterModulation : public AssignableMacroParameterModulation
{
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;
    ~PerformanceAssignableMacroParameterModulation() override;
    std::string GetNamePrefix() const override { return "Performance Assignable"; }
};

class AssignableMacroParameterModulationListBase : public DynamicSizeObjectGroupBase
{
public:
    AssignableMacroParameterModulationListBase(const char* name, ModulationContext* context);
    ~AssignableMacroParameterModulationListBase() override;

    std::string GetChildTypeName() const override { return "AssignableMacroModifier"; }
    ModulationContext* GetModulationContext() const override { return modulationContext; }
    AssignableMacroParameterModulation* GetMacro(int index) const noexcept
    {
        return dynamic_cast<AssignableMacroParameterModulation*>(GetServerChild(index));
    }
    // Every macro's value for this block, unless an edit of the list runs; on the engine.
    void UpdateValues(const ModulationSourceData* data) noexcept;

    // An edit of the sounding list pauses its update on the engine side meanwhile.
    void ExecuteEdit(const std::function<void()>& edit) override { ExecutePausedEdit(*this, pauser, edit); }
    bool CanApplyDirectly() const override { return CanApplyPausedEditsDirectly(*this, pauser); }
    const SubratePauser<AssignableMacroParameterModulationListBase>& GetPauser() const { return pauser; }

    // The sources of the context follow the entries and their names.
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;
    void OnChildrenRearranged(const std::vector<int>& indices) override;

protected:
    ModulationContext* modulationContext;

private:
    void NotifySources();

    SubratePauser<AssignableMacroParameterModulationListBase> pauser { this };
};

// Up to N macros of kind T, each named after its index when created.
template <typename T, int N>
class AssignableMacroParameterModulationList : public AssignableMacroParameterModulationListBase
{
public:
    using AssignableMacroParameterModulationListBase::AssignableMacroParameterModulationListBase;

    int GetMaxNumChildren() const override { return N; }
    ServerObject* CreateChild(int index) override
    {
        T* macro = new T(GetChildName(index), modulationContext);
        macro->UpdateNameFromIndex(index);
        return macro;
    }
};

} // namespace Corvane
