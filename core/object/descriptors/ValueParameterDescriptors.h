#pragma once

#include <cstdint>
#include <string>

#include "ParameterStorageConverter.h"
#include "ServerParameterDescriptor.h"

#include "Parameter/SlopedDiscreteRange.pb.h"

namespace Corvane {

// Plain integers shown in decimal digits.
class IntegerParameterDescriptor : public BasicParameterDescriptor
{
public:
    IntegerParameterDescriptor(const char* name, int32_t minimum, int32_t maximum, bool withIntensityDescriptor,
                               bool realTime, const ParameterTextConverter* textConverter = nullptr,
                               const ParameterStorageConverter* storageConverter = nullptr)
        : BasicParameterDescriptor(name, minimum, maximum, textConverter, kNumericInt, storageConverter,
                                   withIntensityDescriptor, realTime)
    {
    }
};

namespace PitchModParamDescriptors {
class TransposeSemitonesParameterDescriptor : public IntegerParameterDescriptor
{
public:
    using IntegerParameterDescriptor::IntegerParameterDescriptor;
    int32_t GetCoarseStep() const override { return 2; }
    std::string GetUnitText() const override { return "semitones"; }
};
} // namespace PitchModParamDescriptors

// MIDI velocities.
class VelocityParameterDescriptor : public IntegerParameterDescriptor
{
public:
    VelocityParameterDescriptor(const char* name, bool withIntensityDescriptor)
        : IntegerParameterDescriptor(name, 1, 127, withIntensityDescriptor, false)
    {
    }
};

// 0 "Off", 1 "On".
class BoolParameterDescriptor : public BasicParameterDescriptor
{
public:
    BoolParameterDescriptor(const char* name, bool withIntensityDescriptor)
        : BasicParameterDescriptor(name, 0, 1, nullptr, kToggle, nullptr, withIntensityDescriptor, false)
    {
    }

    int32_t GetMaxTextLength() const override { return 3; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
};

// Note numbers shown as note names with their octave, middle C (60) as "C4".
class MidiKeyParameterDescriptor : public BasicParameterDescriptor
{
public:
    MidiKeyParameterDescriptor(const char* name, int32_t minimum, int32_t maximum, bool withIntensityDescriptor)
        : BasicParameterDescriptor(name, minimum, maximum, nullptr, kNumericInt, nullptr, withIntensityDescriptor,
                                   false)
    {
    }

    int32_t GetMaxTextLength() const override { return 4; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;

    static std::string NoteName(int32_t note);
    // Every text that is neither a note name nor a number gives middle C.
    static int32_t ParseNoteName(const std::string& text);
    static const char* const kNoteNames[12];
};

// A choice among fixed texts; the value is the text's index.
class FixedStringListParameterDescriptor : public BasicParameterDescriptor
{
public:
    FixedStringListParameterDescriptor(const char* name, const char* const* texts, int32_t count,
                                       const ParameterStorageConverter* storageConverter, bool withIntensityDescriptor,
                                       int32_t minimum);

    bool IsRealTimeParameter() const override { return false; }
    int32_t GetMaxTextLength() const override { return longestText; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;

    int32_t GetCount() const { return count; }

private:
    const char* const* texts;
    int32_t count;
    int32_t longestText = 0;
};

// The fade curve of a sloped range: "Linear" or "Exponential".
class ParameterDescriptorCurveType : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::SlopedDiscreteRange_Curve, int32_t, 2, 0>
    {
    public:
        StorageConverter();
    };

    explicit ParameterDescriptorCurveType(const char* name);

private:
    StorageConverter storage;
};

// Server object ids, shown in upper-case hexadecimal.
class ObjectIdParameterDescriptor : public ServerParameterDescriptor
{
public:
    explicit ObjectIdParameterDescriptor(const char* name) : ServerParameterDescriptor(name) {}

    ParameterType GetParameterType() const override { return kObjectAlias; }
    int32_t GetMaxTextLength() const override { return 16; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;

    // False for anything but optional "0x", white space, "+" and up to 64 bits of digits.
    static bool ParseHexId(const std::string& text, uint64_t& id);
};

} // namespace Corvane
