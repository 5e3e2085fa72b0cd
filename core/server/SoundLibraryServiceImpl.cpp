#include "SoundLibraryServiceImpl.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include <Poco/Path.h>
#include <Poco/String.h>

#include "API/Message/ServerMessages.pb.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "Server.h"
#include "ServiceAnswer.h"
#include "ServerObject.h"
#include "SoundDatabaseView.h"
#include "SoundLibrary.h"
#include "UuidConversions.h"

namespace Corvane {

using namespace TavuProtocolMessage;

namespace {

SoundLibrary& Library()
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr)
        throw std::runtime_error("The sound library is being created");
    return *library;
}

// Only the first 16 bytes count; a shorter value names the null UUID.
Poco::UUID UuidOfBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    if (bytes.size() >= 16)
        uuid.copyFrom(bytes.data());
    return uuid;
}

std::string BytesOfUuid(const Poco::UUID& uuid)
{
    std::string bytes;
    UuidToBytes(uuid, bytes);
    return bytes;
}

// A client's ranges as a set; a range longer than any table of row ids can hold answers
// RESULT_WRONG_PARAMETER at once, before any lock is taken or anything is read.
template <typename Field, typename Response>
bool ReadRowIds(const Field& field, RowIdSet& ids, Response& response)
{
    ids.AssignRanges(field);
    if (SoundLibrary::IsCountableRowIdSet(ids))
        return true;
    response.set_result(RESULT_WRONG_PARAMETER);
    return false;
}

// Texts that the library could only store cut or split answer RESULT_WRONG_PARAMETER.
template <typename Response>
bool CheckTags(const std::vector<std::string>& tags, Response& response)
{
    if (SoundLibrary::AreStorableTags(tags))
        return true;
    response.set_result(RESULT_WRONG_PARAMETER);
    return false;
}

// The view settings that a client sends: bounded, so that no peer makes the server keep
// a query of any size. Past the bound: RESULT_WRONG_PARAMETER.
template <typename Response>
bool IsBoundedViewSetting(const google::protobuf::RepeatedField<int>& readColumns, Response& response)
{
    if (readColumns.size() <= SoundLibraryServiceImpl::kMaxReadColumns)
        return true;
    response.set_result(RESULT_WRONG_PARAMETER);
    return false;
}

template <typename Response>
bool IsBoundedViewSetting(const google::protobuf::Message& condition, Response& response)
{
    if (condition.ByteSizeLong() <= SoundLibraryServiceImpl::kMaxConditionBytes)
        return true;
    response.set_result(RESULT_WRONG_PARAMETER);
    return false;
}

template <typename Field>
void WriteClippedRanges(const RowIdSet& ids, Field& field)
{
    field.Clear();
    for (size_t r = 0; r < ids.GetNumRanges(); ++r) {
        field.Add(ids.GetRangeBegin(r));
        field.Add(std::max(ids.GetRangeBegin(r), ids.GetRangeEnd(r)));
    }
}

template <typename Field>
std::vector<int32_t> DataTypesOf(const Field& field)
{
    return std::vector<int32_t>(field.begin(), field.end());
}

template <typename Field>
std::set<int32_t> ColumnsOf(const Field& field)
{
    return std::set<int32_t>(field.begin(), field.end());
}

// White space that a client's text field may trail: the ASCII blanks only.
std::string WithoutTrailingWhiteSpace(std::string text)
{
    const size_t last = text.find_last_not_of(" \t\n\v\f\r");
    text.resize(last == std::string::npos ? 0 : last + 1);
    return text;
}

Poco::Path UnixPath(const std::string& text)
{
    return Poco::Path(text, Poco::Path::PATH_UNIX);
}

// The library's list operations take a batch size for the remote library only.
constexpr int kWholeList = 1;

template <typename Request>
SoundLibrary::ImportOptions ImportOptionsOf(const Request& request, EngineContext* context)
{
    SoundLibrary::ImportOptions options;
    options.context = context;
    options.make_unique = request.make_unique();
    options.dry_run = request.dry_run();
    options.ignore_rating = request.ignore_rating();
    return options;
}

void CopyImportedRecords(const SoundLibrary::ImportResult& result,
                         google::protobuf::RepeatedPtrField<ImportedRecord>& records)
{
    for (const SoundLibrary::ImportedRecordInfo& entry : result.imported_records) {
        ImportedRecord& record = *records.Add();
        if (!entry.uuid.isNull())
            record.set_uuid(BytesOfUuid(entry.uuid));
        record.set_row_id(entry.row_id);
        for (const std::string& file : entry.files)
            record.add_file(file);
        for (const bool difference : entry.file_difference)
            record.add_file_difference(difference);
        record.set_name(entry.name);
        record.set_has_variation(entry.has_variation);
        record.set_is_updated(entry.is_updated);
        record.set_already_existed(entry.already_existed);
    }
}

