#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "Server.h"
#include "SoundDatabaseViewBase.h"
#include "SoundLibraryBase.h"

namespace Corvane {

class SoundDatabaseView;
class SoundLibrary;

// The sound library over the protocol: every request becomes one call on the process's
// sound library, its database or a view that a client made here, and the library's and
// the views' changes go to every client as notifications 300 to 306. Imports, exports, the
// rebuild, duplicates, remapping, the performance update, conversions, reports, the deletion
// of every sound of a type and the edits of more rows than one of the library's edit
// batches take long over a big library: they wait their turn in the server's
// LongRequestQueue (whose caps answer RESULT_MEMORY_ERROR) and are answered once done, so
// that the rpc workers stay free for every client's short requests.
class SoundLibraryServiceImpl : public TavuProtocolMessage::SoundLibraryService,
                                public SoundLibraryBase::Listener,
                                public SoundDatabaseViewBase::Listener
{
public:
    // A view is its connection's own: another connection's requests do not find it, and a
    // connection's views go when its TCP connection closes. One connection holds at most
    // kMaxViewsPerConnection (CreateView past it answers RESULT_MEMORY_ERROR), one remote
    // host kMaxViewsPerHost and the service kMaxViews. A host that holds its most still
    // gives a newcomer of its own a view: the oldest view of the host's connection that
    // holds the most gives way. A service that holds its most still gives a client of
    // another host a view: the oldest view of the host that holds the most gives way, as
    // long as that host keeps more than the newcomer's then holds (the process's own
    // connections count as one host there); otherwise the newcomer's own host gives way
    // within, as a full host does, and a host that holds none (or the process's own
    // connections, which no host cap bounds) gets RESULT_MEMORY_ERROR. A view that gave
    // way answers RESULT_NO_OBJECT to its owner. A host is a source address, as for the
    // registrations. Read columns, sort and search conditions past their bounds answer
    // RESULT_WRONG_PARAMETER.
    static constexpr size_t kMaxViewsPerConnection = 16;
    static constexpr size_t kMaxViewsPerHost = 64;
    static constexpr size_t kMaxViews = 256;
    static constexpr size_t kMaxConditionBytes = 4096;
    static constexpr int kMaxReadColumns = 256;
    // Views are counted from here: their notices carry the view's id where others carry an
    // object's, and object ids never come near it.
    static constexpr int64_t kFirstViewId = int64_t(1) << 62;
    // The most source ids one DuplicateSound takes (RESULT_WRONG_PARAMETER past it). The
    // protocol sets no cap; each source costs a file copy and a row, and a list of a
    // million would hold the library for hours.
    static constexpr int kMaxDuplicateSources = 1000;

    explicit SoundLibraryServiceImpl(Server* owner);
    ~SoundLibraryServiceImpl() override;
    Server* GetServer() const { return server; }

    // Views and row indexes.
    void CreateView(const TavuProtocolMessage::CreateViewRequest& request,
                    ::rpcz::reply_handle<TavuProtocolMessage::CreateViewResponse> reply) override;
    void DeleteView(const TavuProtocolMessage::DeleteViewRequest& request,
                    ::rpcz::reply_handle<TavuProtocolMessage::DeleteViewResponse> reply) override;
    void SetReadColumns(const TavuProtocolMessage::SetReadColumnsRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::SetReadColumnsResponse> reply) override;
    void SetSortCondition(const TavuProtocolMessage::SetSortConditionRequest& request,
                          ::rpcz::reply_handle<TavuProtocolMessage::SetSortConditionResponse> reply) override;
    void SetSearchCondition(const TavuProtocolMessage::SetSearchConditionRequest& request,
                            ::rpcz::reply_handle<TavuProtocolMessage::SetSearchConditionResponse> reply) override;
    void CountResults(const TavuProtocolMessage::CountResultsRequest& request,
                      ::rpcz::reply_handle<TavuProtocolMessage::CountResultsResponse> reply) override;
    void ReadRecords(const TavuProtocolMessage::ReadRecordsRequest& request,
                     ::rpcz::reply_handle<TavuProtocolMessage::ReadRecordsResponse> reply) override;
    void GetIndexOfRowID(const TavuProtocolMessage::GetIndexOfRowIDRequest& request,
                         ::rpcz::reply_handle<TavuProtocolMessage::GetIndexOfRowIDResponse> reply) override;
    void GetRowIDOfIndex(const TavuProtocolMessage::GetRowIDOfIndexRequest& request,
                         ::rpcz::reply_handle<TavuProtocolMessage::GetRowIDOfIndexResponse> reply) override;
    void GetRowIDVectorOfIndex(const TavuProtocolMessage::GetRowIDVectorOfIndexRequest& request,
                               ::rpcz::reply_handle<TavuProtocolMessage::GetRowIDVectorOfIndexResponse> reply) override;

    // Record queries.
    void GetCollectionMultiSampleList(
        const TavuProtocolMessage::GetCollectionMultiSampleListRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetCollectionMultiSampleListResponse> reply) override;
    void GetRowIdsForUuids(const TavuProtocolMessage::GetRowIdsForUuidsRequest& request,
                           ::rpcz::reply_handle<TavuProtocolMessage::GetRowIdsForUuidsResponse> reply) override;
    void GetStorageSize(const TavuProtocolMessage::GetStorageSizeRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::GetStorageSizeResponse> reply) override;

    // Remapping.
    void GetMultiSampleRemapTable(
        const TavuProtocolMessage::GetMultiSampleRemapTableRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetMultiSampleRemapTableResponse> reply) override;
    void RemapMultiSampleReferences(
        const TavuProtocolMessage::RemapMultiSampleReferencesRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::RemapMultiSampleReferencesResponse> reply) override;

    // Import and export.
    void ImportFile(const TavuProtocolMessage::ImportFileRequest& request,
                    ::rpcz::reply_handle<TavuProtocolMessage::ImportFileResponse> reply) override;
    void ImportFolder(const TavuProtocolMessage::ImportFolderRequest& request,
                      ::rpcz::reply_handle<TavuProtocolMessage::ImportFolderResponse> reply) override;
    void ImportFromBuffer(const TavuProtocolMessage::ImportFromBufferRequest& request,
                          ::rpcz::reply_handle<TavuProtocolMessage::ImportFromBufferResponse> reply) override;
    void UpdateObjectInfo(const TavuProtocolMessage::UpdateObjectInfoRequest& request,
                          ::rpcz::reply_handle<TavuProtocolMessage::UpdateObjectInfoResponse> reply) override;
    void ExportAll(const TavuProtocolMessage::ExportAllRequest& request,
                   ::rpcz::reply_handle<TavuProtocolMessage::ExportAllResponse> reply) override;
    void ExportLibrary(const TavuProtocolMessage::ExportLibraryRequest& request,
                       ::rpcz::reply_handle<TavuProtocolMessage::ExportLibraryResponse> reply) override;
    void ExportToBuffer(const TavuProtocolMessage::ExportToBufferRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::ExportToBufferResponse> reply) override;
    void RebuildDatabase(const TavuProtocolMessage::RebuildDatabaseRequest& request,
                         ::rpcz::reply_handle<TavuProtocolMessage::RebuildDatabaseResponse> reply) override;

    // Records and sound editing.
    void ReadRecord(const TavuProtocolMessage::ReadRecordRequest& request,
                    ::rpcz::reply_handle<TavuProtocolMessage::ReadRecordResponse> reply) override;
    void ReadMultipleRecords(const TavuProtocolMessage::ReadMultipleRecordsRequest& request,
                             ::rpcz::reply_handle<TavuProtocolMessage::ReadMultipleRecordsResponse> reply) override;
    void GetExampleRecord(const TavuProtocolMessage::GetExampleRecordRequest& request,
                          ::rpcz::reply_handle<TavuProtocolMessage::GetExampleRecordResponse> reply) override;
    void UpdateMetadata(const TavuProtocolMessage::UpdateMetadataRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::UpdateMetadataResponse> reply) override;
    void AddTag(const TavuProtocolMessage::AddTagRequest& request,
                ::rpcz::reply_handle<TavuProtocolMessage::AddTagResponse> reply) override;
    void RemoveTag(const TavuProtocolMessage::RemoveTagRequest& request,
                   ::rpcz::reply_handle<TavuProtocolMessage::RemoveTagResponse> reply) override;
    void DeleteSound(const TavuProtocolMessage::DeleteSoundRequest& request,
                     ::rpcz::reply_handle<TavuProtocolMessage::DeleteSoundResponse> reply) override;
    void DeleteAllSoundsForType(
        const TavuProtocolMessage::DeleteAllSoundsForTypeRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::DeleteAllSoundsForTypeResponse> reply) override;
    void DuplicateSound(const TavuProtocolMessage::DuplicateSoundRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::DuplicateSoundResponse> reply) override;
    void GetUniqueStringValues(const TavuProtocolMessage::GetUniqueStringValuesRequest& request,
                               ::rpcz::reply_handle<TavuProtocolMessage::GetUniqueStringValuesResponse> reply) override;
    void GetIdsMatchingDataTypes(
        const TavuProtocolMessage::GetIdsMatchingDataTypesRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetIdsMatchingDataTypesResponse> reply) override;

    // Sample collections.
    void GetSampleCollectionUuid(
        const TavuProtocolMessage::GetSampleCollectionUuidRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetSampleCollectionUuidResponse> reply) override;
    void GetCollectionNames(const TavuProtocolMessage::GetCollectionNamesRequest& request,
                            ::rpcz::reply_handle<TavuProtocolMessage::GetCollectionNamesResponse> reply) override;
    void GetAllSampleCollectionInfo(
        const TavuProtocolMessage::GetAllSampleCollectionInfoRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetAllSampleCollectionInfoResponse> reply) override;
    void GetInstruments(const TavuProtocolMessage::GetInstrumentsRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::GetInstrumentsResponse> reply) override;
    void GetTotalFlorrentDataSize(
        const TavuProtocolMessage::GetTotalFlorrentDataSizeRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::GetTotalFlorrentDataSizeResponse> reply) override;
    void SetSampleCollectionPreload(
        const TavuProtocolMessage::SetSampleCollectionPreloadRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::SetSampleCollectionPreloadResponse> reply) override;

    // Performance update, conversions and reports.
    void UpdateProgramInPerformance(
        const TavuProtocolMessage::UpdateProgramInPerformanceRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::UpdateProgramInPerformanceResponse> reply) override;
    void PerformSoundConversionTasks(
        const TavuProtocolMessage::PerformSoundConversionTasksRequest& request,
        ::rpcz::reply_handle<TavuProtocolMessage::PerformSoundConversionTasksResponse> reply) override;
    void GenerateReport(const TavuProtocolMessage::GenerateReportRequest& request,
                        ::rpcz::reply_handle<TavuProtocolMessage::GenerateReportResponse> reply) override;

    // SoundLibraryBase::Listener: published as notifications 300 to 304 and 306.
    void SampleCollectionAdded(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& collections) override;
    void SampleCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& collections) override;
    void PreloadChanged(SoundLibraryBase*, const Poco::UUID& collection, bool preload) override;
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override;
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override;
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override;

