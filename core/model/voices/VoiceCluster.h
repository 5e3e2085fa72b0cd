#pragma once

#include <cstdint>

#include "IntrusiveList.h"
#include "MidiMessage.h"

namespace Corvane {

class EngineContext;
class TimbreVoiceAllocator;
class Voice;

// One sounding key of one voice allocator with the voices it plays across the program's
// patches. Made once by the voice pool and reused.
class VoiceCluster
{
public:
    enum LinkIndex
    {
        kPoolUsageLink = 0,
        kTriggerKeyLink = 1,
        kSoundingKeyLink = 2,
        kHoldingLink = 3,
        kKeyLink = 4,
        kEndingLink = 5,
        kNumLinks = 6,
    };

    static constexpr float kReleasedFactor = 0.7f;
    static constexpr float kHeldFactor = 0.8f;
    static constexpr int32_t kMaxNeighbours = 6;
    static constexpr float kNeighbourWeight = 0.125f;
    static constexpr float kOwnKeyFactor = 0.75f;

    VoiceCluster(EngineContext* context, int32_t index);
    VoiceCluster(const VoiceCluster&) = delete;
    VoiceCluster& operator=(const VoiceCluster&) = delete;

    // A new note: both messages, not secondary, not ready, stamped now, a new random value.
    void SetUp(TimbreVoiceAllocator* owner, const MidiMessage& message, int32_t unison, int32_t now);
    // The loudness the steal and cut decisions compare, in 0..1: 0 for a secondary cluster,
    // 1 while a voice has not started, else the sum over its voices of (the patch's level for
    // the voice x the peak of its lane's output block) squared, capped at 1,
    // lowered for released and held clusters and scaled by the track's output gain.
    float UpdateLoudness();
    // Lower scores are stolen first: the loudness, lowered by crowded neighbouring keys,
    // raised by the weight class, and lowered for the requesting allocator's own key.
    float ComputeStealScore(int32_t weightClass, const TimbreVoiceAllocator* requester, int32_t key);

    // The per-note random state shared by every cluster of the process; tests seed it.
    static void SeedRandom(uint32_t seed);
    static uint32_t GetRandomState();
    // One step of the voice LCG, read as signed x 2^-31.
    static float DrawRandom();

    EngineContext* GetContext() const { return context; }
    int32_t GetIndex() const { return index; }
    TimbreVoiceAllocator* GetAllocator() const { return allocator; }
    void SetAllocator(TimbreVoiceAllocator* owner) { allocator = owner; }
    int32_t GetTriggerKey() const { return triggerMessage.GetData1(); }
    int32_t GetSoundingKey() const { return soundingMessage.GetData1(); }

    MidiMessage triggerMessage;
    MidiMessage soundingMessage;
    // Newest first, through the voices' cluster links.
    IntrusiveList<Voice> voices;
    int32_t unisonCount = 1;
    bool secondary = false;
    bool ready = false;
    float score = 0.0f;
    float loudness = 0.0f;
    int32_t startStamp = 0;
    int32_t endStamp = 0;
    float randomValue = 0.0f;

    IntrusiveListLink<VoiceCluster>& GetLink(LinkIndex link) { return links[link]; }

private:
    EngineContext* context;
    int32_t index;
    TimbreVoiceAllocator* allocator = nullptr;
    IntrusiveListLink<VoiceCluster> links[kNumLinks];
};

} // namespace Corvane
