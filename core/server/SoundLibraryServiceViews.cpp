/*
 * Keeps the open database views of the clients and runs their requests on them. CreateView makes
 * room if needed, builds a view and enters it under a growing id together with its owner; later
 * requests find it through WithView, which serves only the connection that created it. The mutex
 * viewMutex guards the table of views, and viewIdMutex guards the map from view pointer to id.
 * Where both are needed, viewMutex is taken first. Views leave the table under the lock but are
 * destroyed by Discard after it is released.
 */
#include "SoundLibraryServiceImpl.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ServerObject.h"
#include "Server.h"
#include "ServiceAnswer.h"
#include "SoundDatabaseView.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// Counts the views in the table, including those of closed connections that have not been swept
// yet.
size_t SoundLibraryServiceImpl::GetNumViews() const
{
    std::lock_guard<std::mutex> lock(viewMutex);
    return views.size();
}

// Destroys views that have already left the table. The callers here run it without holding
// viewMutex, so unhooking and destroying a view does not block requests on other views.
void SoundLibraryServiceImpl::Discard(Views& discarded)
{
    for (std::unique_ptr<SoundDatabaseView>& view : discarded) {
        // The order matters: first the listener goes, then the id, and last the view. The map is
        // keyed by address, so an entry left behind could be taken for a new view allocated at the
        // same place.
        view->RemoveListener(this);
        std::lock_guard<std::mutex> lock(viewIdMutex);
        viewIds.erase(view.get());
    }
    discarded.clear();
}

// Tells whether the caller may have one more view; viewMutex must be held. With takeOver false no
// open connection loses a view, but those of closed connections may still be moved to closed, so
// the caller has to discard them either way. With takeOver true the view that gives way is moved
// there too.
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
    const auto connectionHasRoom = [&] { return count(isCallers) < kMaxViewsPerConnection; };
    // A caller without a known host is not held to the limit per host, since such callers cannot
    // be told apart by it.
    const auto hostHasRoom = [&] { return caller.host.empty() || count(isOfCallersHost) < kMaxViewsPerHost; };
    // A closed connection's views may not have been swept yet.
    if (!connectionHasRoom() || !hostHasRoom() || views.size() >= kMaxViews)
        TakeViewsOfClosedConnections(closed);
    // A connection at its own limit is refused outright: making room applies to the host and
    // service limits only.
    if (!connectionHasRoom())
        return false;
    // Asked again after the sweep, which may have brought the host below its limit.
    const bool hostFull = !hostHasRoom();
    if (!hostFull && views.size() < kMaxViews)
        return true;
    // A full host's own views make room, as its registrations do; so do those of a host
    // that holds about as many as the most in a full service, which would otherwise keep
    // its own next client out until something closed.
    auto givingWay = hostFull ? FindViewGivingWayWithin(caller.host) : FindViewGivingWayToAnotherHost(caller.host);
    if (givingWay == views.end() && !hostFull && !caller.host.empty())
        givingWay = FindViewGivingWayWithin(caller.host);
    if (givingWay == views.end())
        return false;
    // One view is enough. The new one takes the place of the one removed, so the host or service
    // is at its limit again but not over it.
    if (takeOver) {
        closed.push_back(std::move(givingWay->second.view));
        views.erase(givingWay);
    }
    return true;
}

// Picks the oldest view of the host with the most views, or end() if that host is not at least two
// ahead of the given one. With 5 views against 3, one gives way and both end at 4; with 4 against
// 3, none does. If the given host itself holds the most, the answer is end() too.
SoundLibraryServiceImpl::ViewTable::iterator SoundLibraryServiceImpl::FindViewGivingWayToAnotherHost(
    const std::string& host)
{
    // The given host starts at 0 so that it has an entry even without a view. Views without a
    // known host are counted together under the empty name.
    std::map<std::string, size_t> viewsPerHost{{host, 0}};
    for (const auto& entry : views)
        ++viewsPerHost[entry.second.owner.connection.host];
    const auto most = std::max_element(viewsPerHost.begin(), viewsPerHost.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Giving way between hosts that hold alike would only pass one view to and fro.
    if (most->second <= viewsPerHost[host] + 1)
        return views.end();
    // Ids grow, so the first is the oldest.
    return std::find_if(views.begin(), views.end(),
                        [&](const auto& entry) { return entry.second.owner.connection.host == most->first; });
}

// Picks the oldest view among the host's fullest connections. If one connection holds views 3 and
// 8 and another 5, 6 and 9, view 5 gives way. The view may belong to the very connection that asks
// for room. A host without views yields end().
SoundLibraryServiceImpl::ViewTable::iterator SoundLibraryServiceImpl::FindViewGivingWayWithin(const std::string& host)
{
    using ConnectionKey = std::pair<std::string, int>;
    const auto keyOf = [](const ViewEntry& entry) {
        return ConnectionKey(entry.owner.connection.peer, entry.owner.connection.descriptor);
    };
    std::map<ConnectionKey, size_t> viewsPerConnection;
    size_t most = 0;
    for (const auto& [id, entry] : views)
        if (entry.owner.connection.host == host)
            most = std::max(most, ++viewsPerConnection[keyOf(entry)]);
    // Ids grow: the first view of a fullest connection is the oldest of them all.
    return std::find_if(views.begin(), views.end(), [&](const auto& entry) {
        // The host is compared first, so only connections counted above are looked up and
        // operator[] adds no new entry.
        return entry.second.owner.connection.host == host && viewsPerConnection[keyOf(entry.second)] == most;
    });
}

// Moves the views out instead of destroying them, since viewMutex is held during the walk. erase()
// returns the next entry, so the loop steps on by itself only past entries it keeps.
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

// Sweeps in two steps: the views are collected under the lock and discarded once the inner block
// has released it.
void SoundLibraryServiceImpl::DropViewsOfClosedConnections()
{
    Views closed;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        TakeViewsOfClosedConnections(closed);
    }
    Discard(closed);
}

