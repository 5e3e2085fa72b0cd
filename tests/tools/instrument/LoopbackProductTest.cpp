// The loopback instrument in process, with the real object server: its identity, the
// device calls it records and the installation of a user bank sent over the wire.

#include "LoopbackInstrument.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "EngineContext.h"
#include "ObjectId.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerTestSupport.h"
#include "TestBanks.h"
#include "ZmqContext.h"
#include "rpcz/application.h"

namespace {

using namespace TavuProtocolMessage;
namespace Product = TavuProtocolMessage::CommonProduct;

constexpr int kDeadlineMs = 5000;
// A bank install verifies, reads and caches the whole bank.
constexpr int kInstallDeadlineMs = 60000;
constexpr size_t kChunkSize = 131072;

class LoopbackProductTest : public ::testing::Test
{
protected:
    LoopbackProductTest()
        : instrument(Corvane::Testing::FindFreePortPair(), std::filesystem::canonical(root.Path()).string()),
          application(InprocOptions()),
          channel(application.create_rpc_channel("inproc://" + std::to_string(instrument.GetPort()))),
          client(channel.get()),
          product(channel.get()),
          files(channel.get()),
          installer(channel.get())
    {
    }

    // The user bank's collection folder, where a client sends the bank's files.
    std::string RemoteBankFolder() const
    {
        return Corvane::MakeObjectIdFolder(instrument.GetRoot() + "/Internal/Collections", userBank);
    }

    void Send(const std::string& localPath, const std::string& remotePath)
    {
        const std::vector<uint8_t> bytes = TestBanks::ReadFile(localPath);
        size_t offset = 0;
        do {
            const size_t count = std::min(kChunkSize, bytes.size() - offset);
            WriteFileRequest request;
            request.set_file_path(remotePath);
            request.set_file_offset_bytes(offset);
            request.set_buffer(bytes.data() + offset, count);
            WriteFileResponse response;
            files.WriteFile(request, &response, kDeadlineMs);
            ASSERT_EQ(response.result(), RESULT_OK) << remotePath << " at " << offset;
            offset += count;
        } while (offset < bytes.size());
    }

    // Writes the bank locally, then sends each of its files as the bank transfer does.
    void SendBank(const TestBanks::BankShape& shape, bool corruptMetadata = false)
    {
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(local.Path(), shape);
        if (corruptMetadata) {
            std::vector<uint8_t> metadata = TestBanks::ReadFile(built.metadataFile);
            metadata[0] = 0xF0;
            TestBanks::WriteFile(built.metadataFile, metadata);
        }
        std::vector<std::string> paths = built.pcmFiles;
        paths.push_back(built.metadataFile);
        if (!built.precacheFile.empty())
            paths.push_back(built.precacheFile);
        for (const std::string& path : paths)
            Send(path, RemoteBankFolder() + "/" + Poco::Path(path).getFileName());
    }

    QueryResult Install(const std::string& id)
    {
        InstallFeatureRequest request;
        request.set_feature_uuid(id);
        InstallFeatureResponse response;
        installer.InstallFeature(request, &response, kInstallDeadlineMs);
        return response.result();
    }

    QueryResult Uninstall(const std::string& id)
    {
        UninstallFeatureRequest request;
        request.set_feature_uuid(id);
        UninstallFeatureResponse response;
        installer.UninstallFeature(request, &response, kDeadlineMs);
        return response.result();
    }

    Corvane::SampleBankBase* InstalledUserBank()
    {
        return instrument.GetContext().GetSampleBankManager()->FindBank(userBank.ToUuid());
    }

    // inproc endpoints exist only within one ZeroMQ context: the client shares the server's.
    static rpcz::application::options InprocOptions()
    {
        rpcz::application::options options;
        options.zeromq_context = &Corvane::API::ZmqContext::GetInstance();
        return options;
    }

