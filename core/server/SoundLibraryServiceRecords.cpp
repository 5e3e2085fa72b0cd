/*
 * Looks up, reads, edits, deletes and duplicates sound records on behalf of clients. Lookups and
 * reads run through Answer, edits of a range of ids through AnswerRangeEdit, which hands the work
 * the ids as a set, and duplication and deletion by type through AnswerLater. Input is checked
 * before the library is called, and a refused request returns early with its result in the
 * response. A handler that sets no result leaves the outcome as the answering helper has it.
 */
#include "SoundLibraryServiceImpl.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ContextWriteLock.h"
#include "Server.h"
#include "ServiceAnswer.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// ---- record queries ----

void SoundLibraryServiceImpl::GetCollectionMultiSampleList(
    const GetCollectionMultiSampleListRequest& request,
    ::rpcz::reply_handle<GetCollectionMultiSampleListResponse> reply)
{
    Answer(reply, [&](GetCollectionMultiSampleListResponse& response) {
        // The set drops bank names given twice and sorts the rest. A request without banks hands
        // the library an empty set.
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
    // The UUIDs keep the request's order and its duplicates. The row ids are sent just as the
    // library lists them, with no UUID beside them, so a client can match the two by position only
    // as far as the library keeps them aligned.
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
    // Sizes the sounds under the context's read lock, which the other reads here do without. The
    // ids are read before the lock and the response is filled after it, so the lock covers only
    // the library's own work.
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
        // The total is written only after a successful sizing. A failure leaves the field unset,
        // so a partial sum is not mistaken for the size.
        if (sized)
            response.set_total_size_bytes(total);
        else
            response.set_result(RESULT_FILE_IO_ERROR);
    });
}
// ---- records and editing ----

