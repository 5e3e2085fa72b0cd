#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include "DeletedAtShutdown.h"
#include "FairRecursiveMutex.h"
#include "SampleBankLibrary.h"
#include "SoundDatabase.h"
#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"
#include "StorableServerObject.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundLibraryPreferences.pb.h"

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

class ClientPath;

class EngineContext;
class ProgressItem;
class SampleBankBase;
class SampleBankManager;
class SoundDatabaseView;

// The instrument's store of sound objects: the object file of every stored object below
// the file system's internal folder, the sound database that indexes them, the sample
// collections with their preload flags (kept in Internal/SoundLibrary.preferences), and
// the listeners told of every change.
//
// Outside requests reach it through the object server's sound-library service; every
// path such a request names is resolved below the file system's root first, and the
// library's own folders are compared component by component, never as text prefixes.
//
// It takes the records of SoundLibraryBase (options and results). The batch size of the
// list operations is the remote library's: here every list is one step.
class SoundLibrary : public SoundLibraryBase,
                     public TypedStorableObjectBase<TavuProtocolMessage::SoundLibraryPreferences, StorableObjectBase>,
                     public DeletedAtShutdown,
                     public SampleBankLibrary
{
public:
    using Column = TavuProtocolMessage::SoundDatabase::Column;
    using DataType = TavuProtocolMessage::SoundDatabase::DataType;
    using RecordList = std::vector<Record>;
    using Digest = std::array<uint8_t, 16>;

    static constexpr const char* kDatabaseFolder = "Database";
    static constexpr const char* kDataFolder = "Data";
    static constexpr const char* kDatabaseFileName = "corvane.db";
    // Beside the database: the objects whose files an edit batch may have rewritten ahead
    // of its rows, until the batch has committed.
    static constexpr const char* kEditJournalFileName = "corvane.db-edits";
    static constexpr const char* kTableName = "SoundDatabase";
    static constexpr const char* kPreferencesFileName = "SoundLibrary.preferences";
    static constexpr const char* kAutoImportFolder = "AutoImport";
    static constexpr const char* kUserBankTag = "UserBank";

    // The library's table of sample collections, keyed by collection id.
    using CollectionMap = SampleCollections;

    // A bank an import recorded, registered once the import has let the database go:
    // registering one replaces the bank of its key, whose listeners take the engine
    // context's lock, which comes before the database's.
    struct PendingSampleCollection
    {
        Poco::UUID id;
        bool preload = false;
        // Where the library keeps its metadata file, which the registered bank reads by.
        std::string metadataPath;
    };

    struct UuidHash
    {
        size_t operator()(const Poco::UUID& uuid) const;
    };

    // The working state of one import call.
    struct ImportContext
    {
        ImportContext(const ImportOptions& importOptions, ImportResult& importResult);
        // The result's entry of the UUID, or null; found in constant time however many
        // objects the import met.
        ImportedRecordInfo* FindEntry(const Poco::UUID& uuid);
        ImportedRecordInfo& AddEntry(ImportedRecordInfo entry);

        const ImportOptions& options;
        ImportResult& result;
        RowIdSet removed;
        RowIdSet added;
        RowIdSet changed;
        // Rows whose stored object file was rewritten; told once the database is let go.
        RowIdSet replaced;
        std::string baseFolder;
        // Per UUID, the digest of the library's file before this import touched it.
        std::unordered_map<Poco::UUID, Digest, UuidHash> libraryDigests;
        // Per UUID, the index of its entry in the result's imported records.
        std::unordered_map<Poco::UUID, size_t, UuidHash> entries;
    };

    // A file an import reads: the path it goes by in names and reports, and the path that
    // every read opens. For a file that a walk or a client's request opened that is the
    // process's own name of its descriptor (/proc/self/fd/N), which leads to that very
    // file whatever is renamed or swapped for a link meanwhile; a move renames it by its
    // name in the folder descriptor it was found in.
    struct ImportSource
    {
        // A file of the library's own folders, read by its path.
        static ImportSource Named(const std::string& path) { return {path, path, kCurrentFolder, path}; }

        // Stands for AT_FDCWD, with which a name is a path.
        static constexpr int kCurrentFolder = -100;

        std::string path;
        std::string readPath;
        int folder = kCurrentFolder;
        std::string name;
    };

    enum ImportMode
    {
        kRecordOnly = 0,
        kCopy = 1,
        kMove = 2,
    };

    // Made on first use; null while the constructor runs.
    static SoundLibrary* GetInstance();
    // The library when it exists, without making it.
    static SoundLibrary* GetExisting();

    ~SoundLibrary() override;

    // ---- the database and the library's folders ----

    // Makes Internal/Database with its Data folders 00 to FF, opens (and creates when
    // missing) corvane.db there, registers the sample collections found under
    // Internal/Collections/Sample, reads the preferences file and repairs negative
    // colours; what killed imports left is recorded or removed. A file that cannot be
    // opened is reported and left as it is; the table then stays closed and its
    // statements fail with a clear error. A database that fails SQLite's integrity check
    // is reported, kept as corvane.db.corrupt-<n> and made again from the object files.
    // Called before any other use of the library.
    bool OpenDatabase();
    // Lets go of the file and opens the table again; with dropTable it starts empty.
    void ReopenDatabase(bool dropTable);
    // True once OpenDatabase has opened the table.
    bool IsDatabaseOpen() const;

    // Null until OpenDatabase.
    SoundDatabase* GetDatabase() const { return database.get(); }
    const Poco::Path& GetDatabaseFilePath() const { return databaseFile; }
    const Poco::Path& GetDatabaseFolder() const { return databaseFolder; }
    const std::string& GetCollectionsFolder() const { return collectionsFolder; }

    // Collections of maker-form ids (index -1, or monolithic PCM) lie in the collections
    // folder; every other object in the data folder under the two hex digits of its byte sum.
    std::string GetFilePath(const Poco::UUID& uuid) const;
    // Whether the UUID's file lies in the collections folder.
    static bool IsCollectionFileId(const Poco::UUID& uuid);
    // Whether an object of the type that an import meets may take the place of the UUID's
    // file: only the monolithic PCM files of a collection lie among its files, any other
    // object lies in the data folder. A maker-form id in a header of another type would
    // put the object over a bank's or a collection's own file.
    static bool IsPlaceableObject(const std::string& typeName, const Poco::UUID& uuid);

    // Whether the path lies in the file system's internal folder or below it, after
    // resolving it as a client path; a path that does not resolve below the root counts
    // as inside, so that nothing uncertain is read as an outside source.
    static bool IsInsideInternalFolder(const std::string& path);

    // ---- views and record reads ----

    // Views over the database, owned by the caller.
    std::unique_ptr<SoundDatabaseViewBase> CreateView(ColumnList readColumns, SortCondition sortCondition,
                                                      SearchCondition searchCondition) override;
    std::unique_ptr<SoundDatabaseViewBase> CreateDefaultView() override;
    // The same, as the database's own view.
    std::unique_ptr<SoundDatabaseView> CreatePlainView();
    std::unique_ptr<SoundDatabaseView> CreateDatabaseView(const ColumnList& readColumns,
                                                          const SortCondition& sortCondition,
                                                          const SearchCondition& searchCondition);

    // The record operations of stored objects, on the sound database's table. Without an
    // open database, and when a statement fails, they throw the database layer's exceptions.
    // True when the row exists; the record then holds its columns.
    bool SelectRecordById(int64_t rowId, Record& record);
    // A record with row id 0 adds a row; any other replaces the row of that id.
    void InsertOrReplaceRecord(const Record& record);
    // The null UUID when the row or its UUID text is missing.
    Poco::UUID GetUuidForId(int64_t rowId);
    // The selected column of the row whose where column equals the text; target keeps its
    // value when no row matches. Only the columns of the table are accepted.
    void SelectColumnWhere(Column whereColumn, const std::string& valueText, Column selectedColumn, int64_t& target);
    // The row id of the table's last added row; a replace does not move it.
    int64_t LastInsertRowId();

    bool ReadRecord(const Poco::UUID& uuid, Record& record) override;
    bool ReadRecordByRowId(int64_t rowId, Record& record) override;
    using SoundLibraryBase::ReadMultipleRecords;
    bool ReadMultipleRecords(const RowIdSet& ids, RecordList& records) override;
    // The record of the set's lowest row id; columns keeps the requested columns whose
    // value is the same in every row of the set.
    bool GetExampleRecord(const RowIdSet& ids, std::set<int32_t>& columns, Record& record) override;
    bool GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids) override;
    // One row id per UUID, 0 for a UUID without row.
    bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) override;
    bool GetCollectionMultiSampleList(const std::set<std::string>& bankNames, UuidNames& list) override;
    bool GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names) override;
    // Over the rows of the data type, or of every type for 0.
    bool GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType) override;
    bool GetStorageSize(const RowIdSet& ids, uint64_t& total) override;
    uint64_t GetTotalFlorrentDataSize() const override { return 0; }

    // The rows of the set that exist: a client's set may span far more ids than the table.
    RowIdSet GetExistingRows(const RowIdSet& ids);
    // Whether the length of every range fits in int64, as it does for every range of row
    // ids that a table can hold. The operations on id sets refuse any other set at once
    // and change nothing.
    static bool IsCountableRowIdSet(const RowIdSet& ids);
    // Whether the columns of the example that an update copies hold storable texts.
    static bool HasStorableColumns(const std::set<int32_t>& columns, const Record& example);
    // Whether every tag can stand in the tag list.
    static bool AreStorableTags(const std::vector<std::string>& tags);

    // ---- record edits ----

    // Edits of a range, of a list or of the whole library go in batches of kEditBatch rows
    // (objects) at most, cut short once they have taken kEditBatchTime, each in a
    // transaction of its own and told to the listeners once it has committed, so that other
    // requests wait for one batch at most. With the engine context (as the object server's
    // requests give it), a batch writes under the context's shared lock, which keeps the
    // objects' own saves out while the context's readers go on, and tells the listeners,
    // which may change the object tree, under its write lock; between batches both go to
    // whoever waits. A caller that holds the context's lock gives none. Each batch tells
    // the part of the id set that runs up to its last row.
    static constexpr size_t kEditBatch = 64;
    static constexpr std::chrono::milliseconds kEditBatchTime{100};
    // The steps of a batch that writes object files, in order; kFileWritten after each
    // record it stored (its file, where it has one), kJournalWritten before its first file.
    enum class BatchStep
    {
        kJournalWritten,
        kFileWritten,
        kFilesWritten,
        kRowsWritten,
        kCommitted,
        // In the start's repair of a killed batch, before its commit.
        kRepairedRowsWritten,
        // In an import, after an object's copy is in the library, before its header there
        // takes the identity or rating of its row.
        kImportedCopyPlaced,
    };
    // Called at each step, on the batch's thread; a test stops a batch there as a kill
    // would by throwing. Empty (the default) in the program.
    static void SetBatchStepHook(std::function<void(BatchStep step)> hook);
    // The id, UUID and data type of a row are its identity and never change here.
    using SoundLibraryBase::UpdateMetadata;
    bool UpdateMetadata(const RowIdSet& ids, const std::set<int32_t>& columns, const Record& example) override;
    bool UpdateMetadata(EngineContext* context, const RowIdSet& ids, const std::set<int32_t>& columns,
                        const Record& example);
    bool AddTag(const RowIdSet& ids, const std::vector<std::string>& tags) override;
    bool AddTag(EngineContext* context, const RowIdSet& ids, const std::vector<std::string>& tags);
    bool RemoveTag(const RowIdSet& ids, const std::vector<std::string>& tags) override;
    bool RemoveTag(EngineContext* context, const RowIdSet& ids, const std::vector<std::string>& tags);
    // A file that cannot be deleted ends the deletion with false: its batch's rows are gone,
    // the later batches' rows and files stay.
    bool DeleteSound(const RowIdSet& ids) override;
    bool DeleteSound(EngineContext* context, const RowIdSet& ids);
    bool DeleteSounds(const std::vector<int64_t>& rowIds, int batchSize) override;
    // An empty list deletes nothing.
    bool DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes) override;
    bool DeleteAllSoundsForType(EngineContext* context, const std::vector<int32_t>& dataTypes);
    using SoundLibraryBase::DuplicateSound;
    // In batches of kDuplicateBatch, each in a transaction of its own and told to the
    // listeners once it has committed; other operations run between the batches.
    static constexpr size_t kDuplicateBatch = 64;
    bool DuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options, DuplicateResult& result,
                        int batchSize) override;
    bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating) override;
    bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers, bool excludeRating,
                         int batchSize) override;

    // Gives the info's name a "_N" suffix that no row of the data type has.
    void MakeNameUnique(int32_t dataType, TavuProtocolMessage::ObjectInfo& info);

    // ---- import ----

    // A folder or file below the file system's root and outside its internal folder.
    bool ImportFolder(const ImportOptions& options, ImportResult& result) override;
    bool ImportFile(const ImportOptions& options, ImportResult& result) override;
    // A folder the library itself chose (the automatic import's): it may lie inside the
    // internal folder, and its files are copied or moved (mode).
    bool ImportTrustedFolder(const ImportOptions& options, ImportResult& result, int mode);
    // The single-file import without the refusal of internal or outside paths, for the
    // factory file that a reset to factory settings imports.
    bool ImportFileUnrestricted(const ImportOptions& options, ImportResult& result);
    bool ImportFromSingleBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result) override;
    // Stops at the first buffer that is no object file.
    bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options, ImportResult& result,
                          int batchSize) override;
    bool UpdateSingleObjectInfo(const ObjectInfo& info, int64_t& rowId) override;
    bool UpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& changed, int batchSize) override;
    // In batches, as the record edits go.
    bool UpdateObjectInfo(EngineContext* context, const std::vector<ObjectInfo>& infos, RowIdSet& changed);
    bool RebuildDatabase(const ImportOptions& options, ImportResult& result) override;
    // What a rebuild records once the table is empty: the object files of the database
    // folder (with withDatabaseFolder) and those of the collections folder, in place.
    void RecordStoredFiles(const ImportOptions& options, ImportResult& result, bool withDatabaseFolder);

    // The steps of an import, each on one import context.
    bool ImportFolderRecursive(const std::string& folder, ImportContext& context, int mode);
    // The folder's entries, read through its descriptor: sub-folders by their descriptors,
    // links only where they stay inside the root.
    bool ImportFolderAt(int folder, const std::string& folderText, ImportContext& context, int mode);
    bool ImportOneFile(const ImportSource& source, ImportContext& context, int mode);
    bool ImportObjectFile(const ImportSource& source, const std::string& typeName, ImportContext& context, int mode);
    bool ImportBufferItem(const std::string& buffer, ImportContext& context);
    bool ImportObjectInfoFile(const std::string& file, ImportContext& context);
    // The bank's sample files are read from the folder that the library keeps it in.
    bool ImportSampleBankFile(const ImportSource& source, const std::string& bankFolder, ImportContext& context);
    void RecordSampleBankMultiSamples(SampleBankBase& bank, const std::string& metadataPath, ImportContext& context);
    bool ImportCollectionFile(const ImportSource& source, const Poco::UUID& collectionId, ImportContext& context);
    // The rows it removed, not yet told to the listeners.
    RowIdSet RemoveCollectionRecords(EngineContext* context, const Poco::UUID& collectionId);
    // The same in a transaction of its own, told to the listeners.
    void ForgetCollectionRecords(EngineContext* context, const Poco::UUID& collectionId);
    // The UUID the object is imported under; may change the info's uuid and name.
    Poco::UUID ChooseImportUuid(int32_t dataType, TavuProtocolMessage::ObjectInfo& info, ImportContext& context,
                                bool& changed);
    // False when the object was not recorded: a null UUID, an unknown type, or a newer
    // write-protected row.
    bool RecordImportedObject(const std::string& typeName, const std::string& path, Record& record,
                              ImportContext& context, const Digest* digest);
    bool UpdateObjectInfoRecord(const TavuProtocolMessage::ObjectInfo& info, RowIdSet& changed, RowIdSet& replaced);
    // Called with the database let go: listeners of replaced objects take the engine
    // context's lock, which comes before the database's.
    void NotifyImportChanges(const ImportContext& context);
    // Runs the walk in one transaction, committed when it succeeds, while the database is
    // held, and hands over the banks it recorded.
    bool WalkInTransaction(const std::function<bool()>& walk, std::vector<PendingSampleCollection>& banks);
    // Registers the banks that a walk recorded, taken from pendingSampleCollections while
    // the walk still held the database; with addCollections the library's collections
    // take them in too.
    void RegisterBanks(EngineContext* context, const std::vector<PendingSampleCollection>& pending,
                       bool addCollections);

    // File placement and checksums of the import.
    static bool CopyFile(EngineContext* context, const std::string& destination, const std::string& source,
                         ProgressItem* outerProgress);
    static bool MoveFile(const std::string& destination, const std::string& source);
    // The entry of that name in the folder (ImportSource::kCurrentFolder for a path).
    static bool MoveFile(const std::string& destination, int folder, const std::string& name);
    static bool TransferIntoLibrary(const ImportOptions& options, int mode, const std::string& destination,
                                    const ImportSource& source);
    static bool WriteBufferToFile(EngineContext* context, const std::string& destination, const std::string& image);
    static bool ComputeFileMd5(EngineContext* context, const std::string& path, Digest& digest);
    static Digest ComputeStringMd5(const std::string& text);
    static void FinalizeImport(EngineContext* context);

    // ---- automatic import and installed banks ----

    Poco::Path GetAutoImportPath() const;
    bool HasAutoImportFolder() const;
    bool AutoImport(EngineContext* context, bool includeExternal);
    bool IndexInternalFolder(const std::string& path, ImportResult& result);
    // Records the multisamples of a bank that has just been installed.
    void ImportSampleCollection(SampleBankBase& bank);
    // At start, once the context's sample bank manager has loaded the installed banks: the
    // rows of sample banks follow them. Rows of a bank that is not installed, or of
    // multisamples its bank does not hold, go; the multisamples of an installed bank that
    // lack rows are recorded (a bank whose files came but whose installation was cut off,
    // or whose rows could not be written). A failure is reported and changes nothing.
    void AlignSampleBankRecords(EngineContext* context);
    // Whether the name is that of a sample bank's metadata file: its id's UUID text.
    static bool IsSampleBankFileName(const std::string& name);

    // ---- export ----

    bool ExportAll(const ExportOptions& options, int32_t& filesExported);
    bool ExportLibrary(const RowIdSet& ids, const ExportOptions& options, int32_t& filesExported, bool finalize);

    // ---- multisample remapping ----

    bool GetMultiSampleRemapTable(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                  RemapTable& table, std::string& log) override;
    int32_t RemapMultiSampleReferences(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                       std::string& log) override;
    // In batches of stored objects, as the record edits go.
    int32_t RemapMultiSampleReferences(EngineContext* context, const MultiSampleNames& sources,
                                       const std::set<std::string>& targetBankNames, std::string& log);

    // ---- engine-side tasks ----

    bool UpdateProgramInPerformance(EngineContext* context, const RowIdSet& ids, bool makeBackup,
                                    UpdateProgramInPerformanceResult& result);
    bool PerformSoundConversionTasks(EngineContext* context, RowIdSet& ids, int32_t type);
    bool GenerateReport(EngineContext* context, std::string& text, int32_t reportType);
    void NotifySoundsChangedForIds(const RowIdSet& ids);

    // ---- sample collections ----

    void RegisterSampleCollection(const Poco::UUID& id, bool preload);
    void AddSampleCollection(const Poco::UUID& id, bool preload);
    bool RemoveSampleCollection(EngineContext* context, const Poco::UUID& id);
    bool DeleteSampleCollectionData(EngineContext* context, const Poco::UUID& id);
    bool SetSampleCollectionPreload(const Poco::UUID& id, bool preload) override;
    void RefreshCollectionPrecacheSizes(EngineContext* context);
    void ScanSampleCollections();
    // A copy, in UUID order.
    CollectionMap GetSampleCollections() const;
    // The id of the first collection of that exact name; the null UUID when none.
    Poco::UUID GetSampleCollectionUuid(const std::string& name) const;

    // ---- notifications ----

    // Each broadcasts the set {row id} (empty for the largest row id).
    void NotifySoundAddedForRow(int64_t rowId);
    void NotifySoundChangedForRow(int64_t rowId);
    // Stored objects were rewritten in place (listener slot 8), one call per row. Never
    // called while this thread holds the database: its listeners take the engine
    // context's lock.
    void NotifyStoredObjectsReplaced(const RowIdSet& rowIds);

    // ---- texts and vocabularies ----

    // The database text of a UUID: base64 of its 16 bytes, 24 characters.
    static std::string UuidToDatabaseText(const Poco::UUID& uuid);
    static Poco::UUID UuidFromDatabaseText(const std::string& text);
    // The identity of a stored object: UUID, name, collection and index in it.
    static void CopyObjectIdentity(const TavuProtocolMessage::ObjectInfo& from, TavuProtocolMessage::ObjectInfo& to);

    // ---- the storable face: the preferences ----

    void WriteToMessage(TavuProtocolMessage::SoundLibraryPreferences& preferences) const override;
    void ReadFromMessage(const TavuProtocolMessage::SoundLibraryPreferences& preferences) override;

    // ---- SampleBankLibrary ----

    bool IsCollectionPreloaded(const ObjectId& bankId) override;
    std::string GetFilePath(const ObjectId& id) override;
    bool FindRecordReferences(const Poco::UUID& object, std::vector<std::string>& referenceUuids) override;
    // Records the bank's multisamples and adds the collection with preload on.
    bool UserBankInstalled(SampleBankManager& manager, const ObjectId& bankId) override;
    bool UserBankRemoving(EngineContext* context, const ObjectId& bankId) override;
    void UserBankRemoved(EngineContext* context, const ObjectId& bankId) override;

