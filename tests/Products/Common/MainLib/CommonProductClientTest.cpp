#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonProductClient.h"
#include "EngineFixture.h"
#include "LoopbackInstrument.h"
#include "RemoteFileSystem.h"
#include "ServerTestSupport.h"
#include "TransferTestFiles.h"

#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"

namespace Corvane::CommonProduct {
namespace {

namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage::CommonProduct;
using Tessary::Instrument::LoopbackInstrument;
using Tessary::Instrument::LoopbackProduct;
using Scope = CommonProductClient::Scope;
using Testing::HexOf;
using Testing::Md5Text;
using Testing::Pattern;
using Testing::ReadWhole;
using Testing::WriteWhole;

// A folder of the test's own that goes with it.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const std::string& role)
        : path(fs::temp_directory_path()
               / ("tessary-product-client-" + role + "-" + std::to_string(::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::remove_all(path);
        fs::create_directories(path);
        path = fs::canonical(path);
    }
    ~TemporaryFolder() { fs::remove_all(path); }

    fs::path path;
};

// ---- The loopback instrument, connected as the application connects

class LoopbackInstrumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = std::make_unique<LoopbackInstrument>(Testing::FindFreePortPair(), root.path.string());
        client = std::make_unique<CommonProductClient>();
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
        ASSERT_EQ(client->Connect("Tessary", "1.0.0", LoopbackInstrument::kBindAddress, instrument->GetPort(),
                                  LoopbackProduct::kProductName),
                  Client::kConnected);
        files = client->GetRemoteFileSystem();
    }
    void TearDown() override
    {
        client.reset();
        instrument.reset();
    }

    const Tessary::Instrument::ProductCallLog& Log() { return instrument->GetProduct().GetCallLog(); }
    Poco::Path DevicePath(const std::string& name) const
    {
        return Poco::Path(instrument->GetRoot() + "/User/" + name, Poco::Path::PATH_UNIX);
    }
    fs::path OnDevice(const std::string& name) const { return fs::path(instrument->GetRoot()) / "User" / name; }

    TemporaryFolder root{"instrument"};
    TemporaryFolder local{"local"};
    std::unique_ptr<LoopbackInstrument> instrument;
    std::unique_ptr<CommonProductClient> client;
    RemoteFileSystem* files = nullptr;
};

TEST_F(LoopbackInstrumentTest, TheClientIdentifiesTheInstrument)
{
    EXPECT_EQ(client->GetProductName(), LoopbackProduct::kProductName);
    EXPECT_EQ(client->GetProductNameCode(), LoopbackProduct::kProductNameCode);
    EXPECT_EQ(client->GetProductVersion(), LoopbackProduct::kProductVersion);

    CommonProductClient other;
    EXPECT_EQ(other.Connect("Tessary", "1.0.0", LoopbackInstrument::kBindAddress, instrument->GetPort(), "Another"),
              Client::kWrongProduct);
}

TEST_F(LoopbackInstrumentTest, DeviceCallsReachTheInstrumentWithTheirArguments)
{
    client->ShowPopupMessage("Transferring data", -1);
    client->PreventActivity(true, true);
    const int32_t memory = client->GetUserSampleBankMemory();
    client->ShowPopupMessage("", -1);
    client->PreventActivity(false, false);
    client->Reboot();

    const auto popups = Log().GetPopups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].text, "Transferring data");
    EXPECT_EQ(popups[0].timeMs, -1);
    EXPECT_EQ(popups[1].text, "");
    const auto activity = Log().GetActivityRequests();
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_TRUE(activity[0].prevent);
    EXPECT_TRUE(activity[0].alsoStealVoices);
    EXPECT_FALSE(activity[1].prevent);
    EXPECT_FALSE(activity[1].alsoStealVoices);
    EXPECT_EQ(Log().GetMemoryAnswers(), std::vector<int32_t>{memory});
    EXPECT_EQ(Log().GetNumReboots(), 1);
}

TEST_F(LoopbackInstrumentTest, CallsTheInstrumentLacksTakeTheirFailureResult)
{
    TumbraPhysicsState state;
    state.position_x = 0.5f;
    EXPECT_FALSE(client->GetTumbraPhysicsPosition(state));
    EXPECT_EQ(state.position_x, 0.5f);
    int32_t layer = 7;
    EXPECT_FALSE(client->GetSelectedLayer(layer));
    EXPECT_EQ(layer, 7);
    MasterEQCoeffs bands{};
    EXPECT_FALSE(client->GetMasterEQCoeffs(bands));
    int completions = 0;
    client->RandomizeByLayerType(7, 0, 100.0f, 100.0f, true, 100.0f, [&] { ++completions; });
    EXPECT_EQ(completions, 1) << "called whatever the answer";
}

