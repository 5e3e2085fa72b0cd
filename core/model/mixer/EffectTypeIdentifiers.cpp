/*
 * Finds the type UUID and payload of stored voice model patches and effects in both message
 * layouts. For the older layout a table turns the number of an unknown field into a type index,
 * from which the object id and then the UUID are made. Type and payload lookups use the same
 * predicate, so they settle on the same field.
 */
#include "EffectTypeIdentifiers.h"

#include <cstdint>

#include "ObjectId.h"
#include "UnknownFieldLookup.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
struct LegacyField
{
    int32_t fieldNumber;
    int32_t index;
};

// Pairs of field number and index; numbers such as 17 and 18 are left out, so the table is
// searched rather than indexed.
constexpr LegacyField kLegacyVoiceModelFields[] = {
    {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 8}, {16, 9}, {19, 11},
};

// Field numbers 10 to 97 without 85, in order; index 79 belongs to no field.
constexpr int32_t kLegacyEffectIndices[] = {
    0,  21, 54, 27, 36, 86, 82, 9,  47, 16, // 10-19
    3,  53, 13, 58, 1,  2,  26, 25, 45, 55, // 20-29
    75, 41, 63, 39, 31, 33, 74, 57, 34, 8,  // 30-39
    78, 42, 35, 48, 24, 60, 29, 80, 62, 18, // 40-49
    67, 32, 77, 5,  56, 65, 17, 59, 66, 38, // 50-59
    72, 49, 43, 22, 6,  76, 40, 7,  68, 23, // 60-69
    15, 71, 73, 4,  69, 51, 11, 81, 83, 10, // 70-79
    61, 85, 20, 50, 52, -1, 87, 84, 19, 28, // 80-89, 85 has none
    30, 46, 44, 14, 64, 70, 37, 12,         // 90-97
};
// An entry's position gives its field number, so inserting or removing one shifts the meaning of
// all that follow.
constexpr int32_t kFirstLegacyEffectField = 10;
constexpr int32_t kNumLegacyEffectSlots = int32_t(sizeof kLegacyEffectIndices / sizeof kLegacyEffectIndices[0]);

// -1 when the number is not a legacy effect field.
int32_t LegacyEffectIndexOf(int fieldNumber)
{
    // Field 20 gives slot 10 and index 3. Field 85 gives slot 75, whose entry is -1, the same
    // answer as for a number out of range.
    const int32_t slot = fieldNumber - kFirstLegacyEffectField;
    if (slot < 0 || slot >= kNumLegacyEffectSlots)
        return -1;
    return kLegacyEffectIndices[slot];
}

int32_t LegacyVoiceModelIndexOf(int fieldNumber)
{
    for (const LegacyField& field : kLegacyVoiceModelFields)
        if (field.fieldNumber == fieldNumber)
            return field.index;
    return -1;
}

Poco::UUID UuidOf(const ObjectId& id)
{
    return id.ToUuid();
}
} // namespace

bool IsLegacyVoiceModelField(int fieldNumber)
{
    return LegacyVoiceModelIndexOf(fieldNumber) >= 0;
}

bool IsLegacyEffectField(int fieldNumber)
{
    return LegacyEffectIndexOf(fieldNumber) >= 0;
}

Poco::UUID GetVoiceModelPatchTypeUuid(const TavuProtocolMessage::VoiceModelPatch& message)
{
    if (!message.type_uuid().empty()) {
        Poco::UUID uuid;
        UuidFromBytes(message.type_uuid(), uuid); // a wrong length leaves the nil UUID
        return uuid;
    }
    return GetLegacyVoiceModelTypeUuid(message);
}

Poco::UUID GetLegacyVoiceModelTypeUuid(const TavuProtocolMessage::VoiceModelPatch& message)
{
    const int32_t number = FindUnknownFieldNumber(message, IsLegacyVoiceModelField);
    const int32_t index = LegacyVoiceModelIndexOf(number);
    // Index 0 stands for no known field here, since the voice model table starts at index 1.
    return UuidOf(MakeVoiceModelId(index >= 0 ? index : 0));
}

const std::string& GetLegacyVoiceModelPatchData(const TavuProtocolMessage::VoiceModelPatch& message)
{
    return FindUnknownFieldBytes(message, IsLegacyVoiceModelField);
}

const std::string& GetVoiceModelPatchData(const TavuProtocolMessage::VoiceModelPatch& message)
{
    // Tests the same condition as GetVoiceModelPatchTypeUuid, so type and data come from the same
    // layout, even when type_uuid has a wrong length.
    return message.type_uuid().empty() ? GetLegacyVoiceModelPatchData(message) : message.data();
}

Poco::UUID GetLegacyEffectTypeUuid(const TavuProtocolMessage::Effect& message)
{
    const int32_t number = FindUnknownFieldNumber(message, IsLegacyEffectField);
    const int32_t index = LegacyEffectIndexOf(number);
    // Unlike with voice models, index 0 is also a real entry, that of field 10, so the result does
    // not tell the two cases apart.
    return UuidOf(MakeEffectId(index >= 0 ? index : 0));
}

const std::string& GetLegacyEffectData(const TavuProtocolMessage::Effect& message)
{
    // type_uuid is not looked at, so the caller decides whether the older layout applies.
    return FindUnknownFieldBytes(message, IsLegacyEffectField);
}

} // namespace Corvane
