#include "SoundLibrary.h"

#include <atomic>
#include <limits>
#include <sstream>

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include "FileSystem.h"
#include "ObjectId.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {

std::atomic<SoundLibrary*> libraryInstance{nullptr};
std::atomic<bool> libraryConstructing{false};
std::mutex libraryCreation;

constexpr const char* kTableName = "SoundDatabase";
constexpr int kNumDataTypes = 20;
constexpr uint8_t kMonolithicPcmType = 4;

// The columns of the table in their order; the index is the Column value.
struct ColumnDefinition
{
    const char* name;
    const char* type;
};
constexpr ColumnDefinition kColumns[] = {
    {"ID", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"UUID", "VARCHAR"},
    {"DataType", "INTEGER"},
    {"Name", "VARCHAR"},
    {"FilePath", "VARCHAR"},
    {"ReferenceUUID", "VARCHAR"},
    {"Genre", "VARCHAR"},
    {"InstrumentMainCategory", "VARCHAR"},
    {"InstrumentSubCategory", "VARCHAR"},
    {"Author", "VARCHAR"},
    {"SongTitle", "VARCHAR"},
    {"SongArtist", "VARCHAR"},
    {"CreatedDateTime", "INTEGER"},
    {"LastModifiedDateTime", "INTEGER"},
    {"LastAccessedDateTime", "INTEGER"},
    {"TotalPlayTime", "INTEGER"},
    {"Tag", "VARCHAR"},
    {"Rating", "INTEGER"},
    {"Collection", "VARCHAR"},
    {"IndexInCollection", "INTEGER"},
    {"PCMMemorySize", "INTEGER"},
    {"SystemMemorySize", "INTEGER"},
    {"Color", "INTEGER"},
    {"Note", "VARCHAR"},
    {"IsInProgramBank", "INTEGER"},
    {"BankAndProgram", "INTEGER"},
    {"Product", "VARCHAR"},
    {"AdditionalType", "VARCHAR"},
    {"WriteProtected", "INTEGER"},
};
constexpr int kNumColumns = int(sizeof kColumns / sizeof kColumns[0]);

const char* ColumnName(int column)
{
    if (column < 0 || column >= kNumColumns)
        throw Poco::InvalidArgumentException("no such column of the sound database");
    return kColumns[column].name;
}

std::string CreateTableStatement()
{
    std::string text = std::string("CREATE TABLE IF NOT EXISTS ") + kTableName + "(";
    for (int i = 0; i < kNumColumns; ++i) {
        if (i != 0)
            text += ",";
        text += std::string(kColumns[i].name) + " " + kColumns[i].type;
    }
    return text + ")";
}

class SqliteRegistration
{
public:
    SqliteRegistration() { Poco::Data::SQLite::Connector::registerConnector(); }
};

Poco::Int64 AsInt64(Poco::Data::RecordSet& rows, size_t column)
{
    const Poco::Dynamic::Var value = rows.value(column);
    return value.isEmpty() ? 0 : value.convert<Poco::Int64>();
}

std::string AsText(Poco::Data::RecordSet& rows, size_t column)
{
    const Poco::Dynamic::Var value = rows.value(column);
    return value.isEmpty() ? std::string() : value.convert<std::string>();
}

} // namespace

struct SoundLibrary::Database
{
    explicit Database(const std::string& path) : session("SQLite", path) {}
    Poco::Data::Session session;
    int64_t lastInsertRowId = 0;
};

SoundLibrary* SoundLibrary::GetInstance()
{
    if (SoundLibrary* existing = libraryInstance.load())
        return existing;
    std::lock_guard<std::mutex> lock(libraryCreation);
    if (libraryInstance.load() == nullptr && !libraryConstructing.load()) {
        libraryConstructing.store(true);
        libraryInstance.store(new SoundLibrary());
        libraryConstructing.store(false);
    }
    return libraryInstance.load();
}

SoundLibrary* SoundLibrary::GetExisting()
{
    return libraryInstance.load();
}

SoundLibrary::SoundLibrary() = default;

SoundLibrary::~SoundLibrary()
{
    NotifySoundLibraryDeleted();
    SoundLibrary* self = this;
    libraryInstance.compare_exchange_strong(self, nullptr);
}

bool SoundLibrary::OpenDatabase()
{
    static SqliteRegistration registration;
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    database.reset();
    const Poco::Path internal = FileSystem::GetInstance()->GetInternalPath();
    if (internal.toString().empty())
        return false;
    Poco::Path databaseFolder(internal);
    databaseFolder.pushDirectory("Database");
    Poco::Path data(databaseFolder);
    data.pushDirectory("Data");
    Poco::Path file(databaseFolder);
    file.setFileName("corvane.db");
    dataFolder = data.toString();
    collectionsFolder = FileSystem::GetInstance()->GetCollectionsPath().toString();
    databaseFile = file.toString();
    try {
        Poco::File(data).createDirectories();
        auto opened = std::make_unique<Database>(databaseFile);
        opened->session << CreateTableStatement(), Poco::Data::Keywords::now;
        database = std::move(opened);
    } catch (const Poco::Exception&) {
        return false;
    }
    return true;
}

bool SoundLibrary::IsDatabaseOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    return database != nullptr;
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
    std::string bytes;
    UuidToBytes(uuid, bytes);
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << bytes;
    encoder.close();
    return text.str();
}

