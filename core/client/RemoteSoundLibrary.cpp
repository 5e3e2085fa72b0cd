#include "RemoteSoundLibrary.h"

#include <exception>

#include "Client.h"
#include "ObjectId.h"
#include "UuidConversions.h"

#include "API/Message/SoundLibraryMessages.rpcz.h"

namespace Corvane {

RemoteSoundLibrary::RemoteSoundLibrary(Client* owner) : client(owner)
{
    client->AddServerMessageListener(kLibraryObjectId, this);

    TavuProtocolMessage::GetAllSampleCollectionInfoRequest request;
    TavuProtocolMessage::GetAllSampleCollectionInfoResponse response;
    const Client::StubsPointer stubs = client->GetStubs();
    if (stubs->soundLibrary == nullptr)
        return;
    try {
        stubs->soundLibrary->GetAllSampleCollectionInfo(request, &response, client->GetShortDeadlineMs());
    } catch (const std::exception&) {
        return;
    }
    // The result is not looked at: whatever list came is taken.
    std::lock_guard<std::mutex> lock(collectionMutex);
    for (const auto& entry : response.collection_info()) {
        if (entry.uuid().size() < 16)
            continue;
        const std::string bytes = entry.uuid().substr(0, 16);
        Poco::UUID id;
        UuidFromBytes(bytes, id);
        SampleCollectionInfo info;
        info.name = entry.name();
        info.vendor = GetVendorName(uint8_t(bytes[4]));
        info.storageSizeBytes = entry.storage_size_bytes();
        info.ramSizeBytes = entry.ram_size_bytes();
        info.preload = entry.preload();
        collections.emplace(id, info);
    }
}

RemoteSoundLibrary::~RemoteSoundLibrary()
{
    client->UnregisterServerMessageListener(kLibraryObjectId, this);
}

RemoteSoundLibrary::SampleCollections RemoteSoundLibrary::GetSampleCollections() const
{
    std::lock_guard<std::mutex> lock(collectionMutex);
    return collections;
}

void RemoteSoundLibrary::HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage&)
{
}

} // namespace Corvane