    TestBanks::TempFolder root;
    Tessary::Instrument::LoopbackInstrument instrument;
    // The client goes before the instrument, whose last context takes the ZeroMQ context along.
    rpcz::application application;
    std::unique_ptr<rpcz::rpc_channel> channel;
    ClientService_Stub client;
    Product::ProductService_Stub product;
    FileSystemService_Stub files;
    ContentInstallationService_Stub installer;
    TestBanks::TempFolder local;
    const Corvane::ObjectId userBank{Corvane::kVendorUser, Corvane::kDataTypeSample, 0, Corvane::kBankIndex};
};

TEST_F(LoopbackProductTest, IdentifiesAsTheProductAndAdmitsEveryClient)
{
    ClientIdentifyServerResponse identity;
    client.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
    EXPECT_EQ(identity.result(), RESULT_OK);
    EXPECT_EQ(identity.product_name(), "Tavu strelline");
    EXPECT_EQ(identity.product_name_code(), "m52730");
    EXPECT_EQ(identity.product_version(), "2.0.0");

    for (const char* name : {"Tessary", "", "anything else"}) {
        ClientAddRequest request;
        request.set_client_name(name);
        request.set_client_version("0.0.1");
        ClientAddResponse added;
        client.Add(request, &added, kDeadlineMs);
        EXPECT_EQ(added.result(), RESULT_OK) << name;
        EXPECT_GT(added.client_id(), 0) << name;
    }
}

TEST_F(LoopbackProductTest, ReportsItsStorageAndAMemoryProtectThatIsOff)
{
    // What the bank editor's overview watches before it offers to send a bank.
    ObjectService_Stub objects(channel.get());
    GetValueRequest read;
    read.mutable_object_path()->set_path("Tavu strelline|Memory Protect");
    GetValueResponse value;
    objects.GetValue(read, &value, kDeadlineMs);
    EXPECT_EQ(value.result(), RESULT_OK);
    EXPECT_EQ(value.value().int_value(), 0);

    GetAvailableUserStorageSpaceRequest space;
    GetAvailableUserStorageSpaceResponse available;
    files.GetAvailableUserStorageSpace(space, &available, kDeadlineMs);
    EXPECT_EQ(available.result(), RESULT_OK);
    EXPECT_GT(available.available_space_bytes(), 0u);
}

TEST_F(LoopbackProductTest, DeviceCallsAreAnsweredAndRecordedInOrder)
{
    // What the application sends around a bank transfer.
    const std::vector<std::pair<std::string, int32_t>> popups = {{"", -1}, {"Transferring data", -1}, {"", -1}};
    const std::vector<std::pair<bool, bool>> activity = {{false, true}, {true, true}, {false, false}};
    for (size_t i = 0; i < popups.size(); ++i) {
        Product::PreventActivityRequest prevent;
        prevent.set_prevent(activity[i].first);
        prevent.set_also_steal_voices(activity[i].second);
        Product::PreventActivityResponse prevented;
        product.PreventActivity(prevent, &prevented, kDeadlineMs);
        EXPECT_EQ(prevented.result(), RESULT_OK);

        Product::ShowPopupMessageRequest popup;
        popup.set_text(popups[i].first);
        popup.set_time_ms(popups[i].second);
        Product::ShowPopupMessageResponse shown;
        product.ShowPopupMessage(popup, &shown, kDeadlineMs);
        EXPECT_EQ(shown.result(), RESULT_OK);
    }
    Product::GetUserSampleBankMemoryResponse memory;
    product.GetUserSampleBankMemory(Product::GetUserSampleBankMemoryRequest(), &memory, kDeadlineMs);
    EXPECT_EQ(memory.result(), RESULT_OK);
    EXPECT_EQ(uint32_t(memory.memory_bytes()), instrument.GetContext().GetSampleBankManager()->GetUserSampleBankMemory());
    Product::RebootResponse rebooted;
    product.Reboot(Product::RebootRequest(), &rebooted, kDeadlineMs);
    EXPECT_EQ(rebooted.result(), RESULT_OK);

    const Tessary::Instrument::ProductCallLog& log = instrument.GetProduct().GetCallLog();
    const auto shownPopups = log.GetPopups();
    ASSERT_EQ(shownPopups.size(), popups.size());
    const auto activityRequests = log.GetActivityRequests();
    ASSERT_EQ(activityRequests.size(), activity.size());
    for (size_t i = 0; i < popups.size(); ++i) {
        EXPECT_EQ(shownPopups[i].text, popups[i].first);
        EXPECT_EQ(shownPopups[i].timeMs, popups[i].second);
        EXPECT_EQ(activityRequests[i].prevent, activity[i].first);
        EXPECT_EQ(activityRequests[i].alsoStealVoices, activity[i].second);
    }
    EXPECT_EQ(log.GetMemoryAnswers(), std::vector<int32_t>{memory.memory_bytes()});
    EXPECT_EQ(log.GetNumReboots(), 1);

    // A call the loopback product does not serve keeps the generated answer.
    try {
        Product::GetMasterEQCoeffsResponse coefficients;
        product.GetMasterEQCoeffs(Product::GetMasterEQCoeffsRequest(), &coefficients, kDeadlineMs);
        ADD_FAILURE() << "GetMasterEQCoeffs answered";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_status(), rpcz::status::APPLICATION_ERROR);
        EXPECT_EQ(error.get_application_error_code(), rpcz::application_error::METHOD_NOT_IMPLEMENTED);
    }
}