private:
    // Held by every operation that changes the database: the session for writing first,
    // then (unless the operation is an import's walk) the library's own mutex. An import
    // holds the session for its whole transaction but the library's mutex only for each
    // step, so that reads go on between the steps; an operation that held the library's
    // mutex while it waited for the session would stop the import at its next step.
    class WriteGuard
    {
    public:
        WriteGuard(const SoundLibrary& library, bool holdLibrary);

    private:
        std::shared_ptr<SQLiteSession> session;
        std::unique_lock<std::recursive_mutex> writing;
        std::unique_lock<FairRecursiveMutex> libraryLock;
    };

    SoundLibrary();

    // The open table, or Poco::IllegalStateException.
    SoundDatabase& RequireDatabase() const;
    // The same for an operation that does not hold the library's mutex.
    SoundDatabase& RequireDatabaseLocked() const;
    std::string GetPreferencesPath() const;
    void SavePreferences();
    void RepairNegativeColors();
    void RecoverInterruptedImports();
    // A batch killed between its files and its commit left the journal: the rows of the
    // objects it names take their files' headers, which hold the truth, in one transaction,
    // and the journal goes. A kill during this leaves the journal for the next start.
    void RecoverInterruptedEdits();
    std::string GetEditJournalPath() const;
    // The journal of the next batch, on the disk before the batch's first file is written;
    // it names the unsettled objects too.
    bool WriteEditJournal(const std::vector<Poco::UUID>& uuids);
    // Gone after a batch, or left naming the unsettled objects only.
    void ClearEditJournal();
    // Whether the database file failed SQLite's integrity check and was moved aside, with
    // its log, to the first free "corvane.db.corrupt-<n>"; Poco::FileException when it
    // failed and cannot be moved.
    bool SetAsideDamagedDatabase();
    bool ImportSingleFile(const ImportOptions& options, ImportResult& result, bool restricted);
    // The folder as its check resolved it and holds it open (source), by the path it goes by.
    bool ImportFolderFrom(const ClientPath& source, const std::string& folder, const ImportOptions& options,
                          ImportResult& result, int mode);
    bool ExportRecordFile(const ExportOptions& options, const std::string& folder, const Record& record, int32_t index,
                          std::set<std::string>& usedPaths);
    // The positions [0, count) of an edit that one batch takes: from its first, at most
    // kEditBatch, and no more once kEditBatchTime has passed since it took its first.
    class EditBatch
    {
    public:
        EditBatch(size_t first, size_t count) : first(first), next(first), count(count) {}
        bool More() const;
        // The next position, which More has allowed.
        size_t Take();
        size_t First() const { return first; }
        // Past the last position the batch may take.
        size_t Limit() const { return std::min(count, first + kEditBatch); }
        // Past the last position taken.
        size_t End() const { return next; }

    private:
        size_t first;
        size_t next;
        size_t count;
        std::chrono::steady_clock::time_point until;
    };
    // Runs write for one batch after another until every position of [0, count) is taken
    // (one batch, taking none, when count is 0), under the context's shared lock (see
    // kEditBatch), and after each tell (first, end of the batch) under its write lock;
    // without tell the write lock is not taken. A write or a tell that answers false ends the
    // edit with false, the tell of that batch still told.
    using BatchWrite = std::function<bool(EditBatch& batch)>;
    using BatchTell = std::function<bool(size_t first, size_t end)>;
    bool EditInBatches(EngineContext* context, size_t count, const BatchWrite& write, const BatchTell& tell);
    // An edit of records that have object files goes in three steps a record, so that the
    // library's readers wait for the records' writes only, not for the files on their way to
    // the disk. The read, under the library's mutex: the record at this position of the edit,
    // false when there is none.
    using RecordRead = std::function<bool(SoundDatabase& table, size_t position, Record& record)>;
    // Writes a rewritten object file back as it was; false (reported) when it could not.
    using PutBack = std::function<bool()>;
    struct RecordWrite
    {
        // Under the mutex, before the batch writes: the UUIDs of the objects whose files the
        // positions [first, end) may rewrite, for the journal.
        std::function<void(SoundDatabase& table, size_t first, size_t end, std::vector<Poco::UUID>& uuids)> touched;
        // Without that mutex, while other writers still wait: the record's object file; false
        // when it could not be written (reported), and the file is then as it was. Where it
        // wrote the file, putBack gets what writes it back as it was before.
        std::function<bool(Record& record, PutBack& putBack)> writeFile;
        // Under the mutex again, in the batch's transaction.
        std::function<void(SoundDatabase& table, const Record& record)> writeRow;
    };
    // One batch of such an edit; written gets the records it stored. A position without a
    // record is passed over, or with stopAtMissing ends the batch with false; a file that
    // cannot be written ends it with false, its record left out. What came before stays.
    // A transaction that fails throws, with the batch's files put back as they were.
    bool WriteBatch(EditBatch& batch, const RecordRead& read, const RecordWrite& write, bool stopAtMissing,
                    std::vector<Record>& written);
    // The record's object file rewritten by rewrite (given its path), where the record has
    // one on the disk; false, reported naming the file and what follows, when it could not.
    bool RewriteRecordFile(const Record& record, const std::function<bool(const std::string& path)>& rewrite,
                           const char* consequence = "its record keeps what the file holds");
    static constexpr const char* kPutBackFailed = "its edit failed, and the next start brings its row in line";
    // After a batch's transaction failed: its files as they were before it, so that nothing
    // of the batch is stored. One that cannot be put back stays named in the journal.
    void PutBackFiles(const std::vector<Record>& written, const std::vector<PutBack>& putBacks);
    static void Step(BatchStep step);
    // Runs the edit on each existing row of ids (read gets the row id), in batches of a
    // transaction each; each batch tells its part of ids as changed, and with replacesObjects
    // its rows' objects as replaced.
    bool EditRows(EngineContext* context, const RowIdSet& ids,
                  const std::function<bool(SoundDatabase& table, int64_t rowId, Record& record)>& read,
                  const RecordWrite& write, bool replacesObjects);
    // The row of the info's UUID with the info in its place; false when no row has that UUID
    // or the info cannot be stored.
    bool ReadObjectInfoRecord(SoundDatabase& table, const TavuProtocolMessage::ObjectInfo& info, Record& record);
    // Samples and multisamples have no object file of their own: their row is all there is.
    static bool HasObjectFile(const Record& record);
    // The header of the record's object file rewritten, where it has one; putBack, where
    // given, gets what writes the old header back.
    bool WriteObjectInfoFile(const Record& record, PutBack* putBack = nullptr);
    // Edits each existing row's record, stored in its row and its file's header.
    bool ApplyEditToRows(EngineContext* context, const RowIdSet& ids, const std::function<void(Record&)>& edit);
    // One source of DuplicateSound, inside its batch's transaction: appends to the result
    // and answers the new row id, 0 when none was made.
    int64_t DuplicateOne(SoundDatabase& table, int64_t sourceId, const DuplicateOptions& options,
                         DuplicateResult& result);

    std::atomic<bool> loading{false};
    // Objects whose files are ahead of their rows until the next start brings the rows in
    // line: a failed batch could not put them back. Every later journal names them.
    std::vector<Poco::UUID> unsettledEdits;
    Poco::Path databaseFolder;
    Poco::Path databaseFile;
    std::string dataFolder;
    std::string collectionsFolder;
    std::unique_ptr<SoundDatabase> database;
    std::vector<PendingSampleCollection> pendingSampleCollections;
    // Held by every read while it uses the table, by the changes (after the session, see
    // WriteGuard) and by the opening of the database.
    mutable FairRecursiveMutex databaseMutex;
    mutable std::mutex collectionMutex;  // the collection map
    mutable std::mutex preferencesMutex; // the conversion to and from the preferences
    CollectionMap collections;
};

} // namespace Corvane
