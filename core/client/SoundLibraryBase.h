#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include <google/protobuf/repeated_field.h>

#include "SparseSet.h"

#include "Database/SoundDatabaseRecord.pb.h"
#include "Database/SoundDatabaseSearchCondition.pb.h"
#include "Database/SoundDatabaseSortCondition.pb.h"
#include "Storage/ObjectInfo.pb.h"

namespace Corvane {

class EngineContext;
class ProgressItem;
class SoundDatabaseViewBase;

// The interface of the sound library that the instrument's library and the client's remote
// library share: the library operations, the listener list and its broadcasts, the table of
// sample collections and the data-type table.
//
// The operations answer failure by default: the instrument-side library offers several of
// them in forms of its own, and an operation a library lacks must fail, never pretend.
class SoundLibraryBase
{
public:
    using Record = TavuProtocolMessage::SoundDatabase::Record;
    using ObjectInfo = TavuProtocolMessage::ObjectInfo;
    using ColumnList = google::protobuf::RepeatedField<int>;
    using SortCondition = TavuProtocolMessage::SoundDatabase::SortCondition;
    using SearchCondition = TavuProtocolMessage::SoundDatabase::SearchCondition;
    using CollectionNames = std::map<Poco::UUID, std::string>;
    // Multisample UUID to name.
    using MultiSampleNames = std::map<Poco::UUID, std::string>;
    using RemapTable = std::map<Poco::UUID, Poco::UUID>;
    using UuidNames = std::vector<std::pair<Poco::UUID, std::string>>;

    // The data-type codes that lie outside the table.
    static constexpr int32_t kDataTypeUnknown = 0;
    static constexpr int32_t kLastDataType = 19;

    struct ImportOptions
    {
        Poco::Path path;
        // Carried to the instrument; no sound list is made from it.
        std::string sound_list_name_to_create;
        // Read by the instrument-side library only; the progress item is advanced by the
        // KiB an import copies.
        EngineContext* context = nullptr;
        ProgressItem* progress = nullptr;
        bool make_unique = false;
        bool ignore_rating = false;
        // Read by the instrument-side library only: sample banks come in preloaded.
        bool force_preload = false;
        bool dry_run = false;
    };

    struct ImportedRecordInfo
    {
        Poco::UUID uuid;
        int64_t row_id = 0;
        std::vector<std::string> files;
        // One per file.
        std::vector<bool> file_difference;
        std::string name;
        bool has_variation = false;
        bool is_updated = false;
        bool already_existed = false;
    };

    struct ImportResult
    {
        void Reset() { *this = ImportResult(); }

        int32_t num_files_imported = 0;
        int32_t num_records_imported = 0;
        int32_t num_records_updated = 0;
        int32_t num_object_infos_updated = 0;
        int32_t num_pcm_bank_files_imported = 0;
        std::vector<std::string> skipped_files;
        std::vector<ImportedRecordInfo> imported_records;
    };

    struct ExportOptions
    {
        // Read by the instrument-side library only.
        EngineContext* context = nullptr;
        Poco::Path folder;
        bool write_object_info_only = false;
    };

    struct DuplicateOptions
    {
        // Read by the instrument-side library only.
        EngineContext* context = nullptr;
        bool should_rename = false;
        bool should_clear_write_protect = false;
    };

    struct DuplicateResult
    {
        std::vector<int64_t> result_ids;
        std::vector<int64_t> failed_ids;
        std::vector<Poco::UUID> result_uuids;
    };

    struct UpdatedPerformance
    {
        int64_t performance_row_id = 0;
        int64_t backup_row_id = 0;
        std::vector<std::string> old_program_names;
        std::vector<std::string> new_program_names;
    };
    using UpdateProgramInPerformanceResult = std::vector<UpdatedPerformance>;

    struct SampleCollectionInfo
    {
        std::string name;
        // From byte 4 of the collection id.
        std::string vendor_name;
        uint64_t storage_size_bytes = 0;
        uint64_t ram_size_bytes = 0;
        bool preload = false;
        // Kept by the server's library: without precache data there is nothing to preload,
        // whatever is asked.
        bool has_precache_data = false;
    };
    using SampleCollections = std::map<Poco::UUID, SampleCollectionInfo>;

    // Every operation does nothing by default; each gets the sending library first.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void SampleCollectionAdded(SoundLibraryBase*, const CollectionNames&) {}
        virtual void SampleCollectionRemoved(SoundLibraryBase*, const CollectionNames&) {}
        virtual void PreloadChanged(SoundLibraryBase*, const Poco::UUID&, bool) {}
        virtual void SoundsAdded(SoundLibraryBase*, const RowIdSet&) {}
        virtual void SoundsRemoved(SoundLibraryBase*, const RowIdSet&) {}
        virtual void SoundsChanged(SoundLibraryBase*, const RowIdSet&) {}
        // Sent by the library's destructor; the library must not be used afterwards.
        virtual void SoundLibraryDeleted(SoundLibraryBase*) {}
        virtual void SoundObjectChanged(SoundLibraryBase*, int64_t /*rowId*/) {}
    };

    SoundLibraryBase() = default;
    virtual ~SoundLibraryBase();
    SoundLibraryBase(const SoundLibraryBase&) = delete;
    SoundLibraryBase& operator=(const SoundLibraryBase&) = delete;

    // ---- the library operations; every bool answers true on success

