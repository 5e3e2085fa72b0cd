#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "TestEngine.h"

namespace Corvane::Testing {

// An engine whose blocks the test renders one by one, with the built-in performance selected
// and sounding on request. The timers are stopped: the test runs the QMT manager's timer
// itself, between blocks, so that what sounds when is the test's to decide.
class PlayingPerformanceFixture : public ::testing::Test
{
protected:
    explicit PlayingPerformanceFixture(TestEngine::Options options = TestEngine::Options())
        : engine(options), stepper(engine.GetContext())
    {
        engine->GetSharedTimerThreadManager()->Stop(Thread::kDefaultStopTimeoutMs);
        Qmt().StopTimer();
        stepper.Start();
    }
    ~PlayingPerformanceFixture() override
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        Qmt().Shutdown();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }
    // Runs the work under the write lock while no block renders.
    void Between(const std::function<void()>& work) { stepper.Between(work); }
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            stepper.RenderBlock(output.data());
    }
    template <typename Condition>
    bool BlocksUntil(Condition&& condition)
    {
        return stepper.RenderUntil(condition, output.data());
    }
    // MIDI from a thread of its own, as from the event service, while this one renders: the
    // engine's input may wait for an edit that waits for the blocks this thread renders.
    template <typename Send>
    void FromAnotherThread(Send&& send)
    {
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            send();
            sent.store(true);
        });
        while (!sent.load()) {
            Blocks(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sender.join();
    }
    // "Select" set to the row, its delay over and the QMT timer run once, as their threads
    // would; the selected performance.
    Performance* Select(int64_t row)
    {
        Performance* current = nullptr;
        Between([&] {
            selector->SelectRowId(row);
            current = selector->GetPerformance();
        });
        engine->GetEngine()->GetTaskQueue().PostAndWait([] {});
        Between([&] { Qmt().timerCallback(); });
        return current;
    }
    // The QMT timer once a block, until the selected one sounds alone: the outgoing one has
    // left its slot and nothing waits.
    bool TransitionOver(Performance* selected)
    {
        return BlocksUntil([&] {
            bool over = false;
            Between([&] {
                Qmt().timerCallback();
                const int slot = Qmt().GetCurrentSlot();
                over = Qmt().GetCurrentPerformance() == selected && Qmt().PerformanceOfSlot(1 - slot) == nullptr
                       && Qmt().GetPendingPerformance() == nullptr;
            });
            return over;
        });
    }
    // The built-in performance, selected and sounding.
    Performance* Play()
    {
        Performance* current = Select(0);
        EXPECT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == current; }));
        return current;
    }

    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    std::unique_ptr<PerformanceSelect> selector =
        std::make_unique<PerformanceSelect>(&engine.GetContext(), "Current Performance");
};

} // namespace Corvane::Testing
