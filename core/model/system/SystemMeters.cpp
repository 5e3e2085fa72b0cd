/*
 * Builds the engine's set of meters, attaches them to the object tree and runs their timers. Most
 * counting meters ask a manager of the engine context for its figure at each tick, while the load,
 * disk and stealing meters work from accumulators that producers fill between ticks. A missing
 * context or manager reads as 0, so the meters can run before the engine is complete. The
 * destructor undoes the constructor's work: it stops the timers first, then takes off the disk
 * listener.
 */
#include "SystemMeters.h"

#include "ActivityMonitor.h"
#include "EffectSlotManager.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "Mixer.h"
#include "PatchSlotManager.h"
#include "PrecacheMemoryPool.h"
#include "SharedDescriptors.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane {

namespace {
constexpr uint32_t kStealingDecay = 212; // of 256 per tick
constexpr int32_t kInitialTempo = 12000; // 120.00 bpm
} // namespace

int32_t UsedMemoryMeter::SampleValue()
{
    return pool != nullptr ? pool->GetUsableBytes() - pool->GetFreeBytes() : 0;
}

int32_t AvailableStorageMeter::SampleValue()
{
    uint64_t bytes = 0;
    FileSystem* files = FileSystem::GetInstance();
    if (files == nullptr || !files->GetAvailableUserStorageSpace(bytes, 0))
        return 0;
    // Thousands of bytes, not KiB: 5,000,000,000 free bytes show as 5,000,000, which fits the
    // 32-bit value where the byte count would not.
    return int32_t(uint32_t(bytes / 1000u));
}

int32_t StreamingBufferCountMeter::SampleValue()
{
    // The manager is looked up at every tick and not kept, so the meter holds no pointer that
    // could go stale.
    EngineContext* context = GetContext();
    StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr;
    return streaming != nullptr ? streaming->GetNumBuffersInUse() : 0;
}

int32_t VoiceCountMeter::SampleValue()
{
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    return pool != nullptr ? pool->GetMeteredVoiceCount() : 0;
}

int32_t MeridoxEquivalentVoiceCountMeter::SampleValue()
{
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    return pool != nullptr ? pool->GetMeteredEquivalentVoiceCount() : 0;
}

int32_t VoiceVectorCountMeter::SampleValue()
{
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    return pool != nullptr ? pool->GetMeteredVectorsInUse() : 0;
}

int32_t VoiceStealingMeter::SampleValue()
{
    // The count moves into the high byte, leaving eight bits for the fraction: 3 stolen voices
    // become 768.
    uint32_t n = uint16_t(uint32_t(GetAccumulator()) << 8);
    // A rise skips this and shows at once. A fall keeps 212/256 of the gap to the old value: from
    // 768 with no new steals it goes 636, 526, 435, 360, 298, 246, shown as 2, 2, 1, 1, 1, 0.
    if (n <= smoothed)
        n = uint16_t(n + (((uint32_t(smoothed) - n) * kStealingDecay) >> 8));
    // The fraction has to survive between ticks; storing only the whole count would make a single
    // stolen voice vanish at the next tick.
    smoothed = uint16_t(n);
    return int32_t(n >> 8);
}

int32_t SystemMeters::EffectSlotAllocatorMeter::SampleValue()
{
    EngineContext* context = GetContext();
    EffectSlotManager* effects = context != nullptr ? context->GetEffectSlotManager() : nullptr;
    return effects != nullptr ? effects->GetUsedCount() : 0;
}

int32_t SystemMeters::PatchSlotAllocatorMeter::SampleValue()
{
    EngineContext* context = GetContext();
    PatchSlotManager* patches = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    return patches != nullptr ? patches->GetUsedCount() : 0;
}

int32_t SystemMeters::MixerChannelAllocatorMeter::SampleValue()
{
    EngineContext* context = GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    return mixer != nullptr ? mixer->GetChannelSlots().GetUsedCount() : 0;
}

