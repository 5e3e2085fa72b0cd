/*
 * Turns parameter values into display text and typed text back into values for switches, MIDI
 * keys, choice lists and object ids. The text-to-value methods here report no error: unreadable
 * input becomes a fixed fallback, which is middle C for keys, index 0 for lists and id 0 for
 * object ids. Key names are both written and read through one note table, and list texts through
 * the array given to the constructor, which is kept by pointer and must outlive the descriptor.
 */
#include "ValueParameterDescriptors.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ParameterTextConverter.h"
#include "ValueKinds.h"

namespace Corvane {

void BoolParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    // A value of another kind reads as "Off", while an integer other than 0 and 1 gives empty
    // text.
    if (value.GetTag() != Value::kInt || value.ToInt() == 0)
        out = "Off";
    else if (value.ToInt() == 1)
        out = "On";
    else
        out.clear();
}

// The index is the number of semitones above C, for writing and parsing alike.
const char* const MidiKeyParameterDescriptor::kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                "F#", "G",  "G#", "A",  "A#", "B"};

std::string MidiKeyParameterDescriptor::NoteName(int32_t note)
{
    // Note 60 gives 48, hence "C4"; 64 bits keep the subtraction from overflowing at the lowest
    // int32.
    const int64_t fromC0 = int64_t(note) - 12;
    int64_t octave = fromC0 / 12;
    // Note 11 gives -1, which division truncates to octave 0; the step down to -1 makes the name
    // index 11, so "B-1".
    if (fromC0 % 12 != 0 && fromC0 < 0)
        --octave; // floor, not truncation
    const int64_t name = fromC0 - 12 * octave;
    return std::string(kNoteNames[name]) + std::to_string(octave);
}

int32_t MidiKeyParameterDescriptor::ParseNoteName(const std::string& typed)
{
    constexpr int32_t kMiddleC = 60;
    const std::string text = TextParsing::ToUpper(TextParsing::Trim(typed));
    if (!text.empty()) {
        const bool sharp = text.size() > 1 && text[1] == '#';
        for (int32_t i = 0; i < 12; ++i) {
            const char* name = kNoteNames[i];
            // Letter and sharp sign must both agree, so at most one entry matches; "E#" matches
            // none and goes on to the number parse.
            if (name[0] != text[0] || (name[1] == '#') != sharp)
                continue;
            int32_t octave = 0;
            if (!TextParsing::TryParseInt(text.substr(std::strlen(name)), octave))
                return kMiddleC;
            // "c#4" gives 1 + 48 + 12 = 61, the inverse of NoteName.
            return TextParsing::SaturateToInt32(int64_t(i) + 12 * int64_t(octave) + 12);
        }
    }
    int32_t number = 0;
    return TextParsing::TryParseInt(text, number) ? number : kMiddleC;
}

void MidiKeyParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    out = NoteName(IntOfValue(value));
}

void MidiKeyParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    out = IntValue(ParseNoteName(text));
}

FixedStringListParameterDescriptor::FixedStringListParameterDescriptor(const char* descriptorName,
                                                                       const char* const* valueTexts, int32_t textCount,
                                                                       const ParameterStorageConverter* storage,
                                                                       bool withIntensityDescriptor, int32_t minimum)
    : BasicParameterDescriptor(descriptorName, minimum, textCount - 1, nullptr, kStringList, storage,
                               withIntensityDescriptor, true),
      texts(valueTexts),
      count(textCount)
{
    for (int32_t i = 0; i < count; ++i)
        longestText = std::max(longestText, int32_t(std::strlen(texts[i])));
    // Intensities of a choice are plain numbers, whatever the choice stores.
    if (auto* intensity = dynamic_cast<IntParameterDescriptor*>(GetModulationIntensityDescriptor()))
        intensity->SetConverters(nullptr, nullptr);
}

void FixedStringListParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    if (value.GetTag() != Value::kInt) {
        out = count > 0 ? texts[0] : "";
        return;
    }
    const int32_t index = value.ToInt();
    // Checked against the whole list, not the minimum, so entries below the range still have a
    // text.
    out = index >= 0 && index < count ? texts[index] : "";
}

void FixedStringListParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // The match is exact, including case, and the first of equal texts wins.
    for (int32_t i = 0; i < count; ++i)
        if (text == texts[i]) {
            out = IntValue(i);
            return;
        }
    out = IntValue(0);
}

namespace {
const char* const kCurveTypeNames[] = {"Linear", "Exponential"};
}

ParameterDescriptorCurveType::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::SlopedDiscreteRange_Curve_CURVE_LINEAR,
                                    TavuProtocolMessage::SlopedDiscreteRange_Curve_CURVE_EXPONENTIAL})
{
}

ParameterDescriptorCurveType::ParameterDescriptorCurveType(const char* descriptorName)
    : FixedStringListParameterDescriptor(descriptorName, kCurveTypeNames, 2, &storage, false, 0)
{
}

void ObjectIdParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIX64, uint64_t(Int64OfValue(value)));
    out = buffer;
}

// Writes id only on success.
bool ObjectIdParameterDescriptor::ParseHexId(const std::string& text, uint64_t& id)
{
    size_t at = 0;
    // A bare "0x" is too short to count as a prefix, and then fails at the 'x'.
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        at = 2;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    if (at == text.size())
        return false;
    uint64_t parsed = 0;
    for (; at < text.size(); ++at) {
        const int c = static_cast<unsigned char>(text[at]);
        if (!std::isxdigit(c))
            return false;
        // Tested before the shift, so leading zeros cost nothing and sixteen significant digits
        // still fit.
        if (parsed >> 60 != 0)
            return false; // one more digit would pass 64 bits
        const uint64_t digit = uint64_t(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
        parsed = parsed << 4 | digit;
    }
    id = parsed;
    return true;
}

void ObjectIdParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    uint64_t id = 0;
    if (!ParseHexId(text, id))
        id = 0;
    out = Int64Value(int64_t(id));
}

} // namespace Corvane