TEST_F(LoopbackInstrumentTest, FilesGoToTheInstrumentAndComeBackByteExact)
{
    for (const size_t size : {size_t(0), size_t(1), size_t(131072), size_t(131073), size_t(300000)}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size, unsigned(size) + 1);
        const std::string name = "file-" + std::to_string(size) + ".bin";
        WriteWhole(local.path / name, bytes);
        // The transfer's own loop: one chunk after the other at the bytes already sent.
        for (size_t offset = 0; offset < size; offset += RemoteFileSystem::kChunkSize)
            ASSERT_TRUE(files->WriteFile(DevicePath(name), offset, bytes.substr(offset, RemoteFileSystem::kChunkSize)));
        if (size > 0) {
            EXPECT_EQ(ReadWhole(OnDevice(name)), bytes);
        }

        ASSERT_EQ(files->CopyFileToDevice((local.path / name).string(), DevicePath("copy-" + name), nullptr),
                  TransferResult::kCompleted);
        if (size > 0) {
            EXPECT_EQ(ReadWhole(OnDevice("copy-" + name)), bytes);
        }
        if (size == 0)
            continue;
        ASSERT_EQ(files->CopyFileFromDevice((local.path / ("back-" + name)).string(), DevicePath(name), nullptr),
                  TransferResult::kCompleted);
        EXPECT_EQ(ReadWhole(local.path / ("back-" + name)), bytes);
        unsigned char digest[16];
        ASSERT_EQ(files->ComputeFileMD5((local.path / ("back-" + name)).string(), digest, nullptr, 0),
                  TransferResult::kCompleted);
        EXPECT_EQ(HexOf(digest), Md5Text(bytes));
    }
}

// Asks to cancel once the first chunk has gone.
class CancelAfterFirstChunk : public FileTransferProgress
{
public:
    void ProgressChanged(float) override { cancelRequested = true; }
};

TEST_F(LoopbackInstrumentTest, ACancelledCopyClaimsNoSuccess)
{
    const std::string bytes = Pattern(300000, 5);
    WriteWhole(local.path / "big.bin", bytes);
    CancelAfterFirstChunk sending;
    EXPECT_EQ(files->CopyFileToDevice((local.path / "big.bin").string(), DevicePath("big.bin"), &sending),
              TransferResult::kCancelled);
    EXPECT_EQ(fs::file_size(OnDevice("big.bin")), size_t(RemoteFileSystem::kChunkSize)) << "half-written";

    WriteWhole(OnDevice("whole.bin"), bytes);
    CancelAfterFirstChunk reading;
    EXPECT_EQ(files->CopyFileFromDevice((local.path / "part.bin").string(), DevicePath("whole.bin"), &reading),
              TransferResult::kCancelled);
}

// ---- A product that answers every product call as the test says

class ScriptedProductService : public Msg::ProductService
{
public:
    template <typename Response>
    void Answer(const Response& response)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers[Response::descriptor()->full_name()] = response.SerializeAsString();
    }
    template <typename Request>
    Request Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Request request;
        request.ParseFromString(requests[Request::descriptor()->full_name()]);
        return request;
    }
    int Count(const std::string& requestName)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[requestName];
    }

#define TESSARY_SCRIPTED(Method)                                                                               \
    void Method(const Msg::Method##Request& request, rpcz::reply_handle<Msg::Method##Response> reply) override \
    {                                                                                                          \
        reply.send(Handle<Msg::Method##Response>(request));                                                    \
    }
    TESSARY_SCRIPTED(GetPatchSequencerLaneStatus)
    TESSARY_SCRIPTED(GetTumbraPhysicsPosition)
    TESSARY_SCRIPTED(SetTumbraPhysicsPosition)
    TESSARY_SCRIPTED(GetMasterEQCoeffs)
    TESSARY_SCRIPTED(SelectLayer)
    TESSARY_SCRIPTED(GetSelectedLayer)
    TESSARY_SCRIPTED(Randomize)
    TESSARY_SCRIPTED(GetUserSampleBankMemory)
#undef TESSARY_SCRIPTED

private:
    template <typename Response, typename Request>
    Response Handle(const Request& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string name = Request::descriptor()->full_name();
        requests[name] = request.SerializeAsString();
        ++counts[name];
        Response response;
        response.ParseFromString(answers[Response::descriptor()->full_name()]);
        return response;
    }

    std::mutex mutex;
    std::map<std::string, std::string> answers;
    std::map<std::string, std::string> requests;
    std::map<std::string, int> counts;
};

class ScriptedProduct : public Testing::RuntimeTestProduct
{
public:
    std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Server*) override { return {service}; }
    std::shared_ptr<ScriptedProductService> service = std::make_shared<ScriptedProductService>();
};

class ScriptedProductTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(client->Connect("tester", "1.0", "inproc", server->GetPort(), ""), Client::kConnected);
    }
    // The client goes before the server.
    void TearDown() override
    {
        client.reset();
        server.reset();
    }

    ScriptedProduct product;
    std::unique_ptr<Testing::RunningServer> server = std::make_unique<Testing::RunningServer>();
    std::unique_ptr<CommonProductClient> client = std::make_unique<CommonProductClient>();
};

Msg::GetPatchSequencerLaneStatusResponse::LaneStatus Lane(int32_t base)
{
    Msg::GetPatchSequencerLaneStatusResponse::LaneStatus lane;
    lane.set_num_steps(base);
    lane.set_current_step(base + 1);
    lane.set_start_step(base + 2);
    lane.set_end_step(base + 3);
    lane.set_loop_start_step(base + 4);
    lane.set_loop_end_step(base + 5);
    lane.set_current_seq_control_step(base + 6);
    return lane;
}

TEST_F(ScriptedProductTest, LaneStatusNeedsExactlySixValueLanes)
{
    for (const int lanes : {5, 7}) {
        Msg::GetPatchSequencerLaneStatusResponse response;
        for (int i = 0; i < lanes; ++i)
            *response.add_value_lane_status() = Lane(10 * i);
        product.service->Answer(response);
        PatchSequencerStatus status;
        status.master_lane.num_steps = 99;
        EXPECT_FALSE(client->GetPatchSequencerLaneStatus(status, 2, true)) << lanes;
        EXPECT_EQ(status.master_lane.num_steps, 99) << "left untouched";
    }

    Msg::GetPatchSequencerLaneStatusResponse response;
    for (int i = 0; i < PatchSequencerStatus::kValueLanes; ++i)
        *response.add_value_lane_status() = Lane(10 * i);
    *response.mutable_master_lane_status() = Lane(100);
    response.set_master_duration_percent_complete(42.5f);
    product.service->Answer(response);
    PatchSequencerStatus status;
    status.timing_lane.num_steps = 99;
    ASSERT_TRUE(client->GetPatchSequencerLaneStatus(status, 3, true));
    const auto request = product.service->Last<Msg::GetPatchSequencerLaneStatusRequest>();
    EXPECT_EQ(request.layer_index(), 3);
    EXPECT_TRUE(request.find_newest());
    EXPECT_EQ(status.value_lanes[5].num_steps, 50);
    EXPECT_EQ(status.value_lanes[5].current_step, 51);
    EXPECT_EQ(status.value_lanes[5].loop_end_step, 55);
    EXPECT_EQ(status.value_lanes[5].current_seq_control_step, 56);
    EXPECT_EQ(status.master_lane.start_step, 102);
    EXPECT_FLOAT_EQ(status.master_lane.duration_percent_complete, 42.5f);
    EXPECT_EQ(status.timing_lane.num_steps, 0) << "a lane the answer lacks reads as zeros";
}

TEST_F(ScriptedProductTest, AnswersFillTheirRecordsAndRequestsCarryTheArguments)
{
    Msg::GetTumbraPhysicsPositionResponse physics;
    physics.set_physics_enabled(true);
    physics.set_position_x(0.25f);
    physics.set_position_y(0.75f);
    physics.set_gravity_point_position_x(0.1f);
    physics.set_gravity_point_position_y(0.2f);
    physics.set_inverse_gravity_point_strength(3.0f);
    product.service->Answer(physics);
    TumbraPhysicsState state;
    state.velocity_x = 9.0f;
    ASSERT_TRUE(client->GetTumbraPhysicsPosition(state));
    EXPECT_TRUE(state.physics_enabled);
    EXPECT_FLOAT_EQ(state.position_y, 0.75f);
    EXPECT_FLOAT_EQ(state.gravity_point_position_y, 0.2f);
    EXPECT_FLOAT_EQ(state.inverse_gravity_point_strength, 3.0f);
    EXPECT_FLOAT_EQ(state.velocity_x, 9.0f) << "not part of the answer";

    ASSERT_TRUE(client->SetTumbraPhysicsPosition(true, 0.1f, 0.2f, 0.3f, 0.4f));
    const auto set = product.service->Last<Msg::SetTumbraPhysicsPositionRequest>();
    EXPECT_TRUE(set.pad_pressed());
    EXPECT_FLOAT_EQ(set.velocity_y(), 0.4f);

    Msg::GetMasterEQCoeffsResponse eq;
    for (int i = 0; i < 3; ++i)
        eq.add_band()->set_b0(float(i));
    product.service->Answer(eq);
    MasterEQCoeffs bands{};
    bands[0].a2 = 8.0f;
    EXPECT_FALSE(client->GetMasterEQCoeffs(bands)) << "three bands of four";
    EXPECT_FLOAT_EQ(bands[0].a2, 8.0f);
    eq.add_band()->set_a2(5.0f);
    product.service->Answer(eq);
    ASSERT_TRUE(client->GetMasterEQCoeffs(bands));
    EXPECT_FLOAT_EQ(bands[2].b0, 2.0f);
    EXPECT_FLOAT_EQ(bands[3].a2, 5.0f);

    ASSERT_TRUE(client->SelectLayer(2));
    EXPECT_EQ(product.service->Last<Msg::SelectLayerRequest>().layer_index(), 2);
    Msg::GetSelectedLayerResponse selected;
    selected.set_layer_index(3);
    product.service->Answer(selected);
    int32_t layer = -1;
    ASSERT_TRUE(client->GetSelectedLayer(layer));
    EXPECT_EQ(layer, 3);

    Msg::GetUserSampleBankMemoryResponse memory;
    memory.set_memory_bytes(0);
    product.service->Answer(memory);
    EXPECT_EQ(client->GetUserSampleBankMemory(), 0);
    memory.set_memory_bytes(48000000);
    product.service->Answer(memory);
    EXPECT_EQ(client->GetUserSampleBankMemory(), 48000000);
    memory.set_result(TavuProtocolMessage::RESULT_GENERIC_FAILURE);
    product.service->Answer(memory);
    EXPECT_EQ(client->GetUserSampleBankMemory(), 0) << "a failure answers 0 too";
}

