/*
 * Turns each operation on the sound library into a request to the instrument, and its answer into
 * the caller's types. Blocking methods wait up to a deadline; long lists are cut into batches, one
 * request each, whose results are gathered until one fails. The asynchronous forms start the
 * request and hand the answer to a callback. The sample collections are also kept on the client:
 * the constructor loads them, then notices from the instrument add, remove or change them and are
 * passed to the listeners. The helpers at the top convert UUIDs, paths and repeated fields for
 * both forms.
 */
#include "RemoteSoundLibrary.h"

#include <algorithm>
#include <exception>
#include <map>

#include "Client.h"
#include "ClientCalls.h"
#include "ObjectId.h"
#include "RemoteSoundDatabaseView.h"
#include "UuidConversions.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"

namespace Corvane {

namespace Msg = TavuProtocolMessage;
using ClientCalls::Call;
using ClientCalls::CallOk;
using TavuProtocolMessage::SoundLibraryService_Stub;

namespace remote_sound_library {
namespace {

constexpr size_t kUuidBytes = 16;

// The instrument always sends 16 bytes; a shorter field gives the null UUID.
Poco::UUID UuidOfFirstBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    if (bytes.size() >= kUuidBytes)
        UuidFromBytes(bytes.substr(0, kUuidBytes), uuid);
    return uuid;
}

std::string BytesOf(const Poco::UUID& uuid)
{
    std::string bytes;
    UuidToBytes(uuid, bytes);
    return bytes;
}

// The vendor is coded in the fifth byte of a collection's UUID. The cast makes it 0 to 255 even
// where char is signed: byte 0x90 is looked up as 144, not -112.
std::string VendorOf(const Poco::UUID& id)
{
    return GetVendorName(static_cast<uint8_t>(BytesOf(id)[4]));
}

// Paths go to the instrument with forward slashes, whatever platform the client runs on.
std::string UnixText(const Poco::Path& path)
{
    return path.toString(Poco::Path::PATH_UNIX);
}

SoundLibraryBase::ImportedRecordInfo InfoOf(const Msg::ImportedRecord& message)
{
    SoundLibraryBase::ImportedRecordInfo info;
    UuidFromBytes(message.uuid(), info.uuid);
    info.row_id = message.row_id();
    info.files.assign(message.file().begin(), message.file().end());
    info.file_difference.assign(message.file_difference().begin(), message.file_difference().end());
    info.has_variation = message.has_variation();
    info.is_updated = message.is_updated();
    info.already_existed = message.already_existed();
    info.name = message.name();
    return info;
}

// Adds every record as its own entry, with no merging by UUID; used where one answer covers the
// whole import of a file or folder.
template <typename Records>
void AppendImportedRecords(const Records& records, SoundLibraryBase::ImportResult& result)
{
    for (const Msg::ImportedRecord& record : records)
        result.imported_records.push_back(InfoOf(record));
}

// The instrument answers one entry per object (UUID), none for samples and multisamples;
// an object that an earlier batch met keeps its one entry, which takes the later sources.
void MergeImportedRecord(SoundLibraryBase::ImportedRecordInfo info, SoundLibraryBase::ImportResult& result)
{
    // Entries with a null UUID cannot be matched, so each is appended as its own.
    if (!info.uuid.isNull()) {
        for (SoundLibraryBase::ImportedRecordInfo& entry : result.imported_records) {
            if (entry.uuid != info.uuid)
                continue;
            // If batch one reported an object with file a and batch two with file b, the one entry
            // ends with files a, b. Row id, name and already_existed stay as first reported.
            entry.files.insert(entry.files.end(), info.files.begin(), info.files.end());
            entry.file_difference.insert(entry.file_difference.end(), info.file_difference.begin(),
                                         info.file_difference.end());
            // A variation seen once stays noted, while is_updated follows the latest report.
            entry.has_variation = entry.has_variation || info.has_variation;
            entry.is_updated = info.is_updated;
            return;
        }
    }
    result.imported_records.push_back(std::move(info));
}

template <typename Request>
void SetImportFields(Request& request, const SoundLibraryBase::ImportOptions& options)
{
    request.set_path(UnixText(options.path));
    request.set_make_unique(options.make_unique);
    request.set_sound_list_name_to_create(options.sound_list_name_to_create);
    request.set_dry_run(options.dry_run);
    request.set_ignore_rating(options.ignore_rating);
}

// Replaces the whole result. The reset must come first, because the records below are appended.
// Shared by the blocking and the asynchronous folder import.
void FillFolderResult(const Msg::ImportFolderResponse& response, SoundLibraryBase::ImportResult& result)
{
    result.Reset();
    result.num_files_imported = response.num_files_imported();
    result.num_records_imported = response.num_records_imported();
    result.num_records_updated = response.num_records_updated();
    result.num_object_infos_updated = response.num_object_infos_updated();
    result.num_pcm_bank_files_imported = response.num_pcm_bank_files_imported();
    AppendImportedRecords(response.imported_record(), result);
    result.skipped_files.assign(response.skipped_file().begin(), response.skipped_file().end());
}

// Adds the plain integers to a repeated enum field, with no check that a number names a known data
// type.
template <typename Field>
void AddDataTypes(Field& field, const std::vector<int32_t>& dataTypes)
{
    for (const int32_t dataType : dataTypes)
        field.Add(dataType);
}

// Fills the fields that the remap request and the table request have in common, so the blocking
// and asynchronous forms of both send the same.
template <typename Request>
void SetRemapFields(Request& request, const SoundLibraryBase::MultiSampleNames& sources,
                    const std::set<std::string>& targetBankNames)
{
    for (const std::string& name : targetBankNames)
        request.add_target_bank_name(name);
    for (const auto& [uuid, name] : sources) {
        Msg::UuidName* entry = request.add_source_uuid_name();
        entry->set_uuid(BytesOf(uuid));
        entry->set_name(name);
    }
}

void FillRemapTable(const Msg::GetMultiSampleRemapTableResponse& response, SoundLibraryBase::RemapTable& remap,
                    std::string& log)
{
    // Adds to the caller's table without clearing it; an id already there gets the new target. A
    // target shorter than 16 bytes maps to the null UUID.
    for (const Msg::RemapUuid& entry : response.remap_uuid())
        remap[UuidOfFirstBytes(entry.from_uuid())] = UuidOfFirstBytes(entry.to_uuid());
    log = response.result_log();
}

// Appends in answer order and keeps what the list already held.
void AppendMultiSamples(const Msg::GetCollectionMultiSampleListResponse& response,
                        SoundLibraryBase::UuidNames& multiSamples)
{
    for (const Msg::UuidName& entry : response.uuid_name())
        multiSamples.emplace_back(UuidOfFirstBytes(entry.uuid()), entry.name());
}

// One request per batch of consecutive entries, in order, up to the first that fails.
template <typename T, typename Send>
bool ForEachBatch(const std::vector<T>& entries, int batchSize, Send send)
{
    // Nothing to do counts as success and sends nothing, whatever the batch size.
    if (entries.empty())
        return true;
    // A size of 0 would leave start where it is and loop forever, and a negative one would turn
    // into a huge unsigned number.
    if (batchSize < 1)
        return false;
    const size_t size = static_cast<size_t>(batchSize);
    // Five entries in batches of two are sent as entries 0 and 1, 2 and 3, then 4 alone. Batches
    // sent before a failure stay carried out; nothing here undoes them.
    for (size_t start = 0; start < entries.size(); start += size) {
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(start);
        // The end is held to the list's size, because forming an iterator beyond the end for a
        // short last batch would be undefined.
        const auto last = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), start + size));
        if (!send(std::vector<T>(first, last)))
            return false;
    }
    return true;
}

