#pragma once

// What the sound library service's handlers share; only their sources include it.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include "API/Message/SoundLibraryMessages.pb.h"
#include "LongRequestQueue.h"
#include "ServiceAnswer.h"
#include "SoundLibrary.h"
#include "SoundLibraryServiceImpl.h"
#include "UuidConversions.h"

namespace Corvane::SoundLibraryRequests {

inline SoundLibrary& Library()
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    if (library == nullptr)
        throw std::runtime_error("The sound library is being created");
    return *library;
}

// Only the first 16 bytes count; a shorter value names the null UUID.
inline Poco::UUID UuidOfBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    if (bytes.size() >= 16)
        uuid.copyFrom(bytes.data());
    return uuid;
}

inline std::string BytesOfUuid(const Poco::UUID& uuid)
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
    response.set_result(TavuProtocolMessage::RESULT_WRONG_PARAMETER);
    return false;
}

// Whether the set holds one of the library's edit batches of ids at most.
inline bool IsWithinOneEditBatch(const RowIdSet& ids)
{
    uint64_t count = 0;
    for (size_t r = 0; r < ids.GetNumRanges() && count <= SoundLibrary::kEditBatch; ++r)
        count += uint64_t(ids.GetRangeEnd(r)) - uint64_t(ids.GetRangeBegin(r));
    return count <= SoundLibrary::kEditBatch;
}

// Texts that the library could only store cut or split answer RESULT_WRONG_PARAMETER.
template <typename Response>
bool CheckTags(const std::vector<std::string>& tags, Response& response)
{
    if (SoundLibrary::AreStorableTags(tags))
        return true;
    response.set_result(TavuProtocolMessage::RESULT_WRONG_PARAMETER);
    return false;
}

// The view settings that a client sends: bounded, so that no peer makes the server keep
// a query of any size. Past the bound: RESULT_WRONG_PARAMETER.
template <typename Response>
bool IsBoundedViewSetting(const google::protobuf::RepeatedField<int>& readColumns, Response& response)
{
    if (readColumns.size() <= SoundLibraryServiceImpl::kMaxReadColumns)
        return true;
    response.set_result(TavuProtocolMessage::RESULT_WRONG_PARAMETER);
    return false;
}

template <typename Response>
bool IsBoundedViewSetting(const google::protobuf::Message& condition, Response& response)
{
    if (condition.ByteSizeLong() <= SoundLibraryServiceImpl::kMaxConditionBytes)
        return true;
    response.set_result(TavuProtocolMessage::RESULT_WRONG_PARAMETER);
    return false;
}

template <typename Set, typename Field>
void WriteClippedRanges(const Set& ids, Field& field)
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
inline std::string WithoutTrailingWhiteSpace(std::string text)
{
    const size_t last = text.find_last_not_of(" \t\n\v\f\r");
    text.resize(last == std::string::npos ? 0 : last + 1);
    return text;
}

inline Poco::Path UnixPath(const std::string& text)
{
    return Poco::Path(text, Poco::Path::PATH_UNIX);
}

// The library's list operations take a batch size for the remote library only.
inline constexpr int kWholeList = 1;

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

inline void CopyImportedRecords(const SoundLibrary::ImportResult& result,
                                google::protobuf::RepeatedPtrField<TavuProtocolMessage::ImportedRecord>& records)
{
    for (const SoundLibrary::ImportedRecordInfo& entry : result.imported_records) {
        TavuProtocolMessage::ImportedRecord& record = *records.Add();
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
    for (const TavuProtocolMessage::UuidName& entry : request.source_uuid_name())
        sources[UuidOfBytes(entry.uuid())] = entry.name();
}

} // namespace Corvane::SoundLibraryRequests

namespace Corvane {

template <typename Response, typename Work>
void SoundLibraryServiceImpl::AnswerLater(const ::rpcz::reply_handle<Response>& reply, Work work)
{
    const Server::ClientConnection from = Server::ConnectionOf(reply);
    server->GetLongRequests().Post(
        from.peer, from.host, [reply, work]() mutable { Answer(reply, work); },
        [reply](TavuProtocolMessage::QueryResult result) {
            Response refused;
            refused.set_result(result);
            reply.send(refused);
        },
        [seen = Server::See(from)] { return !Server::IsOpen(seen); });
}

template <typename Response, typename Field, typename Work>
void SoundLibraryServiceImpl::AnswerRangeEdit(const Field& range, const ::rpcz::reply_handle<Response>& reply,
                                              Work work)
{
    auto ids = std::make_shared<RowIdSet>();
    Response refused;
    if (!SoundLibraryRequests::ReadRowIds(range, *ids, refused)) {
        reply.send(refused);
        return;
    }
    auto edit = [ids, work](Response& response) mutable { work(*ids, response); };
    if (SoundLibraryRequests::IsWithinOneEditBatch(*ids))
        Answer(reply, edit);
    else
        AnswerLater(reply, std::move(edit));
}

} // namespace Corvane
