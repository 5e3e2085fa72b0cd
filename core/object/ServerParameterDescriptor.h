#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ObjectMap.h"
#include "ParameterDescriptor.h"
#include "ParameterStorageConverter.h"
#include "ParameterTextConverter.h"

#include "Parameter/ParameterDescriptor.pb.h"

namespace Corvane {

class ModulationSourceData;
class ServerObject;
class ServerParameterDescriptor;

// The registry of server descriptors: every descriptor takes the next id from 2 on.
class ParameterDescriptorMap : public ObjectMap<ServerParameterDescriptor>
{
public:
    // Created on first use, thread-safely; destroyed at exit.
    static ParameterDescriptorMap* GetInstance();
    // Null once the map has been destroyed at exit.
    static ParameterDescriptorMap* GetExisting();
    ~ParameterDescriptorMap();

private:
    ParameterDescriptorMap() = default;
};

// A descriptor of the server side: registered with an id, and announced to clients once
// a client has asked for it.
class ServerParameterDescriptor : public ParameterDescriptor
{
public:
    explicit ServerParameterDescriptor(const char* name);
    ~ServerParameterDescriptor() override;

    void NotifyChanged(Callback callback) override;
    bool IsPublished() const { return published.load(); }
    void SetPublished() { published.store(true); }

    // The descriptor's protocol form, as the parameter-descriptor service sends it.
    void WriteToMessage(TavuProtocolMessage::ParameterDescriptor& message) const;

private:
    std::atomic<bool> published{false};
};

// Integer values shown through a text converter and stored through a storage converter,
// both shared and not owned.
class IntParameterDescriptor : public ServerParameterDescriptor
{
public:
    IntParameterDescriptor(const char* name, const ParameterTextConverter* textConverter,
                           const ParameterStorageConverter* storageConverter);

    void SetConverters(const ParameterTextConverter* textConverter, const ParameterStorageConverter* storageConverter);
    const ParameterTextConverter* GetTextConverter() const { return textConverter; }
    const ParameterStorageConverter* GetStorageConverter() const { return storageConverter; }

    void ClipValue(Value& value) const override;
    bool IsValidValue(const Value& value) const override;
    ParameterType GetParameterType() const override { return kNumericInt; }
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    int32_t GetMaxTextLength() const override { return textConverter->GetMaxTextLength(); }
    std::string GetUnitText() const override { return textConverter->GetUnitText(); }
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;
    // The control position of the parameter's modulated value in one voice lane.
    virtual float GetModulatedControlPosition(const ServerObject& parameter, const ModulationSourceData* voice,
                                              int lane) const;

private:
    const ParameterTextConverter* textConverter;
    const ParameterStorageConverter* storageConverter;
};

class ModulationIntensityParameterDescriptor;

// The integer descriptor of most parameters: an inclusive range, a kind, a real-time
// flag and, when it can be modulated, its own modulation intensity descriptor.
class BasicParameterDescriptor : public IntParameterDescriptor
{
public:
    BasicParameterDescriptor(const char* name, int32_t minimum, int32_t maximum,
                             const ParameterTextConverter* textConverter, ParameterType type,
                             const ParameterStorageConverter* storageConverter, bool withIntensityDescriptor,
                             bool realTime);
    ~BasicParameterDescriptor() override;

    int32_t GetMinimumInt() const override { return minimum; }
    int32_t GetMaximumInt() const override { return maximum; }
    bool IsRealTimeParameter() const override { return realTime && type == kNumericInt; }
    ParameterType GetParameterType() const override { return type; }
    bool CanModulate() const override { return intensityDescriptor != nullptr; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override;
    // Replaces the intensity descriptor by a new plain one; for descriptors whose range
    // is only final once their own construction has run.
    void CreateIntensityDescriptor();

private:
    int32_t minimum;
    int32_t maximum;
    bool realTime;
    ModulationIntensityParameterDescriptor* intensityDescriptor = nullptr;
    ParameterType type;
};

// The intensity of a modulation of a target parameter: a range of twice the target's
// modulation range and the normalisation that modulation code reads.
class ModulationIntensityParameterDescriptor : public IntParameterDescriptor
{
public:
    ModulationIntensityParameterDescriptor(ParameterDescriptor* target, const ParameterTextConverter* textConverter,
                                           const ParameterStorageConverter* storageConverter, int32_t defaultIntensity);

    int32_t GetMinimumInt() const override { return minimum; }
    int32_t GetMaximumInt() const override { return maximum; }
    int32_t GetCoarseStep() const override { return target->GetCoarseStep(); }
    std::string GetUnitText() const override { return target->GetUnitText(); }
    virtual int32_t GetDefaultIntensity() const { return defaultIntensity; }

    void UpdateRange();
    ParameterDescriptor* GetTarget() const { return target; }
    int32_t GetSpan() const { return span; }
    double GetReciprocal() const { return reciprocal; }
    float GetNormalizedMinimum() const { return normalizedMinimum; }
    float GetNormalizedMaximum() const { return normalizedMaximum; }

private:
    void DeriveRange();

    ParameterDescriptor* target;
    std::string ownName;
    int32_t defaultIntensity;
    int32_t span = 0;
    double reciprocal = 0.0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    float normalizedMinimum = 0.0f;
    float normalizedMaximum = 0.0f;
};

// The descriptor of objects without a value: range 0..0, shown as "", parsed as 0.
class DummyParameterDescriptor : public ParameterDescriptor
{
public:
    DummyParameterDescriptor() : ParameterDescriptor("") {}
    ParameterType GetParameterType() const override { return kNumericInt; }
    void ConvertTextToValue(Value& out, const std::string&) const override { out = IntValue(0); }
    void ConvertValueToText(std::string& out, const Value&) const override { out.clear(); }
};

extern DummyParameterDescriptor NullParameterDescriptor;

// Internal parameter kinds stored as protocol descriptor types.
class ParameterTypeStorageConverter : public TableMappingStorageConverter<TavuProtocolMessage::ParameterDescriptor_Type,
                                                                          ParameterDescriptor::ParameterType, 9, 0>
{
public:
    ParameterTypeStorageConverter();
    static const ParameterTypeStorageConverter& GetInstance();
};

} // namespace Corvane
