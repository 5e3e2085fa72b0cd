/*
 * Translates parameter values between a server's descriptor and the one shown to the client,
 * either by scaling between their ranges or by looking up value pairs. Create picks the class from
 * the message's transform type and then fills it through ReadFromMessage, which leaves the table
 * part to a virtual call. The linear form takes its ranges from both descriptors at each call,
 * whereas the table form ignores the server descriptor and works from its stored pairs alone.
 */
#include "ParameterDescriptorRemapping.h"

#include <cmath>

#include "ParameterTextConverter.h"
#include "ValueKinds.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"

namespace Corvane {

std::shared_ptr<ParameterDescriptorRemapping> ParameterDescriptorRemapping::Create(
    const TavuProtocolMessage::ParameterDescriptorRemapping& message)
{
    std::shared_ptr<ParameterDescriptorRemapping> remapping;
    switch (message.transform_type()) {
    case TavuProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR:
        remapping = std::make_shared<ParameterDescriptorLinearRemapping>();
        break;
    case TavuProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_TABLE:
        remapping = std::make_shared<ParameterDescriptorTableRemapping>();
        break;
    default:
        return nullptr;
    }
    // Needs the concrete object made above: the virtual table read inside fills a table remapping
    // and does nothing for a linear one.
    remapping->ReadFromMessage(message);
    return remapping;
}

void ParameterDescriptorRemapping::ReadFromMessage(const TavuProtocolMessage::ParameterDescriptorRemapping& message)
{
    sourceDescriptorName = message.remap_from_descriptor_name();
    targetDescriptor.ReadFromMessage(message.remap_to_descriptor());
    ReadTableFromMessage(message);
    // Known only once the target descriptor has been read, so the converter is chosen last. The
    // pointer refers to a shared instance that the remapping does not own.
    const ParameterDescriptor::ParameterType type = targetDescriptor.GetParameterType();
    textConverter = type == ParameterDescriptor::kString || type == ParameterDescriptor::kStringList
                        ? nullptr
                        : &IntegerNumberParameterTextConverter<0>::GetInstance();
}

void ParameterDescriptorRemapping::WriteToMessage(TavuProtocolMessage::ParameterDescriptorRemapping& message) const
{
    message.set_remap_from_descriptor_name(sourceDescriptorName);
    targetDescriptor.WriteToMessage(*message.mutable_remap_to_descriptor());
    // Cast by number, so TransformType must keep the same values as the message's enum.
    message.set_transform_type(TavuProtocolMessage::ParameterDescriptorRemapping::TransformType(GetTransformType()));
    WriteTableToMessage(message);
}

Value ParameterDescriptorLinearRemapping::ServerToClient(const ParameterDescriptor& serverDescriptor,
                                                         const Value& value) const
{
    return Transform(serverDescriptor, value, true);
}

Value ParameterDescriptorLinearRemapping::ClientToServer(const ParameterDescriptor& serverDescriptor,
                                                         const Value& value) const
{
    return Transform(serverDescriptor, value, false);
}

// The value's tag alone decides between float and integer arithmetic, whatever kind the range ends
// have. Nothing is clamped: a value outside the source range lands proportionally outside the
// other one.
Value ParameterDescriptorLinearRemapping::Transform(const ParameterDescriptor& serverDescriptor, const Value& value,
                                                    bool forward) const
{
    const ParameterDescriptor& target = GetTargetDescriptor();
    const Value serverMin = serverDescriptor.GetMinimumValue();
    const Value serverMax = serverDescriptor.GetMaximumValue();
    const Value targetMin = target.GetMinimumValue();
    const Value targetMax = target.GetMaximumValue();

    // An empty range has no position to map from: its values all land on the minimum of
    // the range mapped into.
    if (value.GetTag() == Value::kFloat) {
        const float sMin = FloatOfValue(serverMin), sMax = FloatOfValue(serverMax);
        const float tMin = FloatOfValue(targetMin), tMax = FloatOfValue(targetMax);
        const float v = value.ToFloat();
        // For example, server range 0 to 2 and client range -1 to 1 turn 0.5 into 0.25 * 2 - 1 =
        // -0.5.
        if (forward)
            return FloatValue(sMax == sMin ? tMin : (v - sMin) / (sMax - sMin) * (tMax - tMin) + tMin);
        return FloatValue(tMax == tMin ? sMin : (v - tMin) / (tMax - tMin) * (sMax - sMin) + sMin);
    }

    const int32_t v = IntOfValue(value);
    const int32_t sMin = IntOfValue(serverMin), sMax = IntOfValue(serverMax);
    const int32_t tMin = IntOfValue(targetMin), tMax = IntOfValue(targetMax);
    // The differences wrap as 32-bit integers do; the products are single-precision.
    auto difference = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); };
    auto add = [](int32_t a, long b) { return int32_t(uint32_t(a) + uint32_t(b)); };
    if (forward) {
        if (sMax == sMin)
            return IntValue(tMin);
        // With server range 0 to 4 and client range 10 to 20, value 3 gives 0.75 * 10 = 7.5,
        // rounded away from zero to 8, so the client sees 18. The way back computes 8 / 10 * 4 =
        // 3.2 and returns 3. A client range with fewer steps than the server's cannot bring back
        // every value.
        const float scaled = float(difference(v, sMin)) / float(difference(sMax, sMin)) * float(difference(tMax, tMin));
        return IntValue(add(tMin, std::lroundf(scaled)));
    }
    if (tMax == tMin)
        return IntValue(sMin);
    const float scaled = float(difference(v, tMin)) / float(difference(tMax, tMin)) * float(difference(sMax, sMin));
    return IntValue(add(sMin, std::lroundf(scaled)));
}

// Looks up by the value's integer, the table's key. A client value without a pair goes to the
// server unchanged.
Value ParameterDescriptorTableRemapping::ClientToServer(const ParameterDescriptor&, const Value& value) const
{
    const auto found = table.find(IntOfValue(value));
    return found != table.end() ? found->second.second : value;
}

Value ParameterDescriptorTableRemapping::ServerToClient(const ParameterDescriptor&, const Value& value) const
{
    // An empty table translates nothing.
    if (table.empty())
        return value;
    // Runs in ascending order of the client integers, so among pairs sharing a server value the
    // lowest client value wins: with 1 and 2 both paired to 5, client 2 is sent as 5 and comes
    // back as 1.
    for (const auto& entry : table)
        if (ValuesEqual(entry.second.second, value))
            return entry.second.first;
    // A server value without a pair shows as the client value with the lowest integer, so the
    // client gets a value from its own table.
    return table.begin()->second.first;
}

void ParameterDescriptorTableRemapping::ReadTableFromMessage(
    const TavuProtocolMessage::ParameterDescriptorRemapping& message)
{
    table.clear();
    for (const auto& element : message.transform_table()) {
        Value from;
        Value to;
        from.FromMessage(element.from());
        to.FromMessage(element.to());
        // A later pair with the same integer replaces the server value; the first client value stays.
        auto inserted = table.emplace(IntOfValue(from), std::make_pair(from, Value()));
        // Assigned separately because emplace leaves an existing entry untouched.
        inserted.first->second.second = to;
    }
}

void ParameterDescriptorTableRemapping::WriteTableToMessage(
    TavuProtocolMessage::ParameterDescriptorRemapping& message) const
{
    // Pairs are appended in ascending client order, not in the order received, so the message
    // should arrive with an empty table.
    for (const auto& entry : table) {
        auto* element = message.add_transform_table();
        entry.second.first.ToMessage(*element->mutable_from());
        entry.second.second.ToMessage(*element->mutable_to());
    }
}

} // namespace Corvane
