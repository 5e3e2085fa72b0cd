#pragma once

#include <atomic>
#include <cstdint>

#include "LoadBalancer.h"
#include "Thread.h"

namespace Corvane {

class AudioThreadManager;
class EngineContext;

// One of the engine's real-time threads. It idles parked at the first barrier of the block;
// a block runs from that barrier to the last one, and the thread's own work (not its
// barrier waits) is measured in processor cycles.
class alignas(64) AudioThread : public Thread
{
public:
    static constexpr int kPriority = 8;
    static constexpr int kSchedulingClass = 4;
    static constexpr uint32_t kAveragedBlocks = 16;

    AudioThread(EngineContext* engineContext, AudioThreadManager* threadManager, const char* name);
    ~AudioThread() override;

    void SetWorkListIndex(int index) { workListIndex = index; }
    int GetWorkListIndex() const { return workListIndex; }
    void RequestStop() { SignalStop(); }

    uint32_t GetAverageCycles() const { return averageCycles; }
    uint32_t GetLastBlockCycles() const { return lastBlockCycles; }
    // What ReportLoad hands on: 0 before any block, the plain mean of the first blocks,
    // then the running average.
    uint32_t GetReportedLoad() const;
    // Counts one block's cycles into the average.
    void AddBlockCycles(uint32_t cycles) noexcept;

    // The audio thread running the calling code, or null on other threads.
    static AudioThread* GetCurrentAudioThread();
    // Set once the started thread has its edit ring and waits for its first block.
    bool IsReady() const { return ready.load(std::memory_order_acquire); }

protected:
    void run() override;
    virtual void RunBlockPhases() noexcept = 0;
    virtual void ReportLoad(uint32_t cycles) noexcept = 0;

    void StartMeasuring() noexcept;
    void PauseMeasuring() noexcept;
    void ResumeMeasuring() noexcept;

    EngineContext* context;
    AudioThreadManager* manager;

private:
    int workListIndex = -1;
    uint32_t averageCycles = 0;
    uint64_t firstBlocksSum = 0;
    uint32_t firstBlocksCount = 0;
    uint32_t lastBlockCycles = 0;
    uint64_t measuredCycles = 0;
    uint64_t measureStart = 0;
    std::atomic<bool> ready{false};
};

class SynthesisThread : public AudioThread
{
public:
    SynthesisThread(EngineContext* engineContext, AudioThreadManager* threadManager);

    void SetSynthesisIndex(int index) { synthesisIndex = index; }
    int GetSynthesisIndex() const { return synthesisIndex; }
    VoiceVectorList& GetVoiceVectors() { return voiceVectors; }

protected:
    void RunBlockPhases() noexcept override;
    void ReportLoad(uint32_t cycles) noexcept override;

private:
    int synthesisIndex = -1;
    VoiceVectorList voiceVectors;
};

class MixerThread : public AudioThread
{
public:
    MixerThread(EngineContext* engineContext, AudioThreadManager* threadManager);

    void SetMixerIndex(int index) { mixerIndex = index; }
    int GetMixerIndex() const { return mixerIndex; }

protected:
    void RunBlockPhases() noexcept override;
    void ReportLoad(uint32_t cycles) noexcept override;

private:
    int mixerIndex = -1;
};

} // namespace Corvane
