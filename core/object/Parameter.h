#pragma once

#include <cstdint>
#include <string>

#include <Poco/UUID.h>

#include "ServerObject.h"
#include "ServerParameterDescriptor.h"

namespace TavuProtocolMessage {
class IntParameter;
class BoolParameter;
class FloatParameter;
class StringParameter;
class UuidParameter;
class ModulationList;
}

namespace Corvane {

// A server object holding one value, bound to a descriptor; its children are the
// modulations that move the value per voice.
class ParameterBase : public DynamicSizeObjectGroupBase
{
public:
    static constexpr int kMaxModulations = 31;

    ParameterBase() = default;
    ~ParameterBase() override;

    void Init(const char* name, ParameterDescriptor* descriptor, const Value& initialValue, int enabled);
    void SetDescriptor(ParameterDescriptor* descriptor);

    ParameterDescriptor* GetParameterDescriptor() const override { return descriptor; }
    std::string GetChildTypeName() const override { return "Modulation"; }
    int GetMaxNumChildren() const override { return kMaxModulations; }
    int GetNumCreatableChildren(int requested) const override;
    // Modulations are built by the modulation model; until it exists none can be made.
    ServerObject* CreateChild(int) override { return nullptr; }
    void CopyFrom(ServerObject* source) override;

public:
    // Writes and reads the modulation list of a modulatable parameter.
    void WriteModulationList(TavuProtocolMessage::ModulationList& list) const;
    void ReadModulationList(const TavuProtocolMessage::ModulationList& list);

private:
    ParameterDescriptor* descriptor = &NullParameterDescriptor;
};

template <typename T>
class ParameterBaseWithValue : public ParameterBase
{
public:
    Value GetValue() const override;
    void StoreValue(const Value& value) override;
    const T& GetStoredValue() const { return value; }

protected:
    T value{};
};

template <> Value ParameterBaseWithValue<int>::GetValue() const;
template <> void ParameterBaseWithValue<int>::StoreValue(const Value& value);
template <> Value ParameterBaseWithValue<bool>::GetValue() const;
template <> void ParameterBaseWithValue<bool>::StoreValue(const Value& value);
template <> Value ParameterBaseWithValue<int64_t>::GetValue() const;
template <> void ParameterBaseWithValue<int64_t>::StoreValue(const Value& value);
template <> Value ParameterBaseWithValue<std::string>::GetValue() const;
template <> void ParameterBaseWithValue<std::string>::StoreValue(const Value& value);
template <> Value ParameterBaseWithValue<Poco::UUID>::GetValue() const;
template <> void ParameterBaseWithValue<Poco::UUID>::StoreValue(const Value& value);

// An integer that clients cannot set.
class ReadOnlyIntParameter : public ParameterBaseWithValue<int>
{
public:
    bool IsUserSettable() const override { return false; }
};

// The modulation base of integer parameters: the value normalised by the span of the
// descriptor's modulation intensity descriptor.
class ModulatableIntParameterBase
{
public:
    float GetNormalizedValue() const { return normalizedValue; }

protected:
    void UpdateNormalizedValue(const ParameterDescriptor* descriptor, int32_t integer);

private:
    float normalizedValue = 0.0f;
};

class IntParameter : public ModulatableIntParameterBase, public ParameterBaseWithValue<int>
{
public:
    void StoreValue(const Value& value) override;
    bool HasEngineValue() const override { return true; }

    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::IntParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::IntParameter& message);
};

class BoolParameter : public ModulatableIntParameterBase, public ParameterBaseWithValue<int>
{
public:
    void StoreValue(const Value& value) override;
    bool HasEngineValue() const override { return true; }

    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::BoolParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::BoolParameter& message);
};

// Writes and reads integer parameters whose stored form is a float.
class FloatParameter
{
public:
    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::FloatParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::FloatParameter& message);
};

class ObjectIdParameter : public ParameterBaseWithValue<int64_t>
{
};

class DatabaseIdParameter : public ParameterBaseWithValue<int64_t>
{
};

class StringParameter : public ParameterBaseWithValue<std::string>
{
public:
    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::StringParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::StringParameter& message);
};

class ReadOnlyStringParameter : public ParameterBaseWithValue<std::string>
{
public:
    bool IsUserSettable() const override { return false; }
};

class UuidParameter : public ParameterBaseWithValue<Poco::UUID>
{
public:
    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::UuidParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::UuidParameter& message);
};

class ReadOnlyBoolParameter : public ParameterBaseWithValue<bool>
{
public:
    bool IsUserSettable() const override { return false; }
    void StoreValue(const Value& value) override;
};

} // namespace Corvane
