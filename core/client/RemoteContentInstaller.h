#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace TavuProtocolMessage {
class InstallFeatureResponse;
class UninstallFeatureResponse;
} // namespace TavuProtocolMessage

namespace Corvane {

class Client;

// Installs and removes a content package of the instrument, named by its 16-byte id.
class RemoteContentInstaller
{
public:
    // An installation may take long on the instrument.
    static constexpr int32_t kInstallDeadlineMs = 3600000;

    // Run on an rpc worker thread; the response is valid only during the call.
    using InstallCompletion = std::function<void(bool ok, const TavuProtocolMessage::InstallFeatureResponse*)>;
    using UninstallCompletion = std::function<void(bool ok, const TavuProtocolMessage::UninstallFeatureResponse*)>;

    explicit RemoteContentInstaller(Client* client) : client(client) {}

    // True when the instrument answers RESULT_OK; false on any failure.
    bool InstallFeature(const std::string& featureId);
    bool UninstallFeature(const std::string& featureId);
    // Return at once; the completion is not called when the request cannot be sent.
    void InstallFeatureAsync(const std::string& featureId, InstallCompletion completion);
    void UninstallFeatureAsync(const std::string& featureId, UninstallCompletion completion);

private:
    Client* const client;
};

} // namespace Corvane
