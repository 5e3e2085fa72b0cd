#pragma once

#include <string>

#include "ParameterStorageConverter.h"
#include "ValueParameterDescriptors.h"

#include "Bank/VoiceAssignmentSettings.pb.h"

namespace Corvane {

// "Poly" and "Mono", stored as the settings' Mode; an unknown stored mode reads as "Poly".
class VoiceAssignModeDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::VoiceAssignmentSettings::Mode, int32_t, 2, 0>
    {
    public:
        StorageConverter();
    };

    explicit VoiceAssignModeDescriptor(const char* name);

private:
    StorageConverter storage;
};

// "Low", "High", "Last" and, for programs whose patches can play duo, "Duo"; an unknown
// stored priority reads as "Last".
class MonoPriorityDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::VoiceAssignmentSettings::MonoPriority, int32_t, 4, 2>
    {
    public:
        StorageConverter();
    };

    MonoPriorityDescriptor(const char* name, bool withDuo);

private:
    StorageConverter storage;
};

// The note limit of a program: 0 "Dynamic", then whole numbers up to the smaller of 64 and
// the process's note limit.
class MaxNumNotesDescriptor : public IntegerParameterDescriptor
{
public:
    static constexpr int32_t kLimit = 64;

    explicit MaxNumNotesDescriptor(const char* name);

    int32_t GetMaximumInt() const override;
    int32_t GetMaxTextLength() const override { return 7; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

// A MIDI key or -1 "Off".
class NoteWithOffDescriptor : public MidiKeyParameterDescriptor
{
public:
    explicit NoteWithOffDescriptor(const char* name);

    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

// 0 "None", then groups 1 to 4.
class TriggerAdvanceGroupDescriptor : public IntegerParameterDescriptor
{
public:
    explicit TriggerAdvanceGroupDescriptor(const char* name);

    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

} // namespace Corvane
