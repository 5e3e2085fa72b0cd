#include "VoiceCluster.h"

#include <algorithm>
#include <atomic>

#include "SoundingVoiceVector.h"
#include "Voice.h"

namespace Corvane {

namespace {
// Written only on the engine side; atomic so that a test may seed it from its own thread.
std::atomic<uint32_t> clusterRandomState{0x12345678u};

MidiMessage EmptyMessage()
{
    const uint8_t bytes[] = {0xF0, 0xF7};
    return MidiMessage(bytes, 2);
}
} // namespace

VoiceCluster::VoiceCluster(EngineContext* engineContext, int32_t position)
    : triggerMessage(EmptyMessage()), soundingMessage(EmptyMessage()), context(engineContext), index(position)
{
    for (auto& link : links)
        link.element = this;
}

void VoiceCluster::SeedRandom(uint32_t seed)
{
    clusterRandomState.store(seed, std::memory_order_relaxed);
}

uint32_t VoiceCluster::GetRandomState()
{
    return clusterRandomState.load(std::memory_order_relaxed);
}

float VoiceCluster::DrawRandom()
{
    uint32_t state = clusterRandomState.load(std::memory_order_relaxed);
    SoundingVoiceVector::NextRandom(state);
    clusterRandomState.store(state, std::memory_order_relaxed);
    return float(int32_t(state)) * 0x1p-31f;
}

void VoiceCluster::SetUp(TimbreVoiceAllocator* owner, const MidiMessage& message, int32_t unison, int32_t now)
{
    allocator = owner;
    triggerMessage = message;
    soundingMessage = message;
    secondary = false;
    unisonCount = unison;
    startStamp = now;
    randomValue = DrawRandom();
    ready = false;
}

float VoiceCluster::UpdateLoudness()
{
    float sum = 0.0f;
    for (auto* link = voices.GetFirst(); link != nullptr; link = link->next) {
        const Voice& voice = *link->element;
        if (voice.GetState() < kVoiceSounding) {
            sum = 1.0f;
            break;
        }
        const float level = float(voice.GetVelocity()) / 127.0f;
        sum += level * level;
        if (sum >= 1.0f) {
            sum = 1.0f;
            break;
        }
    }
    loudness = sum;
    return sum;
}

} // namespace Corvane
