/*
 * Turns user-set value parameters into modulation sources and keeps lists of such macros. Edits
 * arrive through OnChildValueChanged, which passes renames on to the modulation context, refits
 * the value's range when the type changes and snaps the value while the type is a switch. On the
 * engine side, UpdateValues of the list walks its entries and lets each compute its source value
 * from the value parameter, unless an edit has paused the list.
 */
#include "AssignableMacroParameterModulation.h"

#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
const std::array<float, 4> kUnitScales = {1.0f, 1.0f, 1.0f, 1.0f};

bool IsSigned(int32_t type)
{
    return type == AssignableMacroParameterModulation::kContinuousMinusPlus
           || type == AssignableMacroParameterModulation::kSwitchMinusPlus;
}
} // namespace

AssignableMacroParameterModulation::AssignableMacroParameterModulation(const char* name, ModulationContext* context)
    : StorableServerObject(name), modulationContext(context)
{
    AddParameter(&valueParameter, "Value", &PercentTenthsSignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&typeParameter, "Type", &AssignableMacroTypeDescriptor, IntValue(kContinuousMinusPlus), 1);
}

AssignableMacroParameterModulation::~AssignableMacroParameterModulation()
{
    ClearSelectors(GetContext());
    // The parameters are members of this object, so they leave the child list here, while they
    // still exist. Members are destroyed only after this body has run.
    RemoveChildren(0, GetNumChildren(), false);
    NotifyDeletedOnce();
}

PerformanceAssignableMacroParameterModulation::~PerformanceAssignableMacroParameterModulation()
{
    // Runs ahead of the base destructor, while virtual calls still resolve to this class. In the
    // base destructor GetNamePrefix would already be the base version.
    NotifyDeletedOnce();
}

// Index 0 gives "Assignable 1", or "Performance Assignable 1" in the derived class. The prefix is
// virtual, so this has to be called on a finished object, as CreateChild does, and not from the
// base constructor.
void AssignableMacroParameterModulation::UpdateNameFromIndex(int32_t index)
{
    nameParameter.SetValue(TextValue(GetNamePrefix() + " " + std::to_string(index + 1)), kChangeModeDirect);
}

std::string AssignableMacroParameterModulation::GetNameText() const
{
    return nameParameter.GetStoredValue();
}

void AssignableMacroParameterModulation::UpdateValue(const ModulationSourceData* data) noexcept
{
    // The four lanes get the same scale of 1 and only lane 0 is used, because a macro has one
    // value for all voices.
    Update(valueParameter.GetModulatedNormalizedValue(data, kUnitScales)[0]);
}

void AssignableMacroParameterModulation::ApplyType(int changeMode)
{
    const int32_t type = GetType();
    // The new range clips the value first.
    valueParameter.SetDescriptor(IsSigned(type) ? &PercentTenthsSignedModulatableDescriptor
                                                : &PercentTenthsUnsignedModulatableDescriptor);
    SnapSwitch(changeMode);
}

// Moves a switch to one of its two ends and leaves continuous types alone. With kSwitchMinusPlus,
// 499 becomes -1000 and 500 becomes 1000; with kSwitchZeroPlus, 499 becomes 0. The threshold is
// the same for both, so a bipolar switch does not flip at its centre.
void AssignableMacroParameterModulation::SnapSwitch(int changeMode)
{
    const int32_t type = GetType();
    if (type != kSwitchMinusPlus && type != kSwitchZeroPlus)
        return;
    const int32_t value = valueParameter.GetStoredValue();
    const int32_t low = type == kSwitchMinusPlus ? -1000 : 0;
    const int32_t snapped = value < kSwitchThreshold ? low : 1000;
    // A value already at its end is not written again. This also ends the recursion when SetValue
    // reports back through OnChildValueChanged, which calls this method once more.
    if (snapped != value)
        valueParameter.SetValue(IntValue(snapped), changeMode);
}

void AssignableMacroParameterModulation::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child == &nameParameter) {
        if (modulationContext != nullptr)
            modulationContext->NotifySourceDescriptors();
    } else if (child == &typeParameter) {
        ApplyType(changeMode);
    } else if (child == &valueParameter) {
        SnapSwitch(changeMode);
    }
}

void AssignableMacroParameterModulation::WriteToMessage(TavuProtocolMessage::AssignableMacroModifier& message) const
{
    message.set_name(GetNameText());
    FloatParameter::WriteToMessage(valueParameter, *message.mutable_value_signed_percent());
    IntParameter::WriteToMessage(typeParameter, *message.mutable_type());
}

// If the value came first, a stored -500 read into a macro that is still unipolar would be clipped
// to 0 before the type could widen the range.
void AssignableMacroParameterModulation::ReadFromMessage(const TavuProtocolMessage::AssignableMacroModifier& message)
{
    nameParameter.SetValue(TextValue(message.name()), kChangeModeDirect);
    // The type first, so that the value is read in the range of its type.
    IntParameter::ReadFromMessage(typeParameter, message.type());
    FloatParameter::ReadFromMessage(valueParameter, message.value_signed_percent());
}

AssignableMacroParameterModulationListBase::AssignableMacroParameterModulationListBase(const char* name,
                                                                                       ModulationContext* context)
    : DynamicSizeObjectGroupBase(name), modulationContext(context)
{
}

AssignableMacroParameterModulationListBase::~AssignableMacroParameterModulationListBase()
{
    // The entries are created with new in CreateChild and belong to the list, so they are deleted
    // here, before the base class goes.
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

// While the list is paused, the macros keep the values of their last update. The static_cast
// relies on each child being an AssignableMacroParameterModulation, so a CreateChild override must
// not make other kinds; null entries are skipped.
void AssignableMacroParameterModulationListBase::UpdateValues(const ModulationSourceData* data) noexcept
{
    if (pauser.IsPaused())
        return;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* macro = static_cast<AssignableMacroParameterModulation*>(GetServerChild(i)))
            macro->UpdateValue(data);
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
