// The sound library itself and its own database: where the file lies, how it is opened
// and reopened, the views over it, the sample collections with their preload flags and
// the preferences file that keeps those flags.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "ClientPathGuard.h"
#include "ConfinedFiles.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "ObjectId.h"
#include "SQLiteText.h"
#include "SampleBankManager.h"
#include "SQLiteConfinedFile.h"
#include "ScopeGuard.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

namespace Corvane {

namespace {
constexpr int kNumDataFolders = 256;
constexpr uint8_t kMultiSampleType = 2;
// Enough of what the integrity check finds to tell what was wrong; it stops there.
constexpr int kMostDamagesReported = 8;

bool EntryExists(int folder, const std::string& name)
{
    struct stat status;
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// What SQLite's integrity check finds wrong with the database file, empty when nothing is.
// A file that is no database, or that cannot be read just now, is not judged: the open
// that follows reports it and leaves it as it is.
std::string FindDatabaseDamage(const SQLiteConfinedFile& file)
{
    sqlite3* db = nullptr;
    const ScopeGuard closes([&] { sqlite3_close(db); });
    if (sqlite3_open_v2(file.uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        return std::string();
    // A damaged file is kept as it was found: no checkpoint writes its log into it.
    if (EntryExists(file.folder.Get(), file.name + "-wal"))
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, SQLiteSession::kBusyTimeoutMs);
    std::string sql = "PRAGMA cache_size=";
    AppendInt64(sql, -SQLiteSession::kPageCacheKiB);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // The quick check would pass indexes that disagree with their table, and the library's
    // queries would then count differently by the index they take.
    sql = "PRAGMA integrity_check(";
    AppendInt64(sql, kMostDamagesReported);
    sql += ')';
    sqlite3_stmt* statement = nullptr;
    const ScopeGuard finalizes([&] { sqlite3_finalize(statement); });
    std::string damage;
    const auto add = [&](std::string text) {
        // One line in the log.
        std::replace(text.begin(), text.end(), '\n', ' ');
        damage += (damage.empty() ? "" : "; ") + text;
    };
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while ((rc == SQLITE_OK || rc == SQLITE_ROW) && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        if (text != nullptr && std::string(reinterpret_cast<const char*>(text)) != "ok")
            add(reinterpret_cast<const char*>(text));
    }
    // A page so damaged that the check cannot go on.
    if ((rc & 0xFF) == SQLITE_CORRUPT)
        add(sqlite3_errmsg(db));
    return damage;
}
} // namespace

// The object files hold the truth: a damaged database is kept beside them under a name of
// its own, for whoever wants to look at it, and a new one is made from the files.
bool SoundLibrary::SetAsideDamagedDatabase()
{
    const std::string path = databaseFile.toString();
    // Checked and moved beneath its folder as held, as the session opens it.
    SQLiteConfinedFile file;
    if (!file.Open(path))
        return false;
    const int folder = file.folder.Get();
    struct stat status;
    // Only a regular file is opened; anything else the session refuses.
    if (::fstatat(folder, file.name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
        return false;
    const std::string damage = FindDatabaseDamage(file);
    if (damage.empty())
        return false;
    std::string kept;
    for (int n = 1;; ++n) {
        kept = file.name + ".corrupt-" + std::to_string(n);
        if (!EntryExists(folder, kept) && !EntryExists(folder, kept + "-wal") && !EntryExists(folder, kept + "-shm"))
            break;
    }
    const std::string keptPath = Poco::Path(databaseFolder, kept).toString();
    // The log first: a new database beside the old one's log would take in its pages.
    for (const char* suffix : {"-wal", "-shm", ""}) {
        if (EntryExists(folder, file.name + suffix)
            && ::renameat(folder, (file.name + suffix).c_str(), folder, (kept + suffix).c_str()) != 0)
            throw Poco::FileException("it is damaged (" + damage + ") and cannot be set aside as " + keptPath + suffix
                                      + ": " + std::strerror(errno));
    }
    std::cerr << "The sound database " << path << " is damaged (" << damage << "); it is kept as " << keptPath
              << " and the library is made again from its object files" << std::endl;
    return true;
}

bool SoundLibrary::OpenDatabase()
{
    Poco::Path data;
    {
        std::lock_guard<FairRecursiveMutex> lock(databaseMutex);
        database = std::make_unique<SoundDatabase>(kTableName);
        const Poco::Path internal = FileSystem::GetInstance()->GetInternalPath();
        if (internal.toString().empty()) {
            std::cerr << "Cannot open the sound database: the file system has no root" << std::endl;
            return false;
        }
        databaseFolder = Poco::Path(internal).pushDirectory(kDatabaseFolder);
        databaseFile = Poco::Path(databaseFolder, kDatabaseFileName);
        // The object files of stored objects lie beside the database file.
        data = Poco::Path(databaseFolder).pushDirectory(kDataFolder);
        dataFolder = data.toString();
        collectionsFolder = FileSystem::GetInstance()->GetCollectionsPath().toString();
        // SQLite follows a link, dangling or not, and would make the database and its
        // journals wherever it leads: the file, or the place it is made in, lies inside.
        const std::string root = FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX);
        Poco::Path resolved;
        if (!ResolvePathInside(root, databaseFile.toString(Poco::Path::PATH_UNIX), ClientPathAccess::Write, resolved)) {
            std::cerr << "Cannot open the sound database " << databaseFile.toString()
                      << ": it is a link that leads outside " << root << " or nowhere" << std::endl;
            return false;
        }
    }
    // Made beneath the data folder as opened: a link on the way that leads out is refused.
    // The library still opens: objects of the missing folders fail one by one.
    const OwnedDescriptor dataFolderHeld = OpenConfinedFolder(dataFolder, true);
    for (int i = 0; i < kNumDataFolders && dataFolderHeld.IsOpen(); ++i) {
        char name[3];
        std::snprintf(name, sizeof name, "%02X", i);
        if (::mkdirat(dataFolderHeld.Get(), name, 0777) != 0 && errno != EEXIST) {
            std::cerr << "Cannot create the sound library's data folder " << name << ": " << std::strerror(errno)
                      << std::endl;
            break;
        }
    }
    if (!dataFolderHeld.IsOpen())
        std::cerr << "Cannot create the sound library's data folders in " << dataFolder << std::endl;
    bool setAside = false;
    try {
        setAside = SetAsideDamagedDatabase();
        ReopenDatabase(false);
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot open the sound database " << databaseFile.toString() << ": " << e.displayText()
                  << std::endl;
        std::lock_guard<FairRecursiveMutex> lock(databaseMutex);
        database->ReleaseSession();
        return false;
    }
    try {
        RecoverInterruptedEdits();
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot bring the rows of an interrupted edit in line with their files: " << e.displayText()
                  << std::endl;
    }
    try {
        RecoverInterruptedImports();
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot take in the files of interrupted imports: " << e.displayText() << std::endl;
    }
    // The rest of a rebuild: the recovery above has just recorded the data folder's objects
    // in the new table, and the second walk of its 256 folders would find nothing more.
    // Sample banks are read by an engine context, which records those the library lacks once
    // it has read them.
    if (setAside) {
        try {
            ImportResult rebuilt;
            RecordStoredFiles(ImportOptions(), rebuilt, false);
        } catch (const Poco::Exception& e) {
            std::cerr << "Cannot make the sound database again from the object files: " << e.displayText() << std::endl;
        }
    }
    ScanSampleCollections();
    ReadObjectFromFile(*this, GetPreferencesPath(), nullptr);
    try {
        RepairNegativeColors();
    } catch (const Poco::Exception& e) {
        std::cerr << "Cannot repair the colours of the sound database: " << e.displayText() << std::endl;
    }
    return true;
}

void SoundLibrary::ReopenDatabase(bool dropTable)
{
    {
        // Every change on the old session has ended; the file closes once no one holds it.
        const WriteGuard writing(*this, true);
        if (!database)
            throw Poco::IllegalStateException("The sound library has no database");
        database->ReleaseSession();
    }
    // Held for writing before the library's mutex is taken, as by every change.
    const std::shared_ptr<SQLiteSession> session = SQLiteSession::GetSession(databaseFile);
    const std::unique_lock<std::recursive_mutex> writing = session->LockForWriting();
    std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    database->Open(session, dropTable, true);
}

namespace {
constexpr const char* kTemporarySuffix = ".tmp";

bool IsTemporary(const std::string& name)
{
    const size_t length = std::char_traits<char>::length(kTemporarySuffix);
    return name.size() > length && name.compare(name.size() - length, length, kTemporarySuffix) == 0;
}

// The regular files of the folder, and with recurse those of its sub-folders; links are
// neither followed nor listed.
void ListFiles(const std::string& folder, bool recurse, std::vector<std::string>& files)
{
    std::vector<ConfinedEntry> entries;
    ListConfined(folder, entries);
    for (const ConfinedEntry& entry : entries) {
        if (entry.isLink)
            continue;
        if (entry.isFolder) {
            if (recurse)
                ListFiles(entry.path, true, files);
        } else if (entry.isFile) {
            files.push_back(entry.path);
        }
    }
}

void RemoveFile(const std::string& path)
{
    if (!RemoveConfined(path))
        std::cerr << "Cannot remove " << path << ": " << std::strerror(errno) << std::endl;
}
} // namespace

// A killed import leaves its placed files without the rows of its transaction, and the
// temporary files of the copy it was in. Every file is placed whole under the name of the
// UUID in its header, so such a file is the object it names: it is recorded in place, as
// the database rebuild would record it. A file whose header names another object is the
// copy of an import that did not get to rewrite its header, and goes.
void SoundLibrary::RecoverInterruptedImports()
{
    std::vector<std::string> files;
    ListFiles(collectionsFolder, true, files);
    const std::string preferences = GetPreferencesPath();
    if (!preferences.empty())
        files.push_back(preferences + kTemporarySuffix);
    for (const std::string& file : files)
        if (IsTemporary(file) && Poco::File(file).exists())
            RemoveFile(file);

    std::set<std::string> recorded;
    {
        std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
        RequireDatabase().SelectDistinctStrings(Column::COLUMN_UUID, recorded);
    }
    files.clear();
    ListFiles(dataFolder, true, files);
    std::vector<std::string> orphans;
    for (const std::string& file : files) {
        if (IsTemporary(file)) {
            RemoveFile(file);
            continue;
        }
        const Poco::UUID uuid = ParseUuidOrNull(Poco::Path(file).getFileName());
        if (uuid.isNull() || recorded.count(UuidToBase64(uuid)) != 0
            || Poco::Path(GetFilePath(uuid)).toString() != Poco::Path(file).toString())
            continue;
        TavuProtocolMessage::ObjectInfo info;
        std::string typeName;
        // Not an object file of the library's: not the library's to remove either.
        if (!ReadObjectFileTypeName(file, typeName) || !ReadObjectFileInfo(file, info, nullptr))
            continue;
        Poco::UUID named;
        UuidFromBytes(info.uuid(), named);
        if (named != uuid)
            RemoveFile(file);
        // PCM files never have a row.
        else if (typeName != "PCM" && typeName != kObjectInfoEntry)
            orphans.push_back(file);
    }
    if (orphans.empty())
        return;

    ImportOptions options;
    ImportResult result;
    ImportContext context(options, result);
    {
        const WriteGuard writing(*this, false);
        SQLiteDatabase::ScopedTransaction transaction(RequireDatabaseLocked());
        for (const std::string& orphan : orphans) {
            std::string typeName;
            if (ReadObjectFileTypeName(orphan, typeName))
                ImportObjectFile(ImportSource::Named(orphan), typeName, context, kRecordOnly);
        }
        transaction.SetCommit(true);
    }
    NotifyImportChanges(context);
}

// Older releases stored colours as signed numbers; the rows and files get the unsigned value.
void SoundLibrary::RepairNegativeColors()
{
    std::vector<int64_t> colors;
    {
        std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
        RequireDatabase().SelectDistinctIds(Column::COLUMN_COLOR, colors);
    }
    for (const int64_t color : colors) {
        if (color >= 0)
            continue;
        RowIdSet ids;
        {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            RequireDatabase().SelectRowIdsWhereEquals(ids, Column::COLUMN_COLOR, color, 0);
        }
        Record example;
        example.mutable_info()->set_color_ahsv(static_cast<uint32_t>(color & 0xFFFFFFFF));
        UpdateMetadata(ids, {Column::COLUMN_COLOR}, example);
    }
}

std::unique_ptr<SoundDatabaseView> SoundLibrary::CreatePlainView()
{
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    return std::make_unique<SoundDatabaseView>(database.get());
}

std::unique_ptr<SoundDatabaseView> SoundLibrary::CreateDatabaseView(const ColumnList& readColumns,
                                                                    const SortCondition& sortCondition,
                                                                    const SearchCondition& searchCondition)
{
    if (!database)
        throw Poco::IllegalStateException("The sound library has no database");
    return std::make_unique<SoundDatabaseView>(database.get(), nullptr, readColumns, sortCondition, searchCondition);
}

std::unique_ptr<SoundDatabaseViewBase> SoundLibrary::CreateView(ColumnList readColumns, SortCondition sortCondition,
                                                                SearchCondition searchCondition)
{
    return CreateDatabaseView(readColumns, sortCondition, searchCondition);
}

std::unique_ptr<SoundDatabaseViewBase> SoundLibrary::CreateDefaultView()
{
    return CreatePlainView();
}

// ---- sample collections ----

void SoundLibrary::ScanSampleCollections()
{
    if (collectionsFolder.empty())
        return;
    std::vector<FileListNode> folders;
    FileSystem::GetInstance()->GetFileList(
        Poco::Path(collectionsFolder).pushDirectory(GetDataTypeName(kDataTypeSample)), folders, false, true);
    for (const FileListNode& folder : folders) {
        ObjectId id;
        if (ParseObjectIdFromPath(Poco::Path(folder.path).getFileName(), id))
            RegisterSampleCollection(id.ToUuid(), true);
    }
}

void SoundLibrary::RegisterSampleCollection(const Poco::UUID& id, bool preload)
{
    ObjectId firstMultiSample(id);
    firstMultiSample.SetDataType(kMultiSampleType);
    firstMultiSample.SetIndex(0);
    std::string name;
    if (IsDatabaseOpen()) {
        try {
            std::lock_guard<FairRecursiveMutex> guard(databaseMutex);
            RequireDatabase().SelectStringWhere(Column::COLUMN_UUID, UuidToBase64(firstMultiSample.ToUuid()),
                                                Column::COLUMN_COLLECTION_NAME, name);
        } catch (const Poco::Exception& e) {
            std::cerr << "Cannot read the name of a sample collection: " << e.displayText() << std::endl;
        }
    }
    uint32_t precacheSize = 0;
    const uint64_t storageSize = SampleBankManager::MeasureCollectionFiles(ObjectId(id), precacheSize);

    std::lock_guard<std::mutex> lock(collectionMutex);
    SampleCollectionInfo& entry = collections[id];
    entry.name = name;
    entry.vendor_name = GetVendorName(ObjectId(id).GetVendorKind());
    entry.preload = false;
    entry.storage_size_bytes = storageSize;
    // A collection without precache data has nothing to preload.
    entry.has_precache_data = precacheSize != 0;
    if (entry.has_precache_data) {
        entry.preload = preload;
        entry.ram_size_bytes = precacheSize;
    }
}

void SoundLibrary::AddSampleCollection(const Poco::UUID& id, bool preload)
{
    RegisterSampleCollection(id, preload);
    CollectionNames added;
    {
        std::lock_guard<std::mutex> lock(collectionMutex);
        added[id] = collections[id].name;
    }
    NotifySampleCollectionAdded(added);
}

bool SoundLibrary::RemoveSampleCollection(EngineContext* context, const Poco::UUID& id)
{
    if (!DeleteSampleCollectionData(context, id))
        return false;
    if (context != nullptr && context->GetSampleBankManager() != nullptr)
        context->GetSampleBankManager()->RemoveBank(SampleBankManager::MakeBankKey(ObjectId(id)));
    FileSystem::GetInstance()->Synchronize();
    CollectionNames removed;
    {
        std::lock_guard<std::mutex> lock(collectionMutex);
        const auto found = collections.find(id);
        removed[id] = found != collections.end() ? found->second.name : std::string();
    }
    NotifySampleCollectionRemoved(removed);
    return true;
}

bool SoundLibrary::DeleteSampleCollectionData(EngineContext* context, const Poco::UUID& id)
{
    const ObjectId objectId(id);
    const auto& bytes = objectId.GetBytes();
    if (!IsTavuVendorUuid(id) || bytes[6] != 0 || bytes[7] != 0 || objectId.GetIndex() != kBankIndex
        || collectionsFolder.empty())
        return false;
    if (!RemoveConfined(MakeObjectIdFolder(collectionsFolder, objectId), true) && errno != ENOENT)
        return false;
    ForgetCollectionRecords(context, id);
    FileSystem::GetInstance()->Synchronize();
    return true;
}

bool SoundLibrary::SetSampleCollectionPreload(const Poco::UUID& id, bool preload)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(collectionMutex);
        const auto found = collections.find(id);
        if (found != collections.end() && !found->second.has_precache_data)
            preload = false;
        if (found != collections.end() && found->second.preload != preload) {
            found->second.preload = preload;
            changed = true;
        }
    }
    if (changed)
        NotifyPreloadChanged(id, preload);
    if (!loading)
        SavePreferences();
    return true;
}

void SoundLibrary::RefreshCollectionPrecacheSizes(EngineContext* context)
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    std::lock_guard<std::mutex> lock(collectionMutex);
    for (auto& [id, entry] : collections)
        entry.ram_size_bytes = banks != nullptr ? banks->GetBankPrecacheSize(id) : 0;
}

SoundLibrary::CollectionMap SoundLibrary::GetSampleCollections() const
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    return collections;
}