template <typename Request>
void ReadRemapInputs(const Request& request, SoundLibrary::MultiSampleNames& sources, std::set<std::string>& targets)
{
    targets.insert(request.target_bank_name().begin(), request.target_bank_name().end());
    // A later entry of one UUID gives its name.
    for (const UuidName& entry : request.source_uuid_name())
        sources[UuidOfBytes(entry.uuid())] = entry.name();
}

} // namespace

SoundLibraryServiceImpl::SoundLibraryServiceImpl(Server* owner) : server(owner)
{
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);
}

SoundLibraryServiceImpl::~SoundLibraryServiceImpl()
{
    // The library may be gone already when the process shuts down.
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
    Views all;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        for (auto& [id, entry] : views)
            all.push_back(std::move(entry.view));
        views.clear();
    }
    Discard(all);
}

size_t SoundLibraryServiceImpl::GetNumViews() const
{
    std::lock_guard<std::mutex> lock(viewMutex);
    return views.size();
}

void SoundLibraryServiceImpl::Discard(Views& discarded)
{
    for (std::unique_ptr<SoundDatabaseView>& view : discarded) {
        view->RemoveListener(this);
        std::lock_guard<std::mutex> lock(viewIdMutex);
        viewIds.erase(view.get());
    }
    discarded.clear();
}

bool SoundLibraryServiceImpl::HasRoomForView(const Server::ClientConnection& caller, Views& closed, bool takeOver)
{
    const auto count = [&](auto&& isCounted) {
        return size_t(
            std::count_if(views.begin(), views.end(), [&](const auto& entry) { return isCounted(entry.second); }));
    };
    const auto isCallers = [&](const ViewEntry& entry) {
        return entry.owner.connection.peer == caller.peer && entry.owner.connection.descriptor == caller.descriptor;
    };
    const auto isOfCallersHost = [&](const ViewEntry& entry) { return entry.owner.connection.host == caller.host; };
    const auto callerMayHoldMore = [&] {
        return count(isCallers) < kMaxViewsPerConnection
               && (caller.host.empty() || count(isOfCallersHost) < kMaxViewsPerHost);
    };
    // A closed connection's views may not have been swept yet.
    if (!callerMayHoldMore() || views.size() >= kMaxViews)
        TakeViewsOfClosedConnections(closed);
    if (!callerMayHoldMore())
        return false;
    if (views.size() < kMaxViews)
        return true;
    std::map<std::string, size_t> viewsPerHost{{caller.host, 0}};
    for (const auto& entry : views)
        ++viewsPerHost[entry.second.owner.connection.host];
    const auto most = std::max_element(viewsPerHost.begin(), viewsPerHost.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Giving way between hosts that hold alike would only pass one view to and fro.
    if (most->second <= viewsPerHost[caller.host] + 1)
        return false;
    if (takeOver) {
        // Ids grow, so the first is the oldest.
        const auto oldest = std::find_if(views.begin(), views.end(), [&](const auto& entry) {
            return entry.second.owner.connection.host == most->first;
        });
        closed.push_back(std::move(oldest->second.view));
        views.erase(oldest);
    }
    return true;
}

void SoundLibraryServiceImpl::TakeViewsOfClosedConnections(Views& closed)
{
    for (auto entry = views.begin(); entry != views.end();) {
        if (Server::IsOpen(entry->second.owner)) {
            ++entry;
            continue;
        }
        closed.push_back(std::move(entry->second.view));
        entry = views.erase(entry);
    }
}

void SoundLibraryServiceImpl::DropViewsOfClosedConnections()
{
    Views closed;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        TakeViewsOfClosedConnections(closed);
    }
    Discard(closed);
}

template <typename Response, typename Work>
void SoundLibraryServiceImpl::WithView(int64_t viewId, ::rpcz::reply_handle<Response>& reply, Work&& work)
{
    const Server::ClientConnection caller = Server::ConnectionOf(reply);
    Answer(reply, [&](Response& response) {
        std::lock_guard<std::mutex> lock(viewMutex);
        const auto found = views.find(viewId);
        // Another connection's view is none of this one's.
        if (found == views.end() || !Server::IsSameConnection(found->second.owner, caller)) {
            response.set_result(RESULT_NO_OBJECT);
            return;
        }
        work(*found->second.view, response);
    });
}

// ---- views ----

