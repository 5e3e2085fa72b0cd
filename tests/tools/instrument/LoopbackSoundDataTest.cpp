// The loopback instrument loads its sound data by itself: the banks present at start once
// the engine runs, a bank sent and installed by a client, and a collection the sound
// library adds later; it reports the sound data preloaded, and its sound library lists the
// multisamples of the user bank while it is installed.

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineContext.h"
#include "EngineFixture.h"
#include "LoopbackClient.h"
#include "LoopbackInstrument.h"
#include "ObjectId.h"
#include "ProgressManager.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ServerTestSupport.h"
#include "SoundLibrary.h"
#include "TestBanks.h"
#include "WMQServer.h"

namespace {

using Tessary::Instrument::LoopbackInstrument;
using Tessary::Instrument::Testing::LoopbackClient;
using TestBanks::BankShape;

BankShape MakeBank(const char* vendor, int bankNumber, int channels, int frames)
{
    BankShape shape;
    shape.vendorName = std::string(vendor);
    shape.bankNumber = bankNumber;
    shape.name = std::string(vendor) + " Bank";
    shape.samples[0].channels = channels;
    shape.samples[0].frames = frames;
    return shape;
}

class LoopbackSoundDataTest : public ::testing::Test
{
protected:
    // Where the instrument keeps the bank, as a send or an earlier run leaves it.
    TestBanks::BuiltBank PlaceBank(const BankShape& shape)
    {
        const std::string folder = Corvane::MakeObjectIdFolder(rootPath + "/Internal/Collections", shape.BankId());
        Poco::File(folder).createDirectories();
        return TestBanks::WriteFolderBank(folder, shape);
    }

    void Start()
    {
        instrument = std::make_unique<LoopbackInstrument>(Corvane::Testing::FindFreePortPair(), rootPath);
        instrument->GetServer().AddStateListener(&recorder);
        remote = std::make_unique<LoopbackClient>(*instrument);
    }

    Corvane::EngineContext& Context() { return instrument->GetContext(); }

    // The instrument stops and starts again on the same root.
    void Restart()
    {
        remote.reset();
        instrument.reset();
        Start();
    }

    static uint64_t MultiSampleRows()
    {
        Corvane::RowIdSet ids;
        Corvane::SoundLibrary::GetInstance()->GetIdsMatchingDataTypes(
            {TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE}, ids);
        return ids.Count();
    }

    // The start data of a bank's first sample as a voice reads it: its frames, or nothing
    // while the start cache is not loaded.
    std::vector<uint8_t> StartData(const BankShape& shape)
    {
        Corvane::SampleBankBase* bank = Context().GetSampleBankManager()->FindBank(shape.BankId().ToUuid());
        if (bank == nullptr)
            return {};
        Corvane::SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
        if (!source->IsStartCacheLoaded(0, false))
            return {};
        int32_t frames = 0;
        const uint8_t* data = source->GetStartCacheData(0, frames, false);
        return std::vector<uint8_t>(data, data + size_t(frames) * size_t(shape.samples[0].channels) * 2u);
    }

    static std::vector<uint8_t> ExpectedStartData(const BankShape& shape)
    {
        const TestBanks::SampleShape& sample = shape.samples[0];
        return TestBanks::ExpectedFrames(shape, 0, 0, std::min(sample.frames, sample.cacheFrames));
    }

