/*
 * Holds a parameter descriptor as plain data and carries it to and from its protocol message.
 * ReadFromMessage and WriteToMessage mirror each other field by field, with the type passing
 * through a number table in both directions. The base class keeps a pointer into the stored name,
 * so the two must be updated together.
 */
#include "ParameterDescriptorStorage.h"

#include "ParameterControlTaper.h"
#include "ValueKinds.h"

#include "Parameter/ParameterDescriptor.pb.h"

namespace Corvane {

namespace {
// Indexed by the framework's parameter type.
constexpr int kWireTypeOfParameterType[] = {0, 1, 2, 3, 4, 5, 8, 6, 7};
// Bounds both lookups, so a new parameter type needs its own entry in the table.
constexpr int kNumParameterTypes = int(sizeof(kWireTypeOfParameterType) / sizeof(kWireTypeOfParameterType[0]));
} // namespace

ParameterDescriptorStorage::ParameterDescriptorStorage()
    : ParameterDescriptor(""), minimum(IntValue(0)), maximum(IntValue(0))
{
    // Set in the body because nameText does not exist yet when the base is constructed.
    SetName(nameText.c_str());
}

int32_t ParameterDescriptorStorage::GetMinimumInt() const
{
    return IntOfValue(minimum);
}

int32_t ParameterDescriptorStorage::GetMaximumInt() const
{
    return IntOfValue(maximum);
}

void ParameterDescriptorStorage::ConvertTextToValue(Value& out, const std::string&) const
{
    out = IntValue(0);
}

void ParameterDescriptorStorage::ConvertValueToText(std::string& out, const Value&) const
{
    out.clear();
}

std::string ParameterDescriptorStorage::GetValueGroupName(int32_t index) const
{
    if (index < 0 || size_t(index) >= valueGroupNames.size())
        return std::string();
    return valueGroupNames[size_t(index)];
}

// Searches the table backwards: wire type 8 is found at index 6, and wire type 6 at index 7. A
// number not in the table becomes kNumericInt.
ParameterDescriptor::ParameterType ParameterDescriptorStorage::TypeFromWire(int wireType)
{
    for (int type = 0; type < kNumParameterTypes; ++type)
        if (kWireTypeOfParameterType[type] == wireType)
            return ParameterType(type);
    return kNumericInt;
}

// The direct lookup: parameter type 6 is sent as 8 and type 7 as 6. A type outside the table is
// sent as 0.
int ParameterDescriptorStorage::TypeToWire(ParameterType type)
{
    return type >= 0 && type < kNumParameterTypes ? kWireTypeOfParameterType[type] : 0;
}

void ParameterDescriptorStorage::ReadFromMessage(const TavuProtocolMessage::ParameterDescriptor& message)
{
    // Assigned only on a change: the base hands out the name as a plain pointer.
    if (nameText != message.name()) {
        nameText = message.name();
        // The assignment may have moved the text, so the base needs the new pointer.
        SetName(nameText.c_str());
    }
    minimum.FromMessage(message.min_value());
    maximum.FromMessage(message.max_value());
    canModulate = message.can_modulate();
    allowUndo = message.allow_undo();
    unitText = message.unit_text();
    type = TypeFromWire(message.type());
    maxTextLength = message.max_text_length();
    // Without a taper in the message, or when none can be created from it, the one already held
    // stays.
    if (message.has_control_taper())
        if (std::shared_ptr<ParameterControlTaper> taper = CreateControlTaper(message.control_taper()))
            storageTaper = taper;
    valueGroupNames.assign(message.value_group_name().begin(), message.value_group_name().end());
}

void ParameterDescriptorStorage::WriteToMessage(TavuProtocolMessage::ParameterDescriptor& message) const
{
    message.set_name(nameText);
    minimum.ToMessage(*message.mutable_min_value());
    maximum.ToMessage(*message.mutable_max_value());
    message.set_can_modulate(canModulate);
    message.set_allow_undo(allowUndo);
    message.set_unit_text(unitText);
    message.set_type(TavuProtocolMessage::ParameterDescriptor_Type(TypeToWire(type)));
    message.set_max_text_length(maxTextLength);
    if (storageTaper != nullptr)
        storageTaper->WriteToMessage(*message.mutable_control_taper());
    // Adding appends, so names left in a reused message would otherwise remain ahead of these.
    message.clear_value_group_name();
    for (const std::string& name : valueGroupNames)
        message.add_value_group_name(name);
}

} // namespace Corvane