void SoundLibraryServiceImpl::CreateView(const CreateViewRequest& request,
                                         ::rpcz::reply_handle<CreateViewResponse> reply)
{
    const Server::ClientConnection caller = Server::ConnectionOf(reply);
    Views closed;
    Answer(reply, [&](CreateViewResponse& response) {
        if (!IsBoundedViewSetting(request.read_column(), response)
            || !IsBoundedViewSetting(request.sort_condition(), response)
            || !IsBoundedViewSetting(request.search_condition(), response))
            return;
        {
            std::lock_guard<std::mutex> lock(viewMutex);
            if (!HasRoomForView(caller, closed, false)) {
                response.set_result(RESULT_MEMORY_ERROR);
                return;
            }
        }
        SoundLibrary& library = Library();
        SoundDatabase* database = library.GetDatabase();
        if (database == nullptr)
            throw std::runtime_error("The sound library has no database");
        Object* soundList = nullptr;
        if (request.sound_list_object_id() != 0) {
            auto lock = ObjectMapLock();
            soundList = CurrentObjectMap::GetInstance()->FindObject(request.sound_list_object_id());
        }
        auto view = std::make_unique<SoundDatabaseView>(database, soundList, request.read_column(),
                                                        request.sort_condition(), request.search_condition());
        std::lock_guard<std::mutex> lock(viewMutex);
        // Another request of the connection may have taken the last room meanwhile.
        if (!HasRoomForView(caller, closed, true)) {
            closed.push_back(std::move(view));
            response.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        const int64_t id = nextViewId++;
        {
            std::lock_guard<std::mutex> idLock(viewIdMutex);
            viewIds[view.get()] = id;
        }
        view->AddListener(this);
        views[id] = ViewEntry{std::move(view), Server::See(caller)};
        response.set_view_id(id);
    });
    Discard(closed);
}

void SoundLibraryServiceImpl::DeleteView(const DeleteViewRequest& request,
                                         ::rpcz::reply_handle<DeleteViewResponse> reply)
{
    const Server::ClientConnection caller = Server::ConnectionOf(reply);
    Views deleted;
    Answer(reply, [&](DeleteViewResponse& response) {
        std::lock_guard<std::mutex> lock(viewMutex);
        const auto found = views.find(request.view_id());
        if (found == views.end() || !Server::IsSameConnection(found->second.owner, caller)) {
            response.set_result(RESULT_NO_OBJECT);
            return;
        }
        deleted.push_back(std::move(found->second.view));
        views.erase(found);
    });
    Discard(deleted);
}

void SoundLibraryServiceImpl::SetReadColumns(const SetReadColumnsRequest& request,
                                             ::rpcz::reply_handle<SetReadColumnsResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, SetReadColumnsResponse& response) {
        if (IsBoundedViewSetting(request.read_column(), response))
            view.SetReadColumns(request.read_column());
    });
}

void SoundLibraryServiceImpl::SetSortCondition(const SetSortConditionRequest& request,
                                               ::rpcz::reply_handle<SetSortConditionResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, SetSortConditionResponse& response) {
        if (IsBoundedViewSetting(request.sort_condition(), response))
            view.SetSortCondition(request.sort_condition());
    });
}

void SoundLibraryServiceImpl::SetSearchCondition(const SetSearchConditionRequest& request,
                                                 ::rpcz::reply_handle<SetSearchConditionResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, SetSearchConditionResponse& response) {
        if (IsBoundedViewSetting(request.search_condition(), response))
            view.SetSearchCondition(request.search_condition());
    });
}

void SoundLibraryServiceImpl::CountResults(const CountResultsRequest& request,
                                           ::rpcz::reply_handle<CountResultsResponse> reply)
{
    WithView(request.view_id(), reply,
             [&](SoundDatabaseView& view, CountResultsResponse& response) { response.set_count(view.CountResults()); });
}

void SoundLibraryServiceImpl::ReadRecords(const ReadRecordsRequest& request,
                                          ::rpcz::reply_handle<ReadRecordsResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, ReadRecordsResponse& response) {
        view.ReadRecords(*response.mutable_record(), int32_t(request.limit()), int32_t(request.offset()));
    });
}

void SoundLibraryServiceImpl::GetIndexOfRowID(const GetIndexOfRowIDRequest& request,
                                              ::rpcz::reply_handle<GetIndexOfRowIDResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, GetIndexOfRowIDResponse& response) {
        RowIdSet rowIds;
        if (!ReadRowIds(request.row_id(), rowIds, response))
            return;
        SparseSet<int32_t> indexes;
        view.GetIndexesOfRowIDs(rowIds, indexes);
        response.clear_index();
        for (size_t r = 0; r < indexes.GetNumRanges(); ++r) {
            response.add_index(indexes.GetRangeBegin(r));
            response.add_index(std::max(indexes.GetRangeBegin(r), indexes.GetRangeEnd(r)));
        }
    });
}