// Looks up a view for the caller and runs the work on it. The lock on viewMutex lasts until the
// work is done, so the view cannot be deleted or give way meanwhile, but a slow query also holds
// up requests on all other views. The work must not lock viewMutex again.
template <typename Response, typename Work>
void SoundLibraryServiceImpl::WithView(int64_t viewId, ::rpcz::reply_handle<Response>& reply, Work&& work)
{
    const Server::ClientConnection caller = Server::ConnectionOf(reply);
    Answer(reply, [&](Response& response) {
        std::lock_guard<std::mutex> lock(viewMutex);
        const auto found = views.find(viewId);
        // Another connection's view is none of this one's.
        if (found == views.end() || !Server::IsSameConnection(found->second.owner, caller)) {
            // An unknown id and another connection's id get the same answer, so a client does not
            // learn which ids others hold.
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
    // Declared outside the work so that views taken from the table outlive the locks in it. The
    // Discard at the end counts on Answer having finished the work by then.
    Views closed;
    Answer(reply, [&](CreateViewResponse& response) {
        if (!IsBoundedViewSetting(request.read_column(), response)
            || !IsBoundedViewSetting(request.sort_condition(), response)
            || !IsBoundedViewSetting(request.search_condition(), response))
            return;
        {
            // A first check without taking over, so that a request with no chance is refused
            // before a view is built and no one loses a view for it. The lock is released while
            // the view is built.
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
        // An id of 0 means no sound list: the lookup and its lock are skipped and the pointer
        // stays null.
        if (request.sound_list_object_id() != 0) {
            auto lock = ObjectMapLock();
            soundList = CurrentObjectMap::GetInstance()->FindObject(request.sound_list_object_id());
        }
        auto view = std::make_unique<SoundDatabaseView>(database, soundList, request.read_column(),
                                                        request.sort_condition(), request.search_condition());
        std::lock_guard<std::mutex> lock(viewMutex);
        // Another request of the connection may have taken the last room meanwhile.
        if (!HasRoomForView(caller, closed, true)) {
            // This view was not entered or given an id. It still goes through Discard, where
            // erasing an absent key does nothing.
            closed.push_back(std::move(view));
            response.set_result(RESULT_MEMORY_ERROR);
            return;
        }
        // Ids are handed out under viewMutex and only grow. The choice of the oldest view relies
        // on this, as the table is walked in order of id.
        const int64_t id = nextViewId++;
        {
            std::lock_guard<std::mutex> idLock(viewIdMutex);
            // Entered before the listener is added, so the id is known from the first notification
            // on. Both steps use the pointer and have to precede the move into the table.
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
    // Does its own lookup instead of using WithView, because the table entry itself must go. The
    // ownership test is the same, and the view is destroyed only after the lock is released.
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
    // The setting is checked first and the view is changed only if it passes, so a refused request
    // leaves the view with its former columns. The sort and search conditions follow the same
    // pattern.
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
    // Translates row ids into positions within the view's current results. Changing the sort or
    // search condition can make these positions stale.
    WithView(request.view_id(), reply, [&](SoundDatabaseView& view, GetIndexOfRowIDResponse& response) {
        RowIdSet rowIds;
        if (!ReadRowIds(request.row_id(), rowIds, response))
            return;
        SparseSet<int32_t> indexes;
        view.GetIndexesOfRowIDs(rowIds, indexes);
        WriteClippedRanges(indexes, *response.mutable_index());
    });
}

void SoundLibraryServiceImpl::GetRowIDOfIndex(const GetRowIDOfIndexRequest& request,
                                              ::rpcz::reply_handle<GetRowIDOfIndexResponse> reply)
{
    // Goes the other way, from positions to row ids. The ids are collected in a set, so the answer
    // does not show which id stood at which position.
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
        // A vector keeps the ids in the order the view lists them, which the set in
        // GetRowIDOfIndex cannot do. They are sent one by one instead of as ranges.
        std::vector<int64_t> rowIds;
        view.GetRowIDVectorOfIndex(indexes, rowIds);
        for (const int64_t rowId : rowIds)
            response.add_row_id(rowId);
    });
}

} // namespace Corvane
