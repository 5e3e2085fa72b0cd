/*
 * Computes what a modulation contributes to a parameter: source output times intensity times the
 * caller's scale, separately for four lanes. The intensity is cached as a factor that has to be
 * refreshed whenever the stored value or its descriptor changes. Modulation starts from that
 * factor and multiplies in a second source. The message methods save and restore the settings,
 * adapting the number type of the intensity on loading.
 */
#include "Modulation.h"

#include "ModulationContext.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {

ModulationContext* ContextOf(ParameterBase* target)
{
    return target != nullptr ? target->GetModulationContext() : nullptr;
}

ParameterDescriptor* IntensityDescriptorOf(const ParameterBase* target)
{
    ParameterDescriptor* intensity =
        target != nullptr ? target->GetParameterDescriptor()->GetModulationIntensityDescriptor() : nullptr;
    // Falls back to the shared null descriptor, so callers get a usable pointer even without a
    // target.
    return intensity != nullptr ? intensity : &NullParameterDescriptor;
}

// A descriptor that is not a modulation intensity descriptor counts as having a default of 0.
int32_t DefaultIntensityOf(const ParameterDescriptor* descriptor)
{
    auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(descriptor);
    return intensity != nullptr ? intensity->GetDefaultIntensity() : 0;
}

bool IsNumber(const Value& value)
{
    return value.GetTag() == Value::kInt || value.GetTag() == Value::kFloat;
}

// The four lanes of the source the selector names; false (and nothing read) while the
// selector has not resolved a source.
bool ReadSelectedSource(ModulationSourceSelector& selector, int id, const ModulationSourceData* data, FourFloats& v)
{
    selector.RequestResolve();
    const ModulationSource* from = selector.GetSource();
    if (from == nullptr)
        return false;
    from->GetValue(v, data, ModulationSource::OutputIndexOfId(id));
    return true;
}

} // namespace

ModulationBase::ModulationBase(const char* name, ParameterBase* target, int sourceFilterIndex)
    : ServerObject(name),
      source(ContextOf(target), sourceFilterIndex),
      intensityDescriptor(IntensityDescriptorOf(target))
{
    source.AttachTo(*this, "Source");
    AddParameter(&intensity, "Intensity", intensityDescriptor, IntValue(DefaultIntensityOf(intensityDescriptor)), 1);
    // Computed explicitly, so that the factor is valid from the first evaluation and does not
    // depend on a change notice.
    UpdateIntensityFactor();
}

ModulationBase::~ModulationBase()
{
    NotifyDeletedOnce();
}

// The factor is the stored intensity times the descriptor's reciprocal: 50 with a reciprocal of
// 0.01 gives 0.5. Without an intensity descriptor the scale is 0 and the modulation has no effect.
// Relaxed order is enough, as the factor is a single value that publishes no other data.
void ModulationBase::UpdateIntensityFactor()
{
    auto* descriptor = dynamic_cast<const ModulationIntensityParameterDescriptor*>(intensityDescriptor);
    const double scale = descriptor != nullptr ? descriptor->GetReciprocal() : 0.0;
    intensityFactor.store(float(double(intensity.GetStoredValue()) * scale), std::memory_order_relaxed);
}

void ModulationBase::OnChildValueChanged(Object* child, int)
{
    if (child == &intensity)
        UpdateIntensityFactor();
}

void ModulationBase::GetIntensity(FourFloats& out, const ParameterBase&, const ModulationSourceData*) noexcept
{
    out.fill(GetIntensityFactor());
}

// The shared first half of both compute methods: leaves intensity times scale in k and returns the
// source, or null when there is nothing to contribute. With source id 0 it returns before k is
// written, so k may be read only when the result is not null.
const ModulationSource* ModulationBase::PrepareContribution(FourFloats& k, const ParameterBase& parameter,
                                                            const ModulationSourceData* data,
                                                            const FourFloats& scale) noexcept
{
    if (source.GetSourceId() == 0)
        return nullptr;
    GetIntensity(k, parameter, data);
    for (size_t lane = 0; lane < 4; ++lane)
        k[lane] *= scale[lane];
    // An id can be set while its source has not been found, so a resolve is requested first and
    // the result may still be null.
    source.RequestResolve();
    return source.GetSource();
}

void ModulationBase::ComputeModulation(FourFloats& out, const ParameterBase& parameter,
                                       const ModulationSourceData* data, const FourFloats& scale) noexcept
{
    FourFloats k;
    const ModulationSource* from = PrepareContribution(k, parameter, data, scale);
    if (from == nullptr) {
        // The output is filled even without a source, so the caller can use it without a check of
        // its own.
        out.fill(0.0f);
        return;
    }
    FourFloats v;
    from->GetValue(v, data, ModulationSource::OutputIndexOfId(source.GetSourceId()));
    // A source value of 0.5 with an intensity of 0.5 and a scale of 4 gives 1.
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = v[lane] * k[lane];
}

