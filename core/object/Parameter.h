#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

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
} // namespace TavuProtocolMessage

namespace Corvane {

class ModulationSourceData;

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
    // A new modulation with this parameter as its target.
    ServerObject* CreateChild(int index) override;
    void CopyFrom(ServerObject* source) override;

    // Writes and reads the modulation list of a modulatable parameter.
    void WriteModulationList(TavuProtocolMessage::ModulationList& list) const;
    void ReadModulationList(const TavuProtocolMessage::ModulationList& list);
    // Whether a modulation's source or intensity-modulation source is evaluated per voice.
    bool UsesVoiceModulationSource() const;
    // The lane-wise sum of the modulations' contributions; zero without modulations.
    std::array<float, 4> SumModulations(const ModulationSourceData* data) const;

private:
    ParameterDescriptor* descriptor = &NullParameterDescriptor;
};

template <typename T>
class ParameterBaseWithValue : public ParameterBase
{
public:
    // The engine threads read word-sized values while an edit may store a new one: those go
    // through relaxed atomic loads and stores, so a reader sees the old value or the new one.
    static constexpr bool kAtomicValue = std::is_arithmetic_v<T>;
    using StoredValue = std::conditional_t<kAtomicValue, T, const T&>;

    Value GetValue() const override;
    void StoreValue(const Value& value) override;
    StoredValue GetStoredValue() const
    {
        if constexpr (kAtomicValue)
            return __atomic_load_n(&storedValue, __ATOMIC_RELAXED);
        else
            return storedValue;
    }

protected:
    void SetStoredValue(const T& newValue)
    {
        if constexpr (kAtomicValue)
            __atomic_store_n(&storedValue, newValue, __ATOMIC_RELAXED);
        else
            storedValue = newValue;
    }

private:
    T storedValue{};
};

template <>
Value ParameterBaseWithValue<int>::GetValue() const;
template <>
void ParameterBaseWithValue<int>::StoreValue(const Value& value);
template <>
Value ParameterBaseWithValue<bool>::GetValue() const;
template <>
void ParameterBaseWithValue<bool>::StoreValue(const Value& value);
template <>
Value ParameterBaseWithValue<int64_t>::GetValue() const;
template <>
void ParameterBaseWithValue<int64_t>::StoreValue(const Value& value);
template <>
Value ParameterBaseWithValue<std::string>::GetValue() const;
template <>
void ParameterBaseWithValue<std::string>::StoreValue(const Value& value);
template <>
Value ParameterBaseWithValue<Poco::UUID>::GetValue() const;
template <>
void ParameterBaseWithValue<Poco::UUID>::StoreValue(const Value& value);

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
    virtual ~ModulatableIntParameterBase() = default;
    float GetNormalizedValue() const { return normalizedValue.load(std::memory_order_relaxed); }

    // Sub-rate reads of the value moved by the modulations, for the four voices of a
    // voice vector (none: unmodulated). They allocate nothing and take no lock.
    std::array<int32_t, 4> GetModulatedValue(const ModulationSourceData* data) const;
    std::array<float, 4> GetModulatedNormalizedValue(const ModulationSourceData* data,
                                                     const std::array<float, 4>& scales) const;
    std::array<float, 4> ApplyRelativeModulation(const ModulationSourceData* data, float amount) const;
    // The descriptor's intensity descriptor, resolved with the normalised value when the value
    // is stored (also under a new descriptor) and when a modulation is made, so that the reads
    // above need no cast.
    const ModulationIntensityParameterDescriptor* GetModulationIntensity() const
    {
        return resolvedIntensity.load(std::memory_order_relaxed);
    }

protected:
    void UpdateNormalizedValue(const ParameterDescriptor* descriptor, int32_t integer);
    virtual const ParameterBase& GetModulatedParameter() const = 0;
    virtual int32_t GetModulatedInteger() const = 0;

private:
    std::atomic<float> normalizedValue{0.0f};
    std::atomic<const ModulationIntensityParameterDescriptor*> resolvedIntensity{nullptr};
};

class IntParameter : public ModulatableIntParameterBase, public ParameterBaseWithValue<int>
{
public:
    void StoreValue(const Value& value) override;
    bool HasEngineValue() const override { return true; }
    void OnChildrenInserted(int start, int count) override;

    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::IntParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::IntParameter& message);

protected:
    const ParameterBase& GetModulatedParameter() const override { return *this; }
    int32_t GetModulatedInteger() const override { return GetStoredValue(); }
};

// An integer that only contexts other than a voice's may modulate.
class IntParameterExcludingVoiceModulation : public IntParameter
{
public:
    ModulationContext* GetModulationContext() const override;
};

class BoolParameter : public ModulatableIntParameterBase, public ParameterBaseWithValue<int>
{
public:
    void StoreValue(const Value& value) override;
    bool HasEngineValue() const override { return true; }
    void OnChildrenInserted(int start, int count) override;

    static void WriteToMessage(const ServerObject& parameter, TavuProtocolMessage::BoolParameter& message);
    static void ReadFromMessage(ServerObject& parameter, const TavuProtocolMessage::BoolParameter& message);

protected:
    const ParameterBase& GetModulatedParameter() const override { return *this; }
    int32_t GetModulatedInteger() const override { return GetStoredValue(); }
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