// A collection notice: names and UUID texts side by side. False, and nothing read, when
// the lists differ in length or a text is no UUID: the notice is then dropped whole.
template <typename Notice>
bool ReadCollectionNotice(const Notice& notice, std::vector<std::pair<Poco::UUID, std::string>>& entries)
{
    // The loop pairs the lists by position, so unequal lengths would leave some name or UUID
    // without a partner.
    if (notice.name_size() != notice.uuid_size())
        return false;
    for (int i = 0; i < notice.uuid_size(); ++i) {
        Poco::UUID id;
        // Pairs before the bad one are already in entries by then, so a caller must not use
        // entries after false.
        if (!id.tryParse(notice.uuid(i)))
            return false;
        entries.emplace_back(id, notice.name(i));
    }
    return true;
}

} // namespace
} // namespace remote_sound_library

RemoteSoundLibrary::RemoteSoundLibrary(Client* owner) : client(owner)
{
    // Subscribed before the list is requested, so that a collection added while the request runs
    // is announced rather than missed.
    client->AddServerMessageListener(kLibraryObjectId, this);

    Msg::GetAllSampleCollectionInfoRequest request;
    Msg::GetAllSampleCollectionInfoResponse response;
    // Without an answer the library starts with no collections; later notices still add theirs.
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetAllSampleCollectionInfo, request,
              response, ShortDeadline()))
        return;
    // The result is not looked at: whatever list came is taken.
    for (const auto& entry : response.collection_info()) {
        // An entry without a full UUID would be stored under the null UUID, so it is left out.
        if (entry.uuid().size() < remote_sound_library::kUuidBytes)
            continue;
        const Poco::UUID id = remote_sound_library::UuidOfFirstBytes(entry.uuid());
        SampleCollectionInfo info;
        info.name = entry.name();
        info.vendor_name = remote_sound_library::VendorOf(id);
        info.storage_size_bytes = entry.storage_size_bytes();
        info.ram_size_bytes = entry.ram_size_bytes();
        info.preload = entry.preload();
        AddSampleCollection(id, info);
    }
}

RemoteSoundLibrary::~RemoteSoundLibrary()
{
    client->UnregisterServerMessageListener(kLibraryObjectId, this);
}

int32_t RemoteSoundLibrary::ShortDeadline() const
{
    return client->GetShortDeadlineMs();
}

// Used by the file, folder and buffer imports, the batched requests and the edits to records; the
// record reads use the short one.
int32_t RemoteSoundLibrary::LongDeadline() const
{
    return client->GetLongDeadlineMs();
}

// ---- Views

std::unique_ptr<SoundDatabaseViewBase> RemoteSoundLibrary::CreateView(ColumnList readColumns,
                                                                      SortCondition sortCondition,
                                                                      SearchCondition searchCondition)
{
    // The null sound list makes the view cover the whole library instead of one list.
    return std::make_unique<RemoteSoundDatabaseView>(client, nullptr, readColumns, sortCondition, searchCondition);
}

std::unique_ptr<SoundDatabaseViewBase> RemoteSoundLibrary::CreateDefaultView()
{
    return std::make_unique<RemoteSoundDatabaseView>(client, nullptr);
}

// ---- Imports