    TestBanks::TempFolder root;
    const std::string rootPath = std::filesystem::canonical(root.Path()).string();
    TestBanks::TempFolder local;
    // Outlives the instrument's server, which keeps it among its state listeners.
    Corvane::Testing::ServerStateRecorder recorder;
    std::unique_ptr<LoopbackInstrument> instrument;
    // Goes before the instrument, whose last context takes the ZeroMQ context along.
    std::unique_ptr<LoopbackClient> remote;
};

TEST_F(LoopbackSoundDataTest, BanksPresentAtStartHaveTheirStartDataLoadedAndTheServerReportsIt)
{
    // A bank a send left in an earlier run, and a bank of the maker.
    const BankShape banks[] = {MakeBank("User", 0, 1, 12000), MakeBank("Tavu", 3, 2, 5000)};
    for (const BankShape& shape : banks)
        PlaceBank(shape);
    Start();

    ASSERT_TRUE(recorder.WaitForSoundDataPreloaded(instrument->GetServer()));
    for (const BankShape& shape : banks) {
        SCOPED_TRACE(shape.name);
        EXPECT_EQ(StartData(shape), ExpectedStartData(shape));
    }
    EXPECT_EQ(Context().GetProgressManager()->GetNumChildren(), 0);
}

TEST_F(LoopbackSoundDataTest, ABankSentAndInstalledLaterHasItsStartDataLoaded)
{
    Start();
    ASSERT_TRUE(recorder.WaitForSoundDataPreloaded(instrument->GetServer()));
    Corvane::Testing::LoadingItemsSeen seen;
    Context().GetProgressManager()->AddListener(&seen);

    const BankShape shape = MakeBank("User", 0, 1, 100000);
    remote->SendBank(local.Path(), shape);
    ASSERT_EQ(remote->Install(LoopbackClient::kUserBank.ToBytes()), TavuProtocolMessage::RESULT_OK);
    ASSERT_TRUE(Corvane::Testing::WaitForEngineTasks(Context()));
    Context().GetProgressManager()->RemoveListener(&seen);

    EXPECT_EQ(StartData(shape), ExpectedStartData(shape));
    EXPECT_EQ(seen.GetItems(), 1) << "the engine's task for the collection the install added";
    EXPECT_EQ(Context().GetProgressManager()->GetNumChildren(), 0);
}

TEST_F(LoopbackSoundDataTest, ACollectionAddedLaterIsPreloadedWhenItIsMarkedForPreload)
{
    Start();
    ASSERT_TRUE(recorder.WaitForSoundDataPreloaded(instrument->GetServer()));
    struct Case
    {
        bool preload;
        int bankNumber;
    };
    for (const Case& c : {Case{true, 4}, Case{false, 5}}) {
        SCOPED_TRACE(c.preload);
        // What the sound library's import of a bank does: the bank joins the manager,
        // then its collection the library.
        const BankShape shape = MakeBank("Tavu", c.bankNumber, 1, 9000);
        const TestBanks::BuiltBank built = PlaceBank(shape);
        ASSERT_TRUE(Context().GetSampleBankManager()->OpenBankMetadataFile(built.metadataFile));
        ASSERT_TRUE(StartData(shape).empty()) << "its start cache is not loaded before the collection is added";

        Corvane::Testing::LoadingItemsSeen seen;
        Context().GetProgressManager()->AddListener(&seen);
        Corvane::SoundLibrary::GetInstance()->AddSampleCollection(shape.BankId().ToUuid(), c.preload);
        ASSERT_TRUE(Corvane::Testing::WaitForEngineTasks(Context()));
        Context().GetProgressManager()->RemoveListener(&seen);

        EXPECT_EQ(StartData(shape), c.preload ? ExpectedStartData(shape) : std::vector<uint8_t>());
        EXPECT_EQ(seen.GetItems(), c.preload ? 1 : 0);
    }
}

// The application's multisamples carry ids of their own, which only the installed bank ties
// to it: once the bank is uninstalled, by itself or by a send that then fails, none of
// them is listed, also after a restart.
TEST_F(LoopbackSoundDataTest, AnUninstalledUserBankLeavesNoMultiSampleInTheLibrary)
{
    Start();
    BankShape shape = MakeBank("User", 0, 1, 1000);
    shape.multiSamples.assign(3, TestBanks::MultiSampleShape());
    for (size_t i = 0; i < shape.multiSamples.size(); ++i)
        shape.multiSamples[i].name = "Sent " + std::to_string(i);
    const std::string id = LoopbackClient::kUserBank.ToBytes();

    remote->SendBank(local.Path(), shape);
    ASSERT_EQ(remote->Install(id), TavuProtocolMessage::RESULT_OK);
    EXPECT_EQ(MultiSampleRows(), 3u);
    ASSERT_EQ(remote->Uninstall(id), TavuProtocolMessage::RESULT_OK);
    EXPECT_EQ(MultiSampleRows(), 0u);

    // A send removes the bank before its files go; here the new bank does not verify.
    remote->SendBank(local.Path(), shape);
    ASSERT_EQ(remote->Install(id), TavuProtocolMessage::RESULT_OK);
    ASSERT_EQ(MultiSampleRows(), 3u);
    ASSERT_EQ(remote->Uninstall(id), TavuProtocolMessage::RESULT_OK);
    remote->SendBank(local.Path(), shape, true);
    EXPECT_EQ(remote->Install(id), TavuProtocolMessage::RESULT_FILE_CONTENT_ERROR);
    EXPECT_EQ(MultiSampleRows(), 0u);

    Restart();
    EXPECT_EQ(MultiSampleRows(), 0u);
}

} // namespace
