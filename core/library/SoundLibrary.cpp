// The sound library's stored objects: where their files lie, which paths count as the
// library's own, the record primitives that database objects use, and what the sample
// banks ask of the library.

#include "SoundLibrary.h"

#include <atomic>
#include <limits>
#include <vector>

#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>

#include "ClientPathGuard.h"
#include "FileSystem.h"
#include "ObjectId.h"
#include "SQLiteText.h"
#include "SampleBankLibrary.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
// Keeps the single sound library and gives database objects their access to its table. GetInstance
// creates the library on first use and publishes it here once it is built. Reads take the
// library's databaseMutex, then the session's read lock for as long as the statement lives; record
// writes go through WriteGuard. The Notify methods turn row ids into listener calls, and the last
// methods answer sample banks by object id.
std::atomic<SoundLibrary*> instance{nullptr};
// Recursive, so that a GetInstance call made by the constructor on the same thread gets through to
// the check of constructing instead of blocking on itself.
std::recursive_mutex instanceMutex;
// Read and written only under instanceMutex.
bool constructing = false;

} // namespace

SoundLibrary* SoundLibrary::GetInstance()
{
    if (SoundLibrary* existing = instance.load())
        return existing;
    std::lock_guard<std::recursive_mutex> lock(instanceMutex);
    // Checked again under the lock, as another thread may have finished the library while this one
    // waited.
    if (SoundLibrary* existing = instance.load())
        return existing;
    // A call from inside the constructor finds no library.
    if (constructing)
        return nullptr;
    constructing = true;
    SoundLibrary* library = nullptr;
    try {
        library = new SoundLibrary();
    } catch (...) {
        // Without the reset, a failed construction would make every later call return null; now
        // the next call tries again.
        constructing = false;
        throw;
    }
    constructing = false;
    // Stored last, so the lock-free check at the top never hands out a half-built library.
    instance.store(library);
    return library;
}

// Never creates the library: null before the first one is finished and after it is destroyed.
SoundLibrary* SoundLibrary::GetExisting()
{
    return instance.load();
}

SoundLibrary::SoundLibrary()
{
    SampleBankLibrary::Set(this);
}

// The base's destructor tells the listeners, once the library can no longer be found.
SoundLibrary::~SoundLibrary()
{
    // Both registrations are cleared only if they still point at this library, so destroying
    // another one leaves them alone.
    if (SampleBankLibrary::Get() == this)
        SampleBankLibrary::Set(nullptr);
    // The exchange needs a variable it can write to, since it stores the value found there when
    // the comparison fails.
    SoundLibrary* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

// Takes the session's write lock and, if asked, the library mutex after it. The mutex is held
// briefly to fetch the session and released before the wait for the write lock, so a waiting
// writer does not keep it from others.
SoundLibrary::WriteGuard::WriteGuard(const SoundLibrary& library, bool holdLibrary)
{
    {
        std::lock_guard<FairRecursiveMutex> guard(library.databaseMutex);
        if (library.database)
            session = library.database->GetSession();
    }
    // Without a session the operation fails on RequireDatabase, as it would anyway; the
    // session stays the same one while it is held, also across a reopening.
    if (session)
        writing = session->LockForWriting();
    if (holdLibrary)
        libraryLock = std::unique_lock<FairRecursiveMutex>(library.databaseMutex);
}

// Takes no lock itself: the caller holds databaseMutex, and keeps it while using the reference.
SoundDatabase& SoundLibrary::RequireDatabase() const
{
    if (!database || !database->GetSession())
        throw Poco::IllegalStateException("The sound database is not open");
    return *database;
}

SoundDatabase& SoundLibrary::RequireDatabaseLocked() const
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    return RequireDatabase();
}

bool SoundLibrary::IsDatabaseOpen() const
{
    std::lock_guard<FairRecursiveMutex> lock(databaseMutex);
    return database && database->GetSession();
}

// Two kinds of vendor id qualify: those with the bank index and those whose data type is
// monolithic PCM. An id from elsewhere never does, whatever its index.
bool SoundLibrary::IsCollectionFileId(const Poco::UUID& uuid)
{
    const ObjectId id(uuid);
    return IsTavuVendorUuid(uuid) && (id.GetIndex() == kBankIndex || id.GetDataType() == kDataTypeMonolithicPcm);
}

// Collection files are named after their object id in the collections folder, all other objects
// after their UUID in the data folder.
std::string SoundLibrary::GetFilePath(const Poco::UUID& uuid) const
{
    if (IsCollectionFileId(uuid))
        return MakeObjectIdFilePath(collectionsFolder, ObjectId(uuid));
    return MakeUuidFilePath(dataFolder, uuid);
}

