#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "ObjectGroups.h"
#include "Parameter.h"
#include "ServerObject.h"
#include "StreamingManager.h"
#include "SystemDescriptors.h"
#include "TimedMeterValue.h"

namespace Corvane {

class ActivityMonitor;
class EngineContext;
class PrecacheMemoryPool;

// Cycles per engine block; producers raise it to their running mean.
class CpuUsageMeter : public TimedMeterValue
{
public:
    CpuUsageMeter() : TimedMeterValue("CPU Usage", 250) {}
};

// Bytes of the precache memory pool in use.
class UsedMemoryMeter : public TimedMeterValue
{
public:
    explicit UsedMemoryMeter(PrecacheMemoryPool* memoryPool) : TimedMeterValue("Used Memory", 250), pool(memoryPool) {}
    int32_t SampleValue() override;

private:
    PrecacheMemoryPool* pool;
};

// Free user storage in thousands of bytes; 0 when the query fails.
class AvailableStorageMeter : public TimedMeterValue
{
public:
    AvailableStorageMeter() : TimedMeterValue("Available Storage", 1000) {}
    int32_t SampleValue() override;
};

// Bytes read in one 250 ms period, shown per second.
class DiskThroughputMeter : public TimedMeterValue, public StreamingManager::Listener
{
public:
    DiskThroughputMeter() : TimedMeterValue("Disk Throughput", 250) {}
    int32_t SampleValue() override { return GetAccumulator() << 2; }
    void OnBytesRead(int32_t bytes) override { AddToAccumulator(bytes); }
};

class StreamingBufferCountMeter : public TimedMeterValue
{
public:
    StreamingBufferCountMeter() : TimedMeterValue("Streaming Buffer Count", 100) {}
    int32_t SampleValue() override;
};

// The voice pool's figures; 0 while the context has no voice pool.
class VoiceCountMeter : public TimedMeterValue
{
public:
    VoiceCountMeter() : TimedMeterValue("Voice Count", 100) {}
    // The voices in use, as the engine published them at its last block.
    int32_t SampleValue() override;
};

// The equivalent voices of the voices that have started.
class MeridoxEquivalentVoiceCountMeter : public TimedMeterValue
{
public:
    MeridoxEquivalentVoiceCountMeter() : TimedMeterValue("Meridox Equivalent Voice Count", 100) {}
    int32_t SampleValue() override;
};

// The voice vectors that hold a patch.
class VoiceVectorCountMeter : public TimedMeterValue
{
public:
    VoiceVectorCountMeter() : TimedMeterValue("Voice Vector Count", 100) {}
    int32_t SampleValue() override;
};

// The voices stolen per period, as a peak that shows a rise at once and lets a fall decay
// by 212/256 a tick (8.8 fixed point, so a count is taken modulo 256).
class VoiceStealingMeter : public TimedMeterValue
{
public:
    VoiceStealingMeter() : TimedMeterValue("Voice Stealing Meter", 64) {}
    int32_t SampleValue() override;
    uint16_t GetSmoothedValue() const { return smoothed; }

private:
    uint16_t smoothed = 0;
};

// The number of slots of some allocator in use.
class SlotAllocatorMeter : public TimedMeterValue
{
public:
    SlotAllocatorMeter() : TimedMeterValue("Slot Allocator", 250) {}
    int32_t SampleValue() override = 0;
};

// The engine's meters, a child of the server object, reached by clients through the object
// tree. Producers on the engine threads write the accumulators; each meter publishes on
// its own timer.
class SystemMeters : public ServerObject
{
public:
    static constexpr int kNumSynthesisThreads = 3;

    class EffectSlotAllocatorMeter : public SlotAllocatorMeter
    {
    public:
        int32_t SampleValue() override;
    };
    class PatchSlotAllocatorMeter : public SlotAllocatorMeter
    {
    public:
        int32_t SampleValue() override;
    };
    // The mixer channels the sounding tracks hold; 0 while the context has no audio bus.
    class MixerChannelAllocatorMeter : public SlotAllocatorMeter
    {
    public:
        int32_t SampleValue() override;
    };
    // The only meter that clients may set.
    class SystemTempoMeterValue : public TimedMeterValue
    {
    public:
        SystemTempoMeterValue() : TimedMeterValue("Current System Tempo", 250) {}
        bool IsUserSettable() const override { return true; }
    };

    explicit SystemMeters(EngineContext* engineContext);
    ~SystemMeters() override;

