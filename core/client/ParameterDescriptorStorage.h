#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ParameterDescriptor.h"
#include "Value.h"

namespace TavuProtocolMessage {
class ParameterDescriptor;
}

namespace Corvane {

// A descriptor that is nothing but its data: what a server sent for one of its
// descriptors, or the client-facing descriptor of a remapping. Texts convert to nothing;
// the conversions that need server code live with the remote descriptor.
class ParameterDescriptorStorage : public ParameterDescriptor
{
public:
    ParameterDescriptorStorage();

    Value GetMinimumValue() const override { return minimum; }
    Value GetMaximumValue() const override { return maximum; }
    int32_t GetMinimumInt() const override;
    int32_t GetMaximumInt() const override;
    bool AllowUndo() const override { return allowUndo; }
    ParameterType GetParameterType() const override { return type; }
    bool CanModulate() const override { return canModulate; }
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    int32_t GetMaxTextLength() const override { return maxTextLength; }
    std::string GetUnitText() const override { return unitText; }
    int32_t GetNumValueGroups() const override { return int32_t(valueGroupNames.size()); }
    std::string GetValueGroupName(int32_t index) const override;

    void ReadFromMessage(const TavuProtocolMessage::ParameterDescriptor& message);
    void WriteToMessage(TavuProtocolMessage::ParameterDescriptor& message) const;
    // The name as received; the descriptor's name points at it.
    const std::string& GetNameText() const { return nameText; }

    // The wire's descriptor type and the framework's parameter type order their last three
    // kinds differently.
    static ParameterType TypeFromWire(int wireType);
    static int TypeToWire(ParameterType type);

    ParameterType type = kNumericInt;
    Value minimum;
    Value maximum;
    int32_t maxTextLength = 0;
    bool canModulate = false;
    bool allowUndo = false;
    std::string unitText;
    std::vector<std::string> valueGroupNames;
    // Kept as received; a remapped descriptor shows no taper.
    std::shared_ptr<ParameterControlTaper> storageTaper;

private:
    std::string nameText;
};

} // namespace Corvane