bool RemoteSoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
{
    Msg::ImportFolderRequest request;
    remote_sound_library::SetImportFields(request, options);
    Msg::ImportFolderResponse response;
    // Fails both when no answer comes and when the answer's result is not OK; result is then left
    // as the caller passed it, unlike in ImportFile.
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ImportFolder, request, response,
                LongDeadline()))
        return false;
    remote_sound_library::FillFolderResult(response, result);
    return true;
}

bool RemoteSoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
{
    // Cleared before the request, so a failed import leaves an empty result rather than an old
    // one.
    result.Reset();
    Msg::ImportFileRequest request;
    remote_sound_library::SetImportFields(request, options);
    Msg::ImportFileResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ImportFile, request, response,
                LongDeadline()))
        return false;
    // One request imports one file, so the count is set here instead of read from the answer.
    result.num_files_imported = 1;
    result.num_records_imported = response.num_records_imported();
    result.num_records_updated = response.num_records_updated();
    result.num_object_infos_updated = response.num_object_infos_updated();
    result.num_pcm_bank_files_imported = response.num_pcm_bank_files_imported();
    remote_sound_library::AppendImportedRecords(response.imported_record(), result);
    return true;
}

bool RemoteSoundLibrary::ImportFromSingleBuffer(const std::string& buffer, const ImportOptions& options,
                                                ImportResult& result)
{
    // Goes straight to one request, so the result is replaced, while ImportFromBuffer adds to what
    // it is given.
    return SendImportFromBuffer({buffer}, options, result);
}

// Sends a list of one and takes the first id of the answered set. rowId becomes 0 when the request
// succeeds but updates nothing, and keeps its value on failure.
bool RemoteSoundLibrary::UpdateSingleObjectInfo(const ObjectInfo& info, int64_t& rowId)
{
    RowIdSet updated;
    if (!UpdateObjectInfo({info}, updated, 1))
        return false;
    rowId = updated.IsEmpty() ? 0 : updated.GetRangeBegin(0);
    return true;
}

// Adds every batch to result without resetting it first, so a caller passes a fresh one to get
// this import alone. A failure ends the work with the earlier batches still in result: with five
// buffers in twos, a failing second request leaves the figures of the first two buffers.
bool RemoteSoundLibrary::ImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                          ImportResult& result, int batchSize)
{
    return remote_sound_library::ForEachBatch(buffers, batchSize, [&](const std::vector<std::string>& batch) {
        ImportResult batchResult;
        if (!SendImportFromBuffer(batch, options, batchResult))
            return false;
        result.num_records_imported += batchResult.num_records_imported;
        result.num_records_updated += batchResult.num_records_updated;
        for (ImportedRecordInfo& info : batchResult.imported_records)
            remote_sound_library::MergeImportedRecord(std::move(info), result);
        return true;
    });
}

// Sends all the buffers in one request. Of the options only make_unique, dry_run and ignore_rating
// are sent; the path and the sound list name play no part here.
bool RemoteSoundLibrary::SendImportFromBuffer(const std::vector<std::string>& buffers, const ImportOptions& options,
                                              ImportResult& result)
{
    result.Reset();
    Msg::ImportFromBufferRequest request;
    for (const std::string& buffer : buffers)
        request.add_buffer(buffer);
    request.set_make_unique(options.make_unique);
    request.set_dry_run(options.dry_run);
    request.set_ignore_rating(options.ignore_rating);
    Msg::ImportFromBufferResponse response;
    // Entries do not answer buffer by buffer (see MergeImportedRecord): success is the result.
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ImportFromBuffer, request, response,
                LongDeadline()))
        return false;
    result.num_records_imported = response.num_records_imported();
    result.num_records_updated = response.num_records_updated();
    // Merged even within one answer, so a UUID that is listed twice still gives one entry.
    for (const Msg::ImportedRecord& record : response.imported_record())
        remote_sound_library::MergeImportedRecord(remote_sound_library::InfoOf(record), result);
    return true;
}

// The options are not used, and the request goes out with no fields set. Only the file and record
// counts are filled in.
bool RemoteSoundLibrary::RebuildDatabase(const ImportOptions&, ImportResult& result)
{
    result.Reset();
    Msg::RebuildDatabaseRequest request;
    Msg::RebuildDatabaseResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::RebuildDatabase, request, response,
                ShortDeadline()))
        return false;
    result.num_files_imported = response.num_files_imported();
    result.num_records_imported = response.num_records_imported();
    return true;
}

// ---- Exports to buffers

bool RemoteSoundLibrary::ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                         bool excludeRating, int batchSize)
{
    // On success buffers[i] belongs to rowIds[i]: SendExportToBuffer insists on one buffer per id,
    // and the batches are appended in order. With three ids in twos, the second request supplies
    // buffers[2]. After a failure the buffers of the earlier batches stay in the list.
    buffers.clear();
    return remote_sound_library::ForEachBatch(rowIds, batchSize, [&](const std::vector<int64_t>& batch) {
        std::vector<std::string> batchBuffers;
        if (!SendExportToBuffer(batch, batchBuffers, excludeRating))
            return false;
        std::move(batchBuffers.begin(), batchBuffers.end(), std::back_inserter(buffers));
        return true;
    });
}

bool RemoteSoundLibrary::SendExportToBuffer(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                                            bool excludeRating)
{
    // Sized ahead so that each buffer can be assigned by position below; after a failure
    // ExportToBuffers drops the empty strings together with its batch list.
    buffers.resize(rowIds.size());
    Msg::ExportToBufferRequest request;
    for (const int64_t rowId : rowIds)
        request.add_row_id(rowId);
    request.set_exclude_rating(excludeRating);
    Msg::ExportToBufferResponse response;
    // The buffers are matched to the row ids by position alone, so an answer with a different
    // count cannot be assigned and is a failure.
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ExportToBuffer, request, response,
                LongDeadline())
        || static_cast<size_t>(response.buffer_size()) != rowIds.size())
        return false;
    for (size_t i = 0; i < rowIds.size(); ++i)
        buffers[i] = std::move(*response.mutable_buffer(static_cast<int>(i)));
    return true;
}