bool SoundLibrary::IsPlaceableObject(const std::string& typeName, const Poco::UUID& uuid)
{
    // Banks and collection files come in by their file names, never by an object's header.
    return !IsCollectionFileId(uuid) || (typeName == "PCM" && ObjectId(uuid).GetDataType() == kDataTypeMonolithicPcm);
}

// Compares resolved paths, not the given text. The internal folder itself counts as inside.
bool SoundLibrary::IsInsideInternalFolder(const std::string& path)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const std::string root = fileSystem->GetRootPath().toString(Poco::Path::PATH_UNIX);
    const std::string internal = fileSystem->GetInternalPath().toString(Poco::Path::PATH_UNIX);
    Poco::Path resolvedPath;
    Poco::Path resolvedInternal;
    // A path that cannot be resolved within the root counts as internal, so callers treat the
    // doubtful case as the restricted one.
    if (root.empty() || !ResolvePathInside(root, path, ClientPathAccess::Read, resolvedPath)
        || !ResolvePathInside(root, internal, ClientPathAccess::Read, resolvedInternal))
        return true;
    // Whole components: "InternalX" is no part of "Internal".
    resolvedPath.makeDirectory();
    resolvedInternal.makeDirectory();
    // A shallower path cannot lie inside, and the check also keeps the loop within the path's
    // components. With an internal depth of 2, a path of depth 3 is compared on its first two.
    if (resolvedPath.depth() < resolvedInternal.depth())
        return false;
    for (int i = 0; i < resolvedInternal.depth(); ++i)
        if (resolvedPath[i] != resolvedInternal[i])
            return false;
    return true;
}

std::string SoundLibrary::UuidToDatabaseText(const Poco::UUID& uuid)
{
    return UuidToBase64(uuid);
}

// The inverse of UuidToDatabaseText, for the Base64 form in which the UUID column holds its ids.
Poco::UUID SoundLibrary::UuidFromDatabaseText(const std::string& text)
{
    return Base64ToUuid(text);
}

// Copies these four fields and leaves the rest of the target as it was. A field unset in the
// source arrives as its default value.
void SoundLibrary::CopyObjectIdentity(const TavuProtocolMessage::ObjectInfo& from, TavuProtocolMessage::ObjectInfo& to)
{
    to.set_uuid(from.uuid());
    to.set_name(from.name());
    to.set_collection_name(from.collection_name());
    to.set_index_in_collection(from.index_in_collection());
}

// Every value below travels as a bound parameter; only the table's own names are text
// of the statements.

bool SoundLibrary::SelectRecordById(int64_t rowId, Record& record)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    SQLiteSession& session = table.RequireSession();
    // use() binds by reference, so the bound value must be a local that lives until the statement
    // has run.
    Poco::Int64 id = rowId;
    std::vector<Record> records;
    {
        // Declared before the statement, so the statement is destroyed while the lock is still
        // held.
        auto lock = session.ReadLock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT * FROM " << table.GetName() << " WHERE " << table.GetColumnName(Column::COLUMN_ID) << "=?",
            use(id), into(records);
        select.execute();
    }
    // Without a matching row the caller's record stays unchanged.
    if (records.empty())
        return false;
    record.Clear();
    record.Swap(&records.front());
    return true;
}

void SoundLibrary::InsertOrReplaceRecord(const Record& record)
{
    // Holds the library mutex as well, which RequireDatabase below relies on. With no session open
    // the guard has no write lock, and RequireDatabase throws.
    const WriteGuard writing(*this, true);
    // The table binds every column of the record.
    RequireDatabase().InsertOrReplaceRecord(record);
}

Poco::UUID SoundLibrary::GetUuidForId(int64_t rowId)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    SQLiteSession& session = table.RequireSession();
    Poco::Int64 id = rowId;
    std::vector<std::string> texts;
    {
        auto lock = session.ReadLock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT " << table.GetColumnName(Column::COLUMN_UUID) << " FROM " << table.GetStatementName()
               << " WHERE " << table.GetColumnName(Column::COLUMN_ID) << "=? LIMIT 1",
            use(id), into(texts);
        select.execute();
    }
    // An id without a row gives the null UUID, not an exception.
    return texts.empty() ? Poco::UUID::null() : Base64ToUuid(texts.front());
}

