#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <Poco/UUID.h>

#include "ServerMessageListener.h"
#include "SoundLibraryBase.h"

namespace Corvane {

class Client;

// The client's sound library: the instrument's library behind its sound-library
// service. Made when a connection opens, with the instrument's sample collections.
class RemoteSoundLibrary : public SoundLibraryBase, public ServerMessageListener
{
public:
    // The id the instrument publishes its library notifications under.
    static constexpr int64_t kLibraryObjectId = 1;

    struct SampleCollectionInfo
    {
        std::string name;
        std::string vendor;
        uint64_t storageSizeBytes = 0;
        uint64_t ramSizeBytes = 0;
        bool preload = false;
    };
    using SampleCollections = std::map<Poco::UUID, SampleCollectionInfo>;

    // Reads the collection list; without an answer the list starts empty.
    explicit RemoteSoundLibrary(Client* client);
    ~RemoteSoundLibrary() override;

    SampleCollections GetSampleCollections() const;

    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;

private:
    Client* const client;
    mutable std::mutex collectionMutex;
    SampleCollections collections;
};

} // namespace Corvane
