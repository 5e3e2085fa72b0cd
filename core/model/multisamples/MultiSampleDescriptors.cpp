/*
 * Translates the settings of a multisample zone between the value a parameter holds, the text
 * shown for it and the number or uuid that is stored. Start offsets depend on the chosen
 * multisample, so the update methods set three availability fields that validation and text then
 * read. Channel selection and zone type map list positions to message enumerators through one
 * shared converter table each. The multisample selector finds names in the sound database or in
 * the loaded sample banks, depending on the uuid.
 */
#include "MultiSampleDescriptors.h"

#include <algorithm>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/PCM/SampleReference.pb.h"
#include "EngineContext.h"
#include "ObjectId.h"
#include "SQLiteText.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerObject.h"
#include "SoundDatabase.h"
#include "SoundLibrary.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
using DatabaseColumn = TavuProtocolMessage::SoundDatabase::Column;

// The descriptor constructors are given the address of this object and GetInstance returns the
// same one, so both routes use a single table.
const StereoChannelSelectParameterDescriptor::StorageConverter channelSelectConverter;
const ParameterDescriptorVelocityZoneType::StorageConverter velocityZoneTypeConverter;
const int kMultiSampleDataTypes[] = {kDataTypeMultiSample, 0};

bool IsIntegerValue(const Value& value)
{
    return value.GetTag() == Value::kInt;
}
} // namespace

// ---- start offsets ----

StartOffsetParameterDescriptor::StartOffsetParameterDescriptor()
    : IntParameterDescriptor("MultiSample Set Velocity Zone Start Offset", nullptr, nullptr)
{
}

// The answer depends on the last update call. With three start offsets additionalCount is 1, so 1,
// legato and loop only pass while 2 is refused, because 2 < 2 is false. A value that is not an
// integer passes here, and the conversions below read it as 0.
bool StartOffsetParameterDescriptor::IsValidValue(const Value& value) const
{
    if (!IsIntegerValue(value))
        return true;
    const int32_t v = value.ToInt();
    if (v == 0)
        return true;
    if (v == kLegato)
        return legatoAvailable;
    if (v == kLoopOnly)
        return loopOnlyAvailable;
    return v < additionalCount + 1;
}

// The offsets on offer number at most eight, six additional and two special, so the "th" ending
// covers everything from 4 up.
std::string StartOffsetParameterDescriptor::OrdinalText(int32_t n)
{
    switch (n) {
    case 1:
        return "1st";
    case 2:
        return "2nd";
    case 3:
        return "3rd";
    default:
        return std::to_string(n) + "th";
    }
}

// The special offsets take the places after the additional ones, so their text moves with the
// multisample while their value stays fixed. With five start offsets three are additional: 1 to 3
// read "1st" to "3rd", legato "4th" and loop only "5th". With a single start offset, loop only
// itself reads "1st".
void StartOffsetParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t v = IsIntegerValue(value) ? value.ToInt() : 0;
    if (v == 0)
        out = "Off";
    else if (v == kLegato)
        out = additionalCount > 0 ? OrdinalText(additionalCount + 1) : legatoAvailable ? "1st" : "Off";
    else if (v == kLoopOnly)
        out = additionalCount > 0 ? OrdinalText(additionalCount + 2)
              : legatoAvailable   ? "2nd"
              : loopOnlyAvailable ? "1st"
                                  : "Off";
    else
        out = OrdinalText(v);
}

// Additional offsets are shifted by 9, which keeps them clear of the numbers for the special ones:
// offset 1 is stored as 10 and offset 6 as 15. Anything unrecognised becomes 0.
// ConvertValueFromStorage has to remain the inverse, or saved zones would come back with other
// offsets.
void StartOffsetParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    const int32_t v = IsIntegerValue(value) ? value.ToInt() : 0;
    int32_t stored = 0;
    if (v >= 1 && v <= kMaxAdditional)
        stored = v + 9;
    else if (v == kLegato)
        stored = TavuProtocolMessage::MultiSampleSet_VelocityZone_StartOffset_START_OFFSET_LEGATO;
    else if (v == kLoopOnly)
        stored = TavuProtocolMessage::MultiSampleSet_VelocityZone_StartOffset_START_OFFSET_LOOP_ONLY;
    out = IntValue(stored);
}

// Stored 12 gives offset 3. Numbers with no meaning here, such as 3 to 9 or 16, become 0.
// Availability is not checked, so the caller must test the result against the current multisample.
void StartOffsetParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    const int32_t s = IsIntegerValue(stored) ? stored.ToInt() : 0;
    int32_t v = 0;
    if (s == 1)
        v = kLegato;
    else if (s == 2)
        v = kLoopOnly;
    else if (s >= 10 && s <= 15)
        v = s - 9;
    out = IntValue(v);
}

