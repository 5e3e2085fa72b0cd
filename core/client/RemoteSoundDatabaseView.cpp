/*
 * Forwards questions about a sorted and filtered list of sounds to a view that the instrument
 * keeps, named by the id that CreateView gets back. Construction creates that view and subscribes
 * to its notices; destruction unsubscribes and deletes it. The requests after the creation carry
 * the view id, and changed columns, sort or search are sent again whole. Sets of row ids and
 * positions cross as range bounds in one flat list, and a notice that the view changed is passed
 * to the base class.
 */
#include "RemoteSoundDatabaseView.h"

#include <limits>

#include "Client.h"
#include "ClientCalls.h"
#include "RemoteSoundLibrary.h"

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"

namespace Corvane {

using ClientCalls::Call;
using TavuProtocolMessage::SoundLibraryService_Stub;

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* owner, const ObjectReference& soundList)
    : client(owner), soundListObject(soundList)
{
    CreateView();
}

RemoteSoundDatabaseView::RemoteSoundDatabaseView(Client* owner, const ObjectReference& soundList,
                                                 const ColumnList& columns, const SortCondition& sort,
                                                 const SearchCondition& search)
    : client(owner), soundListObject(soundList)
{
    // Set before CreateView, which copies all three into the creation request, so the view starts
    // with them and needs no separate change requests.
    readColumns = columns;
    sortCondition = sort;
    searchCondition = search;
    CreateView();
}

RemoteSoundDatabaseView::~RemoteSoundDatabaseView()
{
    DeleteCache();
    // Unsubscribes under the same id that CreateView subscribed with; with id 0 there was never a
    // subscription.
    if (viewId != 0)
        client->UnregisterServerMessageListener(viewId, this);
    TavuProtocolMessage::DeleteViewRequest request;
    request.set_view_id(viewId);
    TavuProtocolMessage::DeleteViewResponse response;
    // The fixed deadline bounds how long destruction waits for an instrument that does not answer;
    // the answer itself is not examined.
    Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::DeleteView, request, response,
         kDeleteViewDeadlineMs);
    soundListObject.reset();
}

void RemoteSoundDatabaseView::CreateView()
{
    TavuProtocolMessage::CreateViewRequest request;
    *request.mutable_read_column() = readColumns;
    *request.mutable_sort_condition() = sortCondition;
    *request.mutable_search_condition() = searchCondition;
    // With no list the field stays unset, which asks for a view over all rows.
    if (soundListObject != nullptr)
        request.set_sound_list_object_id(soundListObject->GetID());
    TavuProtocolMessage::CreateViewResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::CreateView, request, response,
              client->GetShortDeadlineMs()))
        return;
    // Whatever the result: a failing instrument answers 0, which names no view.
    viewId = response.view_id();
    // Only an id that names a view is subscribed to; the destructor makes the same test.
    if (viewId != 0)
        client->AddServerMessageListener(viewId, this);
}

int32_t RemoteSoundDatabaseView::CountResults()
{
    TavuProtocolMessage::CountResultsRequest request;
    request.set_view_id(viewId);
    TavuProtocolMessage::CountResultsResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::CountResults, request, response,
              client->GetShortDeadlineMs()))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(response.count()));
}

void RemoteSoundDatabaseView::ReadRecords(RecordList& records, int32_t limit, int32_t offset)
{
    TavuProtocolMessage::ReadRecordsRequest request;
    request.set_view_id(viewId);
    request.set_offset(offset);
    request.set_limit(limit);
    TavuProtocolMessage::ReadRecordsResponse response;
    // Swap hands over the received records without copying them one by one; what the caller's list
    // held before goes with the response.
    if (Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::ReadRecords, request, response,
             client->GetShortDeadlineMs()))
        records.Swap(response.mutable_record());
}

void RemoteSoundDatabaseView::GetIndexesOfRowIDs(const SparseSet<int64_t>& rowIds, SparseSet<int32_t>& indexes)
{
    TavuProtocolMessage::GetIndexOfRowIDRequest request;
    request.set_view_id(viewId);
    // Each run of ids goes as its first id and the one after its last: ids 3, 4, 5 and 9 are sent
    // as 3, 6, 9, 10.
    rowIds.WriteRanges(*request.mutable_row_id());
    TavuProtocolMessage::GetIndexOfRowIDResponse response;
    if (Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetIndexOfRowID, request, response,
             client->GetShortDeadlineMs()))
        indexes.AssignRanges(response.index());
}

