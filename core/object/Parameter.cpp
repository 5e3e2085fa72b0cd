#include "Parameter.h"

#include <algorithm>
#include <cmath>

#include "Modulation.h"
#include "ModulationContext.h"
#include "Parameter/ParameterValue.pb.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

void ServerObject::AddParameter(ParameterBase* parameter, const char* parameterName, ParameterDescriptor* descriptor,
                                const Value& initialValue, int enabled)
{
    parameter->Init(parameterName, descriptor, initialValue, enabled);
    ServerObject* child = parameter;
    InsertChildren(&child, 1, -1);
}

ParameterBase::~ParameterBase()
{
    // Listeners hear of the deletion before the modulations go.
    NotifyDeletedOnce();
}

void ParameterBase::Init(const char* parameterName, ParameterDescriptor* parameterDescriptor, const Value& initialValue,
                         int enabled)
{
    SetName(parameterName);
    SetEnabledField(enabled == 1);
    descriptor = parameterDescriptor != nullptr ? parameterDescriptor : &NullParameterDescriptor;
    StoreValue(initialValue);
}

void ParameterBase::SetDescriptor(ParameterDescriptor* newDescriptor)
{
    if (newDescriptor == nullptr)
        newDescriptor = &NullParameterDescriptor;
    if (newDescriptor == descriptor)
        return;
    descriptor = newDescriptor;
    NotifyValueDescriptorReassigned();
    Value clipped = GetValue();
    descriptor->ClipValue(clipped);
    // Applied even when equal, so listeners see the value under the new descriptor.
    ApplyValue(clipped, kChangeModeDirect);
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* modulation = dynamic_cast<ModulationBase*>(GetServerChild(i)))
            modulation->BindTargetParameter(*this);
}

ServerObject* ParameterBase::CreateChild(int index)
{
    return new Modulation(GetChildName(index), this);
}

int ParameterBase::GetNumCreatableChildren(int requested) const
{
    if (!descriptor->CanModulate())
        return 0;
    return DynamicSizeObjectGroupBase::GetNumCreatableChildren(requested);
}

void ParameterBase::CopyFrom(ServerObject* source)
{
    if (source->HasValue())
        SetValue(source->GetValue(), kChangeModeDirect);
    DynamicSizeObjectGroupBase::CopyFrom(source);
}

void ParameterBase::WriteModulationList(TavuProtocolMessage::ModulationList& list) const
{
    if (!descriptor->CanModulate())
        return;
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* modulation = dynamic_cast<const Modulation*>(GetServerChild(i)))
            modulation->WriteToMessage(*list.add_modulation());
}

void ParameterBase::ReadModulationList(const TavuProtocolMessage::ModulationList& list)
{
    if (!descriptor->CanModulate())
        return;
    DeleteChildObjects(0, GetNumChildren(), kChangeModeDirect);
    CreateChildObjects(-1, list.modulation_size(), kChangeModeDirect);
    // The group limit may have created fewer; the remaining entries are ignored.
    const int count = std::min(GetNumChildren(), list.modulation_size());
    for (int i = 0; i < count; ++i)
        if (auto* modulation = dynamic_cast<Modulation*>(GetServerChild(i)))
            modulation->ReadFromMessage(list.modulation(i));
}

bool ParameterBase::UsesVoiceModulationSource() const
{
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        auto* modulation = dynamic_cast<const Modulation*>(GetServerChild(i));
        if (modulation == nullptr)
            continue;
        if (ModulationSource::IsVoiceSourceId(modulation->GetSourceSelector().GetSourceId())
            || ModulationSource::IsVoiceSourceId(modulation->GetIntensityModSourceSelector().GetSourceId()))
            return true;
    }
    return false;
}

std::array<float, 4> ParameterBase::SumModulations(const ModulationSourceData* data) const
{
    std::array<float, 4> sum{};
    static constexpr std::array<float, 4> kUnitGain{1.0f, 1.0f, 1.0f, 1.0f};
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // A parameter's children are its modulations and nothing else.
        auto* modulation = static_cast<ModulationBase*>(GetServerChild(i));
        if (modulation == nullptr)
            continue;
        FourFloats contribution;
        modulation->ComputeModulation(contribution, *this, data, kUnitGain);
        for (size_t lane = 0; lane < 4; ++lane)
            sum[lane] += contribution[lane];
    }
    return sum;
}

template <>
Value ParameterBaseWithValue<int>::GetValue() const
{
    return IntValue(GetStoredValue());
}

