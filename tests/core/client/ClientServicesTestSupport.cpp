/*
 * Puts recording wrappers around the real sound-library and file-system services and tells from
 * outside which kind of deadline a call uses. The check holds the request in the wrapper, runs the
 * call on a second thread and sees whether it ends before the request is let go.
 */
#include "ClientServicesTestSupport.h"

#include "FileSystemServiceImpl.h"
#include "Server.h"
#include "SoundLibraryServiceImpl.h"

namespace Corvane::Testing {

std::vector<std::shared_ptr<rpcz::service>> ServicesTestProduct::CreateProductServices(Server* server)
{
    // The server keeps a service under its name: these take the place of the plain ones.
    soundLibrary = std::make_shared<RecordingService>(std::make_shared<SoundLibraryServiceImpl>(server));
    fileSystem = std::make_shared<RecordingService>(std::make_shared<FileSystemServiceImpl>(server));
    return {soundLibrary, fileSystem};
}

void ClientServicesFixture::SetUp()
{
    ASSERT_EQ(client->Connect("tester", "1.0", "inproc", server->GetPort(), ""), Client::kConnected);
}

void ClientServicesFixture::TearDown()
{
    client.reset();
    server.reset();
}

void ClientServicesFixture::Settle()
{
    ASSERT_TRUE(client->Checkpoint(20000));
}

void ClientServicesFixture::Publish(const TavuProtocolMessage::ServerPublishMessage& message)
{
    server->GetServer().Publish(message);
}

namespace {

// Well past the short deadline of the tests.
constexpr auto kPastShortDeadline = std::chrono::milliseconds(600);
constexpr auto kEndBound = std::chrono::seconds(20);

bool EndedWhileHeld(RecordingService& service, const std::string& method, const std::function<void()>& call,
                    std::chrono::milliseconds wait)
{
    // The hold comes before the thread starts, or the request could be answered before it is
    // caught.
    service.Hold(method);
    auto running = std::async(std::launch::async, call);
    EXPECT_TRUE(service.WaitForHeld(1)) << method << " never reached the server";
    // Read before Release, which lets a call of either kind end; get then rethrows whatever the
    // call threw.
    const bool ended = running.wait_for(wait) == std::future_status::ready;
    service.Release();
    running.get();
    return ended;
}

} // namespace

bool EndsWhileHeld(RecordingService& service, const std::string& method, const std::function<void()>& call)
{
    return EndedWhileHeld(service, method, call, kEndBound);
}

// A deadline of 150 ms ends the call inside the 600 ms wait and gives false; one of 600000 ms
// gives true.
bool WaitsWhileHeld(RecordingService& service, const std::string& method, const std::function<void()>& call)
{
    return !EndedWhileHeld(service, method, call, kPastShortDeadline);
}

} // namespace Corvane::Testing