    // SoundDatabaseViewBase::Listener: notification 305 under the view's id.
    void ViewUpdated(SoundDatabaseViewBase* view) override;

    size_t GetNumViews() const;
    // Deletes the views whose connection has closed; the server's ping thread calls it.
    void DropViewsOfClosedConnections();

private:
    struct ViewEntry
    {
        std::unique_ptr<SoundDatabaseView> view;
        Server::SeenConnection owner;
    };
    using Views = std::vector<std::unique_ptr<SoundDatabaseView>>;
    using ViewTable = std::map<int64_t, ViewEntry>;

    template <typename Response, typename Work>
    void WithView(int64_t viewId, ::rpcz::reply_handle<Response>& reply, Work&& work);
    // Answer, on the server's long requests' thread in the request's turn. work may read
    // the request, which lives until the answer.
    template <typename Response, typename Work>
    void AnswerLater(const ::rpcz::reply_handle<Response>& reply, Work work);
    // An edit of the rows of range: at once when they are one of the library's edit batches
    // at most, else later as the long requests are. work(ids, response) gets the range read
    // as ids; a range that no table can hold answers RESULT_WRONG_PARAMETER at once.
    template <typename Response, typename Field, typename Work>
    void AnswerRangeEdit(const Field& range, const ::rpcz::reply_handle<Response>& reply, Work work);
    // With viewMutex held: whether the connection may make one more view, after the views
    // of closed connections have been taken out into closed. Where a view must give way,
    // takeOver moves it into closed; without it the room is only looked for.
    bool HasRoomForView(const Server::ClientConnection& caller, Views& closed, bool takeOver);
    // With viewMutex held: the oldest view of the host's connection that holds the most, or
    // views.end() when the host holds none.
    ViewTable::iterator FindViewGivingWayWithin(const std::string& host);
    // With viewMutex held: the oldest view of the host that holds the most, when it holds
    // more than one beyond what host holds; views.end() otherwise.
    ViewTable::iterator FindViewGivingWayToAnotherHost(const std::string& host);
    // With viewMutex held.
    void TakeViewsOfClosedConnections(Views& closed);
    // Ends the views' registrations and deletes them, without viewMutex.
    void Discard(Views& discarded);

    Server* server;
    mutable std::mutex viewMutex;
    ViewTable views;
    int64_t nextViewId = kFirstViewId;
    // The ids by view, for the notices: a view notifies while a handler holds viewMutex.
    std::mutex viewIdMutex;
    std::map<const SoundDatabaseViewBase*, int64_t> viewIds;
};

} // namespace Corvane