template <>
void ParameterBaseWithValue<int>::StoreValue(const Value& newValue)
{
    SetStoredValue(IntOfValue(newValue));
}

template <>
Value ParameterBaseWithValue<bool>::GetValue() const
{
    return IntValue(GetStoredValue() ? 1 : 0);
}

template <>
void ParameterBaseWithValue<bool>::StoreValue(const Value&)
{
}

template <>
Value ParameterBaseWithValue<int64_t>::GetValue() const
{
    return Int64Value(GetStoredValue());
}

template <>
void ParameterBaseWithValue<int64_t>::StoreValue(const Value& newValue)
{
    SetStoredValue(Int64OfValue(newValue));
}

template <>
Value ParameterBaseWithValue<std::string>::GetValue() const
{
    return TextValue(GetStoredValue());
}

template <>
void ParameterBaseWithValue<std::string>::StoreValue(const Value& newValue)
{
    const std::string text = TextOfValue(newValue);
    SetStoredValue(std::string(text.c_str()));
}

template <>
Value ParameterBaseWithValue<Poco::UUID>::GetValue() const
{
    return UuidValue(GetStoredValue());
}

template <>
void ParameterBaseWithValue<Poco::UUID>::StoreValue(const Value& newValue)
{
    SetStoredValue(UuidOfValue(newValue));
}

void ModulatableIntParameterBase::UpdateNormalizedValue(const ParameterDescriptor* descriptor, int32_t integer)
{
    const auto* intensity =
        dynamic_cast<const ModulationIntensityParameterDescriptor*>(descriptor->GetModulationIntensityDescriptor());
    resolvedIntensity.store(intensity, std::memory_order_relaxed);
    normalizedValue.store(intensity != nullptr ? float(double(integer) * intensity->GetReciprocal()) : 0.0f,
                          std::memory_order_relaxed);
}

namespace {
float Clamp(float x, const ModulationIntensityParameterDescriptor& intensity)
{
    return std::min(std::max(x, intensity.GetNormalizedMinimum()), intensity.GetNormalizedMaximum());
}
} // namespace

std::array<int32_t, 4> ModulatableIntParameterBase::GetModulatedValue(const ModulationSourceData* data) const
{
    const ParameterBase& parameter = GetModulatedParameter();
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensity();
    const int32_t stored = GetModulatedInteger();
    if (parameter.GetNumChildren() == 0 || intensity == nullptr)
        return {stored, stored, stored, stored};
    const std::array<float, 4> sum = data != nullptr ? parameter.SumModulations(data) : std::array<float, 4>{};
    const float base = GetNormalizedValue();
    const float span = float(intensity->GetSpan());
    std::array<int32_t, 4> result;
    for (size_t lane = 0; lane < 4; ++lane)
        result[lane] = int32_t(std::floor(Clamp(base + sum[lane], *intensity) * span + 0.5f));
    return result;
}

std::array<float, 4> ModulatableIntParameterBase::GetModulatedNormalizedValue(const ModulationSourceData* data,
                                                                              const std::array<float, 4>& scales) const
{
    const ParameterBase& parameter = GetModulatedParameter();
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensity();
    const float base = GetNormalizedValue();
    if (intensity == nullptr)
        return {base, base, base, base};
    const std::array<float, 4> sum = data != nullptr ? parameter.SumModulations(data) : std::array<float, 4>{};
    std::array<float, 4> result;
    for (size_t lane = 0; lane < 4; ++lane)
        result[lane] = Clamp(base + sum[lane] * scales[lane], *intensity);
    return result;
}

std::array<float, 4> ModulatableIntParameterBase::ApplyRelativeModulation(const ModulationSourceData* data,
                                                                          float amount) const
{
    const ParameterBase& parameter = GetModulatedParameter();
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensity();
    float base = GetNormalizedValue();
    if (intensity == nullptr)
        return {base, base, base, base};
    if (amount > 0.0f)
        base += (intensity->GetNormalizedMaximum() - base) * amount;
    else if (amount < 0.0f)
        base -= (intensity->GetNormalizedMinimum() - base) * amount;
    const std::array<float, 4> sum = data != nullptr ? parameter.SumModulations(data) : std::array<float, 4>{};
    std::array<float, 4> result;
    for (size_t lane = 0; lane < 4; ++lane)
        result[lane] = Clamp(base + sum[lane], *intensity);
    return result;
}

