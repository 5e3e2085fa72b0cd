// The compile's loads ahead of its writing: in order, within their budget, and leaving
// every sample with the frames it had before.
#include "BankTestSupport.h"
#include "SampleFramesLoader.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace Corvane::Common
{
namespace
{
using BankTest::ZoneShape;

struct LoaderFixture : ::testing::Test
{
    LoaderFixture() { Use({ZoneShape{2, 3000}, ZoneShape{1, 5000}, ZoneShape{2, 40000}, ZoneShape{1, 900}}); }

    void Use(const std::vector<ZoneShape>& shapes)
    {
        document = maker.Make("Loads", shapes);
        samples.clear();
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

// One thread busy with a long load while the writer waits for it: the writer loads the
// samples after it itself, as far as the budget allows, each with its own frames, and a
// file that cannot be read among them is left as it was for the compiler to report.
TEST_F(LoaderFixture, TheWriterWaitingForALongLoadLoadsTheNextSamplesWithinTheBudget)
{
    const std::vector<ZoneShape> shapes = {ZoneShape{2, 2000000}, ZoneShape{2, 3000}, ZoneShape{1, 900},
                                           ZoneShape{2, 5000}, ZoneShape{1, 2000}};
    const uint64_t firstTwo = (2000000u * 2 + 3000u * 2) * 2;
    constexpr size_t kBroken = 3;
    struct Case
    {
        uint64_t budget;
        size_t lastLoadedWhileWaiting;
    };
    for (const Case& c : {Case{SampleFramesLoader::kDefaultBudgetBytes, shapes.size() - 1}, Case{firstTwo, 1}})
    {
        SCOPED_TRACE(c.budget);
        Use(shapes);
        samples[kBroken]->GetFilePath().deleteFile();
        uint64_t heard = 0;
        SampleFramesLoader loader(samples, 1, c.budget, [&heard](uint64_t bytes) { heard += bytes; });
        // Its first block heard of, the thread is on the long load (the only one it may start).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (heard == 0 && std::chrono::steady_clock::now() < deadline)
        {
            loader.ReportLoaded();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_GT(heard, 0u);
        loader.WaitUntilLoaded(0);
        ASSERT_TRUE(HasFrames(0));
        // The thread could start none of the others yet: the writer has loaded those it may.
        // From the last, which the thread would reach last.
        for (size_t i = samples.size() - 1; i > 0; --i)
            EXPECT_EQ(HasFrames(i), i <= c.lastLoadedWhileWaiting && i != kBroken) << i;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            loader.WaitUntilLoaded(i);
            ASSERT_EQ(HasFrames(i), i != kBroken) << i;
            if (i != kBroken)
            {
                EXPECT_EQ(samples[i]->GetAudioData()->frames, maker.Frames(samples[i]->GetFilePath())) << i;
            }
            loader.Release(i);
            EXPECT_FALSE(HasFrames(i)) << i;
        }
        EXPECT_EQ(loader.GetThreadCount(), 1);
        EXPECT_EQ(samples[kBroken]->GetAudioData()->numFrames, shapes[kBroken].frames);
    }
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