// Exports one sound in one request with the short deadline. buffer is written only on success, and
// the first buffer of the answer is the one taken.
bool RemoteSoundLibrary::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
{
    Msg::ExportToBufferRequest request;
    request.add_row_id(rowId);
    request.set_exclude_rating(excludeRating);
    Msg::ExportToBufferResponse response;
    // A success without a buffer exported nothing.
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ExportToBuffer, request, response,
                ShortDeadline())
        || response.buffer_size() == 0)
        return false;
    buffer = std::move(*response.mutable_buffer(0));
    return true;
}

// ---- Record edits

bool RemoteSoundLibrary::UpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& updatedIds, int batchSize)
{
    // The set collects the updated ids of all batches. After a failure it still holds the ids of
    // the batches that went through, so the caller can tell what was changed.
    updatedIds.Clear();
    return remote_sound_library::ForEachBatch(infos, batchSize, [&](const std::vector<ObjectInfo>& batch) {
        RowIdSet batchIds;
        if (!SendUpdateObjectInfo(batch, batchIds))
            return false;
        // A range's end is one past its last id, both as read and as inserted: rows 4 to 6 have
        // begin 4 and end 7.
        for (size_t range = 0; range < batchIds.GetNumRanges(); ++range)
            updatedIds.Insert(batchIds.GetRangeBegin(range), batchIds.GetRangeEnd(range));
        return true;
    });
}

// Sends the infos in one request; the rows that the answer names replace the content of the set.
bool RemoteSoundLibrary::SendUpdateObjectInfo(const std::vector<ObjectInfo>& infos, RowIdSet& updatedIds)
{
    updatedIds.Clear();
    Msg::UpdateObjectInfoRequest request;
    for (const ObjectInfo& info : infos)
        *request.add_object_info() = info;
    Msg::UpdateObjectInfoResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::UpdateObjectInfo, request, response,
                LongDeadline()))
        return false;
    updatedIds.AssignRanges(response.updated_row_id_sparse_set());
    return true;
}

// Appends to the three lists of result and does not clear them, so one result can gather several
// calls. Entries in failed_ids do not make the call fail: true means only that each request was
// answered with OK.
bool RemoteSoundLibrary::DuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options,
                                        DuplicateResult& result, int batchSize)
{
    return remote_sound_library::ForEachBatch(sourceIds, batchSize, [&](const std::vector<int64_t>& batch) {
        DuplicateResult batchResult;
        if (!SendDuplicateSound(batch, options, batchResult))
            return false;
        result.result_ids.insert(result.result_ids.end(), batchResult.result_ids.begin(), batchResult.result_ids.end());
        result.failed_ids.insert(result.failed_ids.end(), batchResult.failed_ids.begin(), batchResult.failed_ids.end());
        result.result_uuids.insert(result.result_uuids.end(), batchResult.result_uuids.begin(),
                                   batchResult.result_uuids.end());
        return true;
    });
}

bool RemoteSoundLibrary::SendDuplicateSound(const std::vector<int64_t>& sourceIds, const DuplicateOptions& options,
                                            DuplicateResult& result)
{
    Msg::DuplicateSoundRequest request;
    for (const int64_t id : sourceIds)
        request.add_source_id(id);
    request.set_should_rename(options.should_rename);
    request.set_should_clear_write_protect(options.should_clear_write_protect);
    Msg::DuplicateSoundResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::DuplicateSound, request, response,
                LongDeadline()))
        return false;
    result.result_ids.insert(result.result_ids.end(), response.result_id().begin(), response.result_id().end());
    result.failed_ids.insert(result.failed_ids.end(), response.failed_id().begin(), response.failed_id().end());
    // A UUID that is too short becomes a null UUID instead of being skipped, so the list keeps one
    // entry for each one answered.
    for (const std::string& uuid : response.result_uuid())
        result.result_uuids.push_back(remote_sound_library::UuidOfFirstBytes(uuid));
    return true;
}

bool RemoteSoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int batchSize)
{
    return remote_sound_library::ForEachBatch(rowIds, batchSize, [&](const std::vector<int64_t>& batch) {
        // The set drops repeats within a batch: ids 8, 7, 7 ask for rows 7 and 8 once each. A
        // repeat in a later batch is sent again.
        RowIdSet ids;
        for (const int64_t rowId : batch)
            ids.Insert(rowId);
        return DeleteSound(ids);
    });
}

// Tells no listener itself; they hear of the loss when a removal notice from the instrument
// reaches HandleServerMessage.
bool RemoteSoundLibrary::DeleteSound(const RowIdSet& ids)
{
    Msg::DeleteSoundRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    Msg::DeleteSoundResponse response;
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::DeleteSound, request, response,
                  LongDeadline());
}

bool RemoteSoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
{
    Msg::DeleteAllSoundsForTypeRequest request;
    remote_sound_library::AddDataTypes(*request.mutable_data_type(), dataTypes);
    Msg::DeleteAllSoundsForTypeResponse response;
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::DeleteAllSoundsForType, request,
                  response, LongDeadline());
}