// The first start offset counts as loop only, the second adds legato, and just the rest are
// additional: 1 gives loop only alone, 5 gives both and three additional, 12 still gives
// kMaxAdditional. The fields are reset first so that an early return leaves nothing from the
// previous multisample.
void StartOffsetParameterDescriptor::UpdateFromStartOffsetCount(int n)
{
    additionalCount = 0;
    legatoAvailable = false;
    loopOnlyAvailable = n >= 1;
    if (n < 1)
        return;
    legatoAvailable = n >= 2;
    if (n < 2)
        return;
    additionalCount = std::min(n - 2, kMaxAdditional);
}

void StartOffsetParameterDescriptor::UpdateFromMultiSample(MultiSampleBase* multiSample)
{
    UpdateFromStartOffsetCount(multiSample != nullptr ? multiSample->GetStartOffsetCount() : 0);
}

// ---- channel select ----

const char* const StereoChannelSelectParameterDescriptor::kNames[3] = {"Stereo", "Left", "Right"};

// The table is matched by position, so its order must follow kNames and the constants kStereo,
// kLeft and kRight.
StereoChannelSelectParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::SampleReference::CHANNEL_SELECT_ORIGINAL,
                                    TavuProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT,
                                    TavuProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT})
{
}

const StereoChannelSelectParameterDescriptor::StorageConverter&
StereoChannelSelectParameterDescriptor::StorageConverter::GetInstance()
{
    return channelSelectConverter;
}

StereoChannelSelectParameterDescriptor::StereoChannelSelectParameterDescriptor()
    : FixedStringListParameterDescriptor("StereoChannelSelectParameterDescriptor", kNames, 3, &channelSelectConverter,
                                         false, 0)
{
}

// ---- velocity zone type ----

const char* const ParameterDescriptorVelocityZoneType::kNames[2] = {"Multisample Velocity Zone", "Wave Sequence"};

// The stored side is the case number of the message's alternative. Position 0 must stay the
// multisample zone and 1 the wave sequence, as in kNames and the type constants.
ParameterDescriptorVelocityZoneType::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::MultiSampleSet_VelocityZone::kMultisampleReference,
                                    TavuProtocolMessage::MultiSampleSet_VelocityZone::kWaveSequencer})
{
}

const ParameterDescriptorVelocityZoneType::StorageConverter&
ParameterDescriptorVelocityZoneType::StorageConverter::GetInstance()
{
    return velocityZoneTypeConverter;
}

ParameterDescriptorVelocityZoneType::ParameterDescriptorVelocityZoneType()
    : FixedStringListParameterDescriptor("Velocity Zone Types", kNames, 2, &velocityZoneTypeConverter, false, 0)
{
}

// ---- multisample selector ----

MultiSampleSelectorParameterDescriptor::MultiSampleSelectorParameterDescriptor(ServerObject* zone)
    : DatabaseSelectorParameterDescriptorBase("MultiSampleSelectorParameterDescriptor", kMultiSampleDataTypes, true),
      owner(zone)
{
}

// A name is not looked up here: whatever the text, the result is the null uuid, which selects no
// multisample.
void MultiSampleSelectorParameterDescriptor::ConvertTextToValue(Value& out, const std::string&) const
{
    out = UuidValue(Poco::UUID::null());
}

void MultiSampleSelectorParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    // Set before any lookup, so that each early return and each failed search leaves this text.
    out = kMissing;
    const Poco::UUID uuid = UuidOfValue(value);
    // Other uuids are database records and are searched by their Base64 form; vendor uuids name a
    // bank and an index within it.
    if (!IsTavuVendorUuid(uuid)) {
        if (SoundDatabase* database = GetDatabase()) {
            std::string name;
            if (database->SelectStringWhere(DatabaseColumn::COLUMN_UUID, UuidToBase64(uuid),
                                            DatabaseColumn::COLUMN_NAME, name, 0))
                out = name;
        }
        return;
    }
    EngineContext* context = owner != nullptr ? owner->GetContext() : nullptr;
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    if (banks == nullptr)
        return;
    // One id serves both lookups: its bank key finds the bank, its index the multisample inside
    // that bank.
    const ObjectId id = SampleBankManager::GetSampleBankId(SampleBankManager::GetSampleBankId(uuid).ToUuid());
    SampleBankBase* bank = banks->GetBank(SampleBankManager::MakeBankKey(id));
    MultiSampleBase* multiSample = bank != nullptr ? bank->GetMultiSample(id.GetIndex()) : nullptr;
    if (multiSample != nullptr)
        out = multiSample->GetName();
}

void MultiSampleSelectorParameterDescriptor::ConvertValueToStorage(Value& out, const Value& value) const
{
    out = UuidValue(UuidOfValue(value));
}

void MultiSampleSelectorParameterDescriptor::ConvertValueFromStorage(Value& out, const Value& stored) const
{
    out = UuidValue(UuidOfValue(stored));
}

} // namespace Corvane