TEST_F(ScriptedProductTest, RandomizingByLayerTypeSendsItsScope)
{
    int completions = 0;
    client->RandomizeByLayerType(8, 1, 50.0f, 25.0f, true, 75.0f, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    const auto request = product.service->Last<Msg::RandomizeRequest>();
    EXPECT_EQ(request.scope(), Msg::RandomizeRequest::SCOPE_EFFECT);
    EXPECT_EQ(request.scope_index(), 2);
    EXPECT_EQ(request.layer_index(), 1);
    EXPECT_FLOAT_EQ(request.fx_mod_knob_values_scale_percent(), 50.0f);
    EXPECT_FLOAT_EQ(request.modulation_intensities_scale_percent(), 25.0f);
    EXPECT_TRUE(request.randomize_fx_enables());
    EXPECT_FLOAT_EQ(request.speed_scale_percent(), 75.0f);
    client->RandomizeByLayerType(0, 0, 0, 0, false, 0, {});
    EXPECT_EQ(product.service->Count(Msg::RandomizeRequest::descriptor()->full_name()), 2);
}

TEST(CommonProductClient, LayerTypesMapToRandomizeScopes)
{
    struct Case
    {
        int32_t layerType;
        Scope scope;
        int32_t index;
    };
    const Case cases[] = {
        {0, Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
        {1, Msg::RandomizeRequest::SCOPE_PROGRAM_SELECT, 0},
        {2, Msg::RandomizeRequest::SCOPE_PROGRAM_SELECT_AND_EFFECTS, 0},
        {3, Msg::RandomizeRequest::SCOPE_PERFORMANCE_MOD_KNOBS, 0},
        {4, Msg::RandomizeRequest::SCOPE_ARPEGGIATOR, 0},
        {5, Msg::RandomizeRequest::SCOPE_ALL_EFFECTS, 0},
        {6, Msg::RandomizeRequest::SCOPE_EFFECT, 0},
        {7, Msg::RandomizeRequest::SCOPE_EFFECT, 1},
        {8, Msg::RandomizeRequest::SCOPE_EFFECT, 2},
        {9, Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
        {10, Msg::RandomizeRequest::SCOPE_FILTER, 0},
        {11, Msg::RandomizeRequest::SCOPE_PITCH, 0},
        {12, Msg::RandomizeRequest::SCOPE_AMP, 0},
        {13, Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
        {-1, Msg::RandomizeRequest::SCOPE_PERFORMANCE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommonProductClient::MapLayerType(c.layerType), std::make_pair(c.scope, c.index)) << c.layerType;
}

TEST(CommonProductClient, BeforeAnyConnectionCallsFailWithoutAStub)
{
    CommonProductClient client;
    EXPECT_EQ(client.GetUserSampleBankMemory(), 0);
    int32_t layer = 4;
    EXPECT_FALSE(client.GetSelectedLayer(layer));
    EXPECT_EQ(layer, 4);
    client.ShowPopupMessage("nobody", -1);
    int completions = 0;
    client.RandomizeByLayerType(1, 0, 0, 0, false, 0, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
}

} // namespace
} // namespace Corvane::CommonProduct