// One example record serves all the rows, and the column list says which of its fields are meant.
// GetExampleRecord fills the same pair of columns and record from a set of rows.
bool RemoteSoundLibrary::UpdateMetadata(const RowIdSet& ids, const std::set<int32_t>& columns, const Record& example)
{
    Msg::UpdateMetadataRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    for (const int32_t column : columns)
        request.add_column_to_update(Msg::SoundDatabase::Column(column));
    *request.mutable_example_record() = example;
    Msg::UpdateMetadataResponse response;
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::UpdateMetadata, request, response,
                  LongDeadline());
}

bool RemoteSoundLibrary::AddTag(const RowIdSet& ids, const std::vector<std::string>& tags)
{
    Msg::AddTagRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    for (const std::string& tag : tags)
        request.add_tag(tag);
    Msg::AddTagResponse response;
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::AddTag, request, response,
                  LongDeadline());
}

bool RemoteSoundLibrary::RemoveTag(const RowIdSet& ids, const std::vector<std::string>& tags)
{
    Msg::RemoveTagRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    // add_tag only fills the request's list of names; it is the RemoveTag service call below that
    // acts on the rows.
    for (const std::string& tag : tags)
        request.add_tag(tag);
    Msg::RemoveTagResponse response;
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::RemoveTag, request, response,
                  LongDeadline());
}

// ---- Record reads

bool RemoteSoundLibrary::SendReadRecord(const Msg::ReadRecordRequest& request, Record& record)
{
    // Shared end of the two reads below, which differ only in the key they set, UUID or row id.
    // record is replaced only on success.
    Msg::ReadRecordResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ReadRecord, request, response,
                ShortDeadline()))
        return false;
    record = response.record();
    return true;
}

bool RemoteSoundLibrary::ReadRecord(const Poco::UUID& uuid, Record& record)
{
    Msg::ReadRecordRequest request;
    request.set_uuid(remote_sound_library::BytesOf(uuid));
    return SendReadRecord(request, record);
}

bool RemoteSoundLibrary::ReadRecordByRowId(int64_t rowId, Record& record)
{
    Msg::ReadRecordRequest request;
    request.set_row_id(rowId);
    return SendReadRecord(request, record);
}

// All or nothing: the answer must have as many records as the set has ids. If three rows are asked
// for and two records come back, the call fails and records stays as it was.
bool RemoteSoundLibrary::ReadMultipleRecords(const RowIdSet& ids, std::vector<Record>& records)
{
    Msg::ReadMultipleRecordsRequest request;
    ids.WriteRanges(*request.mutable_row_id());
    Msg::ReadMultipleRecordsResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ReadMultipleRecords, request,
                response, ShortDeadline())
        || static_cast<uint64_t>(response.record_size()) != ids.Count())
        return false;
    records.assign(response.record().begin(), response.record().end());
    return true;
}

// columns goes both ways: it holds the columns asked for and comes back with those that the answer
// lists.
bool RemoteSoundLibrary::GetExampleRecord(const RowIdSet& ids, std::set<int32_t>& columns, Record& example)
{
    Msg::GetExampleRecordRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    for (const int32_t column : columns)
        request.add_column(Msg::SoundDatabase::Column(column));
    Msg::GetExampleRecordResponse response;
    // Call instead of CallOk keeps the two failures apart: without an answer columns is untouched,
    // with a result other than OK it is emptied.
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetExampleRecord, request, response,
              ShortDeadline()))
        return false;
    columns.clear();
    if (response.result() != Msg::RESULT_OK)
        return false;
    columns.insert(response.column().begin(), response.column().end());
    example = response.record();
    return true;
}

bool RemoteSoundLibrary::GetIdsMatchingDataTypes(const std::vector<int32_t>& dataTypes, RowIdSet& ids)
{
    Msg::GetIdsMatchingDataTypesRequest request;
    remote_sound_library::AddDataTypes(*request.mutable_data_type(), dataTypes);
    Msg::GetIdsMatchingDataTypesResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetIdsMatchingDataTypes, request,
                response, ShortDeadline()))
        return false;
    ids.AssignRanges(response.row_id_sparse_set());
    return true;
}

// rowIds[i] answers uuids[i], repeats included, so a count that differs is a failure and rowIds
// keeps its old content.
bool RemoteSoundLibrary::GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds)
{
    Msg::GetRowIdsForUuidsRequest request;
    for (const Poco::UUID& uuid : uuids)
        request.add_uuid(remote_sound_library::BytesOf(uuid));
    Msg::GetRowIdsForUuidsResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetRowIdsForUuids, request, response,
                ShortDeadline())
        || static_cast<size_t>(response.row_id_size()) != uuids.size())
        return false;
    rowIds.assign(response.row_id().begin(), response.row_id().end());
    return true;
}

bool RemoteSoundLibrary::GetCollectionNames(const std::vector<int32_t>& dataTypes, std::vector<std::string>& names)
{
    Msg::GetCollectionNamesRequest request;
    remote_sound_library::AddDataTypes(*request.mutable_data_type(), dataTypes);
    Msg::GetCollectionNamesResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetCollectionNames, request,
                response, ShortDeadline()))
        return false;
    names.assign(response.collection_name().begin(), response.collection_name().end());
    return true;
}