namespace {
// Every new modulation gets its dynamic row in the matrix of the parameter's context.
void AddMatrixRows(ServerObject& parameter, int start, int count)
{
    ModulationContext* context = parameter.GetModulationContext();
    if (context == nullptr)
        return;
    for (int i = start; i < start + count; ++i)
        if (auto* modulation = dynamic_cast<Modulation*>(parameter.GetServerChild(i)))
            context->GetModulationMatrix().CreateModulation(modulation);
}
} // namespace

void IntParameter::OnChildrenInserted(int start, int count)
{
    // A descriptor may have been given its intensity descriptor after the value was stored.
    UpdateNormalizedValue(GetParameterDescriptor(), GetStoredValue());
    AddMatrixRows(*this, start, count);
    ParameterBaseWithValue<int>::OnChildrenInserted(start, count);
}

void BoolParameter::OnChildrenInserted(int start, int count)
{
    // A descriptor may have been given its intensity descriptor after the value was stored.
    UpdateNormalizedValue(GetParameterDescriptor(), GetStoredValue());
    AddMatrixRows(*this, start, count);
    ParameterBaseWithValue<int>::OnChildrenInserted(start, count);
}

ModulationContext* IntParameterExcludingVoiceModulation::GetModulationContext() const
{
    ModulationContext* context = IntParameter::GetModulationContext();
    while (context != nullptr && context->IsVoiceContext())
        context = context->GetParentContext();
    return context;
}

void IntParameter::StoreValue(const Value& newValue)
{
    SetStoredValue(IntOfValue(newValue));
    UpdateNormalizedValue(GetParameterDescriptor(), GetStoredValue());
}

void BoolParameter::StoreValue(const Value& newValue)
{
    SetStoredValue(IntOfValue(newValue) != 0 ? 1 : 0);
    UpdateNormalizedValue(GetParameterDescriptor(), GetStoredValue());
}

void ReadOnlyBoolParameter::StoreValue(const Value& newValue)
{
    SetStoredValue(IntOfValue(newValue) != 0);
}

namespace {
// The list is present even when the descriptor allows no modulation: stored forms hold
// an empty one there.
void WriteModulations(const ServerObject& parameter, TavuProtocolMessage::ModulationList* list)
{
    if (auto* modulatable = dynamic_cast<const ParameterBase*>(&parameter))
        modulatable->WriteModulationList(*list);
}

void ReadModulations(ServerObject& parameter, const TavuProtocolMessage::ModulationList& list)
{
    if (auto* modulatable = dynamic_cast<ParameterBase*>(&parameter))
        modulatable->ReadModulationList(list);
}
} // namespace

void IntParameter::WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::IntParameter& message)
{
    message.set_value(IntOfValue(parameter.GetValueForStorage()));
    WriteModulations(parameter, message.mutable_modulation_list());
}

void IntParameter::ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::IntParameter& message)
{
    parameter.SetValueFromStorage(IntValue(message.value()));
    ReadModulations(parameter, message.modulation_list());
}

void BoolParameter::WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::BoolParameter& message)
{
    message.set_value(IntOfValue(parameter.GetValueForStorage()) != 0);
    WriteModulations(parameter, message.mutable_modulation_list());
}

void BoolParameter::ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::BoolParameter& message)
{
    parameter.SetValueFromStorage(IntValue(message.value() ? 1 : 0));
    ReadModulations(parameter, message.modulation_list());
}

void FloatParameter::WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::FloatParameter& message)
{
    message.set_value(FloatOfValue(parameter.GetValueForStorage()));
    WriteModulations(parameter, message.mutable_modulation_list());
}

void FloatParameter::ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::FloatParameter& message)
{
    parameter.SetValueFromStorage(FloatValue(message.value()));
    ReadModulations(parameter, message.modulation_list());
}

void StringParameter::WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::StringParameter& message)
{
    message.set_value(TextOfValue(parameter.GetValueForStorage()));
}

void StringParameter::ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::StringParameter& message)
{
    parameter.SetValueFromStorage(TextValue(message.value()));
}

void UuidParameter::WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::UuidParameter& message)
{
    const Value stored = parameter.GetValueForStorage();
    const Poco::UUID uuid = stored.GetTag() == Value::kUuid ? stored.GetUuid() : Poco::UUID::null();
    char bytes[16];
    uuid.copyTo(bytes);
    message.set_value(bytes, sizeof bytes);
}

void UuidParameter::ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::UuidParameter& message)
{
    Poco::UUID uuid;
    if (message.value().size() == 16)
        uuid.copyFrom(message.value().data());
    parameter.SetValueFromStorage(UuidValue(uuid));
}

} // namespace Corvane