    // The view keeps its own copies of the columns and conditions.
    virtual std::unique_ptr<SoundDatabaseViewBase> CreateView(ColumnList readColumns, SortCondition sortCondition,
                                                              SearchCondition searchCondition);
    virtual std::unique_ptr<SoundDatabaseViewBase> CreateDefaultView();
    virtual bool ImportFolder(const ImportOptions& options, ImportResult& result);
    virtual bool ImportFile(const ImportOptions& options, ImportResult& result);
    virtual bool ImportFromSingleBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result);
    virtual bool UpdateSingleObjectInfo(const ObjectInfo& info, int64_t& rowId);
    // The list operations send one request per batch of batchSize (at least 1) entries.
    virtual bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                  ImportResult& result, int batchSize);
    virtual bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                 bool excludeRating, int batchSize);
    virtual bool UpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& updatedIds, int batchSize);
    virtual bool DuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options,
                                DuplicateResult& result, int batchSize);
    virtual bool DeleteSounds(const std::vector<int64_t>& rowIds, int batchSize);
    virtual bool DeleteSound(const RowIdSet& ids);
    virtual bool DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes);
    // columns: the codes of the columns to take from the example.
    virtual bool UpdateMetadata(const RowIdSet& ids, const std::set<int32_t>& columns, const Record& example);
    virtual bool AddTag(const RowIdSet& ids, const std::vector<std::string>& tags);
    virtual bool RemoveTag(const RowIdSet& ids, const std::vector<std::string>& tags);
    virtual bool RebuildDatabase(const ImportOptions& options, ImportResult& result);
    virtual bool ReadRecord(const Poco::UUID& uuid, Record& record);
    virtual bool ReadRecordByRowId(int64_t rowId, Record& record);
    virtual bool ReadMultipleRecords(const RowIdSet& ids, std::vector<Record>& records);
    // columns: in, the columns asked for; out, those whose value every row shares.
    virtual bool GetExampleRecord(const RowIdSet& ids, std::set<int32_t>& columns, Record& example);
    virtual bool GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids);
    // One row id per UUID, in order.
    virtual bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds);
    virtual bool GetCollectionMultiSampleList(const std::set<std::string>& bankNames, UuidNames& multiSamples);
    // The number of references changed.
    virtual int32_t RemapMultiSampleReferences(const MultiSampleNames& sources,
                                               const std::set<std::string>& targetBankNames, std::string& log);
    virtual bool GetMultiSampleRemapTable(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                          RemapTable& remap, std::string& log);
    virtual bool GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names);
    virtual bool GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType);
    // Stores a changed flag in the table and tells the listeners; true also for an id the
    // table does not hold.
    virtual bool SetSampleCollectionPreload(const Poco::UUID& id, bool preload);
    virtual uint64_t GetTotalFlorrentDataSize() const;
    virtual bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating);
    virtual bool GetStorageSize(const RowIdSet& ids, uint64_t& totalBytes);

    // ---- built on the operations above

    // The ids in ascending order, one batch.
    bool DuplicateSound(const RowIdSet& ids, const DuplicateOptions& options, DuplicateResult& result);
    bool UpdateMetadata(int64_t rowId, const std::set<int32_t>& columns, const Record& example);
    bool ReadMultipleRecords(const std::vector<int64_t>& rowIds, std::vector<Record>& records);
    // True only for exactly one row id.
    bool GetRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId);
    // True whenever the record could be read, also when it holds no UUID (the null UUID).
    bool GetUuidForRowId(int64_t rowId, Poco::UUID& uuid);

    // ---- the data-type table

    // ".corvane" for 0 and every code outside the table.
    static std::string GetFileExtension(int32_t dataType);
    // The exact storage type name (case and length); 0 for any other name.
    static int32_t GetDataTypeForTypeName(const std::string& typeName);

    // ---- sample collections

    // A copy, in collection-id order.
    SampleCollections GetSampleCollections() const;

    // ---- listeners; either call may come from inside a listener callback

    void AddDatabaseListener(Listener* listener);
    void RemoveDatabaseListener(Listener* listener);

    void NotifySampleCollectionAdded(const CollectionNames& collections);
    void NotifySampleCollectionRemoved(const CollectionNames& collections);
    void NotifyPreloadChanged(const Poco::UUID& collection, bool preload);
    void NotifySoundsAdded(const RowIdSet& ids);
    void NotifySoundsRemoved(const RowIdSet& ids);
    void NotifySoundsChanged(const RowIdSet& ids);
    void NotifySoundLibraryDeleted();
    void NotifySoundObjectChanged(int64_t rowId);

    size_t GetNumListenerEntries() const;

protected:
    // Calls every listener present when the broadcast starts, never with the mutex held;
    // entries removed meanwhile are left null and compacted by the outermost broadcast.
    void Broadcast(const std::function<void(Listener*)>& call);

    // The collection table is written by the thread that applies notifications and read
    // by callers' threads: every access goes through these.
    bool FindSampleCollection(const Poco::UUID& id, SampleCollectionInfo& info) const;
    // An id already in the table keeps its entry; true when the entry was added.
    bool AddSampleCollection(const Poco::UUID& id, const SampleCollectionInfo& info);
    bool RemoveSampleCollection(const Poco::UUID& id);
    // True when the id is in the table and its flag changed.
    bool StoreSampleCollectionPreload(const Poco::UUID& id, bool preload);

private:
    std::vector<Listener*> listeners;
    int32_t broadcastDepth = 0;
    bool compactionPending = false;
    mutable std::mutex listMutex;
    mutable std::mutex collectionMutex;
    SampleCollections collections;
};

} // namespace Corvane