bool RemoteSoundLibrary::GetUniqueStringValues(int32_t column, std::set<std::string>& values, int32_t dataType)
{
    Msg::GetUniqueStringValuesRequest request;
    request.set_column(Msg::SoundDatabase::Column(column));
    request.set_data_type(Msg::SoundDatabase::DataType(dataType));
    Msg::GetUniqueStringValuesResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetUniqueStringValues, request,
                response, ShortDeadline()))
        return false;
    // Cleared only now, so a failed request leaves the caller's set alone. The set also sorts the
    // answer and drops repeats.
    values.clear();
    values.insert(response.value().begin(), response.value().end());
    return true;
}

// An answer with a failing result sets totalBytes to 0; with no answer at all it keeps its value.
// Both return false.
bool RemoteSoundLibrary::GetStorageSize(const RowIdSet& ids, uint64_t& totalBytes)
{
    Msg::GetStorageSizeRequest request;
    ids.WriteRanges(*request.mutable_row_id());
    Msg::GetStorageSizeResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetStorageSize, request, response,
              ShortDeadline()))
        return false;
    if (response.result() != Msg::RESULT_OK) {
        totalBytes = 0;
        return false;
    }
    totalBytes = response.total_size_bytes();
    return true;
}

// Returns 0 when no answer comes, so a 0 does not prove that there is no data.
uint64_t RemoteSoundLibrary::GetTotalFlorrentDataSize() const
{
    Msg::GetTotalFlorrentDataSizeRequest request;
    Msg::GetTotalFlorrentDataSizeResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetTotalFlorrentDataSize, request,
              response, ShortDeadline()))
        return 0;
    return response.size_bytes();
}

// Appends name pairs and sets the number of presets. On failure neither output changes, and as
// nothing is returned, a caller gives both a known start value.
void RemoteSoundLibrary::GetInstruments(int32_t dataType, std::vector<std::pair<std::string, std::string>>& instruments,
                                        int32_t& presetCount)
{
    Msg::GetInstrumentsRequest request;
    request.set_data_type(Msg::SoundDatabase::DataType(dataType));
    Msg::GetInstrumentsResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetInstruments, request, response,
                ShortDeadline()))
        return;
    // The two lists are paired by position, and a missing sub category becomes an empty string.
    // Three main and two sub categories give three pairs, the last with an empty second part.
    for (int i = 0; i < response.main_category_size(); ++i)
        instruments.emplace_back(response.main_category(i),
                                 i < response.sub_category_size() ? response.sub_category(i) : std::string());
    presetCount = response.num_presets();
}

// ---- Sample collections and multisample remapping

bool RemoteSoundLibrary::GetCollectionMultiSampleList(const std::set<std::string>& bankNames, UuidNames& multiSamples)
{
    Msg::GetCollectionMultiSampleListRequest request;
    for (const std::string& name : bankNames)
        request.add_from_bank_name(name);
    Msg::GetCollectionMultiSampleListResponse response;
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetCollectionMultiSampleList,
                request, response, ShortDeadline()))
        return false;
    // Added behind what multiSamples already holds, as in the asynchronous form; after a failure
    // the list is unchanged.
    remote_sound_library::AppendMultiSamples(response, multiSamples);
    return true;
}

// Returns the number of references changed. The result is not examined, so log and count are taken
// from any answer; without one the return is 0 and log stays as it was.
int32_t RemoteSoundLibrary::RemapMultiSampleReferences(const MultiSampleNames& sources,
                                                       const std::set<std::string>& targetBankNames, std::string& log)
{
    Msg::RemapMultiSampleReferencesRequest request;
    remote_sound_library::SetRemapFields(request, sources, targetBankNames);
    Msg::RemapMultiSampleReferencesResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::RemapMultiSampleReferences, request,
              response, ShortDeadline()))
        return 0;
    log = response.result_log();
    return response.num_multi_sample_references_changed();
}

bool RemoteSoundLibrary::GetMultiSampleRemapTable(const MultiSampleNames& sources,
                                                  const std::set<std::string>& targetBankNames, RemapTable& remap,
                                                  std::string& log)
{
    Msg::GetMultiSampleRemapTableRequest request;
    remote_sound_library::SetRemapFields(request, sources, targetBankNames);
    Msg::GetMultiSampleRemapTableResponse response;
    // The short deadline is raised to the minimum where it is lower; a longer one is kept.
    if (!CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetMultiSampleRemapTable, request,
                response, std::max(ShortDeadline(), kMinRemapTableDeadlineMs)))
        return false;
    remote_sound_library::FillRemapTable(response, remap, log);
    return true;
}

bool RemoteSoundLibrary::SetSampleCollectionPreload(const Poco::UUID& id, bool preload)
{
    SampleCollectionInfo info;
    // An unknown collection counts as not preloaded. Asking for false on one returns true without
    // a request, while asking for true goes to the instrument.
    const bool stored = FindSampleCollection(id, info) && info.preload;
    if (stored == preload)
        return true;
    Msg::SetSampleCollectionPreloadRequest request;
    request.set_collection_uuid(remote_sound_library::BytesOf(id));
    request.set_preload(preload);
    Msg::SetSampleCollectionPreloadResponse response;
    // The stored flag is not written here: it changes when the preload notice arrives at
    // HandleServerMessage, so until then a repeated call sends the request again.
    return CallOk(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::SetSampleCollectionPreload,
                  request, response, ShortDeadline());
}

// ---- Asynchronous forms

void RemoteSoundLibrary::ImportFolderAsync(const ImportOptions& options, ImportFolderCallback callback)
{
    Msg::ImportFolderRequest request;
    remote_sound_library::SetImportFields(request, options);
    // The path is copied into the closure, because options belongs to the caller and may be gone
    // when the answer comes.
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::ImportFolder, request, -1,
        [path = options.path, callback = std::move(callback)](bool ok, const Msg::ImportFolderResponse* response) {
            // After a failure the callback gets the path and a newly made result that was never
            // filled.
            ImportResult result;
            if (ok)
                remote_sound_library::FillFolderResult(*response, result);
            callback(ok, path, result);
        });
}

