// The loopback instrument in process, with the real object server: its identity, the
// device calls it records and the installation of a user bank sent over the wire.

#include "LoopbackInstrument.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <filesystem>
#include <string>
#include <vector>

#include "API/Message/ObjectMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FifoInPlace.h"
#include "LoopbackClient.h"
#include "LoopbackProduct.h"
#include "ObjectId.h"
#include "PerformancePool.h"
#include "PoolObject.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerTestSupport.h"
#include "TestBanks.h"

namespace {

using namespace TavuProtocolMessage;
namespace Product = TavuProtocolMessage::CommonProduct;
using Tessary::Instrument::Testing::LoopbackClient;

constexpr int kDeadlineMs = LoopbackClient::kDeadlineMs;

// Gives each test a new instrument with an empty root, and a client that reaches it over inproc in
// the same process. Requests go through the stubs, while results can also be read directly from
// the engine. The order of the members is binding: the instrument needs the root folder, the
// client needs the instrument, and destruction runs the other way round.
class LoopbackProductTest : public ::testing::Test
{
protected:
    LoopbackProductTest()
        : instrument(Corvane::Testing::FindFreePortPair(), std::filesystem::canonical(root.Path()).string()),
          remote(instrument),
          client(remote.client),
          product(remote.product),
          files(remote.files)
    {
    }

    std::string RemoteBankFolder() const { return remote.RemoteBankFolder(); }
    // Builds the bank in the local folder and sends it from there into the root's collection
    // folder; nothing is installed yet. An assertion that fails on the way ends only the helper it
    // is in, and the test continues with an incomplete bank.
    void SendBank(const TestBanks::BankShape& shape, bool corruptMetadata = false)
    {
        remote.SendBank(local.Path(), shape, corruptMetadata);
    }
    QueryResult Install(const std::string& id) { return remote.Install(id); }
    QueryResult Uninstall(const std::string& id) { return remote.Uninstall(id); }

    // Looks past the wire into the sample bank manager and gives null when the user bank is not
    // there. Tests ask again after an uninstall rather than keep an earlier pointer.
    Corvane::SampleBankBase* InstalledUserBank()
    {
        return instrument.GetContext().GetSampleBankManager()->FindBank(userBank.ToUuid());
    }

    TestBanks::TempFolder root;
    Tessary::Instrument::LoopbackInstrument instrument;
    LoopbackClient remote;
    // These three refer to stubs inside remote, so they have to be declared after it.
    ClientService_Stub& client;
    Product::ProductService_Stub& product;
    FileSystemService_Stub& files;
    TestBanks::TempFolder local;
    const Corvane::ObjectId userBank = LoopbackClient::kUserBank;
};

TEST_F(LoopbackProductTest, IdentifiesAsTheProductAndAdmitsEveryClient)
{
    ClientIdentifyServerResponse identity;
    client.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
    EXPECT_EQ(identity.result(), RESULT_OK);
    EXPECT_EQ(identity.product_name(), "Tavu strelline");
    EXPECT_EQ(identity.product_name_code(), "m52730");
    EXPECT_EQ(identity.product_version(), "2.0.0");

    // The name plays no part in the admission: very different ones are accepted alike, and each
    // gets a positive id.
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
    ObjectService_Stub objects(remote.GetChannel());
    GetValueRequest read;
    // The path begins with the product name that IdentifyServer reports, so the two have to change
    // together.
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
    // Pairs of prevent and also_steal_voices, matched to the popups by index: round i sends one of
    // each. The two lists must stay equally long.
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
    // The field is a signed 32-bit number, the engine's count is compared as unsigned. A size of
    // 3221225472 bytes would travel as -1073741824, and the cast turns it back.
    EXPECT_EQ(uint32_t(memory.memory_bytes()),
              instrument.GetContext().GetSampleBankManager()->GetUserSampleBankMemory());
    Product::RebootResponse rebooted;
    // The test goes on in the same process after this call; what is checked further down is that
    // it was counted once.
    product.Reboot(Product::RebootRequest(), &rebooted, kDeadlineMs);
    EXPECT_EQ(rebooted.result(), RESULT_OK);

    // Can be read without waiting, since each call above has returned with its answer. The order
    // is kept within each kind of call; how popups and activity requests alternate is not checked.
    const Tessary::Instrument::ProductCallLog& log = instrument.GetProduct().GetCallLog();
    const auto shownPopups = log.GetPopups();
    // Asserted rather than expected, because the loop below indexes the recorded lists up to these
    // sizes.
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
        // The stub throws when the server answers with an error, so reaching the line after the
        // call means that it was served.
        Product::GetMasterEQCoeffsResponse coefficients;
        product.GetMasterEQCoeffs(Product::GetMasterEQCoeffsRequest(), &coefficients, kDeadlineMs);
        ADD_FAILURE() << "GetMasterEQCoeffs answered";
    } catch (const rpcz::rpc_error& error) {
        // This status shows that the server did reply, unlike a deadline that passed; the code
        // then tells that the method is the reason.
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
    // Stops here on null, as the next lines use the pointer.
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->GetName(), "Sent Bank");
    EXPECT_EQ(installed->GetNumSamples(), 1);
    EXPECT_TRUE(installed->IsPrecacheLoaded());