void ModulationBase::ComputeScaledModulation(FourFloats& values, FourFloats& steps, const ParameterBase& parameter,
                                             const ModulationSourceData* data, const FourFloats& scale) noexcept
{
    FourFloats k;
    const ModulationSource* from = PrepareContribution(k, parameter, data, scale);
    if (from == nullptr) {
        values.fill(0.0f);
        steps.fill(0.0f);
        return;
    }
    FourFloats v;
    FourFloats s;
    from->GetValues(v, s, data, ModulationSource::OutputIndexOfId(source.GetSourceId()));
    for (size_t lane = 0; lane < 4; ++lane) {
        values[lane] = v[lane] * k[lane];
        // k is fixed for the whole call, so a step scales by the same factor as its value.
        steps[lane] = s[lane] * k[lane];
    }
}

// A source that is not resolved and one that is inactive both give false; the caller cannot tell
// them apart.
bool ModulationBase::SourceIsAvailable(const ModulationSourceData* data) noexcept
{
    source.RequestResolve();
    const ModulationSource* from = source.GetSource();
    return from != nullptr && from->IsActive(data);
}

void ModulationBase::BindTargetParameter(ParameterBase& parameter)
{
    SetTargetDescriptor(IntensityDescriptorOf(&parameter));
}

// The factor is refreshed last because it depends on the new descriptor. If a stored 50 stays
// while the reciprocal goes from 0.01 to 0.005, the factor has to drop from 0.5 to 0.25.
void ModulationBase::SetTargetDescriptor(ParameterDescriptor* newIntensityDescriptor)
{
    intensityDescriptor = newIntensityDescriptor != nullptr ? newIntensityDescriptor : &NullParameterDescriptor;
    intensity.SetDescriptor(intensityDescriptor);
    UpdateIntensityFactor();
}

void ModulationBase::WriteModulationMessage(TavuProtocolMessage::Modulation& message) const
{
    source.WriteToMessage(*message.mutable_source());
    // Written beside the source because ReadModulationMessage hands this field to the selector on
    // loading.
    message.set_source_output_index(ModulationSource::OutputIndexOfId(source.GetSourceId()));
    intensity.GetValueForStorage().ToMessage(*message.mutable_intensity());
}

void ModulationBase::ReadModulationMessage(const TavuProtocolMessage::Modulation& message)
{
    source.ReadFromMessage(message.source(), message.source_output_index());
    // Stays 0 when the message has no intensity, so loading replaces the earlier setting instead
    // of keeping it.
    Value stored = IntValue(0);
    if (message.has_intensity())
        stored.FromMessage(message.intensity());
    // A number is accepted stored as an integer or as a float, whichever the descriptor
    // writes.
    Value storageKind;
    // Converts a 0 only to learn from its tag which number type the descriptor stores; the
    // converted value is not used.
    intensity.GetParameterDescriptor()->ConvertValueToStorage(storageKind, IntValue(0));
    // An integer 3 becomes 3.0 for a descriptor that stores floats, and the other branch does the
    // reverse. Values that are not numbers pass through unchanged.
    if (IsNumber(stored) && storageKind.GetTag() == Value::kFloat && stored.GetTag() == Value::kInt)
        stored = FloatValue(float(stored.ToInt()));
    else if (IsNumber(stored) && storageKind.GetTag() == Value::kInt && stored.GetTag() == Value::kFloat)
        stored = IntValue(stored.ToInt());
    intensity.SetValueFromStorage(stored);
}

Modulation::Modulation(const char* name, ParameterBase* target)
    : StorableServerObject(name, target, -1), intensityModSource(ContextOf(target), -1)
{
    intensityModSource.AttachTo(*this, "Intensity Mod Source");
    AddParameter(&notes, "Notes", &ModulationNoteDescriptor, TextValue(""), 1);
}

Modulation::~Modulation()
{
    // The base destructor makes the same call, but only after intensityModSource and notes are
    // gone.
    NotifyDeletedOnce();
}

// Id 0 means that no second source is chosen and leaves the factor as it is. A chosen source that
// is not resolved gives 0 instead, so the modulation stays silent and does not run at full depth.
// A factor of 0.5 and a lane value of 0.2 give 0.1.
void Modulation::GetIntensity(FourFloats& out, const ParameterBase& parameter,
                              const ModulationSourceData* data) noexcept
{
    ModulationBase::GetIntensity(out, parameter, data);
    const int id = intensityModSource.GetSourceId();
    if (id == 0)
        return;
    FourFloats v;
    if (!ReadSelectedSource(intensityModSource, id, data, v)) {
        out.fill(0.0f);
        return;
    }
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] *= v[lane];
}

void Modulation::WriteToMessage(TavuProtocolMessage::Modulation& message) const
{
    WriteModulationMessage(message);
    intensityModSource.WriteToMessage(*message.mutable_intensity_mod_source());
    // Copies the index out of the sub-message that the line above has just filled, so the two must
    // stay in this order.
    message.set_intensity_mod_source_output_index(message.intensity_mod_source().output_index());
    message.set_notes(notes.GetStoredValue());
}

void Modulation::ReadFromMessage(const TavuProtocolMessage::Modulation& message)
{
    ReadModulationMessage(message);
    // Takes the index from the separate field that WriteToMessage fills, not from the one inside
    // the sub-message.
    intensityModSource.ReadFromMessage(message.intensity_mod_source(), message.intensity_mod_source_output_index());
    notes.SetValue(TextValue(message.notes()), kChangeModeDirect);
}

} // namespace Corvane
