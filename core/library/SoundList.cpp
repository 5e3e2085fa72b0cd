#include "SoundList.h"

#include <atomic>

#include "ProductBase.h"
#include "SoundLibrary.h"
#include "descriptors/SharedDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
using Column = TavuProtocolMessage::SoundDatabase::Column;

const int kSoundListDataType[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_SOUND_LIST, 0};
const int kItemDataTypes[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM,
                              TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};

std::atomic<SoundListItemParameterDescriptor*> itemDescriptor{nullptr};
std::mutex itemDescriptorMutex;

SoundDatabase* OpenDatabase()
{
    SoundLibrary* library = SoundLibrary::GetExisting();
    SoundDatabase* database = library != nullptr ? library->GetDatabase() : nullptr;
    return database != nullptr && database->GetSession() ? database : nullptr;
}

// The row id of the stored sound with the UUID, looked up as database objects look up
// theirs; rowId is left as it is when no row has it.
void FindSoundRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId)
{
    if (OpenDatabase() != nullptr)
        SoundLibrary::GetExisting()->SelectColumnWhere(Column::COLUMN_UUID, SoundLibrary::UuidToDatabaseText(uuid),
                                                       Column::COLUMN_ID, rowId);
}
} // namespace

SoundListItemParameterDescriptor::SoundListItemParameterDescriptor()
    : DatabaseSelectorParameterDescriptor("Sound List Item", kItemDataTypes, true)
{
}

SoundListItemParameterDescriptor* SoundListItemParameterDescriptor::GetInstance()
{
    if (SoundListItemParameterDescriptor* existing = itemDescriptor.load())
        return existing;
    std::lock_guard<std::mutex> lock(itemDescriptorMutex);
    if (itemDescriptor.load() == nullptr)
        itemDescriptor.store(new SoundListItemParameterDescriptor());
    return itemDescriptor.load();
}

SoundListItemParameterDescriptor::~SoundListItemParameterDescriptor()
{
    SoundListItemParameterDescriptor* self = this;
    itemDescriptor.compare_exchange_strong(self, nullptr);
}

SoundListBase::Item::Item(const char* itemName)
{
    Init(itemName, SoundListItemParameterDescriptor::GetInstance(), Int64Value(0), 1);
}

SoundListBase::Item::~Item()
{
    NotifyDeletedOnce();
}

void SoundListBase::Item::WriteToMessage(TavuProtocolMessage::SoundList_Item& message) const
{
    Poco::UUID uuid = Poco::UUID::null();
    const int64_t rowId = GetStoredValue();
    if (rowId != 0)
        if (SoundDatabase* database = OpenDatabase())
            uuid = database->GetUuidForId(rowId);
    UuidToBytes(uuid, *message.mutable_uuid());
}

void SoundListBase::Item::ReadFromMessage(const TavuProtocolMessage::SoundList_Item& message)
{
    Poco::UUID uuid;
    if (!UuidFromBytes(message.uuid(), uuid))
        return;
    int64_t rowId = 0;
    // The null UUID names no sound, even where a row holds it.
    if (!uuid.isNull())
        FindSoundRowIdForUuid(uuid, rowId);
    SetValue(Int64Value(rowId), kChangeModeDirect);
}

SoundListBase::SoundListBase(const char* listName) : StorableServerObject(listName)
{
    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&notes, "Notes", &SoundListNotesDescriptor, TextValue(""), 1);
}

SoundListBase::~SoundListBase()
{
    NotifyDeletedOnce();
}

const int* SoundListBase::GetDatabaseDataType() const
{
    return kSoundListDataType;
}

void SoundListBase::PrepareObjectInfoForWrite(TavuProtocolMessage::ObjectInfo& info)
{
    if (ProductBase* product = ProductBase::GetProduct())
        info.set_product(product->GetProductName());
}

void SoundListBase::WriteBaseToMessage(TavuProtocolMessage::SoundList& message) const
{
    message.set_name(TextOfValue(name.GetValue()));
    message.set_note(TextOfValue(notes.GetValue()));
    message.set_is_system(isSystem);
    GetCopiedFromUuidForStorage(*message.mutable_copied_from_uuid());
}

void SoundListBase::ReadBaseFromMessage(const TavuProtocolMessage::SoundList& message)
{
    if (!isSystem)
        name.SetValue(TextValue(message.name()), kChangeModeDirect);
    notes.SetValue(TextValue(message.note()), kChangeModeDirect);
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
}

void SoundListBase::SaveSnapshot()
{
    snapshot.clear();
    WriteToBuffer(snapshot);
}

void SoundListBase::RestoreSnapshot()
{
    if (snapshot.empty())
        return;
    ReadFromBuffer(snapshot);
    snapshot.clear();
}

} // namespace Corvane
