// A program change registers the sample data of the new program's patches with the
// track's load-status listener: the change waits until that data has loaded, with the
// track's progress, and a program the track does not take lets go of what it registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "PoolObject.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoiceModelBase.h"
#include "VoiceModelManager.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;

// Sample data that loads when the test says so.
class GatedSampleData : public PoolObject
{
public:
    const char* GetPoolName() const override { return "Gated Sample Data"; }
    void Purge() override {}
    int32_t Load(const std::atomic<bool>&) override { return kLoadStateLoaded; }
    int32_t GetLoadWeight() const override { return 10; }
};

// What the patches were asked to do, by the name of their program.
struct Registrations
{
    std::mutex mutex;
    std::vector<std::string> acquired;
    std::vector<std::string> released;
    std::vector<PoolObject::LoadStatusListener*> listeners;
    std::vector<int32_t> hints;
    GatedSampleData* data = nullptr;
};
Registrations* registrations = nullptr;

std::string ProgramName(Program* program)
{
    return program != nullptr ? TextOfValue(program->GetNameParameter().GetValue()) : std::string();
}

class SampleDataPatch : public ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;
    void AcquireResources(PoolObject::LoadStatusListener* listener, int32_t hint) override
    {
        std::lock_guard<std::mutex> lock(registrations->mutex);
        registrations->acquired.push_back(ProgramName(GetProgram()));
        registrations->listeners.push_back(listener);
        registrations->hints.push_back(hint);
        if (listener != nullptr)
            listener->Follow(registrations->data);
    }
    void ReleaseResources() override
    {
        std::lock_guard<std::mutex> lock(registrations->mutex);
        registrations->released.push_back(ProgramName(GetProgram()));
    }
};

class SampleDataModel : public VoiceModelBase
{
public:
    static constexpr int32_t kType = 94;
    static constexpr const char* kName = "Sample Data Test Voice";

    SampleDataModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}
    const char* GetName() const override { return kName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new SampleDataPatch(this, program); }

    static int32_t Register() { return Testing::RegisterVoiceModelOnce<SampleDataModel>(kName); }
};

struct SampleDataPatchLimit
{
    SampleDataPatchLimit()
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = 4;
        configuration.maxNumPatchesPerPerformance = 8;
        SynthLimits::SetConfiguration(configuration);
    }
    ~SampleDataPatchLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

class ProgramSampleDataTest : public ::testing::Test
{
protected:
    ProgramSampleDataTest()
    {
        registrations = &record;
        record.data = &data;
        performance.QmtStateMachine::Start();
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    }
    ~ProgramSampleDataTest() override
    {
        data.SetLoadState(kLoadStateLoaded);
        WaitForIdleChange();
    }

    EngineContext& Context() { return engine.GetContext(); }
    InstrumentTrack& Track() { return *dynamic_cast<InstrumentTrack*>(holder->GetTrack()); }
    void Block()
    {
        Testing::RunOwnerBlock(Context(), [this] { holder->UpdateActivation(); });
    }
    bool WaitForIdleChange()
    {
        for (int i = 0; i < 5000; ++i) {
            bool busy = false;
            Context().GetEngineCallQueue().WaitUntilEmpty(
                [this, &busy] { busy = Track().HasPendingChange() || Track().HasRunningChange(); });
            if (!busy)
                return true;
            Block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Runs blocks until the given number of the named program's patches registered their data.
    bool WaitForAcquisition(const std::string& name, size_t patches = 1)
    {
        for (int i = 0; i < 5000; ++i) {
            if (Count(record.acquired, name) >= patches)
                return true;
            Block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A stored program with patches of the test model.
    std::string ProgramWithPatches(const char* name, int patchCount)
    {
        Program scratch("", nullptr, nullptr);
        scratch.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        scratch.GetPatches().CreateChildObjects(-1, patchCount, kChangeModeDirect);
        for (int i = 0; i < patchCount; ++i)
            scratch.GetPatches().GetSlot(i)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
        TavuProtocolMessage::Program message;
        scratch.WriteToMessage(message);
        std::string bytes;
        message.SerializeToString(&bytes);
        return bytes;
    }
    size_t Count(const std::vector<std::string>& names, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        return size_t(std::count(names.begin(), names.end(), name));
    }

    GatedSampleData data;
    Registrations record;
    SampleDataPatchLimit limit;
    int32_t modelIndex = SampleDataModel::Register();
    TestEngine engine;
    DirectoryPerformance performance{&engine.GetContext()};
    DynamicTrack* holder = nullptr;
};

TEST_F(ProgramSampleDataTest, AChangeWaitsForThePatchesSampleDataWithTheTracksProgress)
{
    Block();
    data.SetLoadState(kLoadStateLoading);
    Track().ChangeProgramFromBuffer(ProgramWithPatches("Sampled", 2));
    ASSERT_TRUE(WaitForAcquisition("Sampled", 2));
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        ASSERT_GE(record.listeners.size(), 2u);
        // Every patch registered with the track, at the change's load mode.
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(record.listeners[i], static_cast<PoolObject::LoadStatusListener*>(&Track()));
            EXPECT_EQ(record.hints[i], 0);
        }
    }
    for (int i = 0; i < 20; ++i)
        Block();
    EXPECT_TRUE(Track().HasRunningChange()) << "the change waits while the data loads";
    EXPECT_NE(ProgramName(Track().GetProgram().get()), "Sampled");
    EXPECT_LT(Track().GetLoadingProgress().GetStoredValue(), InstrumentTrack::kProgressTotal);

    data.SetLoadState(kLoadStateLoaded);
    ASSERT_TRUE(WaitForIdleChange());
    EXPECT_EQ(ProgramName(Track().GetProgram().get()), "Sampled");
    EXPECT_EQ(Track().GetLoadingProgress().GetStoredValue(), InstrumentTrack::kProgressTotal);
    EXPECT_EQ(Count(record.released, "Sampled"), 0u) << "the installed program keeps its data";
}

TEST_F(ProgramSampleDataTest, AProgramTheTrackDoesNotTakeReleasesWhatItRegistered)
{
    Block();
    data.SetLoadState(kLoadStateLoading);
    Track().ChangeProgramFromBuffer(ProgramWithPatches("Superseded", 1));
    ASSERT_TRUE(WaitForAcquisition("Superseded"));
    // A newer request cancels the waiting one; its program is never installed.
    Track().ChangeProgramFromBuffer(ProgramWithPatches("Newest", 1));
    data.SetLoadState(kLoadStateLoaded);
    ASSERT_TRUE(WaitForIdleChange());
    EXPECT_EQ(ProgramName(Track().GetProgram().get()), "Newest");
    EXPECT_EQ(Count(record.released, "Superseded"), 1u);
    EXPECT_EQ(Count(record.released, "Newest"), 0u);
}

} // namespace
} // namespace Corvane
