// The sound library's stored objects: where their files lie, and the record operations
// that database objects use, on the sound database's table.

#include "SoundLibrary.h"

#include <vector>

#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include "FileSystem.h"
#include "ObjectId.h"
#include "SQLiteText.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
constexpr uint8_t kMonolithicPcmType = 4;
} // namespace

SoundDatabase& SoundLibrary::RequireDatabase() const
{
    if (!database || !database->GetSession())
        throw Poco::IllegalStateException("The sound database is not open");
    return *database;
}

bool SoundLibrary::IsDatabaseOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    return database && database->GetSession();
}

std::string SoundLibrary::GetFilePath(const Poco::UUID& uuid) const
{
    const ObjectId id(uuid);
    if (IsTavuVendorUuid(uuid) && (id.GetIndex() == kBankIndex || id.GetDataType() == kMonolithicPcmType))
        return MakeObjectIdFilePath(collectionsFolder, id);
    return MakeUuidFilePath(dataFolder, uuid);
}

std::string SoundLibrary::UuidToDatabaseText(const Poco::UUID& uuid)
{
    return UuidToBase64(uuid);
}

Poco::UUID SoundLibrary::UuidFromDatabaseText(const std::string& text)
{
    return Base64ToUuid(text);
}

// Every value below travels as a bound parameter; only the table's own names are text
// of the statements.

bool SoundLibrary::SelectRecordById(int64_t rowId, Record& record)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    SQLiteSession& session = table.RequireSession();
    Poco::Int64 id = rowId;
    std::vector<Record> records;
    {
        auto lock = session.Lock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT * FROM " << table.GetName() << " WHERE " << table.GetColumnName(Column::COLUMN_ID) << "=?",
            use(id), into(records);
        select.execute();
    }
    if (records.empty())
        return false;
    record.Clear();
    record.Swap(&records.front());
    return true;
}

void SoundLibrary::InsertOrReplaceRecord(const Record& record)
{
    std::lock_guard<std::recursive_mutex> guard(databaseMutex);
    // The table binds every column of the record.
    RequireDatabase().InsertOrReplaceRecord(record);
}

Poco::UUID SoundLibrary::GetUuidForId(int64_t rowId)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    SQLiteSession& session = table.RequireSession();
    Poco::Int64 id = rowId;
    std::vector<std::string> texts;
    {
        auto lock = session.Lock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT " << table.GetColumnName(Column::COLUMN_UUID) << " FROM " << table.GetStatementName()
               << " WHERE " << table.GetColumnName(Column::COLUMN_ID) << "=? LIMIT 1",
            use(id), into(texts);
        select.execute();
    }
    return texts.empty() ? Poco::UUID::null() : Base64ToUuid(texts.front());
}

void SoundLibrary::SelectColumnWhere(Column whereColumn, const std::string& valueText, Column selectedColumn,
                                     int64_t& target)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    const char* where = table.GetColumnName(whereColumn);
    const char* selected = table.GetColumnName(selectedColumn);
    if (where == nullptr || selected == nullptr)
        throw Poco::InvalidArgumentException("No such column of the sound database");
    SQLiteSession& session = table.RequireSession();
    // The value may come from a peer: it is bound, never spliced into the statement.
    std::string value = valueText;
    std::vector<Poco::Int64> found;
    {
        auto lock = session.Lock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT " << selected << " FROM " << table.GetStatementName() << " WHERE " << where
               << "=? LIMIT 1",
            use(value), into(found);
        select.execute();
    }
    if (!found.empty())
        target = found.front();
}

int64_t SoundLibrary::LastInsertRowId()
{
    std::lock_guard<std::recursive_mutex> guard(databaseMutex);
    return RequireDatabase().GetLastRowId();
}

void SoundLibrary::NotifySoundAddedForRow(int64_t rowId)
{
    NotifySoundsAdded(RowIdSet::Of(rowId));
}

void SoundLibrary::NotifySoundChangedForRow(int64_t rowId)
{
    NotifySoundsChanged(RowIdSet::Of(rowId));
}

} // namespace Corvane
