#include "AudioThreadManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

#include "AudioBarrier.h"
#include "AudioDriver.h"
#include "AudioThread.h"
#include "ContextWriteLock.h"
#include "CpuInfo.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "MixerDsp.h"
#include "QmtManager.h"
#include "StreamingManager.h"
#include "SynthLimits.h"
#include "SystemPreferences.h"
#include "SystemCost.h"
#include "SystemMeters.h"

namespace Corvane {

namespace {

// Each hand-over's parties, and how long at most a waiter spins before it sleeps, by
// barrier id (A to E). A sleep costs a wake-up through the scheduler, tens of microseconds
// and at times milliseconds, which makes the sleeper late at the next hand-over in turn, so
// while blocks are handed over no one sleeps: inside a block every party is running and
// arrives once its share is done, and a waiter spins for up to a block period, never learning
// to sleep early; at E and then at A the audio threads spin on for a few block periods, so
// that the next block, back to back or paced at the block period, finds them awake. Only
// blocks with voice vectors are handed over, so an engine that goes quiet parks its audio
// threads at A after that spin, and they burn no core until a block rouses them as it
// begins, while the owner does the block's serial part. A waiter that spins beyond a few
// microseconds yields its processor at every look (the barrier does), so that a party the
// scheduler put on the same processor is not held from its work.
struct HandOver
{
    int parties;
    std::chrono::microseconds spinLimit;
    std::chrono::microseconds rousedSpinLimit;
};
constexpr int kOwnerAndAudioThreads = AudioThreadManager::kNumAudioThreads + 1;
constexpr std::chrono::microseconds kInBlockSpinLimit{1334};
constexpr std::chrono::microseconds kBetweenBlocksSpinLimit{4000};
constexpr std::chrono::microseconds kOwnersBlockEndSpinLimit = kInBlockSpinLimit;
constexpr std::chrono::microseconds kRousedSpinLimit{500};
constexpr std::chrono::microseconds kNotRoused{0};
constexpr HandOver kHandOvers[] = {
    {kOwnerAndAudioThreads, kBetweenBlocksSpinLimit, kRousedSpinLimit},        // A
    {AudioThreadManager::kNumAudioThreads, kInBlockSpinLimit, kNotRoused},     // B
    {AudioThreadManager::kNumSynthesisThreads, kInBlockSpinLimit, kNotRoused}, // C
    {AudioThreadManager::kNumSynthesisThreads, kInBlockSpinLimit, kNotRoused}, // D
    {kOwnerAndAudioThreads, kInBlockSpinLimit, kNotRoused},                    // E
};
static_assert(std::size(kHandOvers) == AudioThreadManager::kNumBarriers, "one hand-over per barrier");
// The QMT manager fills the work lists and the balancer spreads over the synthesis threads
// by their own counts, into the manager's arrays.
static_assert(AudioThreadManager::kNumWorkLists == QmtManager::kNumWorkLists);
static_assert(AudioThreadManager::kNumSynthesisThreads == LoadBalancer::kNumSynthesisThreads);
static_assert(AudioThreadManager::kNumSynthesisThreads == SystemMeters::kNumSynthesisThreads);

uint64_t LimitedAdd(uint64_t sum, uint64_t elapsed)
{
    return sum + std::min<uint64_t>(elapsed, AudioThreadManager::kMaxCycleFigure);
}
} // namespace

AudioThreadManager::AudioThreadManager(EngineContext* engineContext, bool threadedAudio)
    : context(engineContext),
      threaded(threadedAudio),
      loadBalancer(engineContext),
      serial(nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    const size_t reserved = size_t(2 * SynthLimits::GetNominalMaxPerformanceTracks());
    for (auto& list : workLists)
        list.reserve(reserved);
    for (int i = 0; i < kNumSynthesisThreads; ++i) {
        synthesisThreads[i] = std::make_unique<SynthesisThread>(context, this);
        loadBalancer.SetThreadList(i, &synthesisThreads[i]->GetVoiceVectors());
    }
    mixerThread = std::make_unique<MixerThread>(context, this);
    measureStart = CpuInfo::ReadCycleCounter();
}

AudioThreadManager::~AudioThreadManager()
{
    CloseBlockEntry();
    StopThreads();
}

void AudioThreadManager::RegisterThreadEditFifo()
{
    auto fifo = std::make_unique<EditTransactionFifo>("thread-local EditTransactionFifo");
    std::lock_guard<std::mutex> lock(registrationMutex);
    currentThreadRing = CurrentRing{serial, fifo.get()};
    threadFifos.push_back(std::move(fifo));
}

void AudioThreadManager::ApplyPendingEdits()
{
    // An edit may wait for the engine side, whose audio threads register their rings as they
    // start: the rings are drained outside the registration lock, one drainer at a time.
    std::lock_guard<std::mutex> drainLock(drainMutex);
    Drain(mainFifo);
    for (size_t i = 0;; ++i) {
        EditTransactionFifo* fifo = nullptr;
        {
            std::lock_guard<std::mutex> lock(registrationMutex);
            if (i >= threadFifos.size())
                break;
            fifo = threadFifos[i].get();
        }
        Drain(*fifo);
    }
    Drain(fallbackFifo);
}

void AudioThreadManager::Drain(EditTransactionFifo& fifo)
{
    EditTransaction edit;
    while (fifo.Pop(edit)) {
        ContextWriteLock writeLock(edit.context);
        if (edit.objectId != 0) {
            // Deletions take the write lock too, so a live object stays alive for the call.
            auto registryLock = ObjectMapLock();
            if (CurrentObjectMap::GetInstance()->FindObject(edit.objectId) == nullptr)
                continue;
        }
        edit.closure();
    }
}

namespace {
// True when the process may run on a processor for each audio thread and the owner, and
// one more for the rest of its threads. With fewer, a waiter that spins holds the processor
// that the party it waits for, or another thread of the process (the event service that
// feeds the engine among them), needs: there every waiter spins only briefly before it
// sleeps, and the audio threads park at A at once.
bool HasProcessorsToSpin()
{
    return Thread::GetNumUsableProcessors() > kOwnerAndAudioThreads;
}
constexpr std::chrono::microseconds kParkAtOnce{0};
constexpr std::chrono::microseconds kBriefSpinLimit{20};
} // namespace

void AudioThreadManager::CreateBarriers()
{
    const bool spin = HasProcessorsToSpin();
    ownersBlockEndSpin = spin ? kOwnersBlockEndSpinLimit : kBriefSpinLimit;
    for (int i = 0; i < kNumBarriers; ++i) {
        if (barriers[i])
            continue;
        const HandOver& handOver = kHandOvers[i];
        if (spin)
            barriers[i] =
                std::make_unique<AudioBarrier>(handOver.parties, handOver.spinLimit, handOver.rousedSpinLimit);
        else
            barriers[i] = std::make_unique<AudioBarrier>(
                handOver.parties, i == kBarrierA_BlockStart ? kParkAtOnce : kBriefSpinLimit,
                handOver.rousedSpinLimit.count() > 0 ? kBriefSpinLimit : kNotRoused);
    }
}

void AudioThreadManager::WaitAtBarrier(BarrierId barrier) noexcept
{
    if (barriers[barrier])
        barriers[barrier]->Wait();
}

void AudioThreadManager::StartThreads()
{
    std::lock_guard<std::mutex> lock(threadControlMutex);
    if (running.load())
        return;
    for (int i = 0; i < kNumSynthesisThreads; ++i) {
        synthesisThreads[i]->SetSynthesisIndex(i);
        synthesisThreads[i]->SetWorkListIndex(i);
        synthesisThreads[i]->Start(AudioThread::kPriority, AudioThread::kSchedulingClass, -1);
    }
    mixerThread->SetMixerIndex(0);
    mixerThread->SetWorkListIndex(kNumSynthesisThreads);
    mixerThread->Start(AudioThread::kPriority, AudioThread::kSchedulingClass, -1);
    // The threads set themselves up (their edit rings) before the first block, not in it.
    const double deadline = Thread::GetMillisecondCounterHiRes() + Thread::kDefaultStopTimeoutMs;
    const auto allReady = [this] {
        for (const auto& thread : synthesisThreads)
            if (!thread->IsReady())
                return false;
        return mixerThread->IsReady();
    };
    while (!allReady() && Thread::GetMillisecondCounterHiRes() < deadline)
        Thread::Yield();
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->StartThread(-1);
    running.store(true, std::memory_order_release);
}

void AudioThreadManager::StopThreads()
{
    std::lock_guard<std::mutex> lock(threadControlMutex);
    if (!running.load())
        return;
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->StopThread();
    for (auto& thread : synthesisThreads)
        thread->RequestStop();
    mixerThread->RequestStop();
    // The threads are parked at the first barrier; this wait releases them to see their flag.
    WaitAtBarrier(kBarrierA_BlockStart);
    for (auto& thread : synthesisThreads)
        thread->Stop(Thread::kDefaultStopTimeoutMs);
    mixerThread->Stop(Thread::kDefaultStopTimeoutMs);
    running.store(false, std::memory_order_release);
}

bool AudioThreadManager::IsAudioThread() const
{
    if (!IsRunning())
        return false;
    if (std::this_thread::get_id() == ownerThread.load())
        return true;
    const uint64_t self = Thread::GetCurrentThreadId();
    for (const auto& thread : synthesisThreads)
        if (thread->GetThreadId() == self)
            return true;
    return mixerThread->GetThreadId() == self;
}

void AudioThreadManager::StartMeasuring() noexcept
{
    ownerCycles = 0;
    measuring = true;
    measureStart = CpuInfo::ReadCycleCounter();
}

void AudioThreadManager::PauseMeasuring() noexcept
{
    ownerCycles = LimitedAdd(ownerCycles, CpuInfo::ReadCycleCounter() - measureStart);
    measuring = false;
}

void AudioThreadManager::ResumeMeasuring() noexcept
{
    measuring = true;
    measureStart = CpuInfo::ReadCycleCounter();
}

void AudioThreadManager::RunMixerPhase() noexcept
{
    if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr)
        qmt->ProcessMixer();
    if (Engine* engine = context != nullptr ? context->GetEngine() : nullptr)
        engine->ProcessProductMixer();
    // The test tone goes over the finished output.
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    MixerDsp* mixer = context != nullptr ? context->GetMixerDsp() : nullptr;
    if (preferences != nullptr && mixer != nullptr)
        preferences->GetDebugSettings().GetTestSignalGenerator().Process(mixer->GetOutput(),
                                                                         &mixer->GetOutputBufferWritten(0));
}

