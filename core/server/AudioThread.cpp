/*
 * Takes the engine's real-time threads through one audio block after another, in step at the
 * manager's barriers. Each thread updates its share of the tracks between A and B, then does its
 * own phases until E, where the block's owner waits. The mixer thread goes from B straight to E,
 * while the synthesis threads also meet at C and D between their phases. Cycle counting pauses
 * around the waits inside a block, so the load reported after E covers work alone.
 */
#include "AudioThread.h"

#include <algorithm>

#include "AudioThreadManager.h"
#include "CpuInfo.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "QmtManager.h"
#include "SystemMeters.h"

namespace Corvane {

namespace {
thread_local AudioThread* t_currentAudioThread = nullptr;
} // namespace

AudioThread::AudioThread(EngineContext* engineContext, AudioThreadManager* threadManager, const char* name)
    : Thread(name), context(engineContext), manager(threadManager)
{
}

AudioThread::~AudioThread()
{
    Stop(kDefaultStopTimeoutMs);
}

AudioThread* AudioThread::GetCurrentAudioThread()
{
    return t_currentAudioThread;
}

void AudioThread::StartMeasuring() noexcept
{
    measuredCycles = 0;
    measureStart = CpuInfo::ReadCycleCounter();
}

void AudioThread::PauseMeasuring() noexcept
{
    // The cap on each stretch keeps a counter that reads lower than at the start, which wraps the
    // unsigned difference, from swamping the block's sum.
    measuredCycles +=
        std::min<uint64_t>(CpuInfo::ReadCycleCounter() - measureStart, AudioThreadManager::kMaxCycleFigure);
}

void AudioThread::ResumeMeasuring() noexcept
{
    measureStart = CpuInfo::ReadCycleCounter();
}

void AudioThread::AddBlockCycles(uint32_t cycles) noexcept
{
    lastBlockCycles = cycles;
    if (firstBlocksCount < kAveragedBlocks) {
        firstBlocksSum += cycles;
        ++firstBlocksCount;
        if (firstBlocksCount == kAveragedBlocks)
            averageCycles = uint32_t(firstBlocksSum >> 4);
    } else {
        // After sixteen blocks of 1600 cycles the average is 25600 >> 4 = 1600; a block of 3200
        // then moves it to (3200 + 15 * 1600) >> 4 = 1700.
        averageCycles = uint32_t((uint64_t(cycles) + 15 * uint64_t(averageCycles)) >> 4);
    }
}

uint32_t AudioThread::GetReportedLoad() const
{
    if (firstBlocksCount == 0)
        return 0;
    if (firstBlocksCount < kAveragedBlocks)
        return uint32_t(firstBlocksSum / firstBlocksCount);
    return averageCycles;
}

void AudioThread::run()
{
    t_currentAudioThread = this;
    manager->RegisterThreadEditFifo();
    // Set after the ring is registered, since StartThreads polls this flag before it lets blocks
    // be handed over.
    ready.store(true, std::memory_order_release);
    for (;;) {
        manager->WaitAtBarrier(AudioThreadManager::kBarrierA_BlockStart);
        StartMeasuring();
        // StopThreads signals every audio thread before it joins barrier A, so they all leave here
        // together; one that left alone would keep the others waiting at B.
        if (ShouldStop())
            break;
        for (DynamicTrack* track : manager->GetWorkList(workListIndex))
            track->UpdateActivation();
        PauseMeasuring();
        manager->WaitAtBarrier(AudioThreadManager::kBarrierB_TracksPrepared);
        ResumeMeasuring();
        RunBlockPhases();
        PauseMeasuring();
        AddBlockCycles(uint32_t(std::min<uint64_t>(measuredCycles, AudioThreadManager::kMaxCycleFigure)));
        manager->WaitAtBarrier(AudioThreadManager::kBarrierE_BlockEnd);
        ReportLoad(GetReportedLoad());
    }
    ready.store(false, std::memory_order_release);
    t_currentAudioThread = nullptr;
}

SynthesisThread::SynthesisThread(EngineContext* engineContext, AudioThreadManager* threadManager)
    : AudioThread(engineContext, threadManager, "Synthesis")
{
}

void SynthesisThread::RunBlockPhases() noexcept
{
    // Without a QMT manager the thread still waits at C and D, because those barriers count it as
    // a party.
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    if (qmt != nullptr)
        qmt->ProcessSynthesisPhase1(synthesisIndex);
    PauseMeasuring();
    manager->WaitAtBarrier(AudioThreadManager::kBarrierC_Phase1Done);
    ResumeMeasuring();
    if (qmt != nullptr)
        qmt->ProcessSynthesisPhase2(synthesisIndex);
    PauseMeasuring();
    manager->WaitAtBarrier(AudioThreadManager::kBarrierD_Phase2Done);
    ResumeMeasuring();
    if (qmt != nullptr)
        qmt->ProcessSynthesisPhase3(synthesisIndex);
}

void SynthesisThread::ReportLoad(uint32_t cycles) noexcept
{
    if (SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr)
        meters->RaiseSynthesisLoadPeak(synthesisIndex, cycles);
}

MixerThread::MixerThread(EngineContext* engineContext, AudioThreadManager* threadManager)
    : AudioThread(engineContext, threadManager, "Mixer")
{
}

void MixerThread::RunBlockPhases() noexcept
{
    manager->RunMixerPhase();
}

void MixerThread::ReportLoad(uint32_t cycles) noexcept
{
    if (SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr)
        meters->RaiseMixerLoadPeak(cycles);
}

} // namespace Corvane
