#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include "Object.h"
#include "ServerMessageListener.h"
#include "SoundLibraryBase.h"

namespace TavuProtocolMessage {
class ImportedRecord;
class ReadRecordRequest;
} // namespace TavuProtocolMessage

namespace Corvane {

class Client;

// The client's sound library: every operation is one or more requests of the instrument's
// sound-library service, and the library notifications the instrument publishes become the
// base's broadcasts. Made when a connection opens, with the instrument's sample collections.
//
// No operation throws: a failed request (rpc error, deadline, or a result other than
// RESULT_OK) is a false result, 0, or a callback with success false.
class RemoteSoundLibrary : public SoundLibraryBase, public SharedServerMessageListener<RemoteSoundLibrary>
{
public:
    // The id the instrument publishes its library notifications under.
    static constexpr int64_t kLibraryObjectId = 1;
    // The remapping table is worked out on the instrument; it gets at least this long.
    static constexpr int32_t kMinRemapTableDeadlineMs = 30000;

    // Asynchronous callbacks run on an rpc worker thread. Outputs the caller hands in
    // by reference must stay alive until the callback has run.
    using ImportFolderCallback = std::function<void(bool ok, const Poco::Path& path, const ImportResult& result)>;
    using ExportCallback = std::function<void(bool ok, int32_t filesExported)>;
    using ExportLibraryCallback = std::function<void(bool ok, const RowIdSet& ids, int32_t filesExported)>;
    using ExportSoundListCallback =
        std::function<void(bool ok, const std::vector<ObjectReference>& soundLists, int32_t filesExported)>;
    using ExportSoundListBundleCallback =
        std::function<void(bool ok, const ObjectReference& soundList, int32_t filesExported)>;
    using UpdateProgramInPerformanceCallback =
        std::function<void(bool ok, const UpdateProgramInPerformanceResult& result)>;
    using ConversionTasksCallback = std::function<void(bool ok, RowIdSet& ids)>;
    using ReportCallback = std::function<void(bool ok, std::string& report)>;
    using MultiSampleListCallback = std::function<void(bool ok, UuidNames& multiSamples)>;
    using RemapTableCallback = std::function<void(bool ok, RemapTable& remap, std::string& log)>;
    using RemapCallback = std::function<void(bool ok, std::string& log)>;

    // Reads the collection list; without an answer the list starts empty.
    explicit RemoteSoundLibrary(Client* client);
    ~RemoteSoundLibrary() override;

    // ---- SoundLibraryBase

