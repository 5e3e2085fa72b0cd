#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ParameterDescriptorStorage.h"
#include "Value.h"

namespace TavuProtocolMessage {
class ParameterDescriptorRemapping;
}

namespace Corvane {

class ParameterTextConverter;

// Presents the server's descriptor of one name through a descriptor of the client's own
// and translates values between the two. Not changed once in use; shared between lists
// and remote descriptors.
class ParameterDescriptorRemapping
{
public:
    enum TransformType
    {
        kTransformLinear = 0,
        kTransformTable = 1,
    };

    virtual ~ParameterDescriptorRemapping() = default;
    ParameterDescriptorRemapping(const ParameterDescriptorRemapping&) = delete;
    ParameterDescriptorRemapping& operator=(const ParameterDescriptorRemapping&) = delete;

    // A linear or table remapping read from the message; none for another transform type.
    static std::shared_ptr<ParameterDescriptorRemapping> Create(
        const TavuProtocolMessage::ParameterDescriptorRemapping& message);

    // serverDescriptor is the server's own data for the parameter.
    virtual Value ServerToClient(const ParameterDescriptor& serverDescriptor, const Value& value) const = 0;
    virtual Value ClientToServer(const ParameterDescriptor& serverDescriptor, const Value& value) const = 0;
    virtual void WriteTableToMessage(TavuProtocolMessage::ParameterDescriptorRemapping&) const {}
    virtual void ReadTableFromMessage(const TavuProtocolMessage::ParameterDescriptorRemapping&) {}
    virtual TransformType GetTransformType() const = 0;

    void ReadFromMessage(const TavuProtocolMessage::ParameterDescriptorRemapping& message);
    void WriteToMessage(TavuProtocolMessage::ParameterDescriptorRemapping& message) const;

    const std::string& GetSourceDescriptorName() const { return sourceDescriptorName; }
    const ParameterDescriptorStorage& GetTargetDescriptor() const { return targetDescriptor; }
    // The integer texts of the target; null for a target of text or string-list type.
    const ParameterTextConverter* GetTextConverter() const { return textConverter; }

protected:
    ParameterDescriptorRemapping() = default;

private:
    std::string sourceDescriptorName;
    ParameterDescriptorStorage targetDescriptor;
    const ParameterTextConverter* textConverter = nullptr;
};

// Maps the server's range onto the target's range in a straight line.
class ParameterDescriptorLinearRemapping : public ParameterDescriptorRemapping
{
public:
    Value ServerToClient(const ParameterDescriptor& serverDescriptor, const Value& value) const override;
    Value ClientToServer(const ParameterDescriptor& serverDescriptor, const Value& value) const override;
    TransformType GetTransformType() const override { return kTransformLinear; }

    // forward: server to client.
    Value Transform(const ParameterDescriptor& serverDescriptor, const Value& value, bool forward) const;
};

// Pairs of client and server values; the client values are unique by their integer.
class ParameterDescriptorTableRemapping : public ParameterDescriptorRemapping
{
public:
    Value ServerToClient(const ParameterDescriptor& serverDescriptor, const Value& value) const override;
    Value ClientToServer(const ParameterDescriptor& serverDescriptor, const Value& value) const override;
    void WriteTableToMessage(TavuProtocolMessage::ParameterDescriptorRemapping& message) const override;
    void ReadTableFromMessage(const TavuProtocolMessage::ParameterDescriptorRemapping& message) override;
    TransformType GetTransformType() const override { return kTransformTable; }

    size_t GetTableSize() const { return table.size(); }

private:
    // Keyed by the client value's integer: (client value, server value).
    std::map<int32_t, std::pair<Value, Value>> table;
};

} // namespace Corvane