void SoundLibraryServiceImpl::ReadRecord(const ReadRecordRequest& request,
                                         ::rpcz::reply_handle<ReadRecordResponse> reply)
{
    // Finds one record by whichever id the request carries. An unknown id answers
    // RESULT_NO_OBJECT, a malformed UUID RESULT_WRONG_PARAMETER, so a client can tell a bad
    // request from a missing sound.
    Answer(reply, [&](ReadRecordResponse& response) {
        SoundLibrary& library = Library();
        if (request.id_type_case() == ReadRecordRequest::kRowId) {
            // mutable_record() creates the record field before the library looks for the row, so
            // the field's presence does not prove that a record was found: the result does.
            if (!library.ReadRecordByRowId(request.row_id(), *response.mutable_record()))
                response.set_result(RESULT_NO_OBJECT);
        } else if (request.id_type_case() == ReadRecordRequest::kUuid) {
            // Unlike the list lookup, which converts with UuidOfBytes, this uses the conversion
            // that reports failure, and so can answer bad bytes with a result of its own.
            Poco::UUID uuid;
            if (!UuidFromBytes(request.uuid(), uuid))
                response.set_result(RESULT_WRONG_PARAMETER);
            else if (!library.ReadRecord(uuid, *response.mutable_record()))
                response.set_result(RESULT_NO_OBJECT);
        } else {
            // Reached when neither id is set, or when the request uses a kind of id that is not
            // handled above.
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
        // Records come back in the library's order and not the request's, because the ids were
        // turned into a set first: asking for a row twice does not ask the library for it twice.
        SoundLibrary::RecordList records;
        Library().ReadMultipleRecords(ids, records);
        // Swap trades each record's content with the empty one just added. The loop variable
        // therefore cannot be const, and the list holds nothing useful afterwards.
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
        // The set goes to the library together with the ids and is read back after the call, so
        // the response names the columns as the set then stands, ascending and without duplicates.
        // Columns 7, 3 and 7 that pass through unchanged come back as 3 and 7.
        std::set<int32_t> columns = ColumnsOf(request.column());
        Library().GetExampleRecord(ids, columns, *response.mutable_record());
        for (const int32_t column : columns)
            response.add_column(static_cast<TavuProtocolMessage::SoundDatabase::Column>(column));
    });
}

// The edits take no lock here: the library takes the context's locks batch by batch.
// Where the protocol answers every edit with RESULT_OK, one that could not store a record
// in its object file (a full disk) answers RESULT_GENERIC_FAILURE, as one whose database
// could not grow does: that record and the ones after it keep what they held.

void SoundLibraryServiceImpl::UpdateMetadata(const UpdateMetadataRequest& request,
                                             ::rpcz::reply_handle<UpdateMetadataResponse> reply)
{
    AnswerRangeEdit(request.id_range(), reply, [this, &request](const RowIdSet& ids, UpdateMetadataResponse& response) {
        const std::set<int32_t> columns = ColumnsOf(request.column_to_update());
        // Tested before the library is called, so an update without storable columns is refused as
        // a whole and touches no record.
        if (!SoundLibrary::HasStorableColumns(columns, request.example_record())) {
            response.set_result(RESULT_WRONG_PARAMETER);
            return;
        }
        if (!Library().UpdateMetadata(server->GetContext(), ids, columns, request.example_record()))
            response.set_result(RESULT_GENERIC_FAILURE);
    });
}

void SoundLibraryServiceImpl::AddTag(const AddTagRequest& request, ::rpcz::reply_handle<AddTagResponse> reply)
{
    AnswerRangeEdit(request.id_range(), reply, [this, &request](const RowIdSet& ids, AddTagResponse& response) {
        const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
        // CheckTags gets the response to record a refusal. The && then skips the library, and with
        // it the assignment below, so RESULT_GENERIC_FAILURE does not overwrite the reason for the
        // refusal.
        if (CheckTags(tags, response) && !Library().AddTag(server->GetContext(), ids, tags))
            response.set_result(RESULT_GENERIC_FAILURE);
    });
}

void SoundLibraryServiceImpl::RemoveTag(const RemoveTagRequest& request, ::rpcz::reply_handle<RemoveTagResponse> reply)
{
    AnswerRangeEdit(request.id_range(), reply, [this, &request](const RowIdSet& ids, RemoveTagResponse& response) {
        const std::vector<std::string> tags(request.tag().begin(), request.tag().end());
        // The same short circuit as in AddTag: only a removal that was actually tried can answer
        // RESULT_GENERIC_FAILURE.
        if (CheckTags(tags, response) && !Library().RemoveTag(server->GetContext(), ids, tags))
            response.set_result(RESULT_GENERIC_FAILURE);
    });
}

void SoundLibraryServiceImpl::DeleteSound(const DeleteSoundRequest& request,
                                          ::rpcz::reply_handle<DeleteSoundResponse> reply)
{
    // The response stays unnamed because this work reports nothing of its own; whatever the
    // library returns is dropped.
    AnswerRangeEdit(request.id_range(), reply, [this](const RowIdSet& ids, DeleteSoundResponse&) {
        Library().DeleteSound(server->GetContext(), ids);
    });
}

void SoundLibraryServiceImpl::DeleteAllSoundsForType(const DeleteAllSoundsForTypeRequest& request,
                                                     ::rpcz::reply_handle<DeleteAllSoundsForTypeResponse> reply)
{
    // Takes data types instead of an id range, so it goes through AnswerLater and not
    // AnswerRangeEdit.
    AnswerLater(reply, [this, &request](DeleteAllSoundsForTypeResponse&) {
        Library().DeleteAllSoundsForType(server->GetContext(), DataTypesOf(request.data_type()));
    });
}

void SoundLibraryServiceImpl::DuplicateSound(const DuplicateSoundRequest& request,
                                             ::rpcz::reply_handle<DuplicateSoundResponse> reply)
{
    AnswerLater(reply, [this, &request](DuplicateSoundResponse& response) {
        // Counts the ids as sent, duplicates included, and does so before they are copied into a
        // vector. Exactly kMaxDuplicateSources ids still pass; one more refuses the whole request.
        if (request.source_id_size() > kMaxDuplicateSources) {
            response.set_result(RESULT_WRONG_PARAMETER);
            return;
        }
        SoundLibrary::DuplicateOptions options;
        options.context = server->GetContext();
        options.should_rename = request.should_rename();
        options.should_clear_write_protect = request.should_clear_write_protect();
        SoundLibrary::DuplicateResult result;
        // A vector and not a set, so the order of the sources and any repeated id reach the
        // library as the client sent them.
        const std::vector<int64_t> sources(request.source_id().begin(), request.source_id().end());
        Library().DuplicateSound(sources, options, result, kWholeList);
        for (const int64_t id : result.result_ids)
            response.add_result_id(id);
        // Failed sources are listed beside the new ids and do not change the result, so a client
        // has to look at this list to notice a partial success.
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
        // Being a set, it sends each value once and in byte order, however many records share it.
        std::set<std::string> values;
        Library().GetUniqueStringValues(request.column(), values, request.data_type());
        for (const std::string& value : values)
            response.add_value(value);
    });
}

void SoundLibraryServiceImpl::GetIdsMatchingDataTypes(const GetIdsMatchingDataTypesRequest& request,
                                                      ::rpcz::reply_handle<GetIdsMatchingDataTypesResponse> reply)
{
    // Fills a set of ids and sends it as ranges, the form that other requests here accept as their
    // id range.
    Answer(reply, [&](GetIdsMatchingDataTypesResponse& response) {
        RowIdSet ids;
        Library().GetIdsMatchingDataTypes(DataTypesOf(request.data_type()), ids);
        ids.WriteRanges(*response.mutable_row_id_sparse_set());
    });
}

} // namespace Corvane