void RemoteSoundLibrary::ExportAll(const ExportOptions& options, ExportCallback callback)
{
    Msg::ExportAllRequest request;
    request.set_folder_path(remote_sound_library::UnixText(options.folder));
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
                       &SoundLibraryService_Stub::ExportAll, request, -1,
                       [callback = std::move(callback)](bool ok, const Msg::ExportAllResponse* response) {
                           callback(ok, response->num_files_exported());
                       });
}

void RemoteSoundLibrary::ExportLibrary(const RowIdSet& ids, const ExportOptions& options,
                                       ExportLibraryCallback callback)
{
    Msg::ExportLibraryRequest request;
    ids.WriteRanges(*request.mutable_row_id_sparse_set());
    request.set_folder_path(remote_sound_library::UnixText(options.folder));
    request.set_write_object_info_only(options.write_object_info_only);
    // ids is copied into the closure, so the callback gets the set that was asked for even if the
    // caller has changed or dropped its own.
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
                       &SoundLibraryService_Stub::ExportLibrary, request, -1,
                       [ids, callback = std::move(callback)](bool ok, const Msg::ExportLibraryResponse* response) {
                           callback(ok, ids, response->num_files_exported());
                       });
}

void RemoteSoundLibrary::ExportSoundList(const std::vector<ObjectReference>& soundLists, const ExportOptions& options,
                                         ExportSoundListCallback callback)
{
    Msg::ExportSoundListRequest request;
    // Null entries are left out of the request but stay in the list handed to the callback, so
    // that list matches what the caller passed.
    for (const ObjectReference& soundList : soundLists)
        if (soundList != nullptr)
            request.add_sound_list_object_id(soundList->GetID());
    request.set_folder_path(remote_sound_library::UnixText(options.folder));
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::ExportSoundList, request, -1,
        [soundLists, callback = std::move(callback)](bool ok, const Msg::ExportSoundListResponse* response) {
            callback(ok, soundLists, response->num_files_exported());
        });
}

void RemoteSoundLibrary::ExportSoundListBundle(const ObjectReference& soundList, const ExportOptions& options,
                                               ExportSoundListBundleCallback callback)
{
    // Without a list there is nothing to send: the method returns at once and the callback is
    // never called.
    if (soundList == nullptr)
        return;
    Msg::ExportSoundListBundleRequest request;
    request.set_sound_list_object_id(soundList->GetID());
    // For a bundle, the folder option holds the path of the file to write, not of a folder.
    request.set_file_path(remote_sound_library::UnixText(options.folder));
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::ExportSoundListBundle, request, -1,
        [soundList, callback = std::move(callback)](bool ok, const Msg::ExportSoundListBundleResponse* response) {
            callback(ok, soundList, response->num_files_exported());
        });
}

void RemoteSoundLibrary::UpdateProgramInPerformance(const RowIdSet& ids, bool makeBackup,
                                                    UpdateProgramInPerformanceCallback callback)
{
    Msg::UpdateProgramInPerformanceRequest request;
    ids.WriteRanges(*request.mutable_id_range());
    request.set_make_backup(makeBackup);
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::UpdateProgramInPerformance, request, -1,
        [callback = std::move(callback)](bool ok, const Msg::UpdateProgramInPerformanceResponse* response) {
            // Whatever the result, the performances the answer lists.
            UpdateProgramInPerformanceResult result;
            // Each entry ties a performance row to its backup row and lists the old and the new
            // program names. They are copied, so the callback's result does not depend on the
            // response.
            for (const auto& record : response->record()) {
                UpdatedPerformance entry;
                entry.performance_row_id = record.performance_row_id();
                entry.backup_row_id = record.backup_row_id();
                entry.old_program_names.assign(record.old_program_name().begin(), record.old_program_name().end());
                entry.new_program_names.assign(record.new_program_name().begin(), record.new_program_name().end());
                result.push_back(std::move(entry));
            }
            callback(ok, result);
        });
}

// ids is output only: it is not part of the request, and a successful answer replaces it. The
// closure refers to the caller's own set, which must live until the callback has run.
void RemoteSoundLibrary::PerformSoundConversionTasks(RowIdSet& ids, int32_t taskType, ConversionTasksCallback callback)
{
    Msg::PerformSoundConversionTasksRequest request;
    request.set_type(Msg::PerformSoundConversionTasksRequest::Type(taskType));
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::PerformSoundConversionTasks, request, -1,
        [&ids, callback = std::move(callback)](bool ok, const Msg::PerformSoundConversionTasksResponse* response) {
            if (ok)
                ids.AssignRanges(response->id_range());
            callback(ok, ids);
        });
}

// report is held by reference like the set above: the caller keeps the string alive until the
// callback, which gets the old text after a failure.
void RemoteSoundLibrary::GenerateReport(std::string& report, int32_t reportType, ReportCallback callback)
{
    Msg::GenerateReportRequest request;
    request.set_report_type(reportType);
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
                       &SoundLibraryService_Stub::GenerateReport, request, -1,
                       [&report, callback = std::move(callback)](bool ok, const Msg::GenerateReportResponse* response) {
                           if (ok)
                               report = response->generated_report();
                           callback(ok, report);
                       });
}

