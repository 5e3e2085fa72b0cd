#pragma once

#include <array>
#include <cstdint>

#include "ModulatorWithTriggerBase.h"

namespace Corvane {

class Voice;
class EngineContext;
class RhythmicStepGenerator;
class WaveSequencerSubRateParams;

// Where one lane of a step generator stands for one voice.
// What a fixed-mod lane writes for the four voice positions of a vector, and the factors
// it holds between steps.
struct FixedModulationValues
{
    std::array<float, 4> value{};
    std::array<float, 4> held{};
    std::array<float, 4> predrawnRandom{};
    std::array<float, 4> predrawnFlag{};
};

struct RhythmicStepGeneratorLaneState
{
    static constexpr int32_t kNoRow = -1;

    int32_t step = 0;
    // INT32_MAX: unlimited.
    int32_t loopsLeft = 0;
    uint8_t valid = 0;
    uint8_t backward = 0;
    uint8_t running = 0;
    uint8_t inLoop = 0;
    // Used by the value lanes.
    int32_t nextStep = 0;
    float fromValue = 0.0f;
    int32_t row = kNoRow;
    uint8_t flag = 0;

    void Clear() { *this = RhythmicStepGeneratorLaneState(); }
};

// The per-voice state of the timing lane.
struct TimingLaneVoiceState
{
    int32_t cachedDuration = 9;
    int32_t cachedMultiplier = 0;
    float gateLength = 0.0f;
    float gatePhase = 0.0f;
    float stepPhase = 0.0f;
    float releaseFactor = 1.0f;
    int32_t voiceStartBeat = 0;
    float voiceStartFraction = 0.0f;
    double stepStartPosition = 0.0;
    double startDelay = 0.0;
    double remaining = 0.0;
    double total = 0.0;
    float gateRemaining = 0.0f;
    bool crossfadeActive = false;
    int32_t crossfadeLength = 0;
    int32_t pendingCrossfade = 0;
    double crossfadeUnitsPerTick = 0.0;
    int32_t crossfadeRemaining = 0;
    float outgoingLevel = 0.0f;
    float incomingLevel = 0.0f;
    float fadeOutShape = 0.0f;
    float fadeInShape = 0.0f;
    float pendingFadeOutShape = 0.0f;
    float pendingFadeInShape = 0.0f;
    float swingNow = 0.0f;
    float swingNext = 0.0f;
};

// The block of one voice of a step generator (or the single block of a common one):
// eight lane states (value lanes 0 to 5, the master 6, the timing lane 7), the timing
// state and the values the lanes leave for each other.
class RhythmicStepGeneratorSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
public:
    static constexpr int32_t kNumLaneStates = 7;
    static constexpr int32_t kMasterLaneIndex = 6;
    static constexpr int32_t kTimingLaneIndex = 7;

    RhythmicStepGeneratorSubRateParams() noexcept;

    // Back to the state of a new block; with a context, held random-order rows of lane
    // states 0 to 6 go back to its pool.
    void Init(EngineContext* context) noexcept;
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;
    // The leader's positions, when the leader runs the same generator.
    void CopyFromMaster() noexcept;
    // The voice that plays the block's current step, whose pitch, volume and gate the lanes
    // set; only a block that holds its voices (a wave sequence's pair of voices) has one.
    virtual Voice* GetCurrentVoice() const noexcept { return nullptr; }

    RhythmicStepGeneratorLaneState& GetLaneState(int32_t index) noexcept
    {
        return index == kTimingLaneIndex ? timingLaneState : laneStates[size_t(index)];
    }
    const RhythmicStepGeneratorLaneState& GetLaneState(int32_t index) const noexcept
    {
        return index == kTimingLaneIndex ? timingLaneState : laneStates[size_t(index)];
    }
    // The pair block of a wave sequence, else null.
    virtual WaveSequencerSubRateParams* AsWaveSequencerBlock() noexcept { return nullptr; }
    // The step generators use the first voice random state only.
    uint32_t& Random() noexcept { return laneRandom[0]; }

    EngineContext* engineContext = nullptr;
    bool running = false;
    int32_t stepCounter = 0;
    int32_t startSerial = 0;
    const RhythmicStepGenerator* owningGenerator = nullptr;
    int32_t clockIndex = 0;
    RhythmicStepGeneratorSubRateParams* leaderBlock = nullptr;
    RhythmicStepGeneratorSubRateParams* orderLeaderBlock = nullptr;
    RhythmicStepGeneratorSubRateParams* outputBlock = nullptr;
    std::array<RhythmicStepGeneratorLaneState, kNumLaneStates> laneStates{};
    RhythmicStepGeneratorLaneState timingLaneState;
    TimingLaneVoiceState timing;
    double masterRemaining = 0.0;
    double masterTotal = 0.0;
    bool voiceStarted = false;
    int32_t playingTimingStep = 0;
    // Values the value lanes leave for each other and for the owner.
    uint8_t outputFlag = 1;
    float shapeOutput = 1.0f;
    float shapeStartPhase = 0.0f;
    float heldValue = 0.0f;
    int32_t vectorX = 0;
    int32_t vectorY = 0;
    FixedModulationValues fixedModulation;
};

} // namespace Corvane
