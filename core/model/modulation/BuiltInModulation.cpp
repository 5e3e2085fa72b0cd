/*
 * Computes the intensity of a parameter's fixed modulation slot from three stages: the slot's own
 * factor, an optional macro controller that scales it, and the sum of the slot's intensity
 * modulations. GetIntensity drives this per block and calls the virtual GetBaseIntensity for each
 * lane, which is where the macro-controlled classes step in. Those classes also keep a
 * registration with the source in use, and it has to be updated whenever the source or the
 * controller changes.
 */
#include "BuiltInModulation.h"

#include <algorithm>
#include <cmath>

#include "ModulationContext.h"
#include "ModulationMatrix.h"

namespace Corvane {

BuiltInModulation::SimpleIntensityModulation::SimpleIntensityModulation(const char* name, ParameterBase* target)
    : Modulation(name, target)
{
}

BuiltInModulation::SimpleIntensityModulation::~SimpleIntensityModulation()
{
    NotifyDeletedOnce();
}

BuiltInModulation::SimpleIntensityModulationList::SimpleIntensityModulationList(const char* name,
                                                                                BuiltInModulation& modulation)
    : DynamicSizeObjectGroupBase(name), owner(modulation)
{
}

BuiltInModulation::SimpleIntensityModulationList::~SimpleIntensityModulationList()
{
    NotifyDeletedOnce();
}

ServerObject* BuiltInModulation::SimpleIntensityModulationList::CreateChild(int index)
{
    return new SimpleIntensityModulation(GetChildName(index), &owner.GetTargetParameter());
}

// Each new entry is registered with the context's modulation matrix, whether it was added by an
// edit or while a message is read. Without a context the entries exist but have no place in a
// matrix.
void BuiltInModulation::SimpleIntensityModulationList::OnChildrenInserted(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
    ModulationContext* context = owner.GetOwnerContext();
    if (context == nullptr)
        return;
    for (int i = start; i < start + count; ++i)
        if (auto* modulation = GetModulation(i))
            context->GetModulationMatrix().CreateModulation(modulation);
}

BuiltInModulation::SimpleIntensityModulation* BuiltInModulation::SimpleIntensityModulationList::GetModulation(
    int index) const noexcept
{
    return dynamic_cast<SimpleIntensityModulation*>(GetServerChild(index));
}

BuiltInModulation::BuiltInModulation(const char* name, ParameterBase& targetParameter, ModulationContext* ownerContext,
                                     int sourceList, bool matrixRow)
    : ModulationBase(name, &targetParameter, sourceList),
      target(targetParameter),
      context(ownerContext),
      withMatrixRow(matrixRow),
      intensityModulations("Intensity Modulations", *this)
{
    ServerObject* child = &intensityModulations;
    InsertChildren(&child, 1, -1);
    // The matrix belongs to the context, so without one the row is left out even if the flag asks
    // for it. HasMatrixRow still returns the flag as it was passed.
    if (withMatrixRow && context != nullptr)
        context->GetModulationMatrix().CreateRowModulation(this, &target, context);
}

BuiltInModulation::~BuiltInModulation()
{
    NotifyDeletedOnce();
}

float BuiltInModulation::GetBaseIntensity(const ModulationSourceData*, int) const noexcept
{
    return GetIntensityFactor();
}

// Starts each lane from the base intensity and adds the entries on top, so the order of the
// entries does not matter. The sum is not clamped here: a base of 0.8 with additions of 0.3 and
// 0.2 gives 1.3.
void BuiltInModulation::GetIntensity(FourFloats& out, const ParameterBase& parameter,
                                     const ModulationSourceData* data) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
        out[size_t(lane)] = GetBaseIntensity(data, lane);
    static constexpr FourFloats kUnit{1.0f, 1.0f, 1.0f, 1.0f};
    const int count = intensityModulations.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        SimpleIntensityModulation* modulation = intensityModulations.GetModulation(i);
        if (modulation == nullptr)
            continue;
        FourFloats add;
        modulation->ComputeModulation(add, parameter, data, kUnit);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane] += add[lane];
    }
}

// With a source and two intensity modulations the cost is 3 * kEvaluationCost. Without a source it
// is 0, however many entries there are.
int32_t BuiltInModulation::GetEvaluationCost() const
{
    if (source.GetSourceId() == 0)
        return 0;
    return kEvaluationCost * (intensityModulations.GetNumChildren() + 1);
}