TEST_F(LoopbackProductTest, SentUserBankInstallsAndUninstalls)
{
    TestBanks::BankShape shape;
    shape.name = "Sent Bank";
    // Two chunks of PCM data and a start range in the precache.
    shape.samples[0].frames = 100000;
    SendBank(shape);

    ASSERT_EQ(Install(userBank.ToBytes()), RESULT_OK);
    Corvane::SampleBankBase* installed = InstalledUserBank();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->GetName(), "Sent Bank");
    EXPECT_EQ(installed->GetNumSamples(), 1);
    EXPECT_TRUE(installed->IsPrecacheLoaded());

    ASSERT_EQ(Uninstall(userBank.ToBytes()), RESULT_OK);
    EXPECT_EQ(InstalledUserBank(), nullptr);
    EXPECT_FALSE(Poco::File(RemoteBankFolder()).exists());
    // Nothing left to remove is no failure; nothing left to install is.
    EXPECT_EQ(Uninstall(userBank.ToBytes()), RESULT_OK);
    EXPECT_NE(Install(userBank.ToBytes()), RESULT_OK);
}

TEST_F(LoopbackProductTest, BankThatDoesNotVerifyIsRefused)
{
    SendBank(TestBanks::BankShape(), true);
    EXPECT_EQ(Install(userBank.ToBytes()), RESULT_FILE_CONTENT_ERROR);
    EXPECT_EQ(InstalledUserBank(), nullptr);
}

TEST_F(LoopbackProductTest, OnlyTheUserBankIdIsInstalledOrRemoved)
{
    SendBank(TestBanks::BankShape());
    const Corvane::ObjectId factoryBank(Corvane::kVendorTavu, Corvane::kDataTypeSample, 0, Corvane::kBankIndex);
    const Corvane::ObjectId pcmFile(Corvane::kVendorUser, Corvane::kDataTypeMonolithicPcm, 0, 0);
    const std::string ids[] = {factoryBank.ToBytes(), pcmFile.ToBytes(), userBank.ToBytes().substr(0, 15),
                               userBank.ToBytes() + "x", ""};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id.size());
        EXPECT_EQ(Install(id), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(Uninstall(id), RESULT_WRONG_PARAMETER);
    }
    EXPECT_EQ(InstalledUserBank(), nullptr);
    EXPECT_TRUE(Poco::File(RemoteBankFolder()).exists());
}

} // namespace
