// A routing loop in the current performance of the loopback instrument reaches a client
// as the mixer feedback notification naming the selector that closes it, and a notice
// with an empty list follows once the loop is gone.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTrack.h"
#include "Bus.h"
#include "Client.h"
#include "ContextWriteLock.h"
#include "DynamicTrack.h"
#include "LoopbackInstrument.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "RemotePerformanceMixerFeedback.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using Tessary::Instrument::LoopbackInstrument;

bool EventuallyTrue(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The lists as the client thread hands them over.
class FeedbackRecorder : public RemotePerformanceMixerFeedback::Listener
{
public:
    void MixerFeedbackReceived(const std::vector<int64_t>& ids) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lists.push_back(ids);
    }
    bool Received(const std::vector<int64_t>& ids)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lists.begin(), lists.end(), ids) != lists.end();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lists.clear();
    }

private:
    std::mutex mutex;
    std::vector<std::vector<int64_t>> lists;
};

class MixerFeedbackClient : public ::testing::Test
{
protected:
    MixerFeedbackClient()
    {
        std::filesystem::create_directories(root);
        instrument =
            std::make_unique<LoopbackInstrument>(FindFreePortPair(), std::filesystem::canonical(root).string());
        client = std::make_unique<Client>();
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
    }
    ~MixerFeedbackClient() override
    {
        if (feedback != nullptr)
            feedback->RemoveListener(&recorder);
        feedback.reset();
        client.reset();
        instrument.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    Performance* Current()
    {
        Server& server = instrument->GetServer();
        for (int i = 0; i < server.GetNumChildren(); ++i)
            if (auto* selector = dynamic_cast<PerformanceSelect*>(server.GetChild(i)))
                return selector->GetPerformance();
        return nullptr;
    }
    // An edit of the sounding performance on the instrument.
    void Edit(const std::function<void(Performance&)>& edit)
    {
        ContextWriteLock lock(&instrument->GetContext());
        Performance* performance = Current();
        ASSERT_NE(performance, nullptr);
        performance->ExecuteEdit([&] { edit(*performance); });
    }

    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-mixer-feedback-" + std::to_string(::getpid()));
    std::unique_ptr<LoopbackInstrument> instrument;
    std::unique_ptr<Client> client;
    std::shared_ptr<RemotePerformanceMixerFeedback> feedback;
    FeedbackRecorder recorder;
};

TEST_F(MixerFeedbackClient, ALoopInTheCurrentPerformanceNamesTheSelectorThatClosesIt)
{
    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Client::kConnected);
    feedback = client->GetMixerFeedback();
    ASSERT_NE(feedback, nullptr);
    feedback->AddListener(&recorder);

    ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    ASSERT_NE(select, nullptr);
    select->SetValue(Int64Value(0), 2);
    ASSERT_TRUE(EventuallyTrue([&] {
        ContextWriteLock lock(&instrument->GetContext());
        return Current() != nullptr;
    }));
    // The routing of the performance that now sounds has no loop.
    ASSERT_TRUE(EventuallyTrue([&] { return recorder.Received({}); }));

    // A new audio track that outputs to a new bus and takes that bus as its input.
    int64_t inputId = 0;
    recorder.Clear();
    Edit([&](Performance& performance) {
        ASSERT_EQ(performance.GetBusList().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        TrackList& tracks = performance.GetTrackList();
        const int index = tracks.GetNumChildren();
        ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        DynamicTrack& holder = *tracks.GetTrack(index);
        holder.GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kAudio)), kChangeModeDirect);
        auto* audio = dynamic_cast<AudioTrack*>(holder.GetTrack());
        ASSERT_NE(audio, nullptr);
        OutputBusSelector& output = audio->GetOutput().GetSelector();
        output.SetValue(IntValue(output.EncodePosition({2, 0, 0})), kChangeModeDirect);
        InputSignalSelector& input = *audio->GetInputSignalSelector();
        input.SetValue(IntValue(input.EncodePosition({InputSignalSelector::kBusGroup, 0, 0})), kChangeModeDirect);
        inputId = input.GetID();
    });
    ASSERT_NE(inputId, 0);
    EXPECT_TRUE(EventuallyTrue([&] { return recorder.Received({inputId}); }))
        << "the edge from the bus into the track closes the loop";

    // Taking the input away removes the loop, and the client hears that none remains.
    recorder.Clear();
    Edit([&](Performance& performance) {
        TrackList& tracks = performance.GetTrackList();
        auto* audio = dynamic_cast<AudioTrack*>(tracks.GetTrack(tracks.GetNumChildren() - 1)->GetTrack());
        ASSERT_NE(audio, nullptr);
        audio->GetInputSignalSelector()->SetValue(IntValue(0), kChangeModeDirect);
    });
    EXPECT_TRUE(EventuallyTrue([&] { return recorder.Received({}); }));

    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
