/*
 * Turns a stored scale id and base key into pitch offsets. A change of the id looks the scale up
 * in the context's library and keeps the resulting pointer; the list later picks an entry by
 * number and asks the table of that scale for the offset of a key. Pitch queries therefore use the
 * kept pointer and do no lookup by id.
 */
#include "ScaleAndKey.h"

#include "DatabaseSelectorParameterDescriptor.h"
#include "Engine.h"
#include "EngineContext.h"
#include "ObjectIndex.h"
#include "Scale.h"
#include "SharedDescriptors.h"
#include "UuidConversions.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

ScaleAndKey::ScaleAndKey(const char* name, bool isGlobal) : StorableServerObject(name), global(isGlobal)
{
    AddParameter(
        &scaleId, "Scale Id",
        DatabaseUuidSelectorParameterDescriptor::GetForDataType(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE),
        UuidValue(Poco::UUID::null()), 1);
    AddParameter(&baseKey, "Base Key", &NonModulatableKeySignatureDescriptor, IntValue(0), 1);
}

ScaleAndKey::~ScaleAndKey()
{
    NotifyDeletedOnce();
}

void ScaleAndKey::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    EngineContext* context = GetContext();
    if (child == &scaleId) {
        ScaleLibrary* library = context != nullptr ? context->GetScaleLibrary() : nullptr;
        const Value value = scaleId.GetValue();
        // The lookup happens at the moment of the change. With no context or library, or a value
        // that is not a UUID, the scale becomes null, and this method tries again only when the id
        // next changes.
        scale =
            library != nullptr && value.GetTag() == Value::kUuid ? library->GetScaleByUuid(value.GetUuid()) : nullptr;
    }
    // Applies to a change of either parameter, not just of the scale id.
    if (global && context != nullptr)
        if (Engine* engine = context->GetEngine())
            engine->ScheduleGlobalSettingsWrite();
}

void ScaleAndKey::WriteToMessage(TavuProtocolMessage::ScaleAndKey& message) const
{
    const Value value = scaleId.GetValue();
    // A value of another kind is stored as the null id.
    UuidToBytes(value.GetTag() == Value::kUuid ? value.GetUuid() : Poco::UUID::null(), *message.mutable_scale_uuid());
    IntParameter::WriteToMessage(baseKey, *message.mutable_base_key());
}

void ScaleAndKey::ReadFromMessage(const TavuProtocolMessage::ScaleAndKey& message)
{
    Poco::UUID uuid;
    // An id of the wrong length or one that fails to convert selects the null id, so a malformed
    // message replaces the previous scale instead of keeping it.
    if (message.scale_uuid().size() != 16 || !UuidFromBytes(message.scale_uuid(), uuid))
        uuid = Poco::UUID::null();
    scaleId.SetValue(UuidValue(uuid), kChangeModeDirect);
    IntParameter::ReadFromMessage(baseKey, message.base_key());
}

ScaleAndKeyList::~ScaleAndKeyList()
{
    // The entries go while this object is still a complete list, before its own deletion is
    // announced.
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

void ScaleAndKeyList::ReadEntries(const google::protobuf::RepeatedPtrField<TavuProtocolMessage::ScaleAndKey>& stored)
{
    // The list is rebuilt rather than updated in place, so entry pointers must not be kept across
    // a read.
    DeleteAllChildObjects();
    if (stored.size() > 0)
        CreateChildObjects(0, stored.size(), kChangeModeDirect);
    // The second bound covers a list that got fewer children than asked for; the remaining stored
    // entries are then skipped.
    for (int i = 0; i < stored.size() && i < GetNumChildren(); ++i)
        if (ScaleAndKey* entry = GetEntry(i))
            entry->ReadFromMessage(stored.Get(i));
}

ServerObject* ScaleAndKeyList::CreateChild(int index)
{
    return new ScaleAndKey(GetChildName(index), global);
}

float ScaleAndKeyList::GetPitchOffsetOfEntry(int32_t entry, int32_t key) const
{
    // A negative number selects no entry. A missing entry, scale or table ends in an offset of 0.
    ScaleAndKey* chosen = entry >= 0 ? GetEntry(entry) : nullptr;
    Scale* scale = chosen != nullptr ? chosen->GetScale() : nullptr;
    const ScaleImplementationBase* table = scale != nullptr ? scale->GetImplementation() : nullptr;
    if (table == nullptr)
        return 0.0f;
    // Both arguments are narrowed to one byte, so key 256 is looked up as 0 and key -1 as 255.
    return table->GetPitchOffset(uint8_t(key & 0xFF), uint8_t(chosen->GetBaseKey().GetStoredValue()));
}

float ScaleAndKeyList::GetPitchOffset(const ObjectIndex& index, const ModulationSourceData* voices, int32_t key) const
{
    // The entry number comes from the first element of the modulated value, so modulation can
    // switch scales; the overload without voices uses the stored number.
    return GetPitchOffsetOfEntry(index.GetModulatedValue(voices)[0], key);
}

float ScaleAndKeyList::GetPitchOffset(const ObjectIndex& index, int32_t key) const
{
    return GetPitchOffsetOfEntry(index.GetStoredValue(), key);
}

} // namespace Corvane
