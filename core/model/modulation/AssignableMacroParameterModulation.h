#pragma once

#include <string>

#include "KeptStoredFormObject.h"
#include "Parameter.h"

#include "Bank/AssignableMacroModifier.pb.h"

namespace Corvane {

class ModulationContext;

// A macro modifier a user assigns: its "Name" is what the macro sources show.
class AssignableMacroParameterModulation
    : public KeptStoredFormObject<TavuProtocolMessage::AssignableMacroModifier, ServerObject, 0>
{
public:
    AssignableMacroParameterModulation(const char* name, ModulationContext* context);
    ~AssignableMacroParameterModulation() override;

    ModulationContext* GetModulationContext() const override { return modulationContext; }
    StringParameter& GetNameParameter() { return nameParameter; }
    std::string GetNameText() const;
    // A new name reaches the context's source descriptors.
    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::AssignableMacroModifier& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AssignableMacroModifier& message) override;

private:
    ModulationContext* modulationContext;
    StringParameter nameParameter;
};

// The kind a performance holds.
class PerformanceAssignableMacroParameterModulation : public AssignableMacroParameterModulation
{
public:
    using AssignableMacroParameterModulation::AssignableMacroParameterModulation;
};

class AssignableMacroParameterModulationListBase : public DynamicSizeObjectGroupBase
{
public:
    AssignableMacroParameterModulationListBase(const char* name, ModulationContext* context);
    ~AssignableMacroParameterModulationListBase() override;

    std::string GetChildTypeName() const override { return "AssignableMacroModifier"; }
    ModulationContext* GetModulationContext() const override { return modulationContext; }
    AssignableMacroParameterModulation* GetMacro(int index) const
    {
        return dynamic_cast<AssignableMacroParameterModulation*>(GetServerChild(index));
    }

    // The sources of the context follow the entries and their names.
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;
    void OnChildrenRearranged(const std::vector<int>& indices) override;

protected:
    ModulationContext* modulationContext;

private:
    void NotifySources();
};

// Up to N macro modifiers of kind T.
template <typename T, int N>
class AssignableMacroParameterModulationList : public AssignableMacroParameterModulationListBase
{
public:
    using AssignableMacroParameterModulationListBase::AssignableMacroParameterModulationListBase;

    int GetMaxNumChildren() const override { return N; }
    ServerObject* CreateChild(int index) override { return new T(GetChildName(index), modulationContext); }
};

} // namespace Corvane
