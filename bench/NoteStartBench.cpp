// From a note-on to its voice's start, at rest (no voice sounds, the null driver wakes once
// in sixteen blocks) and busy (a key held elsewhere), side by side in one run. The engine
// runs on the null driver as the program runs it: single-threaded, four blocks a buffer,
// on the steady clock. The time is taken just before the note-on enters the engine's MIDI
// input and on the audio thread as the test voice model's voice starts; the notes come at
// spread times, so that they fall evenly over the blocks of a rest wake and of a buffer.
//   NoteStartBench [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>

#include "AudioThreadManager.h"
#include "Engine.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "NullAudioDriver.h"
#include "OfflineBlockStepper.h"
#include "PlayedPerformance.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "VoicePool.h"

namespace {
using namespace Corvane;
using namespace Corvane::Testing;
using Clock = std::chrono::steady_clock;

constexpr int kProgramBlocksPerWake = 4;
constexpr int kNotes = 160;
constexpr uint8_t kHeldKey = 100;
constexpr uint8_t kPlayedKey = 60;
constexpr auto kBlock = std::chrono::nanoseconds(NullAudioDriver::kBlockNanoseconds);
constexpr double kBufferMicroseconds = 1e-3 * double(NullAudioDriver::kBlockNanoseconds) * kProgramBlocksPerWake;

struct Figures
{
    double meanMicroseconds = 0.0;
    double maxMicroseconds = 0.0;
};
std::map<bool, Figures> figures; // by busy

int64_t Nanoseconds(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto bound = Clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (Clock::now() > bound)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// The tests' performance of one instrument track, made on the offline stepper, then played on
// the null driver.
class PlayedEngine
{
public:
    PlayedEngine()
    {
        played.RenderUntilActive();
        stepper.Render(300);
        stepper.StopDriver();
        driver.SetBlocksPerWake(kProgramBlocksPerWake);
        driver.Start();
    }
    // The driver stops before the performance gives its slot up.
    ~PlayedEngine() { driver.StopDriver(); }
    void Send(uint8_t status, uint8_t key, uint8_t velocity)
    {
        const uint8_t bytes[3] = {status, key, velocity};
        engine->GetEngine()->HandleIncomingMidiMessage(nullptr, MidiMessage(bytes, 3));
    }
    bool AtRest() { return !engine->GetAudioThreadManager().HasVoiceVectors(); }
    int32_t Voices() { return engine->GetVoicePool()->GetMeteredVoiceCount(); }

private:
    static OfflineBlockStepper& Started(OfflineBlockStepper& stepper)
    {
        stepper.Start();
        return stepper;
    }

    // Registered before the context is made.
    int32_t modelIndex = TestVoiceModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper{engine.GetContext()};
    PlayedPerformance played{engine.GetContext(), Started(stepper), 1};
    NullAudioDriver driver{&engine.GetContext()};
};

void BM_NoteOnToVoiceStart(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    PlayedEngine played;
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    if (busy) {
        log.StartRecording();
        played.Send(0x90, kHeldKey, 100);
        WaitUntil([&] { return !played.AtRest(); });
    }
    const int32_t baseline = played.Voices();
    double total = 0.0;
    double longest = 0.0;
    int notes = 0;
    for (auto _ : state) {
        // 17 ms and a varying share of a rest wake: the notes fall on every block of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(17) + kBlock * ((notes * 7) % 16) + kBlock / 3);
        log.StartRecording();
        const auto sent = Clock::now();
        played.Send(0x90, kPlayedKey, 100);
        if (!WaitUntil([&] { return log.GetLastStartNanoseconds() != 0; })) {
            state.SkipWithError("the note started no voice");
            break;
        }
        const double took = 1e-3 * double(log.GetLastStartNanoseconds() - Nanoseconds(sent));
        state.SetIterationTime(took * 1e-6);
        total += took;
        longest = std::max(longest, took);
        ++notes;
        played.Send(0x80, kPlayedKey, 0);
        WaitUntil([&] { return played.Voices() == baseline && played.AtRest() != busy; });
    }
    if (notes > 0) {
        figures[busy] = {total / notes, longest};
        state.counters["mean_us"] = total / notes;
        state.counters["max_us"] = longest;
    }
}
BENCHMARK(BM_NoteOnToVoiceStart)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kNotes)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto rest = figures.find(false);
    const auto busy = figures.find(true);
    if (rest == figures.end() || busy == figures.end())
        return 0;
    std::printf("\nNote-on to voice start, %d notes each, a buffer of %d blocks = %.0f us:\n", kNotes,
                kProgramBlocksPerWake, kBufferMicroseconds);
    std::printf("  at rest: mean %7.0f us  max %7.0f us\n", rest->second.meanMicroseconds,
                rest->second.maxMicroseconds);
    std::printf("  busy:    mean %7.0f us  max %7.0f us\n", busy->second.meanMicroseconds,
                busy->second.maxMicroseconds);
    std::printf("  rest - busy: mean %+7.0f us  max %+7.0f us (wanted: mean within 1000 us, max within %.0f us)\n",
                rest->second.meanMicroseconds - busy->second.meanMicroseconds,
                rest->second.maxMicroseconds - busy->second.maxMicroseconds, kBufferMicroseconds);
    return 0;
}