bool AudioThreadManager::HasVoiceVectors() const noexcept
{
    for (int i = 0; i < kNumSynthesisThreads; ++i)
        if (loadBalancer.GetThreadList(i).count > 0)
            return true;
    return false;
}

void AudioThreadManager::RunSingleThreaded() noexcept
{
    QmtManager* qmt = context->GetQmtManager();
    if (qmt != nullptr) {
        qmt->PrepareTracksForBlock();
        for (int i = 0; i < kNumSynthesisThreads; ++i)
            qmt->ProcessSynthesisPhase1(i);
        for (int i = 0; i < kNumSynthesisThreads; ++i)
            qmt->ProcessSynthesisPhase2(i);
        for (int i = 0; i < kNumSynthesisThreads; ++i)
            qmt->ProcessSynthesisPhase3(i);
    }
    RunMixerPhase();
}

void AudioThreadManager::ProcessBlock(float* output, const float* input, float load, float reserve) noexcept
{
    blocksInFlight.fetch_add(1, std::memory_order_seq_cst);
    bool enters = !entryClosed.load(std::memory_order_seq_cst) && context != nullptr;
    if (enters) {
        // A caller that found the engine not processing (before its first block, or while no
        // driver was attached) may still run its call in place: this block leaves the engine
        // alone and sounds silence rather than meet it, and the calls after it queue.
        if (Engine* engine = context->GetEngine())
            engine->MarkProcessing();
        enters = !context->IsRunningEngineCallsInPlace();
    }
    if (!enters) {
        if (output != nullptr)
            std::memset(output, 0, sizeof(float) * MixerDsp::kSamplesPerBlock);
        blocksInFlight.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }

    // A block that will likely share voice vectors out wakes the audio threads now, so that
    // they wake while this thread does the block's serial part.
    if (threaded && IsRunning() && HasVoiceVectors() && barriers[kBarrierA_BlockStart])
        barriers[kBarrierA_BlockStart]->Rouse();
    CpuInfo::GetInstance();
    Engine* engine = context->GetEngine();
    if (engine != nullptr && engine->GetSystemCost() != nullptr)
        engine->GetSystemCost()->UpdateForBlock(load, reserve,
                                                uint32_t(std::min(previousOwnerCycles, kMaxCycleFigure)));
    StartMeasuring();
    if (engine != nullptr)
        engine->Process(load);
    MixerDsp* mixer = context->GetMixerDsp();
    if (mixer != nullptr) {
        mixer->SetBuffers(output, input);
        mixer->BeginBlock();
    }
    PauseMeasuring();

    QmtManager* qmt = context->GetQmtManager();
    // A threaded block needs the audio threads at the barriers; before they are started
    // the block runs on this thread, and so does a block without a voice vector to share
    // out: waking four threads for it would cost more than its work.
    if (threaded && IsRunning() && HasVoiceVectors()) {
        if (qmt != nullptr)
            qmt->CollectVoiceVectors(workLists);
        WaitAtBarrier(kBarrierA_BlockStart);
        if (barriers[kBarrierE_BlockEnd])
            barriers[kBarrierE_BlockEnd]->Wait(ownersBlockEndSpin);
    } else {
        RunSingleThreaded();
    }

    ResumeMeasuring();
    if (StreamingManager* streaming = context->GetStreamingManager())
        streaming->WakeIfWorkPending();
    if (qmt != nullptr)
        qmt->ApplyMixerCuts();
    if (mixer != nullptr)
        mixer->RestoreInternalBuffers();
    PauseMeasuring();
    previousOwnerCycles = ownerCycles;

    if (loadBalancer.IsCheckRequested() && loadBalancer.CheckBalance())
        loadBalancer.ClearCheckRequest();
    if (loadBalancer.IsDirty()) {
        loadBalancer.Rebalance();
        loadBalancer.ClearDirty();
    }
    context->AdvanceBlockCounter();
    blocksInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

void AudioThreadManager::AttachDriver(AudioDriver* driver)
{
    std::lock_guard<std::mutex> lock(driverMutex);
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) {
        drivers.push_back(driver);
        numDrivers.store(int(drivers.size()), std::memory_order_release);
    }
}

void AudioThreadManager::DetachDriver(AudioDriver* driver)
{
    std::lock_guard<std::mutex> lock(driverMutex);
    auto found = std::find(drivers.begin(), drivers.end(), driver);
    if (found != drivers.end()) {
        drivers.erase(found);
        numDrivers.store(int(drivers.size()), std::memory_order_release);
    }
}

void AudioThreadManager::CloseBlockEntry()
{
    entryClosed.store(true, std::memory_order_seq_cst);
    for (;;) {
        AudioDriver* driver = nullptr;
        {
            std::lock_guard<std::mutex> lock(driverMutex);
            if (drivers.empty())
                break;
            driver = drivers.front();
        }
        // Joins the driver's thread; the driver detaches itself.
        driver->StopDriver();
        DetachDriver(driver);
    }
    // A caller that is not an attached driver may still be inside a block.
    while (blocksInFlight.load(std::memory_order_seq_cst) != 0)
        Thread::Yield();
}

} // namespace Corvane