    EngineContext* GetContext() const override { return context; }

    // Producers on the audio threads: one compare-and-swap attempt each; when another
    // thread changed the peak meanwhile, its value stays.
    void RaiseSynthesisLoadPeak(int index, uint32_t value)
    {
        if (index >= 0 && index < kNumSynthesisThreads)
            synthesisThreadUsage[index].RaiseAccumulator(ToAccumulator(value));
    }
    void RaiseMixerLoadPeak(uint32_t value) { mixerThreadUsage.RaiseAccumulator(ToAccumulator(value)); }
    // The cost ledger, on the audio owner thread: its load average in cycles per block,
    // and the voices stolen since its previous update (the sum never below 0).
    void RaiseAverageCpuUsagePeak(uint32_t value) { averageCpuUsage.RaiseAccumulator(ToAccumulator(value)); }
    void AddStolenVoices(int32_t count) { voiceStealing.AddToAccumulator(count); }

    // What the producers gathered since the meter's last tick.
    uint32_t GetSynthesisLoadPeak(int index) const { return uint32_t(synthesisThreadUsage[index].GetAccumulator()); }
    uint32_t GetMixerLoadPeak() const { return uint32_t(mixerThreadUsage.GetAccumulator()); }
    uint32_t GetAverageCpuUsagePeak() const { return uint32_t(averageCpuUsage.GetAccumulator()); }
    int32_t GetStolenVoices() const { return voiceStealing.GetAccumulator(); }

    UsedMemoryMeter* GetUsedMemory() { return usedMemory.get(); }
    AvailableStorageMeter& GetAvailableStorage() { return availableStorage; }
    CpuUsageMeter& GetAverageCpuUsage() { return averageCpuUsage; }
    FixedSizeObjectGroup<CpuUsageMeter, kNumSynthesisThreads>& GetSynthesisThreadUsage()
    {
        return synthesisThreadUsage;
    }
    CpuUsageMeter& GetMixerThreadUsage() { return mixerThreadUsage; }
    ActivityMonitor& GetActivityMonitor() { return *activityMonitor; }
    DiskThroughputMeter& GetDiskThroughput() { return diskThroughput; }
    StreamingBufferCountMeter& GetStreamingBufferCount() { return streamingBufferCount; }
    VoiceCountMeter& GetVoiceCount() { return voiceCount; }
    MeridoxEquivalentVoiceCountMeter& GetMeridoxEquivalentVoiceCount() { return meridoxEquivalentVoiceCount; }
    VoiceVectorCountMeter& GetVoiceVectorCount() { return voiceVectorCount; }
    VoiceStealingMeter& GetVoiceStealing() { return voiceStealing; }
    EffectSlotAllocatorMeter& GetEffectCount() { return effectCount; }
    PatchSlotAllocatorMeter& GetPatchSlotCount() { return patchSlotCount; }
    MixerChannelAllocatorMeter& GetMixerChannelCount() { return mixerChannelCount; }
    SystemTempoMeterValue& GetCurrentTempo() { return currentTempo; }
    ReadOnlyBoolParameter& GetTempoLed() { return tempoLed; }

private:
    static int32_t ToAccumulator(uint32_t value) { return value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value); }

    EngineContext* context;
    std::unique_ptr<MemoryMeterParameterDescriptor> memoryDescriptor;
    std::unique_ptr<UsedMemoryMeter> usedMemory;
    AvailableStorageMeter availableStorage;
    CpuUsageMeter averageCpuUsage;
    FixedSizeObjectGroup<CpuUsageMeter, kNumSynthesisThreads> synthesisThreadUsage{"Synthesis Thread Usage"};
    CpuUsageMeter mixerThreadUsage;
    std::unique_ptr<ActivityMonitor> activityMonitor;
    DiskThroughputMeter diskThroughput;
    StreamingBufferCountMeter streamingBufferCount;
    VoiceCountMeter voiceCount;
    MeridoxEquivalentVoiceCountMeter meridoxEquivalentVoiceCount;
    VoiceVectorCountMeter voiceVectorCount;
    VoiceStealingMeter voiceStealing;
    EffectSlotAllocatorMeter effectCount;
    PatchSlotAllocatorMeter patchSlotCount;
    MixerChannelAllocatorMeter mixerChannelCount;
    SystemTempoMeterValue currentTempo;
    ReadOnlyBoolParameter tempoLed;
};

} // namespace Corvane
