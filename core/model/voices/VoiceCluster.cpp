/*
 * Prepares a cluster of voices for a new note and rates how much it would be missed if it were
 * stolen. SetUp ties the cluster to an allocator and draws its random value from a state shared by
 * the whole process. ComputeStealScore refreshes the loudness through UpdateLoudness first and
 * then weighs it by the cluster's surroundings and the request. Both results stay in the cluster's
 * public fields.
 */
#include "VoiceCluster.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "CpuInfo.h"
#include "MidiStatus.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "SoundingVoiceVector.h"
#include "TimbreVoiceAllocator.h"
#include "Track.h"
#include "Voice.h"

namespace Corvane {

namespace {
// Written only on the engine side; atomic so that a test may seed it from its own thread.
std::atomic<uint32_t> clusterRandomState{0};

// Seeded once at start-up, so that every run of the instrument plays its own variations:
// the low 32 bits of the time-stamp counter plus the state's address over 8.
[[maybe_unused]] const bool clusterRandomSeeded = [] {
    const uint64_t seed =
        CpuInfo::ReadProcessorCycleCounter() + uint64_t(reinterpret_cast<uintptr_t>(&clusterRandomState) / 8);
    clusterRandomState.store(uint32_t(seed), std::memory_order_relaxed);
    return true;
}();

// Gives the message members a well-formed placeholder, an exclusive message without content, until
// SetUp stores real ones.
MidiMessage EmptyMessage()
{
    const uint8_t bytes[] = {MidiStatus::kSystemExclusive, MidiStatus::kEndOfExclusive};
    return MidiMessage(bytes, 2);
}
} // namespace

VoiceCluster::VoiceCluster(EngineContext* engineContext, int32_t position)
    : triggerMessage(EmptyMessage()), soundingMessage(EmptyMessage()), context(engineContext), index(position)
{
    // Each link points back to its cluster, so a list walking the links can find the object; this
    // must be done before a link enters a list.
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
    // Load and store are separate steps, so draws must stay on one thread; two at once could yield
    // the same number. A state of 0x40000000 reads as 0.5, and results lie in -1..1.
    uint32_t state = clusterRandomState.load(std::memory_order_relaxed);
    SoundingVoiceVector::NextRandom(state);
    clusterRandomState.store(state, std::memory_order_relaxed);
    return float(int32_t(state)) * 0x1p-31f;
}

// Voices, links, score, loudness and endStamp are left as they are, so a reused cluster keeps its
// old values there until other code updates them.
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
    if (secondary) {
        loudness = 0.0f;
        return loudness;
    }
    float sum = 0.0f;
    for (auto* link = voices.GetFirst(); link != nullptr; link = link->next) {
        const Voice& voice = *link->element;
        if (voice.GetState() < kVoiceSounding) {
            // A voice that has not started counts as loud as can be.
            loudness = 1.0f;
            // Returning here skips the released, held and track factors, so the full value of 1
            // stands.
            return loudness;
        }
        const ProgramPatchBase* patch = voice.GetPatch();
        const float level = patch != nullptr ? patch->GetVoiceLevel(voice) : 0.0f;
        const float heard = level * voice.GetVector()->GetLaneOutputPeak(voice.GetLane());
        // Squaring adds the voices as powers: two voices heard at 0.6 give 0.72. A voice without a
        // patch adds 0.
        sum += heard * heard;
        if (sum >= 1.0f) {
            sum = 1.0f;
            break;
        }
    }
    if (allocator != nullptr) {
        const auto& lists = allocator->GetHoldingLists();
        auto& self = *this;
        // One factor at most applies, and released wins over held. It follows the cap, so a
        // released cluster starts from at most 0.7 before the track gain.
        if (lists.IsIn(self, TimbreVoiceAllocator::Released))
            sum *= kReleasedFactor;
        else if (lists.IsIn(self, TimbreVoiceAllocator::SostenutoHeld)
                 || lists.IsIn(self, TimbreVoiceAllocator::DamperHeld)
                 || lists.IsIn(self, TimbreVoiceAllocator::RangeHeld))
            sum *= kHeldFactor;
        sum *= allocator->GetSoundingData().GetTrack().GetOutput().GetLastOutputGain();
    }
    loudness = sum;
    return sum;
}

float VoiceCluster::ComputeStealScore(int32_t weightClass, const TimbreVoiceAllocator* requester, int32_t key)
{
    score = UpdateLoudness();
    // A secondary cluster has loudness 0, and no later factor could change that score.
    if (secondary)
        return score;
    if (allocator != nullptr) {
        // The key's own group of 8 keys weighs 4, each neighbouring group 1.
        const int32_t g = (GetTriggerKey() >> 3) & 15;
        // The counts are read one place up, so the key's own group is g + 1: key 60 gives g = 7
        // and reads 7, 8 and 9. Counts of 1, 3 and 1 make 14 / 4, rounded down to 3.
        const int32_t n = (allocator->GetKeyGroupCount(g) + 4 * allocator->GetKeyGroupCount(g + 1)
                           + allocator->GetKeyGroupCount(g + 2))
                          / 4;
        // Each neighbour takes an eighth off, so 3 leave 62.5 percent; the cap of 6 leaves a
        // quarter, which keeps crowding from erasing the loudness.
        score -= float(std::min(n, kMaxNeighbours)) * score * kNeighbourWeight;
    }
    // Class 1 multiplies the score by 1.5 and class 2 doubles it, making the cluster less likely
    // to be taken.
    if (weightClass != 0)
        score *= 1.0f + 0.5f * float(weightClass);
    // Compares the trigger key, not the sounding key, and needs the same allocator; an equal key
    // elsewhere gets no reduction.
    if (allocator == requester && GetTriggerKey() == key)
        score *= kOwnKeyFactor;
    return score;
}

} // namespace Corvane
