/*
 * Holds musical scales as tables of pitch offsets, moves them to and from protobuf messages, and
 * keeps those of the sound database loaded. A Scale delegates to one of three table layouts,
 * picked by the type set in the message it reads. ScaleLibrary owns the scales by row id, loads
 * the stored ones when it is built and loads others when first asked for.
 */
#include "Scale.h"

#include <set>

#include "EngineContext.h"
#include "SoundDatabase.h"
#include "SoundLibrary.h"

namespace Corvane {

namespace {
template <typename Field, size_t N>
void ReadOffsets(const Field& field, std::array<float, N>& table, int count)
{
    // Bounded by the table as well as by the message. A shorter message fills only the front, and
    // the remaining entries keep their values.
    const int n = std::min(count, int(N));
    for (int i = 0; i < n; ++i)
        table[size_t(i)] = field.Get(i);
}

template <typename Field, size_t N>
void WriteOffsets(Field& field, const std::array<float, N>& table)
{
    // Without this, writing into a used message would append a second table.
    field.Clear();
    for (float offset : table)
        field.Add(offset);
}
} // namespace

float OctaveScale::GetPitchOffset(uint8_t key, uint8_t baseKey) const
{
    // Steps above the base key, wrapped to 0 to 11. Key 60 with base 2 gives 70 % 12 = 10. Key 0
    // with base 14 gives -2 % 12 = -2, as % keeps the sign, and the second + 12 makes that 10.
    return pitchOffsets[size_t((int(key) - int(baseKey) + 12) % 12 + 12) % 12];
}

void OctaveScale::WriteToMessage(TavuProtocolMessage::Scale& message) const
{
    WriteOffsets(*message.mutable_octave()->mutable_pitch_offset(), pitchOffsets);
}

void OctaveScale::ReadFromMessage(const TavuProtocolMessage::Scale& message)
{
    ReadOffsets(message.octave().pitch_offset(), pitchOffsets, message.octave().pitch_offset_size());
}

float OctaveScaleWithKeyOffsets::GetPitchOffset(uint8_t key, uint8_t baseKey) const
{
    // The offset of the base key's own pitch class is taken off: key 67 with base 62 yields
    // pitchOffsets[5] - keyOffsets[2].
    return pitchOffsets[size_t((int(key) - int(baseKey) + 12) % 12 + 12) % 12] - keyOffsets[size_t(baseKey % 12)];
}

void OctaveScaleWithKeyOffsets::WriteToMessage(TavuProtocolMessage::Scale& message) const
{
    auto* table = message.mutable_octave_with_key_offsets();
    WriteOffsets(*table->mutable_pitch_offset(), pitchOffsets);
    WriteOffsets(*table->mutable_key_offset(), keyOffsets);
}

void OctaveScaleWithKeyOffsets::ReadFromMessage(const TavuProtocolMessage::Scale& message)
{
    const auto& table = message.octave_with_key_offsets();
    // Both tables are read to the same length: with 12 pitch offsets and 7 key offsets, 7 of each
    // are taken.
    const int count = std::min(table.pitch_offset_size(), table.key_offset_size());
    ReadOffsets(table.pitch_offset(), pitchOffsets, count);
    ReadOffsets(table.key_offset(), keyOffsets, count);
}

float ArbitraryScale::GetPitchOffset(uint8_t key, uint8_t) const
{
    // One entry for each key, independent of the base key. The mask keeps the index within 0 to
    // 127, so 130 reads entry 2.
    return pitchOffsets[size_t(key & 0x7F)];
}

void ArbitraryScale::WriteToMessage(TavuProtocolMessage::Scale& message) const
{
    WriteOffsets(*message.mutable_arbitrary()->mutable_pitch_offset(), pitchOffsets);
}

void ArbitraryScale::ReadFromMessage(const TavuProtocolMessage::Scale& message)
{
    ReadOffsets(message.arbitrary().pitch_offset(), pitchOffsets, message.arbitrary().pitch_offset_size());
}

Scale::Scale(EngineContext* engineContext) : StorableServerObject(""), context(engineContext) {}

Scale::~Scale()
{
    NotifyDeletedOnce();
}

const int* Scale::GetDatabaseDataType() const
{
    // Static, because the caller receives a bare pointer to the array.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE, 0};
    return types;
}

void Scale::WriteToMessage(TavuProtocolMessage::Scale& message) const
{
    message.set_name(scaleName);
    if (implementation != nullptr)
        implementation->WriteToMessage(message);
}

void Scale::ReadFromMessage(const TavuProtocolMessage::Scale& message)
{
    scaleName = message.name();
    // Filled completely before it replaces the current table. A message without a known scale type
    // changes the name only and leaves the former implementation in place.
    std::unique_ptr<ScaleImplementationBase> read;
    switch (message.scale_type_case()) {
    case TavuProtocolMessage::Scale::kOctave:
        read = std::make_unique<OctaveScale>();
        break;
    case TavuProtocolMessage::Scale::kOctaveWithKeyOffsets:
        read = std::make_unique<OctaveScaleWithKeyOffsets>();
        break;
    case TavuProtocolMessage::Scale::kArbitrary:
        read = std::make_unique<ArbitraryScale>();
        break;
    default:
        return;
    }
    read->ReadFromMessage(message);
    implementation = std::move(read);
}

ScaleLibrary::ScaleLibrary(EngineContext* engineContext) : context(engineContext)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    SoundDatabase* database = library != nullptr && library->IsDatabaseOpen() ? library->GetDatabase() : nullptr;
    // Without an open database the library starts empty, and GetScaleByRowId loads rows on demand.
    if (database == nullptr)
        return;
    std::set<int64_t> rows;
    database->SelectColumnSetWhere(TavuProtocolMessage::SoundDatabase::COLUMN_DATA_TYPE,
                                   TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE,
                                   TavuProtocolMessage::SoundDatabase::COLUMN_ID, rows, 0, 0);
    for (int64_t row : rows)
        Load(row);
}

ScaleLibrary::~ScaleLibrary() = default;

Scale* ScaleLibrary::Load(int64_t rowId)
{
    auto scale = std::make_unique<Scale>(context);
    scale->CopyFromDatabase(rowId, kChangeModeRealTime);
    Scale* loaded = scale.get();
    // Replacing an entry deletes the Scale it held, and with it the target of pointers handed out
    // earlier. GetScaleByRowId therefore calls Load only for a row that has no entry.
    scales[rowId] = std::move(scale);
    return loaded;
}

Scale* ScaleLibrary::GetScaleByRowId(int64_t rowId)
{
    auto found = scales.find(rowId);
    return found != scales.end() ? found->second.get() : Load(rowId);
}

Scale* ScaleLibrary::GetScaleByUuid(const Poco::UUID& uuid)
{
    // Stays 0 for a null uuid or a closed database, and the lookup below then returns the scale
    // kept under row 0.
    int64_t rowId = 0;
    SoundLibrary* library = SoundLibrary::GetInstance();
    SoundDatabase* database = library != nullptr && library->IsDatabaseOpen() ? library->GetDatabase() : nullptr;
    if (database != nullptr && !uuid.isNull())
        database->SelectColumnWhere(TavuProtocolMessage::SoundDatabase::COLUMN_UUID,
                                    SoundLibrary::UuidToDatabaseText(uuid),
                                    TavuProtocolMessage::SoundDatabase::COLUMN_ID, rowId, 0, 0);
    return GetScaleByRowId(rowId);
}

} // namespace Corvane
