/*
 * Describes the voice assignment parameters to clients: their ranges, their choices and the text
 * shown for each value. List choices go through a table to the protocol's enum values, while the
 * numeric descriptors give one special value a word and leave other values to number or key text.
 * Reading text accepts the word that writing produces, so a shown value can be entered again.
 */
#include "VoiceAssignDescriptors.h"

#include <algorithm>
#include <cstdlib>

#include "ParameterTextConverter.h"
#include "SynthLimits.h"

namespace Corvane {

namespace {
const char* const kModeNames[] = {"Poly", "Mono"};
// "Duo" has to stay last, because the descriptor drops it by shortening the count.
const char* const kPriorityNames[] = {"Low", "High", "Last", "Duo"};

// A whole number, or false when the text is not one.
bool ParseInteger(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return false;
    // long can be wider than 32 bits, so the value is limited before the cast instead of wrapping.
    out = int32_t(std::clamp<long>(parsed, INT32_MIN, INT32_MAX));
    return true;
}
} // namespace

VoiceAssignModeDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::VoiceAssignmentSettings::MODE_POLY,
                                    TavuProtocolMessage::VoiceAssignmentSettings::MODE_MONO})
{
}

VoiceAssignModeDescriptor::VoiceAssignModeDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kModeNames, 2, &storage, false, 0)
{
}

// Same order as kPriorityNames, so that a list index and its enum value mean the same choice.
MonoPriorityDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::VoiceAssignmentSettings::MONO_PRIORITY_LOW,
                                    TavuProtocolMessage::VoiceAssignmentSettings::MONO_PRIORITY_HIGH,
                                    TavuProtocolMessage::VoiceAssignmentSettings::MONO_PRIORITY_LAST,
                                    TavuProtocolMessage::VoiceAssignmentSettings::MONO_PRIORITY_DUO})
{
}

MonoPriorityDescriptor::MonoPriorityDescriptor(const char* name, bool withDuo)
    : FixedStringListParameterDescriptor(name, kPriorityNames, 3 + (withDuo ? 1 : 0), &storage, false, 0)
{
}

MaxNumNotesDescriptor::MaxNumNotesDescriptor(const char* name)
    : IntegerParameterDescriptor(name, 0, kLimit, false, false, &IntegerNumberParameterTextConverter<0>::GetInstance())
{
}

int32_t MaxNumNotesDescriptor::GetMaximumInt() const
{
    // The engine's own limit can lower the maximum below kLimit, so it is asked for at each call.
    return std::min(kLimit, SynthLimits::GetMaxNumNotes());
}

void MaxNumNotesDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    if (value.GetTag() != Value::kInt || value.ToInt() == 0) {
        out = "Dynamic";
        return;
    }
    out = std::to_string(value.ToInt());
}

void MaxNumNotesDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    int32_t number = 0;
    // Unreadable text counts as 0, which is shown as "Dynamic"; "-3" ends there too, through the
    // clamp.
    if (text == "Dynamic" || !ParseInteger(text, number))
        number = 0;
    out = IntValue(std::clamp(number, 0, GetMaximumInt()));
}

NoteWithOffDescriptor::NoteWithOffDescriptor(const char* name) : MidiKeyParameterDescriptor(name, -1, 127, false) {}

void NoteWithOffDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    // -1 lies just below the MIDI keys 0 to 127 and stands for no note.
    if (value.GetTag() == Value::kInt && value.ToInt() == -1) {
        out = "Off";
        return;
    }
    MidiKeyParameterDescriptor::ConvertValueToText(out, value);
}

void NoteWithOffDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // "None" is accepted as well, but is shown as "Off" afterwards.
    if (text == "None" || text == "Off") {
        out = IntValue(-1);
        return;
    }
    MidiKeyParameterDescriptor::ConvertTextToValue(out, text);
}

TriggerAdvanceGroupDescriptor::TriggerAdvanceGroupDescriptor(const char* name)
    : IntegerParameterDescriptor(name, 0, 4, false, false, &IntegerNumberParameterTextConverter<0>::GetInstance())
{
}

void TriggerAdvanceGroupDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    if (value.GetTag() == Value::kInt && value.ToInt() == 0) {
        out = "None";
        return;
    }
    IntegerParameterDescriptor::ConvertValueToText(out, value);
}

void TriggerAdvanceGroupDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // Here "Off" is the extra spelling; 0 is shown as "None".
    if (text == "None" || text == "Off") {
        out = IntValue(0);
        return;
    }
    IntegerParameterDescriptor::ConvertTextToValue(out, text);
}

} // namespace Corvane