SystemMeters::SystemMeters(EngineContext* engineContext) : ServerObject("Meters"), context(engineContext)
{
    tempoLed.Init("Tempo LED", &BoolNonModulatableDescriptor, IntValue(0), 1);

    // From here on OnBytesRead adds to the disk meter's accumulator, so reads made before its
    // timer starts are gathered too.
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->AddListener(&diskThroughput);

    PrecacheMemoryPool* pool = context != nullptr ? context->GetPrecacheMemoryPool() : nullptr;
    // Without a pool, or with one of no usable bytes, usedMemory stays null and GetUsedMemory
    // returns null, so callers must test it.
    if (pool != nullptr && pool->GetUsableBytes() != 0) {
        // The descriptor is built here because it depends on this pool's size. It is declared
        // before the meter that refers to it, so it is destroyed after that meter.
        memoryDescriptor = std::make_unique<MemoryMeterParameterDescriptor>("Pcm Memory Meter", pool->GetUsableBytes());
        usedMemory = std::make_unique<UsedMemoryMeter>(pool);
        AddParameter(usedMemory.get(), "Used PCM Memory", memoryDescriptor.get(), IntValue(0), 1);
        usedMemory->Start(false);
    }

    AddParameter(&availableStorage, "Available Storage", &AvailableStorageMeterDescriptor, IntValue(0), 1);
    // A meter is added before it is started, here and below, so that no tick comes before it has
    // its descriptor and initial value.
    availableStorage.Start(false);
    AddParameter(&averageCpuUsage, "Average Total CPU Usage", &CpuUsageMeterDescriptor, IntValue(0), 1);
    averageCpuUsage.Start(false);
    AddChild(&synthesisThreadUsage);
    for (int i = 0; i < kNumSynthesisThreads; ++i) {
        // The group is the child of this object and its elements belong to the group, so they are
        // given their descriptors with Init and are not added here one by one.
        synthesisThreadUsage[i].Init(GetChildName(i), &CpuUsageMeterDescriptor, IntValue(0), 1);
        synthesisThreadUsage[i].Start(false);
    }
    AddParameter(&mixerThreadUsage, "Mixer Thread Usage", &CpuUsageMeterDescriptor, IntValue(0), 1);
    mixerThreadUsage.Start(false);

    activityMonitor = std::make_unique<ActivityMonitor>(context);
    AddChild(activityMonitor.get());

    AddParameter(&diskThroughput, "Disk Throughput", &DiskThroughputMeterDescriptor, IntValue(0), 1);
    AddParameter(&streamingBufferCount, "Streaming Buffer Count", &StreamingBufferMeterDescriptor, IntValue(0), 1);
    AddParameter(&voiceCount, "Voice Count", &VoiceCountMeterDescriptor, IntValue(0), 1);
    AddParameter(&meridoxEquivalentVoiceCount, "Meridox Equivalent Voice Count",
                 &MeridoxEquivalentVoiceCountMeterDescriptor, IntValue(0), 1);
    AddParameter(&voiceVectorCount, "Voice Vector Count", &VoiceVectorCountMeterDescriptor, IntValue(0), 1);
    AddParameter(&voiceStealing, "Voice Stealing", &VoiceCountMeterDescriptor, IntValue(0), 1);
    AddParameter(&effectCount, "Effect Count", &EffectSlotMeterDescriptor, IntValue(0), 1);
    AddParameter(&patchSlotCount, "Patch Slot Count", &PatchSlotMeterDescriptor, IntValue(0), 1);
    AddParameter(&mixerChannelCount, "Mixer Channel Count", &MixerChannelsMeterDescriptor, IntValue(0), 1);
    AddParameter(&currentTempo, "Current Tempo", &SystemTempoDescriptor, IntValue(kInitialTempo), 0);
    AddParameter(&tempoLed, "Tempo LED", &BoolNonModulatableDescriptor, IntValue(0), 1);
    tempoLed.SetEnabled(false);

    // These ten start together once all of them are in the tree. A meter added to this list also
    // needs a place in the destructor's list.
    TimedMeterValue* const started[] = {
        &diskThroughput, &streamingBufferCount, &voiceCount,     &meridoxEquivalentVoiceCount, &voiceVectorCount,
        &voiceStealing,  &effectCount,          &patchSlotCount, &mixerChannelCount,           &currentTempo};
    for (TimedMeterValue* meter : started)
        meter->Start(false);
}

SystemMeters::~SystemMeters()
{
    // The timer thread calls the meters' SampleValue, which the derived meters override:
    // every timer stops before the first meter is destroyed.
    TimedMeterValue* const timed[] = {&availableStorage,
                                      &averageCpuUsage,
                                      &mixerThreadUsage,
                                      &diskThroughput,
                                      &streamingBufferCount,
                                      &voiceCount,
                                      &meridoxEquivalentVoiceCount,
                                      &voiceVectorCount,
                                      &voiceStealing,
                                      &effectCount,
                                      &patchSlotCount,
                                      &mixerChannelCount,
                                      &currentTempo};
    for (TimedMeterValue* meter : timed)
        meter->StopTimerAndWait();
    for (int i = 0; i < kNumSynthesisThreads; ++i)
        synthesisThreadUsage[i].StopTimerAndWait();
    // The meter exists only when the constructor found a pool with usable bytes.
    if (usedMemory)
        usedMemory->StopTimerAndWait();
    // The listener goes while the disk meter still exists, since a read may call it until then.
    // The context is asked again here, so it has to outlive this object.
    if (StreamingManager* streaming = context != nullptr ? context->GetStreamingManager() : nullptr)
        streaming->RemoveListener(&diskThroughput);
    // Left to the reverse order of the members, the monitor would outlive the meters declared
    // after it; here it goes while they all still exist.
    activityMonitor.reset();
    NotifyDeletedOnce();
}

} // namespace Corvane