// The answer is appended to the caller's list just before the callback runs. The list is held by
// reference, so it must outlive the request; bankNames is copied into the request and need not.
void RemoteSoundLibrary::GetCollectionMultiSampleListAsync(UuidNames& multiSamples,
                                                           const std::set<std::string>& bankNames,
                                                           MultiSampleListCallback callback)
{
    Msg::GetCollectionMultiSampleListRequest request;
    for (const std::string& name : bankNames)
        request.add_from_bank_name(name);
    ClientCalls::Start(client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
                       &SoundLibraryService_Stub::GetCollectionMultiSampleList, request, -1,
                       [&multiSamples, callback = std::move(callback)](
                           bool ok, const Msg::GetCollectionMultiSampleListResponse* response) {
                           if (ok)
                               remote_sound_library::AppendMultiSamples(*response, multiSamples);
                           callback(ok, multiSamples);
                       });
}

// remap and log are the caller's own objects, written when a successful answer comes, which may be
// after this method has returned. Both must live until the callback has run.
void RemoteSoundLibrary::GetMultiSampleRemapTableAsync(const MultiSampleNames& sources,
                                                       const std::set<std::string>& targetBankNames, RemapTable& remap,
                                                       std::string& log, RemapTableCallback callback)
{
    Msg::GetMultiSampleRemapTableRequest request;
    remote_sound_library::SetRemapFields(request, sources, targetBankNames);
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::GetMultiSampleRemapTable, request, -1,
        [&remap, &log, callback = std::move(callback)](bool ok, const Msg::GetMultiSampleRemapTableResponse* response) {
            if (ok)
                remote_sound_library::FillRemapTable(*response, remap, log);
            callback(ok, remap, log);
        });
}

// Always returns 0, since the count is not known yet; the callback gets the log, not the number of
// changed references.
int32_t RemoteSoundLibrary::RemapMultiSampleReferencesAsync(const MultiSampleNames& sources,
                                                            const std::set<std::string>& targetBankNames,
                                                            std::string& log, RemapCallback callback)
{
    Msg::RemapMultiSampleReferencesRequest request;
    remote_sound_library::SetRemapFields(request, sources, targetBankNames);
    ClientCalls::Start(
        client->GetPendingCalls(), client->GetStub(&Client::Stubs::soundLibrary),
        &SoundLibraryService_Stub::RemapMultiSampleReferences, request, -1,
        [&log, callback = std::move(callback)](bool ok, const Msg::RemapMultiSampleReferencesResponse* response) {
            if (ok)
                log = response->result_log();
            callback(ok, log);
        });
    return 0;
}

// ---- Notifications

void RemoteSoundLibrary::HandleServerMessage(const Msg::ServerPublishMessage& message)
{
    using Kind = Msg::ServerPublishMessage;
    // Kinds without a case of their own are ignored. The three sound notices only pass on the
    // affected row ids, as no records are stored here that would need a change.
    switch (message.server_message_type_case()) {
    case Kind::kSoundLibrarySoundAdded: {
        RowIdSet ids;
        ids.AssignRanges(message.sound_library_sound_added().id_range());
        NotifySoundsAdded(ids);
        break;
    }
    case Kind::kSoundLibrarySoundRemoved: {
        RowIdSet ids;
        ids.AssignRanges(message.sound_library_sound_removed().id_range());
        NotifySoundsRemoved(ids);
        break;
    }
    case Kind::kSoundLibrarySoundChanged: {
        RowIdSet ids;
        ids.AssignRanges(message.sound_library_sound_changed().id_range());
        NotifySoundsChanged(ids);
        break;
    }
    case Kind::kSoundLibrarySampleCollectionAdded: {
        std::vector<std::pair<Poco::UUID, std::string>> entries;
        // One malformed pair drops the notice whole, so neither the stored collections nor the
        // listeners see half of one.
        if (!remote_sound_library::ReadCollectionNotice(message.sound_library_sample_collection_added(), entries))
            break;
        CollectionNames added;
        // The collections are stored before the listeners are told, so that a listener can look a
        // new one up.
        for (const auto& [id, name] : entries) {
            added.emplace(id, name);
            // Only the name and the vendor are filled in from the notice: sizes and preload keep
            // their default values, unlike in entries loaded by the constructor.
            SampleCollectionInfo info;
            info.name = name;
            info.vendor_name = remote_sound_library::VendorOf(id);
            AddSampleCollection(id, info);
        }
        NotifySampleCollectionAdded(added);
        break;
    }
    case Kind::kSoundLibrarySampleCollectionRemoved: {
        std::vector<std::pair<Poco::UUID, std::string>> entries;
        if (!remote_sound_library::ReadCollectionNotice(message.sound_library_sample_collection_removed(), entries))
            break;
        CollectionNames removed;
        // Removed first and told after, so a listener that needs the name takes it from the
        // removed list, not from the library.
        for (const auto& [id, name] : entries) {
            removed.emplace(id, name);
            RemoveSampleCollection(id);
        }
        NotifySampleCollectionRemoved(removed);
        break;
    }
    case Kind::kSoundLibrarySampleCollectionPreloadChanged: {
        const auto& notice = message.sound_library_sample_collection_preload_changed();
        // This notice carries the UUID as bytes, not as text like the two above.
        const Poco::UUID id = remote_sound_library::UuidOfFirstBytes(notice.uuid());
        // The listeners are told only when the store call returns true; on false the notice ends
        // here.
        if (StoreSampleCollectionPreload(id, notice.preload()))
            NotifyPreloadChanged(id, notice.preload());
        break;
    }
    default:
        break;
    }
}

} // namespace Corvane