Poco::UUID SoundLibrary::UuidFromDatabaseText(const std::string& text)
{
    Poco::UUID uuid = Poco::UUID::null();
    try {
        std::istringstream input(text);
        Poco::Base64Decoder decoder(input);
        std::string bytes((std::istreambuf_iterator<char>(decoder)), std::istreambuf_iterator<char>());
        UuidFromBytes(bytes, uuid);
    } catch (const Poco::Exception&) {
        uuid = Poco::UUID::null();
    }
    return uuid;
}

bool SoundLibrary::SelectRecordById(int64_t rowId, Record& record)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (database == nullptr)
        throw Poco::IllegalStateException("the sound database is not open");
    Poco::Data::Statement select(database->session);
    Poco::Int64 id = rowId;
    select << "SELECT ID,UUID,DataType,Name,CreatedDateTime,LastModifiedDateTime,LastAccessedDateTime FROM "
           << kTableName << " WHERE ID=?",
        use(id);
    select.execute();
    Poco::Data::RecordSet rows(select);
    if (!rows.moveFirst())
        return false;
    Record read;
    read.set_id(AsInt64(rows, 0));
    TavuProtocolMessage::ObjectInfo* info = read.mutable_info();
    const Poco::UUID uuid = UuidFromDatabaseText(AsText(rows, 1));
    if (!uuid.isNull()) {
        std::string bytes;
        UuidToBytes(uuid, bytes);
        info->set_uuid(bytes);
    }
    const Poco::Int64 dataType = AsInt64(rows, 2);
    read.set_data_type(dataType >= 0 && dataType < kNumDataTypes
                           ? TavuProtocolMessage::SoundDatabase::DataType(dataType)
                           : TavuProtocolMessage::SoundDatabase::DATA_TYPE_UNKNOWN);
    info->set_name(AsText(rows, 3));
    info->set_created_unix_time(uint64_t(AsInt64(rows, 4)));
    info->set_last_modified_unix_time(uint64_t(AsInt64(rows, 5)));
    info->set_last_accessed_unix_time(uint64_t(AsInt64(rows, 6)));
    record.Swap(&read);
    return true;
}

void SoundLibrary::InsertOrReplaceRecord(const Record& record)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (database == nullptr)
        throw Poco::IllegalStateException("the sound database is not open");
    Poco::UUID uuid = Poco::UUID::null();
    UuidFromBytes(record.info().uuid(), uuid);
    std::string uuidText = uuid.isNull() ? std::string() : UuidToDatabaseText(uuid);
    Poco::Int64 id = record.id();
    Poco::Int64 dataType = record.data_type();
    std::string name = record.info().name();
    Poco::Int64 created = Poco::Int64(record.info().created_unix_time());
    Poco::Int64 modified = Poco::Int64(record.info().last_modified_unix_time());
    Poco::Int64 accessed = Poco::Int64(record.info().last_accessed_unix_time());
    const std::string columns = "UUID,DataType,Name,CreatedDateTime,LastModifiedDateTime,LastAccessedDateTime";
    Poco::Data::Statement insert(database->session);
    if (id == 0) {
        insert << "INSERT OR REPLACE INTO " << kTableName << "(" << columns << ") VALUES(?,?,?,?,?,?)", use(uuidText),
            use(dataType), use(name), use(created), use(modified), use(accessed);
    } else {
        insert << "INSERT OR REPLACE INTO " << kTableName << "(ID," << columns << ") VALUES(?,?,?,?,?,?,?)", use(id),
            use(uuidText), use(dataType), use(name), use(created), use(modified), use(accessed);
    }
    insert.execute();
    // SQLite's own last row id also moves on a replace; the table's moves only on adds.
    if (id == 0) {
        Poco::Int64 added = 0;
        database->session << "select last_insert_rowid()", into(added), now;
        database->lastInsertRowId = added;
    }
}

Poco::UUID SoundLibrary::GetUuidForId(int64_t rowId)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (database == nullptr)
        throw Poco::IllegalStateException("the sound database is not open");
    Poco::Data::Statement select(database->session);
    Poco::Int64 id = rowId;
    select << "SELECT UUID FROM " << kTableName << " WHERE ID=?", use(id);
    select.execute();
    Poco::Data::RecordSet rows(select);
    if (!rows.moveFirst())
        return Poco::UUID::null();
    return UuidFromDatabaseText(AsText(rows, 0));
}

void SoundLibrary::SelectColumnWhere(Column whereColumn, const std::string& valueText, Column selectedColumn,
                                     int64_t& target)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (database == nullptr)
        throw Poco::IllegalStateException("the sound database is not open");
    // The value is bound, never spliced into the statement: it may come from a peer.
    std::string value = valueText;
    Poco::Data::Statement select(database->session);
    select << "SELECT " << ColumnName(selectedColumn) << " FROM " << kTableName << " WHERE "
           << ColumnName(whereColumn) << "=? LIMIT 1",
        use(value);
    select.execute();
    Poco::Data::RecordSet rows(select);
    if (rows.moveFirst())
        target = AsInt64(rows, 0);
}

int64_t SoundLibrary::LastInsertRowId()
{
    std::lock_guard<std::recursive_mutex> lock(databaseMutex);
    if (database == nullptr)
        throw Poco::IllegalStateException("the sound database is not open");
    return database->lastInsertRowId;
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