void BuiltInModulation::WriteBuiltInModulation(TavuProtocolMessage::BuiltInModulation& message) const
{
    WriteModulationMessage(*message.mutable_modulation());
    auto* list = message.mutable_intensity_modulation();
    const int count = intensityModulations.GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* modulation = intensityModulations.GetModulation(i))
            modulation->WriteToMessage(*list->add_modulation());
}

void BuiltInModulation::ReadBuiltInModulation(const TavuProtocolMessage::BuiltInModulation& message)
{
    ReadModulationMessage(message.modulation());
    const auto& list = message.intensity_modulation();
    // The old entries go first, so none of them survives when the message holds fewer.
    intensityModulations.DeleteAllChildObjects();
    intensityModulations.CreateChildObjects(-1, list.modulation_size(), kChangeModeDirect);
    // The group limit may have made fewer; the remaining entries are ignored.
    const int count = std::min(intensityModulations.GetNumChildren(), list.modulation_size());
    for (int i = 0; i < count; ++i)
        if (auto* modulation = intensityModulations.GetModulation(i))
            modulation->ReadFromMessage(list.modulation(i));
}

BuiltInMacroControlledModulation::~BuiltInMacroControlledModulation()
{
    // The source may outlive this modulation, so its count of macro users has to be given back
    // here.
    if (macroUser != nullptr)
        macroUser->RemoveMacroUser();
    macroUser = nullptr;
}

void BuiltInMacroControlledModulation::SetControllerSource(const ModulationSource* source)
{
    controller = source;
    UpdateMacroUse();
}

void BuiltInMacroControlledModulation::OnChildValueChanged(Object* child, int changeMode)
{
    BuiltInModulation::OnChildValueChanged(child, changeMode);
    if (child == &source)
        UpdateMacroUse();
}

// Called after either input changes, the controller or the source parameter. Each AddMacroUser is
// matched by one RemoveMacroUser: an unchanged source returns early, and a changed one is released
// before the new one is counted.
void BuiltInMacroControlledModulation::UpdateMacroUse()
{
    ModulationSource* used = controller != nullptr ? source.GetCachedSource() : nullptr;
    if (used == macroUser)
        return;
    if (macroUser != nullptr)
        macroUser->RemoveMacroUser();
    macroUser = used;
    if (macroUser != nullptr)
        macroUser->AddMacroUser();
}

float BuiltInMacroControlledModulation::ApplyController(float base, float f, float maximum) noexcept
{
    if (f == 0.0f)
        return base;
    const float magnitude = std::fabs(base);
    const float moved = f > 0.0f ? magnitude + f * (maximum - magnitude) : magnitude * (1.0f + f);
    return base < 0.0f ? -moved : moved;
}

// This equals the magnitude of the uncontrolled base, so in this class a positive controller
// leaves the intensity unchanged and a negative one lowers it. Derived classes override it to
// leave room upwards.
float BuiltInMacroControlledModulation::MaximumIntensity() const noexcept
{
    return std::fabs(GetIntensityFactor());
}

float BuiltInMacroControlledModulation::GetBaseIntensity(const ModulationSourceData* data, int lane) const noexcept
{
    const float base = BuiltInModulation::GetBaseIntensity(data, lane);
    if (controller == nullptr)
        return base;
    FourFloats value;
    controller->GetValue(value, data, 0);
    return ApplyController(base, ControllerCurve(value[size_t(lane)]), MaximumIntensity());
}

float BuiltInTuneLfoModulation::ControllerCurve(float x) const noexcept
{
    if (x < 0.0f)
        return x;
    if (x < 0.3f)
        return x * 0.06666666f;
    return (x - 0.3f) * 1.4f + 0.02f;
}

float BuiltInTuneLfoModulation::MaximumIntensity() const noexcept
{
    // Intensities are fractions of the target's modulation span: 1200 cents of it more.
    auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(
        target.GetParameterDescriptor()->GetModulationIntensityDescriptor());
    // A target without a modulation intensity descriptor, or with a span of 0, gets no extra
    // range, which also avoids dividing by zero. With a span of 2400 the extra is 0.5, so a factor
    // of 0.1 can rise to 0.6.
    const int32_t span = intensity != nullptr ? intensity->GetSpan() : 0;
    return std::fabs(GetIntensityFactor()) + (span != 0 ? 1200.0f / float(span) : 0.0f);
}

} // namespace Corvane
