#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Value.h"
#include "ValueKinds.h"

namespace TavuProtocolMessage {
class ControlTaper;
}

namespace Corvane {

class Object;

// Maps a control position 0..1 to a value and back where a linear mapping over the
// range is not wanted. Concrete tapers live with the object model.
class ParameterControlTaper
{
public:
    // The local segment around a position: the value change per unit of control travel
    // is read from it when control positions are quantized.
    struct Span
    {
        Value lowValue;
        float lowPosition = 0.0f;
        Value highValue;
        float highPosition = 0.0f;
    };

    virtual ~ParameterControlTaper() = default;
    virtual void WriteToMessage(TavuProtocolMessage::ControlTaper& message) const = 0;
    virtual void ReadFromMessage(const TavuProtocolMessage::ControlTaper& message) = 0;
    virtual void PositionToValue(Value& out, float position, float resolution, Span* span) const = 0;
    virtual float ValueToPosition(const Value& value) const = 0;

    // Sorted distinct positive step sizes.
    const std::vector<int32_t>& GetQuantization() const { return quantization; }
    void AddQuantization(int32_t step);

protected:
    std::vector<int32_t> quantization;
};

// Describes one kind of parameter value: range, validity, stepping, control mapping,
// text and storage conversion. Shared by every parameter of its kind; holds no value.
class ParameterDescriptor
{
public:
    enum ParameterType
    {
        kNumericInt = 0,
        kNumericFloat = 1,
        kString = 2,
        kStringList = 3,
        kToggle = 4,
        kDatabaseSelector = 5,
        kDatabaseUuidSelector = 6,
        kObjectAlias = 7,
        kObjectSelector = 8,
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void DescriptorChanged(ParameterDescriptor*) {}
        virtual void DescriptorDeleted(ParameterDescriptor*) {}
    };
    using Callback = void (Listener::*)(ParameterDescriptor*);

    explicit ParameterDescriptor(const char* name);
    virtual ~ParameterDescriptor();
    ParameterDescriptor(const ParameterDescriptor&) = delete;
    ParameterDescriptor& operator=(const ParameterDescriptor&) = delete;

    virtual Value GetMinimumValue() const;
    virtual Value GetMaximumValue() const;
    virtual int32_t GetMinimumInt() const { return 0; }
    virtual int32_t GetMaximumInt() const { return 0; }
    virtual void ClipValue(Value& value) const;
    virtual bool GetValidValues(std::vector<Value>& values) const;
    virtual int32_t GetCoarseStep() const { return 1; }
    virtual void StepValue(Value& out, const Value& value, int32_t steps, bool coarse) const;
    virtual bool IsRealTimeParameter() const;
    virtual bool AllowUndo() const { return true; }
    virtual bool IsValidValue(const Value& value) const;
    virtual ParameterType GetParameterType() const = 0;
    virtual bool CanModulate() const { return false; }
    virtual ParameterDescriptor* GetModulationIntensityDescriptor() const { return nullptr; }
    virtual Object* GetModulationSourceObject(int32_t /*sourceId*/) const { return nullptr; }
    virtual const ParameterControlTaper* GetControlTaper() const { return nullptr; }
    virtual int32_t GetModulationRangeMinimum() const { return GetMinimumInt(); }
    virtual int32_t GetModulationRangeMaximum() const { return GetMaximumInt(); }
    virtual void ConvertTextToValue(Value& out, const std::string& text) const = 0;
    virtual void ConvertValueToText(std::string& out, const Value& value) const = 0;
    virtual int32_t GetMaxTextLength() const { return 0; }
    virtual std::string GetUnitText() const { return std::string(); }
    virtual int32_t GetValueGroup(const Value&) const { return 0; }
    virtual int32_t GetNumValueGroups() const { return 0; }
    virtual std::string GetValueGroupName(int32_t) const { return std::string(); }
    virtual void ConvertValueToStorage(Value& out, const Value& value) const;
    virtual void ConvertValueFromStorage(Value& out, const Value& stored) const;
    virtual const int* GetAssociatedDatabaseTypes() const { return nullptr; }
    virtual Object* GetAssociatedRootObject() const { return nullptr; }
    virtual bool IsAssociatedLeafObject(const Object*) const { return false; }
    virtual void NotifyChanged(Callback callback);

    int64_t GetID() const { return id; }
    const char* GetName() const { return name; }

    void ControlPositionToValue(Value& out, float position, bool quantize, float resolution) const;
    float ValueToControlPosition(const Value& value) const;
    void RebuildValidValueCache();
    const std::vector<int32_t>& GetValidValueCache() const { return validValues; }

    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

protected:
    void SetID(int64_t newId) { id = newId; }
    void SetName(const char* newName) { name = newName; }
    // Calls the callback on every listener with the list mutex released around each call.
    void CallListeners(Callback callback);

private:
    int64_t id = 0;
    const char* name;
    std::mutex listenerMutex;
    std::vector<Listener*> listeners;
    int notificationDepth = 0;
    bool listenersRemoved = false;
    std::vector<int32_t> validValues;
};

} // namespace Corvane
