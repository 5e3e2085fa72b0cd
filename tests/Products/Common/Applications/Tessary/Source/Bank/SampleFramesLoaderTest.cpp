// The compile's loads ahead of its writing: in order, within their budget, and leaving
// every sample with the frames it had before.
#include "BankTestSupport.h"
#include "SampleFramesLoader.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <vector>

namespace Corvane::Common
{
namespace
{
using BankTest::ZoneShape;

struct LoaderFixture : ::testing::Test
{
    LoaderFixture()
    {
        document =
            maker.Make("Loads", {ZoneShape{2, 3000}, ZoneShape{1, 5000}, ZoneShape{2, 40000}, ZoneShape{1, 900}});
        for (KeyZone* zone : document->GetKeyZones())
            samples.push_back(&zone->GetSample());
    }

    bool HasFrames(size_t index) const
    {
        const Sample& sample = *samples[index];
        const juce::ScopedLock lock(sample.GetAudioLock());
        return sample.GetAudioData() != nullptr && sample.GetAudioData()->HasFrames();
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    BankTest::MultiSampleMaker maker{folder.Get(), undo};
    std::unique_ptr<MultiSample> document;
    std::vector<Sample*> samples;
};
} // namespace

TEST_F(LoaderFixture, LoadsAheadInOrderAndFreesWhatItLoaded)
{
    // Frames an editor holds stay; the others come for the compile and go after it.
    ASSERT_TRUE(samples[1]->LoadFramesForCompile());
    {
        SampleFramesLoader loader(samples, 3);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            loader.WaitUntilLoaded(i);
            EXPECT_TRUE(HasFrames(i)) << i;
            EXPECT_EQ(samples[i]->GetAudioData()->frames, maker.Frames(samples[i]->GetFilePath())) << i;
            loader.Release(i);
            EXPECT_EQ(HasFrames(i), i == 1) << i;
        }
    }
    EXPECT_TRUE(HasFrames(1));
}

TEST_F(LoaderFixture, ABudgetSmallerThanASampleLoadsOneAtATimeOnOneThread)
{
    SampleFramesLoader loader(samples, 4, 1);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        loader.WaitUntilLoaded(i);
        EXPECT_TRUE(HasFrames(i)) << i;
        // The next one waits until this one is released.
        if (i + 1 < samples.size())
        {
            EXPECT_FALSE(HasFrames(i + 1)) << i;
        }
        loader.Release(i);
    }
    // The writing waited for every load, but no other thread could have started one.
    EXPECT_EQ(loader.GetThreadCount(), 1);
}

TEST_F(LoaderFixture, LeavingEarlyFreesTheLoadsNotTaken)
{
    {
        SampleFramesLoader loader(samples, 2);
        loader.WaitUntilLoaded(0);
        loader.WaitUntilLoaded(1);
        // As a cancelled or failed compile does: gone before taking the rest.
    }
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_FALSE(HasFrames(i)) << i;
}

TEST_F(LoaderFixture, AFileThatCannotBeReadKeepsItsDescription)
{
    samples[2]->GetFilePath().deleteFile();
    SampleFramesLoader loader(samples, 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        loader.WaitUntilLoaded(i);
        EXPECT_EQ(HasFrames(i), i != 2) << i;
        loader.Release(i);
    }
    ASSERT_NE(samples[2]->GetAudioData(), nullptr);
    EXPECT_EQ(samples[2]->GetAudioData()->numFrames, 40000);
    EXPECT_FALSE(samples[2]->LoadFramesForCompile());
}

// A process held to a few of the machine's processors (taskset, a container's quota) loads
// on no more threads than those besides the writer's, not than the machine's, nor than it
// was allowed or than there are samples; and on one at least.
TEST_F(LoaderFixture, ThreadsStayWithinTheProcessorsTheProcessMayUseBesidesTheWriters)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    struct RestoreAffinity
    {
        ~RestoreAffinity() { sched_setaffinity(0, sizeof(mask), &mask); }
        cpu_set_t mask;
    } restore{allowed};

    // Writing nothing, the loop below waits for nearly every load.
    const int numSamples = static_cast<int>(samples.size());
    for (size_t count = 1; count <= std::min<size_t>(processors.size(), 6); ++count)
    {
        SCOPED_TRACE(count);
        cpu_set_t held;
        CPU_ZERO(&held);
        for (size_t i = 0; i < count; ++i)
            CPU_SET(processors[i], &held);
        ASSERT_EQ(sched_setaffinity(0, sizeof(held), &held), 0);
        const int limit = std::max(1, static_cast<int>(count) - 1);
        EXPECT_EQ(SampleFramesLoader::GetProcessorThreadCount(), limit);
        for (const int most : {SampleFramesLoader::kMaxThreads, 2, 1, 0})
        {
            SampleFramesLoader loader(samples, most);
            for (size_t i = 0; i < samples.size(); ++i)
            {
                loader.WaitUntilLoaded(i);
                EXPECT_TRUE(HasFrames(i)) << i;
                loader.Release(i);
            }
            EXPECT_LE(loader.GetThreadCount(), std::min({limit, most, numSamples})) << most;
            EXPECT_GE(loader.GetThreadCount(), std::min(most, 1)) << most;
        }
    }
}
} // namespace Corvane::Common