    // An uninstall has two effects to check: the bank leaves the engine, and the folder with the
    // sent files leaves the disk.
    ASSERT_EQ(Uninstall(userBank.ToBytes()), RESULT_OK);
    EXPECT_EQ(InstalledUserBank(), nullptr);
    EXPECT_FALSE(Poco::File(RemoteBankFolder()).exists());
    // Nothing left to remove is no failure; nothing left to install is.
    EXPECT_EQ(Uninstall(userBank.ToBytes()), RESULT_OK);
    EXPECT_NE(Install(userBank.ToBytes()), RESULT_OK);
}

TEST_F(LoopbackProductTest, BankThatDoesNotVerifyIsRefused)
{
    // The flag overwrites the first metadata byte with 0xF0 before the files are sent. The
    // transfer itself succeeds, so the refusal has to come from the install.
    SendBank(TestBanks::BankShape(), true);
    EXPECT_EQ(Install(userBank.ToBytes()), RESULT_FILE_CONTENT_ERROR);
    EXPECT_EQ(InstalledUserBank(), nullptr);
}

// A FIFO in place of the sent metadata file would hold the install, and the context with
// it, until a writer came: the install is refused at once and the next client is served.
TEST_F(LoopbackProductTest, AFifoInPlaceOfTheMetadataFileIsRefusedAndLaterCallsAreServed)
{
    SendBank(TestBanks::BankShape());
    // The server's metadata file is named after the bank's id in text form. The FIFO can take its
    // place only once the bank has been sent.
    Corvane::Testing::FifoInPlace fifo(RemoteBankFolder() + "/" + userBank.ToText());
    ASSERT_TRUE(fifo.IsMade());
    EXPECT_EQ(Install(userBank.ToBytes()), RESULT_FILE_CONTENT_ERROR);
    EXPECT_FALSE(fifo.Stop()) << "the install waited on the FIFO";
    EXPECT_EQ(InstalledUserBank(), nullptr);

    // A client with an application and a channel of its own. Being local to the test, it goes
    // before the fixture's instrument, as it must.
    LoopbackClient other(instrument);
    ObjectService_Stub objects(other.GetChannel());
    GetValueRequest read;
    read.mutable_object_path()->set_path("Tavu strelline|Memory Protect");
    GetValueResponse value;
    objects.GetValue(read, &value, kDeadlineMs);
    EXPECT_EQ(value.result(), RESULT_OK);
    EXPECT_EQ(Uninstall(userBank.ToBytes()), RESULT_OK);
}

TEST_F(LoopbackProductTest, OnlyTheUserBankIdIsInstalledOrRemoved)
{
    // A complete bank is in place, so a refusal below cannot be due to missing files; the id alone
    // decides.
    SendBank(TestBanks::BankShape());
    // Each of these two differs from the user bank in one respect that matters: this one in the
    // vendor, the next in the data type. The cut and the lengthened id then test the length.
    const Corvane::ObjectId factoryBank(Corvane::kVendorTavu, Corvane::kDataTypeSample, 0, Corvane::kBankIndex);
    const Corvane::ObjectId pcmFile(Corvane::kVendorUser, Corvane::kDataTypeMonolithicPcm, 0, 0);
    const std::string ids[] = {factoryBank.ToBytes(), pcmFile.ToBytes(), userBank.ToBytes().substr(0, 15),
                               userBank.ToBytes() + "x", ""};
    for (const std::string& id : ids) {
        // The ids are raw bytes and would not print well, so the trace shows their length.
        SCOPED_TRACE(id.size());
        EXPECT_EQ(Install(id), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(Uninstall(id), RESULT_WRONG_PARAMETER);
    }
    EXPECT_EQ(InstalledUserBank(), nullptr);
    // The refused removals must not have touched the files that were sent.
    EXPECT_TRUE(Poco::File(RemoteBankFolder()).exists());
}

// Performances nobody uses make room once the pool holds as many as the product allows.
TEST_F(LoopbackProductTest, ThePerformancePoolKeepsNoMoreUnusedPerformancesThanTheProductAllows)
{
    Corvane::EngineContext& context = instrument.GetContext();
    // Held for the whole loop, as the pool is used directly and not through the server. No request
    // is sent meanwhile.
    Corvane::ContextWriteLock lock(&context);
    Corvane::PerformancePool* pool = context.GetPerformancePool();
    ASSERT_NE(pool, nullptr);
    const int capacity = Tessary::Instrument::LoopbackProduct::kPerformancePoolCapacity;
    // Three times the capacity, so that the pool fills up and then has to make room again and
    // again. With a capacity of 4, ids 1 to 4 fill it and 5 to 12 each need a place.
    for (int64_t id = 1; id <= 3 * capacity; ++id) {
        Corvane::PoolObject* performance = pool->Acquire(id, Corvane::kLoadModeNone, nullptr);
        ASSERT_NE(performance, nullptr) << id;
        // Released before the count is taken: no performance is in use at that point, so the limit
        // applies to everything the pool holds.
        performance->Release(false);
        // Checked in each round, since a pool that grew too far and shrank later would pass a
        // single check at the end.
        EXPECT_LE(pool->GetObjectCount(), size_t(capacity)) << id;
    }
}

} // namespace
