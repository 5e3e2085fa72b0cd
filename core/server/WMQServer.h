#pragma once

#include "Server.h"

namespace Corvane {

// The object server that an engine context creates: announced under the instrument's
// service type, with the framework's API identity, the product's client admission,
// strings and services.
class WMQServer : public Server
{
public:
    static constexpr const char* kServiceType = "_tavu-synth._tcp";

    explicit WMQServer(EngineContext* context);

    std::string GetApiName() override;
    int32_t GetApiVersion() override;
    bool AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason) override;
    void AddProductServices() override;

    std::string GetProductName() override;
    std::string GetProductNameCode() override;
    std::string GetProductVersion() override;
};

} // namespace Corvane
