#include "AssignableMacroParameterModulation.h"

#include "ModulationContext.h"
#include "SharedDescriptors.h"

namespace Corvane {

AssignableMacroParameterModulation::AssignableMacroParameterModulation(const char* name, ModulationContext* context)
    : KeptStoredFormObject(name), modulationContext(context)
{
    AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue(""), 1);
}

AssignableMacroParameterModulation::~AssignableMacroParameterModulation()
{
    NotifyDeletedOnce();
}

std::string AssignableMacroParameterModulation::GetNameText() const
{
    return TextOfValue(nameParameter.GetValue());
}

void AssignableMacroParameterModulation::OnChildValueChanged(Object* child, int changeMode)
{
    KeptStoredFormObject::OnChildValueChanged(child, changeMode);
    if (child == &nameParameter && modulationContext != nullptr)
        modulationContext->NotifySourceDescriptors();
}

void AssignableMacroParameterModulation::WriteToMessage(TavuProtocolMessage::AssignableMacroModifier& message) const
{
    KeptStoredFormObject::WriteToMessage(message);
    message.set_name(GetNameText());
}

void AssignableMacroParameterModulation::ReadFromMessage(const TavuProtocolMessage::AssignableMacroModifier& message)
{
    KeptStoredFormObject::ReadFromMessage(message);
    nameParameter.SetValue(TextValue(message.name()), kChangeModeDirect);
}

AssignableMacroParameterModulationListBase::AssignableMacroParameterModulationListBase(const char* name,
                                                                                       ModulationContext* context)
    : DynamicSizeObjectGroupBase(name), modulationContext(context)
{
}

AssignableMacroParameterModulationListBase::~AssignableMacroParameterModulationListBase()
{
    DeleteChildObjects(0, GetNumChildren(), kChangeModeDirect);
    NotifyDeletedOnce();
}

void AssignableMacroParameterModulationListBase::NotifySources()
{
    if (modulationContext != nullptr)
        modulationContext->NotifySourceDescriptors();
}

void AssignableMacroParameterModulationListBase::OnChildrenInserted(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
    NotifySources();
}

void AssignableMacroParameterModulationListBase::OnChildrenRemoved(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenRemoved(start, count);
    NotifySources();
}

void AssignableMacroParameterModulationListBase::OnChildrenRearranged(const std::vector<int>& indices)
{
    DynamicSizeObjectGroupBase::OnChildrenRearranged(indices);
    NotifySources();
}

} // namespace Corvane
