#include "Parameter.h"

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

void ParameterBase::Init(const char* parameterName, ParameterDescriptor* parameterDescriptor,
                         const Value& initialValue, int enabled)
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
    // Each modulation child writes one entry; modulations come with the modulation model.
    (void)list;
}

void ParameterBase::ReadModulationList(const TavuProtocolMessage::ModulationList& list)
{
    if (!descriptor->CanModulate())
        return;
    DeleteChildObjects(0, GetNumChildren(), kChangeModeDirect);
    CreateChildObjects(-1, list.modulation_size(), kChangeModeDirect);
}

template <>
Value ParameterBaseWithValue<int>::GetValue() const
{
    return IntValue(value);
}

template <>
void ParameterBaseWithValue<int>::StoreValue(const Value& newValue)
{
    value = IntOfValue(newValue);
}

template <>
Value ParameterBaseWithValue<bool>::GetValue() const
{
    return IntValue(value ? 1 : 0);
}

template <>
void ParameterBaseWithValue<bool>::StoreValue(const Value&)
{
}

template <>
Value ParameterBaseWithValue<int64_t>::GetValue() const
{
    return Int64Value(value);
}

template <>
void ParameterBaseWithValue<int64_t>::StoreValue(const Value& newValue)
{
    value = Int64OfValue(newValue);
}

template <>
Value ParameterBaseWithValue<std::string>::GetValue() const
{
    return TextValue(value);
}

template <>
void ParameterBaseWithValue<std::string>::StoreValue(const Value& newValue)
{
    const std::string text = TextOfValue(newValue);
    value.assign(text.c_str());
}

template <>
Value ParameterBaseWithValue<Poco::UUID>::GetValue() const
{
    return UuidValue(value);
}

template <>
void ParameterBaseWithValue<Poco::UUID>::StoreValue(const Value& newValue)
{
    value = UuidOfValue(newValue);
}

void ModulatableIntParameterBase::UpdateNormalizedValue(const ParameterDescriptor* descriptor, int32_t integer)
{
    auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(
        descriptor->GetModulationIntensityDescriptor());
    normalizedValue = intensity != nullptr ? float(double(integer) * intensity->GetReciprocal()) : 0.0f;
}

void IntParameter::StoreValue(const Value& newValue)
{
    value = IntOfValue(newValue);
    UpdateNormalizedValue(GetParameterDescriptor(), value);
}

void BoolParameter::StoreValue(const Value& newValue)
{
    value = IntOfValue(newValue) != 0 ? 1 : 0;
    UpdateNormalizedValue(GetParameterDescriptor(), value);
}

void ReadOnlyBoolParameter::StoreValue(const Value& newValue)
{
    value = IntOfValue(newValue) != 0;
}

namespace {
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
    if (parameter.CanModulate())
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
    if (parameter.CanModulate())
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
    if (parameter.CanModulate())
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
