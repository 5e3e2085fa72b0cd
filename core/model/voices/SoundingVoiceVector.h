#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "AlignedAllocation.h"
#include "IntrusiveList.h"
#include "ModulationSource.h"

namespace Corvane {

class ChannelValuesBase;
class EngineContext;
class ProgramPatchBase;
class Voice;
class VoiceLaneObject;
class VoiceVectorProcessor;

using LaneInts = std::array<int32_t, 4>;
using LaneFloats = std::array<float, 4>;

// Four voices of one patch processed together: every per-lane value is an array of four,
// so that one instruction serves the four lanes. The vector, its voices and its memory
// blocks exist from the start and are reused; nothing here allocates during play.
// The per-lane notes, velocities, legato mask, random and further values are the vector's
// voice block (VoiceVectorNotes), which the per-voice modulation sources read.
class alignas(64) SoundingVoiceVector : public AlignedAllocation<SoundingVoiceVector>,
                                        public ModulationSourceData,
                                        public VoiceVectorNotes
{
public:
    static constexpr int32_t kNumLanes = 4;
    static constexpr int32_t kNumProcessorSlots = 32;
    static constexpr float kResetPitch = 69.0f;
    static constexpr int32_t kAllOnes = -1;
    // Entry 0 and the 16 levels of one block.
    static constexpr int32_t kOutputBlockEntries = 17;

    // What a voice model builds in one of the vector's memory blocks: its identifier and
    // the object, over a block allocated once (AllocateVectorMemory).
    struct ModelPart
    {
        int32_t id = 0;
        VoiceLaneObject* object = nullptr;
        AlignedMemoryBlock memory;
    };
    struct ProcessorSlot
    {
        int32_t id = -1;
        VoiceLaneObject* object = nullptr;
        void* state = nullptr;
    };

    // A vector outside any pool (index -1): no voices, no engine.
    SoundingVoiceVector();
    SoundingVoiceVector(EngineContext* context, int32_t index);
    ~SoundingVoiceVector() override;
    SoundingVoiceVector(const SoundingVoiceVector&) = delete;
    SoundingVoiceVector& operator=(const SoundingVoiceVector&) = delete;

    // Lanes whose voice is taken (not free).
    int32_t CountActiveVoices() const;
    bool IsAnyLaneRunning() const;
    void UpdateLaneKeyPressure(int32_t lane);
    // One sub-rate smoothing step of the lanes' key pressures.
    void UpdateKeyPressures();
    // The vector's output scale: with per-track lane gains on and an output index below 4,
    // that output's further lane array; else 1.0 for every lane.
    LaneFloats GetLaneGains(bool perTrackLaneGains, int32_t outputIndex) const;
    // The largest of the lane's levels in entries 1 to 16 of the output block, at least 0.
    float GetLaneOutputPeak(int32_t lane) const;
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const SoundingVoiceVector& source);
    void ResetLanes();
    // Exchanges the voices of two lanes, each taking the other's lane id and vector.
    static void SwapVoices(SoundingVoiceVector& a, int32_t laneA, SoundingVoiceVector& b, int32_t laneB);

    // The vector's random generators: the LCG state and the four generator seeds, each
    // seed ~(5 x the one before). Seeded from the cycle counter and the vector's address
    // when made; tests seed them.
    void SeedRandom(uint32_t seed);
    uint32_t NextRandom();
    static uint32_t NextRandom(uint32_t& state) { return state = state * 196314165u + 907633515u; }

    EngineContext* GetContext() const { return context; }
    int32_t GetIndex() const { return index; }
    Voice* GetVoice(int32_t lane) const { return voices[size_t(lane)].get(); }
    ProgramPatchBase* GetPatch() const { return patch; }
    void SetPatch(ProgramPatchBase* owner) { patch = owner; }
    // The channel state of the sounding track, set with the patch.
    const ChannelValuesBase* GetTrackChannelValues() const { return channelValues; }
    void SetTrackChannelValues(const ChannelValuesBase* values) { channelValues = values; }

    // ModulationSourceData: the lanes as a modulation source reads them.
    const VoiceVectorNotes* GetVoiceBlock() const override { return this; }
    const ChannelValuesBase* GetChannelValues() const override { return channelValues; }
    int32_t GetPatchVoiceCount() const override;
    const SoundingVoiceVector* GetVoiceVector() const override { return this; }
    void GetNoteNumbers(FourInts& out) const override { out = noteA; }
    void GetTrackingKeys(FourFloats& out) const override { out = trackingKeys; }
    // The macros of the program whose patch the vector plays.
    const ProgramMacroModifiers* GetProgramMacros() const override;
    // Those of the patch the vector plays.
    const VoiceVariationSettings* GetOwnerVoiceVariation() const override;
    void GetVelocities(FourInts& out) const override { out = velocity; }
    void GetReleaseVelocities(FourInts& out) const override { out = releaseVelocity; }
    void GetPitches(FourFloats& out) const override { out = pitch; }
    void GetPolyAftertouch(FourFloats& out) const override;
    EngineContext* GetEngineContext() const override { return context; }

    // Per-lane data. The voices write it; the voice models and modulation read it.
    int32_t synthesisThread = -1;
    int32_t cost = 0;
    LaneInts gateMask{};
    LaneFloats pitch{kResetPitch, kResetPitch, kResetPitch, kResetPitch};
    ModelPart modelPartA;
    std::array<ProcessorSlot, kNumProcessorSlots> processorSlots{};
    // The state blocks of the processor slots, one after the other.
    AlignedMemoryBlock processorMemory;
    LaneInts runningMask{};
    ModelPart modelPartB;
    // Block C holds the processor that BindVoiceModel builds; its id is the model index.
    ModelPart modelPartC;
    VoiceVectorProcessor* processor = nullptr;
    bool processorBound = false;
    int32_t boundBlockCount = 0;
    // What the lanes sound like: the voice model writes each lane's output level (1.0 full
    // scale) here as it renders, entries 1 to 16 across the block; entry 0 is the model's
    // own (the level the block started from). Stealing reads it, so that a note that has
    // decayed counts as quiet as it has become.
    std::array<LaneFloats, kOutputBlockEntries> outputBlock{};
    LaneFloats keyPressureTarget{};
    LaneFloats keyPressureCoefficient{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<double, 4> keyPressure{};
    // The engine block at which the vector last changed in a way its model must notice.
    int32_t blockStamp = 0;
    std::array<uint32_t, 4> generatorSeeds{};
    uint32_t randomState = 0;

    // The free-vector list of the pool or the patch's per-thread list; the patch's list of
    // vectors with free lanes; the load balancer keeps its thread list in the two links below.
    IntrusiveListLink<SoundingVoiceVector> vectorListLink;
    IntrusiveListLink<SoundingVoiceVector> freeLanesLink;
    // The patch's list of vectors stamped in this block, which it compacts.
    IntrusiveListLink<SoundingVoiceVector> compactionLink;
    SoundingVoiceVector* previousInThread = nullptr;
    SoundingVoiceVector* nextInThread = nullptr;

private:
    EngineContext* context = nullptr;
    int32_t index = -1;
    ProgramPatchBase* patch = nullptr;
    const ChannelValuesBase* channelValues = nullptr;
    std::array<std::unique_ptr<Voice>, kNumLanes> voices;
};

} // namespace Corvane