void SoundLibraryServiceImpl::GetRowIDOfIndex(const GetRowIDOfIndexRequest& request,
                                              ::rpcz::reply_handle<GetRowIDOfIndexResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, GetRowIDOfIndexResponse& response) {
        SparseSet<int32_t> indexes;
        indexes.AssignRanges(request.index());
        RowIdSet rowIds;
        view.GetRowIDOfIndex(indexes, rowIds);
        rowIds.WriteRanges(*response.mutable_row_id());
    });
}

void SoundLibraryServiceImpl::GetRowIDVectorOfIndex(const GetRowIDVectorOfIndexRequest& request,
                                                    ::rpcz::reply_handle<GetRowIDVectorOfIndexResponse> reply)
{
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, GetRowIDVectorOfIndexResponse& response) {
        SparseSet<int32_t> indexes;
        indexes.AssignRanges(request.index());
        std::vector<int64_t> rowIds;
        view.GetRowIDVectorOfIndex(indexes, rowIds);
        for (const int64_t rowId : rowIds)
            response.add_row_id(rowId);
    });
}

// ---- record queries ----

void SoundLibraryServiceImpl::GetCollectionMultiSampleList(
    const GetCollectionMultiSampleListRequest& request,
    ::rpcz::reply_handle<GetCollectionMultiSampleListResponse> reply)
{
    Answer(reply, [&](GetCollectionMultiSampleListResponse& response) {
        const std::set<std::string> banks(request.from_bank_name().begin(), request.from_bank_name().end());
        std::vector<std::pair<Poco::UUID, std::string>> list;
        Library().GetCollectionMultiSampleList(banks, list);
        for (const auto& [uuid, name] : list) {
            UuidName& entry = *response.add_uuid_name();
            entry.set_uuid(BytesOfUuid(uuid));
            entry.set_name(name);
        }
    });
}

void SoundLibraryServiceImpl::GetRowIdsForUuids(const GetRowIdsForUuidsRequest& request,
                                                ::rpcz::reply_handle<GetRowIdsForUuidsResponse> reply)
{
    Answer(reply, [&](GetRowIdsForUuidsResponse& response) {
        std::vector<Poco::UUID> uuids;
        for (const std::string& bytes : request.uuid())
            uuids.push_back(UuidOfBytes(bytes));
        std::vector<int64_t> rowIds;
        Library().GetRowIdsForUuids(uuids, rowIds);
        for (const int64_t rowId : rowIds)
            response.add_row_id(rowId);
    });
}

