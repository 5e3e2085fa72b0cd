#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client.h"
#include "EngineFixture.h"
#include "RecordingService.h"
#include "ServerTestSupport.h"
#include "SparseSet.h"

#include "API/Message/ServerMessages.pb.h"

namespace Corvane::Testing {

// A product whose object server records the requests of its real sound-library and
// file-system services before they answer.
class ServicesTestProduct : public RuntimeTestProduct
{
public:
    std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Server* server) override;

    // The product's library tasks, with answers a client can tell apart.
    std::string GenerateReport(EngineContext*, int reportType) override
    {
        return "Report " + std::to_string(reportType);
    }
    void PerformDerivedObjectTasks(EngineContext*, std::vector<int64_t>& objectIds, bool) override
    {
        objectIds = {4, 5, 9};
    }
    static RowIdSet DerivedObjectIds()
    {
        RowIdSet ids;
        ids.Insert(4, 6);
        ids.Insert(9);
        return ids;
    }

    std::shared_ptr<RecordingService> soundLibrary;
    std::shared_ptr<RecordingService> fileSystem;
};

// A running server of that product and a connected client.
class ClientServicesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits, bounded, until every notification published so far has been handled.
    void Settle();
    void Publish(const TavuProtocolMessage::ServerPublishMessage& message);

    ServicesTestProduct product;
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<Client> client = std::make_unique<Client>();
};

// Deadlines that the deadline tests give the client: a held request of the short kind
// ends soon, one of the long kind waits as long as any test runs.
constexpr int kShortDeadlineForTestsMs = 150;
constexpr int kLongDeadlineForTestsMs = 600000;

// Each runs call on another thread while the service holds method, then lets the request
// through. True when the call ended while its request was held (within a generous bound):
// it went with a deadline of the short kind.
bool EndsWhileHeld(RecordingService& service, const std::string& method, const std::function<void()>& call);
// True when the call still waited well past the short deadline: a deadline of the long kind.
bool WaitsWhileHeld(RecordingService& service, const std::string& method, const std::function<void()>& call);

} // namespace Corvane::Testing
