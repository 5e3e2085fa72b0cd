// The sound library's sample collections as far as the legacy upload needs them: adding a
// saved bank and deleting a collection's files and rows.

#include "SoundLibrary.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectId.h"
#include "SampleBankManager.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
// Base64 of the first 12 bytes of an id: the text prefix of its collection's rows.
constexpr size_t kCollectionPrefixLength = 16;

bool IsCollectionId(const Poco::UUID& id)
{
    return IsTavuVendorUuid(id) && ObjectId(id).GetIndex() == kBankIndex;
}

ObjectId FirstMultiSampleId(const Poco::UUID& collection)
{
    ObjectId id(collection);
    id.SetDataType(kDataTypeMultiSample);
    id.SetIndex(0);
    return id;
}

std::string CollectionName(SoundLibrary& library, const Poco::UUID& collection)
{
    std::string name;
    if (SoundDatabase* table = library.IsDatabaseOpen() ? library.GetDatabase() : nullptr)
        table->SelectStringWhere(SoundLibrary::Column::COLUMN_UUID,
                                 SoundLibrary::UuidToDatabaseText(FirstMultiSampleId(collection).ToUuid()),
                                 SoundLibrary::Column::COLUMN_COLLECTION_NAME, name);
    return name;
}
} // namespace

void SoundLibrary::AddSampleCollection(const Poco::UUID& id, bool /*preload*/)
{
    NotifySampleCollectionAdded({{id, CollectionName(*this, id)}});
}

bool SoundLibrary::RemoveSampleCollection(EngineContext* context, const Poco::UUID& id)
{
    const std::string name = IsCollectionId(id) ? CollectionName(*this, id) : std::string();
    if (!DeleteSampleCollectionData(context, id))
        return false;
    if (SampleBankManager* manager = context != nullptr ? context->GetSampleBankManager() : nullptr)
        manager->RemoveBank(SampleBankManager::MakeBankKey(ObjectId(id)));
    FileSystem::GetInstance()->Synchronize();
    NotifySampleCollectionRemoved({{id, name}});
    return true;
}

bool SoundLibrary::DeleteSampleCollectionData(EngineContext* /*context*/, const Poco::UUID& id)
{
    if (!IsCollectionId(id))
        return false;
    try {
        Poco::File folder(MakeObjectIdFolder(FileSystem::GetInstance()->GetCollectionsPath().toString(), ObjectId(id)));
        if (folder.exists())
            folder.remove(true);
    } catch (const Poco::Exception&) {
        return false;
    }

    RowIdSet removed;
    {
        std::lock_guard<std::recursive_mutex> guard(databaseMutex);
        if (!database || !database->GetSession())
            return true;
        const std::string prefix =
            UuidToDatabaseText(FirstMultiSampleId(id).ToUuid()).substr(0, kCollectionPrefixLength);
        SQLiteDatabase::ScopedTransaction transaction(*database);
        database->SelectRowIdsLike(removed, Column::COLUMN_UUID, prefix);
        if (!removed.IsEmpty())
            database->DeleteRows(removed);
        transaction.SetCommit(true);
    }
    if (!removed.IsEmpty())
        NotifySoundsRemoved(removed);
    FileSystem::GetInstance()->Synchronize();
    return true;
}

} // namespace Corvane