// Looks up one integer column by the text of another. If several rows match, which one supplies
// the value is not defined.
void SoundLibrary::SelectColumnWhere(Column whereColumn, const std::string& valueText, Column selectedColumn,
                                     int64_t& target)
{
    using namespace Poco::Data::Keywords;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    const char* where = table.GetColumnName(whereColumn);
    const char* selected = table.GetColumnName(selectedColumn);
    // Column names cannot be bound and go in as text, so both must come from the table before a
    // statement is built.
    if (where == nullptr || selected == nullptr)
        throw Poco::InvalidArgumentException("No such column of the sound database");
    SQLiteSession& session = table.RequireSession();
    // The value may come from a peer: it is bound, never spliced into the statement.
    std::string value = valueText;
    std::vector<Poco::Int64> found;
    {
        auto lock = session.ReadLock();
        Poco::Data::Statement select(session.GetDatabaseSession());
        select << "SELECT " << selected << " FROM " << table.GetStatementName() << " WHERE " << where << "=? LIMIT 1",
            use(value), into(found);
        select.execute();
    }
    // Without a match the target keeps its value, so a caller can preset a default.
    if (!found.empty())
        target = found.front();
}

int64_t SoundLibrary::LastInsertRowId()
{
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    return RequireDatabase().GetLastRowId();
}

// Checks that the distance from begin to end of each range fits in int64_t. The unsigned
// subtraction cannot overflow: from -1 to the largest int64_t it gives 2^63, one too many, while
// from 0 it just fits.
bool SoundLibrary::IsCountableRowIdSet(const RowIdSet& ids)
{
    for (size_t r = 0; r < ids.GetNumRanges(); ++r)
        if (static_cast<uint64_t>(ids.GetRangeEnd(r)) - static_cast<uint64_t>(ids.GetRangeBegin(r))
            > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
    return true;
}

RowIdSet SoundLibrary::GetExistingRows(const RowIdSet& ids)
{
    RowIdSet existing;
    // These cases return before the database is needed, so they give an empty set even when it is
    // closed.
    if (ids.IsEmpty() || !IsCountableRowIdSet(ids))
        return existing;
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    SoundDatabase& table = RequireDatabase();
    // One BETWEEN per run: the cost follows the table, not the span of the ranges.
    table.RequireSession().ExecuteForRows("SELECT rowid FROM " + table.GetStatementName(),
                                          new SparseSetExtraction(existing), ids, SQLiteDatabase::kRangeMinimum,
                                          SQLiteDatabase::kInListSize);
    return existing;
}

void SoundLibrary::NotifySoundAddedForRow(int64_t rowId)
{
    NotifySoundsAdded(RowIdSet::Of(rowId));
}

void SoundLibrary::NotifySoundChangedForRow(int64_t rowId)
{
    NotifySoundsChanged(RowIdSet::Of(rowId));
}

void SoundLibrary::NotifySoundsChangedForIds(const RowIdSet& ids)
{
    // An empty set sends no notification at all.
    if (!ids.IsEmpty())
        NotifySoundsChanged(RowIdSet(ids));
}

// Sends removals before additions, so a listener that follows along ends with a row present if its
// id is in both sets. The replaced objects come last, after the row changes have been told.
void SoundLibrary::NotifyImportChanges(const ImportContext& context)
{
    if (!context.removed.IsEmpty())
        NotifySoundsRemoved(RowIdSet(context.removed));
    if (!context.added.IsEmpty())
        NotifySoundsAdded(RowIdSet(context.added));
    if (!context.changed.IsEmpty())
        NotifySoundsChanged(RowIdSet(context.changed));
    NotifyStoredObjectsReplaced(context.replaced);
}

void SoundLibrary::NotifyStoredObjectsReplaced(const RowIdSet& rowIds)
{
    // One call per row id, not per range, so a long range means as many notifications.
    rowIds.ForEachValue([this](int64_t rowId) { NotifySoundObjectChanged(rowId); });
}

// ---- SampleBankLibrary ----

bool SoundLibrary::IsCollectionPreloaded(const ObjectId& bankId)
{
    // The collections have their own mutex; databaseMutex is not taken here.
    std::lock_guard<std::mutex> lock(collectionMutex);
    const auto found = collections.find(bankId.ToUuid());
    // An unknown bank counts as not preloaded.
    return found != collections.end() && found->second.preload;
}

std::string SoundLibrary::GetFilePath(const ObjectId& id)
{
    // Until the collections folder is set, every id gives an empty path, even one whose file would
    // lie in the data folder.
    if (collectionsFolder.empty())
        return std::string();
    return GetFilePath(id.ToUuid());
}

// A missing record and a failed read look the same to the caller: false, with the list untouched.
// True with an empty list means the record exists and refers to nothing.
bool SoundLibrary::FindRecordReferences(const Poco::UUID& object, std::vector<std::string>& referenceUuids)
{
    Record record;
    try {
        if (!ReadRecord(object, record))
            return false;
    } catch (const Poco::Exception&) {
        return false;
    }
    referenceUuids.assign(record.info().reference_uuid().begin(), record.info().reference_uuid().end());
    return true;
}

} // namespace Corvane
