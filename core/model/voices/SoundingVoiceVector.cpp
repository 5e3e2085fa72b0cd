/*
 * Holds a group of voices as lanes, with each value stored as an array over the lanes, and lets
 * voices move between vectors. A move has two parts: CopyLane carries over the lane's values and
 * processor states, and SwapVoices exchanges the Voice objects and tells them their new place. Key
 * pressure is set at once by UpdateLaneKeyPressure and then smoothed by UpdateKeyPressures.
 * ResetLanes returns the lane arrays and model bindings to their start values but keeps the
 * memory.
 */
#include "SoundingVoiceVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ChannelValues.h"
#include "CpuInfo.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "Voice.h"
#include "VoiceVectorProcessor.h"

namespace Corvane {

SoundingVoiceVector::SoundingVoiceVector()
{
    vectorListLink.element = this;
    freeLanesLink.element = this;
    compactionLink.element = this;
    SeedRandom(uint32_t(CpuInfo::ReadCycleCounter() + (uintptr_t(this) >> 3)));
}

// Voices are numbered across vectors: with 4 lanes, lane 2 of vector 3 is voice 14. SwapVoices
// relies on the same formula.
SoundingVoiceVector::SoundingVoiceVector(EngineContext* engineContext, int32_t vectorIndex) : SoundingVoiceVector()
{
    context = engineContext;
    index = vectorIndex;
    for (int32_t lane = 0; lane < kNumLanes; ++lane)
        voices[size_t(lane)] = std::make_unique<Voice>(this, vectorIndex * kNumLanes + lane);
}

SoundingVoiceVector::~SoundingVoiceVector() = default;

void SoundingVoiceVector::SeedRandom(uint32_t seed)
{
    randomState = seed;
    generatorSeeds[0] = seed;
    // Each seed follows from the one before in wrapping unsigned arithmetic: seed 1 gives ~5,
    // which is 4294967290. The complement keeps a seed of 0 from producing only zeros.
    for (size_t i = 1; i < generatorSeeds.size(); ++i)
        generatorSeeds[i] = ~(5u * generatorSeeds[i - 1]);
}

uint32_t SoundingVoiceVector::NextRandom()
{
    return NextRandom(randomState);
}

int32_t SoundingVoiceVector::CountActiveVoices() const
{
    int32_t count = 0;
    // The default constructor creates no voices, hence the null test.
    for (const auto& voice : voices)
        if (voice && voice->GetState() != kVoiceFree)
            ++count;
    return count;
}

bool SoundingVoiceVector::IsAnyLaneRunning() const
{
    for (int32_t mask : runningMask)
        if (mask != 0)
            return true;
    return false;
}

// Jumps to the key's present pressure without a glide, so a lane does not start from what an
// earlier note left. The coefficient of 1 keeps it there at the next update.
void SoundingVoiceVector::UpdateLaneKeyPressure(int32_t lane)
{
    const size_t l = size_t(lane);
    float target = 0.0f;
    if (gateMask[l] != 0 && channelValues != nullptr)
        target = float(channelValues->GetPolyPressureOfKey(noteA[l]));
    keyPressureTarget[l] = target;
    keyPressureCoefficient[l] = 1.0f;
    keyPressure[l] = double(target);
}

void SoundingVoiceVector::UpdateKeyPressures()
{
    for (size_t l = 0; l < size_t(kNumLanes); ++l) {
        if (gateMask[l] == 0 || channelValues == nullptr)
            continue;
        const float pressure = float(channelValues->GetPolyPressureOfKey(noteA[l]));
        if (pressure != keyPressureTarget[l]) {
            // The size of the change decides the speed of the glide, which then holds until the
            // target changes again.
            keyPressureCoefficient[l] =
                ChannelValuesBase::PressureCoefficient(std::fabs(pressure - keyPressureTarget[l]));
            keyPressureTarget[l] = pressure;
        }
    }
    // This also runs for lanes with a closed gate, which go on towards their last target. From 0
    // towards 1 with a coefficient of 0.25, the pressure is 0.25, then 0.4375.
    for (size_t l = 0; l < size_t(kNumLanes); ++l)
        keyPressure[l] += (double(keyPressureTarget[l]) - keyPressure[l]) * double(keyPressureCoefficient[l]);
}

int32_t SoundingVoiceVector::GetPatchVoiceCount() const
{
    return patch != nullptr ? patch->GetNumUsedVoiceSlots() : 0;
}

void SoundingVoiceVector::GetPolyAftertouch(FourFloats& out) const
{
    for (size_t l = 0; l < size_t(kNumLanes); ++l)
        out[l] = float(keyPressure[l]);
}

const ProgramMacroModifiers* SoundingVoiceVector::GetProgramMacros() const
{
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    return program != nullptr ? &program->GetMacroModifiers() : nullptr;
}

const VoiceVariationSettings* SoundingVoiceVector::GetOwnerVoiceVariation() const
{
    return patch != nullptr ? patch->GetVoiceVariation() : nullptr;
}

LaneFloats SoundingVoiceVector::GetLaneGains(bool perTrackLaneGains, int32_t outputIndex) const
{
    // The gains are the last four rows of furtherValues: output 3 reads the final row. An index
    // outside 0 to 3 gives unity gain.
    if (perTrackLaneGains && outputIndex >= 0 && outputIndex < 4)
        return furtherValues[size_t(kNumFurtherLaneValues - 4 + outputIndex)];
    return LaneFloats{1.0f, 1.0f, 1.0f, 1.0f};
}

float SoundingVoiceVector::GetLaneOutputPeak(int32_t lane) const
{
    // Starting from 0 gives 0 when the entries are all negative. Entry 0 of the block is left out
    // of the search.
    float peak = 0.0f;
    for (size_t entry = 1; entry < outputBlock.size(); ++entry)
        peak = std::max(peak, outputBlock[entry][size_t(lane)]);
    return peak;
}

// The source lane stays as it is, and the destination's gate mask is not touched.
void SoundingVoiceVector::CopyLane(int32_t destinationLane, int32_t sourceLane, const SoundingVoiceVector& source)
{
    const size_t d = size_t(destinationLane);
    const size_t s = size_t(sourceLane);
    noteA[d] = source.noteA[s];
    noteB[d] = source.noteB[s];
    trackingKeys[d] = source.trackingKeys[s];
    velocity[d] = source.velocity[s];
    releaseVelocity[d] = source.releaseVelocity[s];
    legatoMask[d] = source.legatoMask[s] != 0 ? kAllOnes : 0;
    for (size_t i = 0; i < randomValues.size(); ++i)
        randomValues[i][d] = source.randomValues[i][s];
    for (size_t i = 0; i < furtherValues.size(); ++i)
        furtherValues[i][d] = source.furtherValues[i][s];
    pitch[d] = source.pitch[s];
    for (size_t i = 0; i < outputBlock.size(); ++i)
        outputBlock[i][d] = source.outputBlock[i][s];
    // Nothing is built here: an object present on one side only is passed over, so the
    // destination's processors have to exist before the copy.
    for (size_t i = 0; i < processorSlots.size(); ++i)
        if (processorSlots[i].object != nullptr && source.processorSlots[i].object != nullptr)
            processorSlots[i].object->CopyLane(destinationLane, sourceLane, *source.processorSlots[i].object);
    const ModelPart* sources[] = {&source.modelPartA, &source.modelPartB, &source.modelPartC};
    ModelPart* destinations[] = {&modelPartA, &modelPartB, &modelPartC};
    for (size_t i = 0; i < 3; ++i)
        if (destinations[i]->object != nullptr && sources[i]->object != nullptr)
            destinations[i]->object->CopyLane(destinationLane, sourceLane, *sources[i]->object);
    keyPressureTarget[d] = source.keyPressureTarget[s];
    keyPressureCoefficient[d] = source.keyPressureCoefficient[s];
    keyPressure[d] = source.keyPressure[s];
    // The destination counts as running whatever the source's mask was.
    runningMask[d] = kAllOnes;
}

void SoundingVoiceVector::ResetLanes()
{
    // The pointers are dropped without a destructor call, so an object that needs one has to be
    // destroyed beforehand. The blocks stay allocated, and BindVoiceModel can build in block C
    // again.
    for (ModelPart* part : {&modelPartA, &modelPartB, &modelPartC}) {
        part->id = 0;
        part->object = nullptr;
    }
    processor = nullptr;
    processorBound = false;
    gateMask.fill(0);
    noteA.fill(0);
    noteB.fill(0);
    trackingKeys.fill(0.0f);
    velocity.fill(0);
    releaseVelocity.fill(0);
    legatoMask.fill(0);
    for (auto& values : randomValues)
        values.fill(0.0f);
    for (auto& values : furtherValues)
        values.fill(0.0f);
    pitch.fill(kResetPitch);
    for (auto& entry : outputBlock)
        entry.fill(0.0f);
    // The memory of a slot belongs to the vector and stays; only what was built in it goes.
    for (auto& slot : processorSlots) {
        slot.id = -1;
        slot.object = nullptr;
    }
    runningMask.fill(0);
    keyPressureTarget.fill(0.0f);
    // At 0 the pressure stands still until a new note or a pressure change sets a coefficient.
    keyPressureCoefficient.fill(0.0f);
    keyPressure.fill(0.0);
}

void SoundingVoiceVector::SwapVoices(SoundingVoiceVector& a, int32_t laneA, SoundingVoiceVector& b, int32_t laneB)
{
    // Both lanes must hold a voice, as both are dereferenced after the swap. Only ownership
    // changes hands, so pointers to the Voice objects stay valid.
    std::swap(a.voices[size_t(laneA)], b.voices[size_t(laneB)]);
    a.voices[size_t(laneA)]->Relocate(&a, a.index * kNumLanes + laneA);
    b.voices[size_t(laneB)]->Relocate(&b, b.index * kNumLanes + laneB);
}

} // namespace Corvane