Poco::UUID SoundLibrary::GetSampleCollectionUuid(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    for (const auto& [id, entry] : collections)
        if (entry.name == name)
            return id;
    return Poco::UUID::null();
}

// ---- the preferences ----

std::string SoundLibrary::GetPreferencesPath() const
{
    const Poco::Path internal = FileSystem::GetInstance()->GetInternalPath();
    if (internal.toString().empty())
        return std::string();
    return Poco::Path(internal, kPreferencesFileName).toString();
}

void SoundLibrary::SavePreferences()
{
    const std::string path = GetPreferencesPath();
    if (path.empty())
        return;
    // Replaced in one step: a failed write keeps the flags saved before.
    if (!ReplaceFileContent(path,
                            [&](const std::string& temporary) { return WriteObjectToFile(*this, temporary, nullptr); }))
        std::cerr << "Cannot write the sound library preferences " << path << std::endl;
}

void SoundLibrary::WriteToMessage(TavuProtocolMessage::SoundLibraryPreferences& preferences) const
{
    std::lock_guard<std::mutex> guard(preferencesMutex);
    std::lock_guard<std::mutex> lock(collectionMutex);
    for (const auto& [id, entry] : collections) {
        TavuProtocolMessage::SoundLibraryPreferences::PreloadCollection* item = preferences.add_preload_collection();
        std::string bytes(16, '\0');
        id.copyTo(&bytes[0]);
        item->set_uuid(bytes);
        item->set_preload(entry.preload);
    }
}

void SoundLibrary::ReadFromMessage(const TavuProtocolMessage::SoundLibraryPreferences& preferences)
{
    std::lock_guard<std::mutex> guard(preferencesMutex);
    loading = true;
    for (const auto& item : preferences.preload_collection()) {
        // An entry that names no collection id is left out.
        if (item.uuid().size() != 16)
            continue;
        Poco::UUID id;
        id.copyFrom(item.uuid().data());
        SetSampleCollectionPreload(id, item.preload());
    }
    loading = false;
}

} // namespace Corvane