// Asks with a range of one row: row 7 goes as 7, 8. The answer is a list of range bounds too, so
// its first entry is the position itself; an empty answer gives -1.
int32_t RemoteSoundDatabaseView::GetIndexOfRowID(int64_t rowId)
{
    // The largest row id is never a member, and its range would not fit.
    if (rowId == std::numeric_limits<int64_t>::max())
        return -1;
    TavuProtocolMessage::GetIndexOfRowIDRequest request;
    request.set_view_id(viewId);
    request.add_row_id(rowId);
    request.add_row_id(rowId + 1);
    TavuProtocolMessage::GetIndexOfRowIDResponse response;
    if (!Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetIndexOfRowID, request, response,
              client->GetShortDeadlineMs())
        || response.index_size() == 0)
        return -1;
    return response.index(0);
}

// Gives the ids as a plain list in the order of the answer, where GetRowIDOfIndex gives a set of
// ranges that keeps no such order.
void RemoteSoundDatabaseView::GetRowIDVectorOfIndex(const SparseSet<int32_t>& indexes, std::vector<int64_t>& rowIds)
{
    TavuProtocolMessage::GetRowIDVectorOfIndexRequest request;
    request.set_view_id(viewId);
    indexes.WriteRanges(*request.mutable_index());
    TavuProtocolMessage::GetRowIDVectorOfIndexResponse response;
    if (Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetRowIDVectorOfIndex, request,
             response, client->GetShortDeadlineMs()))
        rowIds.assign(response.row_id().begin(), response.row_id().end());
}

void RemoteSoundDatabaseView::GetRowIDOfIndex(const SparseSet<int32_t>& indexes, SparseSet<int64_t>& rowIds)
{
    TavuProtocolMessage::GetRowIDOfIndexRequest request;
    request.set_view_id(viewId);
    indexes.WriteRanges(*request.mutable_index());
    TavuProtocolMessage::GetRowIDOfIndexResponse response;
    if (Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::GetRowIDOfIndex, request, response,
             client->GetShortDeadlineMs()))
        rowIds.AssignRanges(response.row_id());
}

// The plain pointer keeps nothing alive; a caller that needs the library across a disconnect uses
// HoldSoundLibrary.
SoundLibraryBase* RemoteSoundDatabaseView::GetSoundLibrary()
{
    return client->GetSoundLibrary();
}

std::shared_ptr<SoundLibraryBase> RemoteSoundDatabaseView::HoldSoundLibrary()
{
    // A closing connection may drop the library at any moment.
    return client->GetRemoteSoundLibrary();
}

// Sends the whole current column list, not the difference, to the existing view, whose id stays
// the same. The sort and search forms below work alike, each with its own request.
void RemoteSoundDatabaseView::ReadColumnsChanged()
{
    TavuProtocolMessage::SetReadColumnsRequest request;
    request.set_view_id(viewId);
    *request.mutable_read_column() = readColumns;
    TavuProtocolMessage::SetReadColumnsResponse response;
    Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::SetReadColumns, request, response,
         client->GetShortDeadlineMs());
}

void RemoteSoundDatabaseView::SortConditionChanged()
{
    TavuProtocolMessage::SetSortConditionRequest request;
    request.set_view_id(viewId);
    *request.mutable_sort_condition() = sortCondition;
    TavuProtocolMessage::SetSortConditionResponse response;
    Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::SetSortCondition, request, response,
         client->GetShortDeadlineMs());
}

void RemoteSoundDatabaseView::SearchConditionChanged()
{
    TavuProtocolMessage::SetSearchConditionRequest request;
    request.set_view_id(viewId);
    *request.mutable_search_condition() = searchCondition;
    TavuProtocolMessage::SetSearchConditionResponse response;
    Call(client->GetStubs()->soundLibrary.get(), &SoundLibraryService_Stub::SetSearchCondition, request, response,
         client->GetShortDeadlineMs());
}

// Other kinds of message under the view id are ignored. The notice serves only as a signal: no
// rows are read from it here.
void RemoteSoundDatabaseView::HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() == TavuProtocolMessage::ServerPublishMessage::kSoundDatabaseViewUpdated)
        NotifyViewUpdated();
}

} // namespace Corvane