    std::unique_ptr<SoundDatabaseViewBase> CreateView(ColumnList readColumns, SortCondition sortCondition,
                                                      SearchCondition searchCondition) override;
    std::unique_ptr<SoundDatabaseViewBase> CreateDefaultView() override;
    bool ImportFolder(const ImportOptions& options, ImportResult& result) override;
    bool ImportFile(const ImportOptions& options, ImportResult& result) override;
    bool ImportFromSingleBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result) override;
    bool UpdateSingleObjectInfo(const ObjectInfo& info, int64_t& rowId) override;
    bool ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options, ImportResult& result,
                          int batchSize) override;
    bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers, bool excludeRating,
                         int batchSize) override;
    bool UpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& updatedIds, int batchSize) override;
    using SoundLibraryBase::DuplicateSound;
    bool DuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options, DuplicateResult& result,
                        int batchSize) override;
    // Edits of rows go on the long deadline: over a range the server queues them behind
    // other clients' long requests.
    bool DeleteSounds(const std::vector<int64_t>& rowIds, int batchSize) override;
    bool DeleteSound(const RowIdSet& ids) override;
    bool DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes) override;
    using SoundLibraryBase::UpdateMetadata;
    bool UpdateMetadata(const RowIdSet& ids, const std::set<int32_t>& columns, const Record& example) override;
    bool AddTag(const RowIdSet& ids, const std::vector<std::string>& tags) override;
    bool RemoveTag(const RowIdSet& ids, const std::vector<std::string>& tags) override;
    bool RebuildDatabase(const ImportOptions& options, ImportResult& result) override;
    bool ReadRecord(const Poco::UUID& uuid, Record& record) override;
    bool ReadRecordByRowId(int64_t rowId, Record& record) override;
    using SoundLibraryBase::ReadMultipleRecords;
    // False unless one record answers for every id of the set.
    bool ReadMultipleRecords(const RowIdSet& ids, std::vector<Record>& records) override;
    bool GetExampleRecord(const RowIdSet& ids, std::set<int32_t>& columns, Record& example) override;
    bool GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids) override;
    bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) override;
    // Appends; the list is not emptied first.
    bool GetCollectionMultiSampleList(const std::set<std::string>& bankNames, UuidNames& multiSamples) override;
    // The count and the log of any answer, whatever its result.
    int32_t RemapMultiSampleReferences(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                       std::string& log) override;
    bool GetMultiSampleRemapTable(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                  RemapTable& remap, std::string& log) override;
    bool GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names) override;
    bool GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType) override;
    // Asks the instrument only when the flag differs from the table's; the table follows
    // the instrument's notice.
    bool SetSampleCollectionPreload(const Poco::UUID& id, bool preload) override;
    uint64_t GetTotalFlorrentDataSize() const override;
    bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating) override;
    bool GetStorageSize(const RowIdSet& ids, uint64_t& totalBytes) override;

    // Returns 0 at once; the callback gets the log.
    virtual int32_t RemapMultiSampleReferencesAsync(const MultiSampleNames& sources,
                                                    const std::set<std::string>& targetBankNames, std::string& log,
                                                    RemapCallback callback);

    // ---- one request each

    // Resets the result. An object keeps one entry however many buffers carry it, and
    // samples and multisamples get none.
    bool SendImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                              ImportResult& result);
    // One buffer must answer per id.
    bool SendExportToBuffer(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers, bool excludeRating);
    bool SendUpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& updatedIds);
    bool SendDuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options,
                            DuplicateResult& result);
    bool SendReadRecord(const TavuProtocolMessage::ReadRecordRequest& request, Record& record);

    // Appends (main category, sub category) pairs; nothing changes on failure.
    void GetInstruments(int32_t dataType, std::vector<std::pair<std::string, std::string>>& instruments,
                        int32_t& presetCount);

    // ---- asynchronous forms of the long jobs; the callback is never called when the
    // request cannot be sent

    void ImportFolderAsync(const ImportOptions& options, ImportFolderCallback callback);
    void ExportAll(const ExportOptions& options, ExportCallback callback);
    void ExportLibrary(const RowIdSet& ids, const ExportOptions& options, ExportLibraryCallback callback);
    // Null entries are left out of the request.
    void ExportSoundList(const std::vector<ObjectReference>& soundLists, const ExportOptions& options,
                         ExportSoundListCallback callback);
    // options.folder names the bundle file; a null sound list sends nothing.
    void ExportSoundListBundle(const ObjectReference& soundList, const ExportOptions& options,
                               ExportSoundListBundleCallback callback);
    void UpdateProgramInPerformance(const RowIdSet& ids, bool makeBackup, UpdateProgramInPerformanceCallback callback);
    // ids is replaced by the answer on success.
    void PerformSoundConversionTasks(RowIdSet& ids, int32_t taskType, ConversionTasksCallback callback);
    void GenerateReport(std::string& report, int32_t reportType, ReportCallback callback);
    void GetCollectionMultiSampleListAsync(UuidNames& multiSamples, const std::set<std::string>& bankNames,
                                           MultiSampleListCallback callback);
    void GetMultiSampleRemapTableAsync(const MultiSampleNames& sources, const std::set<std::string>& targetBankNames,
                                       RemapTable& remap, std::string& log, RemapTableCallback callback);

    // ServerMessageListener: the library notifications (object id 1).
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

private:
    int32_t ShortDeadline() const;
    int32_t LongDeadline() const;

    Client* const client;
};

} // namespace Corvane