void SoundLibraryServiceImpl::GetStorageSize(const GetStorageSizeRequest& request,
                                             ::rpcz::reply_handle<GetStorageSizeResponse> reply)
{
    Answer(reply, [&](GetStorageSizeResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.row_id(), ids, response))
            return;
        SoundLibrary& library = Library();
        uint64_t total = 0;
        bool sized = false;
        {
            ContextReadLock lock(server->GetContext());
            sized = library.GetStorageSize(ids, total);
        }
        if (sized)
            response.set_total_size_bytes(total);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

// ---- remapping ----

void SoundLibraryServiceImpl::GetMultiSampleRemapTable(const GetMultiSampleRemapTableRequest& request,
                                                       ::rpcz::reply_handle<GetMultiSampleRemapTableResponse> reply)
{
    Answer(reply, [&](GetMultiSampleRemapTableResponse& response) {
        SoundLibrary::MultiSampleNames sources;
        std::set<std::string> targets;
        ReadRemapInputs(request, sources, targets);
        SoundLibrary::RemapTable table;
        std::string log;
        Library().GetMultiSampleRemapTable(sources, targets, table, log);
        for (const auto& [from, to] : table) {
            RemapUuid& entry = *response.add_remap_uuid();
            entry.set_from_uuid(BytesOfUuid(from));
            entry.set_to_uuid(BytesOfUuid(to));
        }
        response.set_result_log(log);
    });
}

void SoundLibraryServiceImpl::RemapMultiSampleReferences(const RemapMultiSampleReferencesRequest& request,
                                                         ::rpcz::reply_handle<RemapMultiSampleReferencesResponse> reply)
{
    Answer(reply, [&](RemapMultiSampleReferencesResponse& response) {
        SoundLibrary::MultiSampleNames sources;
        std::set<std::string> targets;
        ReadRemapInputs(request, sources, targets);
        SoundLibrary& library = Library();
        std::string log;
        int32_t changed = 0;
        {
            ContextWriteLock lock(server->GetContext());
            changed = library.RemapMultiSampleReferences(sources, targets, log);
        }
        response.set_num_multi_sample_references_changed(changed);
        response.set_result_log(log);
    });
}

// ---- import and export ----

void SoundLibraryServiceImpl::ImportFile(const ImportFileRequest& request,
                                         ::rpcz::reply_handle<ImportFileResponse> reply)
{
    Answer(reply, [&](ImportFileResponse& response) {
        SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        options.path = UnixPath(request.path());
        options.sound_list_name_to_create = request.sound_list_name_to_create();
        SoundLibrary::ImportResult result;
        if (!Library().ImportFile(options, result)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        response.set_num_object_infos_updated(result.num_object_infos_updated);
        response.set_num_pcm_bank_files_imported(result.num_pcm_bank_files_imported);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::ImportFolder(const ImportFolderRequest& request,
                                           ::rpcz::reply_handle<ImportFolderResponse> reply)
{
    Answer(reply, [&](ImportFolderResponse& response) {
        SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        options.path = UnixPath(request.path());
        options.sound_list_name_to_create = request.sound_list_name_to_create();
        SoundLibrary::ImportResult result;
        if (!Library().ImportFolder(options, result)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        response.set_num_files_imported(result.num_files_imported);
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        response.set_num_object_infos_updated(result.num_object_infos_updated);
        response.set_num_pcm_bank_files_imported(result.num_pcm_bank_files_imported);
        for (const std::string& skipped : result.skipped_files)
            response.add_skipped_file(skipped);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::ImportFromBuffer(const ImportFromBufferRequest& request,
                                               ::rpcz::reply_handle<ImportFromBufferResponse> reply)
{
    Answer(reply, [&](ImportFromBufferResponse& response) {
        const SoundLibrary::ImportOptions options = ImportOptionsOf(request, server->GetContext());
        const std::vector<std::string> buffers(request.buffer().begin(), request.buffer().end());
        SoundLibrary::ImportResult result;
        if (!Library().ImportFromBuffer(buffers, options, result, kWholeList)) {
            response.set_result(RESULT_FILE_IO_ERROR);
            return;
        }
        response.set_num_records_imported(result.num_records_imported);
        response.set_num_records_updated(result.num_records_updated);
        CopyImportedRecords(result, *response.mutable_imported_record());
    });
}

void SoundLibraryServiceImpl::UpdateObjectInfo(const UpdateObjectInfoRequest& request,
                                               ::rpcz::reply_handle<UpdateObjectInfoResponse> reply)
{
    Answer(reply, [&](UpdateObjectInfoResponse& response) {
        const std::vector<ObjectInfo> infos(request.object_info().begin(), request.object_info().end());
        SoundLibrary& library = Library();
        RowIdSet updated;
        bool applied = false;
        {
            ContextWriteLock lock(server->GetContext());
            applied = library.UpdateObjectInfo(infos, updated, kWholeList);
        }
        if (applied)
            WriteClippedRanges(updated, *response.mutable_updated_row_id_sparse_set());
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportAll(const ExportAllRequest& request, ::rpcz::reply_handle<ExportAllResponse> reply)
{
    Answer(reply, [&](ExportAllResponse& response) {
        SoundLibrary::ExportOptions options;
        options.context = server->GetContext();
        options.folder = UnixPath(WithoutTrailingWhiteSpace(request.folder_path()));
        int32_t count = 0;
        if (Library().ExportAll(options, count))
            response.set_num_files_exported(count);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportLibrary(const ExportLibraryRequest& request,
                                            ::rpcz::reply_handle<ExportLibraryResponse> reply)
{
    Answer(reply, [&](ExportLibraryResponse& response) {
        SoundLibrary::ExportOptions options;
        options.context = server->GetContext();
        options.folder = UnixPath(WithoutTrailingWhiteSpace(request.folder_path()));
        options.write_object_info_only = request.write_object_info_only();
        int32_t count = 0;
        RowIdSet ids;
        if (!ReadRowIds(request.row_id_sparse_set(), ids, response))
            return;
        if (Library().ExportLibrary(ids, options, count, true))
            response.set_num_files_exported(count);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}

void SoundLibraryServiceImpl::ExportToBuffer(const ExportToBufferRequest& request,
                                             ::rpcz::reply_handle<ExportToBufferResponse> reply)
{
    Answer(reply, [&](ExportToBufferResponse& response) {
        SoundLibrary& library = Library();
        for (const int64_t rowId : request.row_id()) {
            std::string* buffer = response.add_buffer();
            if (!library.ExportToBuffer(rowId, *buffer, request.exclude_rating())) {
                response.set_result(RESULT_FILE_IO_ERROR);
                return;
            }
        }
    });
}

void SoundLibraryServiceImpl::RebuildDatabase(const RebuildDatabaseRequest&,
                                              ::rpcz::reply_handle<RebuildDatabaseResponse> reply)
{
    Answer(reply, [&](RebuildDatabaseResponse& response) {
        SoundLibrary::ImportOptions options;
        options.context = server->GetContext();
        SoundLibrary::ImportResult result;
        Library().RebuildDatabase(options, result);
        response.set_num_files_imported(result.num_files_imported);
        response.set_num_records_imported(result.num_records_imported);
    });
}

// ---- records and editing ----

void SoundLibraryServiceImpl::ReadRecord(const ReadRecordRequest& request,
                                         ::rpcz::reply_handle<ReadRecordResponse> reply)
{
    Answer(reply, [&](ReadRecordResponse& response) {
        SoundLibrary& library = Library();
        if (request.id_type_case() == ReadRecordRequest::kRowId) {
            if (!library.ReadRecordByRowId(request.row_id(), *response.mutable_record()))
                response.set_result(RESULT_NO_OBJECT);
        } else if (request.id_type_case() == ReadRecordRequest::kUuid) {
            Poco::UUID uuid;
            if (!UuidFromBytes(request.uuid(), uuid))
                response.set_result(RESULT_WRONG_PARAMETER);
            else if (!library.ReadRecord(uuid, *response.mutable_record()))
                response.set_result(RESULT_NO_OBJECT);
        } else {
            response.set_result(RESULT_NOT_IMPLEMENTED);
        }
    });
}

void SoundLibraryServiceImpl::ReadMultipleRecords(const ReadMultipleRecordsRequest& request,
                                                  ::rpcz::reply_handle<ReadMultipleRecordsResponse> reply)
{
    Answer(reply, [&](ReadMultipleRecordsResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.row_id(), ids, response))
            return;
        SoundLibrary::RecordList records;
        Library().ReadMultipleRecords(ids, records);
        for (SoundDatabase::Record& record : records)
            response.add_record()->Swap(&record);
    });
}

void SoundLibraryServiceImpl::GetExampleRecord(const GetExampleRecordRequest& request,
                                               ::rpcz::reply_handle<GetExampleRecordResponse> reply)
{
    Answer(reply, [&](GetExampleRecordResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response))
            return;
        std::set<int32_t> columns = ColumnsOf(request.column());
        Library().GetExampleRecord(ids, columns, *response.mutable_record());
        for (const int32_t column : columns)
            response.add_column(static_cast<TavuProtocolMessage::SoundDatabase::Column>(column));
    });
}

void SoundLibraryServiceImpl::UpdateMetadata(const UpdateMetadataRequest& request,
                                             ::rpcz::reply_handle<UpdateMetadataResponse> reply)
{
    Answer(reply, [&](UpdateMetadataResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response))
            return;
        const std::set<int32_t> columns = ColumnsOf(request.column_to_update());
        if (!SoundLibrary::HasStorableColumns(columns, request.example_record())) {
            response.set_result(RESULT_WRONG_PARAMETER);
            return;
        }
        SoundLibrary& library = Library();
        ContextWriteLock lock(server->GetContext());
        library.UpdateMetadata(ids, columns, request.example_record());
    });
}

void SoundLibraryServiceImpl::AddTag(const AddTagRequest& request, ::rpcz::reply_handle<AddTagResponse> reply)
{
    Answer(reply, [&](AddTagResponse& response) {
        const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response) || !CheckTags(tags, response))
            return;
        SoundLibrary& library = Library();
        ContextWriteLock lock(server->GetContext());
        library.AddTag(ids, tags);
    });
}

void SoundLibraryServiceImpl::RemoveTag(const RemoveTagRequest& request, ::rpcz::reply_handle<RemoveTagResponse> reply)
{
    Answer(reply, [&](RemoveTagResponse& response) {
        const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response) || !CheckTags(tags, response))
            return;
        SoundLibrary& library = Library();
        ContextWriteLock lock(server->GetContext());
        library.RemoveTag(ids, tags);
    });
}

void SoundLibraryServiceImpl::DeleteSound(const DeleteSoundRequest& request,
                                          ::rpcz::reply_handle<DeleteSoundResponse> reply)
{
    Answer(reply, [&](DeleteSoundResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response))
            return;
        SoundLibrary& library = Library();
        ContextWriteLock lock(server->GetContext());
        library.DeleteSound(ids);
    });
}

void SoundLibraryServiceImpl::DeleteAllSoundsForType(const DeleteAllSoundsForTypeRequest& request,
                                                     ::rpcz::reply_handle<DeleteAllSoundsForTypeResponse> reply)
{
    Answer(reply, [&](DeleteAllSoundsForTypeResponse&) {
        SoundLibrary& library = Library();
        ContextWriteLock lock(server->GetContext());
        library.DeleteAllSoundsForType(DataTypesOf(request.data_type()));
    });
}

void SoundLibraryServiceImpl::DuplicateSound(const DuplicateSoundRequest& request,
                                             ::rpcz::reply_handle<DuplicateSoundResponse> reply)
{
    Answer(reply, [&](DuplicateSoundResponse& response) {
        if (request.source_id_size() > kMaxDuplicateSources) {
            response.set_result(RESULT_WRONG_PARAMETER);
            return;
        }
        SoundLibrary::DuplicateOptions options;
        options.context = server->GetContext();
        options.should_rename = request.should_rename();
        options.should_clear_write_protect = request.should_clear_write_protect();
        SoundLibrary::DuplicateResult result;
        const std::vector<int64_t> sources(request.source_id().begin(), request.source_id().end());
        Library().DuplicateSound(sources, options, result, kWholeList);
        for (const int64_t id : result.result_ids)
            response.add_result_id(id);
        for (const int64_t id : result.failed_ids)
            response.add_failed_id(id);
        for (const Poco::UUID& uuid : result.result_uuids)
            response.add_result_uuid(BytesOfUuid(uuid));
    });
}

void SoundLibraryServiceImpl::GetUniqueStringValues(const GetUniqueStringValuesRequest& request,
                                                    ::rpcz::reply_handle<GetUniqueStringValuesResponse> reply)
{
    Answer(reply, [&](GetUniqueStringValuesResponse& response) {
        std::set<std::string> values;
        Library().GetUniqueStringValues(request.column(), values, request.data_type());
        for (const std::string& value : values)
            response.add_value(value);
    });
}

void SoundLibraryServiceImpl::GetIdsMatchingDataTypes(const GetIdsMatchingDataTypesRequest& request,
                                                      ::rpcz::reply_handle<GetIdsMatchingDataTypesResponse> reply)
{
    Answer(reply, [&](GetIdsMatchingDataTypesResponse& response) {
        RowIdSet ids;
        Library().GetIdsMatchingDataTypes(DataTypesOf(request.data_type()), ids);
        ids.WriteRanges(*response.mutable_row_id_sparse_set());
    });
}

// ---- sample collections ----

void SoundLibraryServiceImpl::GetSampleCollectionUuid(const GetSampleCollectionUuidRequest& request,
                                                      ::rpcz::reply_handle<GetSampleCollectionUuidResponse> reply)
{
    Answer(reply, [&](GetSampleCollectionUuidResponse& response) {
        response.set_uuid(BytesOfUuid(Library().GetSampleCollectionUuid(request.name())));
    });
}

void SoundLibraryServiceImpl::GetCollectionNames(const GetCollectionNamesRequest& request,
                                                 ::rpcz::reply_handle<GetCollectionNamesResponse> reply)
{
    Answer(reply, [&](GetCollectionNamesResponse& response) {
        std::vector<std::string> names;
        Library().GetCollectionNames(DataTypesOf(request.data_type()), names);
        for (const std::string& name : names)
            response.add_collection_name(name);
    });
}

void SoundLibraryServiceImpl::GetAllSampleCollectionInfo(const GetAllSampleCollectionInfoRequest&,
                                                         ::rpcz::reply_handle<GetAllSampleCollectionInfoResponse> reply)
{
    Answer(reply, [&](GetAllSampleCollectionInfoResponse& response) {
        for (const auto& [id, entry] : Library().GetSampleCollections()) {
            auto& info = *response.add_collection_info();
            info.set_name(entry.name);
            info.set_uuid(BytesOfUuid(id));
            info.set_preload(entry.preload);
            info.set_storage_size_bytes(entry.storage_size_bytes);
            info.set_ram_size_bytes(entry.ram_size_bytes);
        }
    });
}

void SoundLibraryServiceImpl::GetInstruments(const GetInstrumentsRequest& request,
                                             ::rpcz::reply_handle<GetInstrumentsResponse> reply)
{
    Answer(reply, [&](GetInstrumentsResponse& response) {
        SoundDatabase* database = Library().GetDatabase();
        if (database == nullptr)
            throw std::runtime_error("The sound library has no database");
        std::vector<std::pair<std::string, std::string>> pairs;
        int32_t presets = 0;
        database->GetInstruments(request.data_type(), pairs, presets);
        for (const auto& [main, sub] : pairs) {
            response.add_main_category(main);
            response.add_sub_category(sub);
        }
        response.set_num_presets(presets);
    });
}

void SoundLibraryServiceImpl::GetTotalFlorrentDataSize(const GetTotalFlorrentDataSizeRequest&,
                                                       ::rpcz::reply_handle<GetTotalFlorrentDataSizeResponse> reply)
{
    Answer(reply, [&](GetTotalFlorrentDataSizeResponse& response) {
        response.set_size_bytes(Library().GetTotalFlorrentDataSize());
    });
}

void SoundLibraryServiceImpl::SetSampleCollectionPreload(const SetSampleCollectionPreloadRequest& request,
                                                         ::rpcz::reply_handle<SetSampleCollectionPreloadResponse> reply)
{
    Answer(reply, [&](SetSampleCollectionPreloadResponse&) {
        Library().SetSampleCollectionPreload(UuidOfBytes(request.collection_uuid()), request.preload());
    });
}

// ---- performance update, conversions and reports ----

void SoundLibraryServiceImpl::UpdateProgramInPerformance(const UpdateProgramInPerformanceRequest& request,
                                                         ::rpcz::reply_handle<UpdateProgramInPerformanceResponse> reply)
{
    Answer(reply, [&](UpdateProgramInPerformanceResponse& response) {
        RowIdSet ids;
        if (!ReadRowIds(request.id_range(), ids, response))
            return;
        SoundLibrary& library = Library();
        SoundLibrary::UpdateProgramInPerformanceResult result;
        {
            ContextWriteLock lock(server->GetContext());
            library.UpdateProgramInPerformance(server->GetContext(), ids, request.make_backup(), result);
        }
        for (const auto& entry : result) {
            auto& record = *response.add_record();
            record.set_performance_row_id(entry.performance_row_id);
            record.set_backup_row_id(entry.backup_row_id);
            for (const std::string& name : entry.old_program_names)
                record.add_old_program_name(name);
            for (const std::string& name : entry.new_program_names)
                record.add_new_program_name(name);
        }
    });
}

void SoundLibraryServiceImpl::PerformSoundConversionTasks(
    const PerformSoundConversionTasksRequest& request, ::rpcz::reply_handle<PerformSoundConversionTasksResponse> reply)
{
    Answer(reply, [&](PerformSoundConversionTasksResponse& response) {
        RowIdSet ids;
        Library().PerformSoundConversionTasks(server->GetContext(), ids, request.type());
        ids.WriteRanges(*response.mutable_id_range());
    });
}

void SoundLibraryServiceImpl::GenerateReport(const GenerateReportRequest& request,
                                             ::rpcz::reply_handle<GenerateReportResponse> reply)
{
    Answer(reply, [&](GenerateReportResponse& response) {
        std::string text;
        Library().GenerateReport(server->GetContext(), text, request.report_type());
        response.set_generated_report(text);
    });
}

// ---- notifications ----

namespace {
template <typename Field>
void FillCollections(const SoundLibraryBase::CollectionNames& collections, Field& message)
{
    for (const auto& [id, name] : collections) {
        message.add_uuid(id.toString());
        message.add_name(name);
    }
}
} // namespace

void SoundLibraryServiceImpl::SampleCollectionAdded(SoundLibraryBase*,
                                                    const SoundLibraryBase::CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    FillCollections(collections, *message.mutable_sound_library_sample_collection_added());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SampleCollectionRemoved(SoundLibraryBase*,
                                                      const SoundLibraryBase::CollectionNames& collections)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    FillCollections(collections, *message.mutable_sound_library_sample_collection_removed());
    server->Publish(message);
}

void SoundLibraryServiceImpl::PreloadChanged(SoundLibraryBase*, const Poco::UUID& collection, bool preload)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    auto& changed = *message.mutable_sound_library_sample_collection_preload_changed();
    changed.set_uuid(BytesOfUuid(collection));
    changed.set_preload(preload);
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsAdded(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    ids.WriteRanges(*message.mutable_sound_library_sound_added()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    ids.WriteRanges(*message.mutable_sound_library_sound_removed()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::SoundsChanged(SoundLibraryBase*, const RowIdSet& ids)
{
    ServerPublishMessage message;
    message.set_object_id(Server::kServerObjectId);
    ids.WriteRanges(*message.mutable_sound_library_sound_changed()->mutable_id_range());
    server->Publish(message);
}

void SoundLibraryServiceImpl::ViewUpdated(SoundDatabaseViewBase* view)
{
    int64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(viewIdMutex);
        const auto found = viewIds.find(view);
        // A view that is being deleted has no id any more.
        if (found == viewIds.end())
            return;
        id = found->second;
    }
    ServerPublishMessage message;
    message.set_object_id(id);
    message.mutable_sound_database_view_updated();
    server->Publish(message);
}

} // namespace Corvane
