/*
 * Answers the sample collection requests directly on the calling thread, without the long request
 * queue or the view table. Each handler hands Answer a lambda that fills the response from the
 * library, and Answer sends the one reply when the lambda returns or throws. Library() throws
 * while there is no library instance, so a request that comes too early is answered
 * RESULT_GENERIC_FAILURE.
 */
#include "SoundLibraryServiceImpl.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ServiceAnswer.h"
#include "SoundDatabase.h"
#include "SoundLibraryServiceFrame.h"

namespace Corvane {

using namespace TavuProtocolMessage;
using namespace SoundLibraryRequests;

// ---- sample collections ----

void SoundLibraryServiceImpl::GetSampleCollectionUuid(const GetSampleCollectionUuidRequest& request,
                                                      ::rpcz::reply_handle<GetSampleCollectionUuidResponse> reply)
{
    // Library() must be called inside the lambda: thrown outside it, its exception would miss
    // Answer's catch and the reply would not be sent.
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
        // An empty table gives a response without entries, which is no failure.
        for (const auto& [id, entry] : Library().GetSampleCollections()) {
            auto& info = *response.add_collection_info();
            info.set_name(entry.name);
            // The UUID travels as raw bytes, the form that UuidOfBytes reads back in
            // SetSampleCollectionPreload.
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
        // The throw becomes RESULT_GENERIC_FAILURE in Answer, so that a missing database does not
        // look like an empty list of instruments.
        if (database == nullptr)
            throw std::runtime_error("The sound library has no database");
        std::vector<std::pair<std::string, std::string>> pairs;
        int32_t presets = 0;
        database->GetInstruments(request.data_type(), pairs, presets);
        // The two lists run in parallel and must grow together: the pairs (A, x) and (A, y) go out
        // as main A, A and sub x, y, with the repeated main category kept.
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
    // There is nothing to fill in: success is the response with its defaults, and only an
    // exception sets a result.
    Answer(reply, [&](SetSampleCollectionPreloadResponse&) {
        // A collection_uuid shorter than 16 bytes reaches the library as the null UUID.
        Library().SetSampleCollectionPreload(UuidOfBytes(request.collection_uuid()), request.preload());
    });
}

} // namespace Corvane
