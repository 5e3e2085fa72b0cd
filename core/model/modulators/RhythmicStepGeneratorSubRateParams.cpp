/*
 * Resets, copies and synchronises the running state that a step generator keeps per block.
 * Random-order rows come from a pool in the engine context, and each lane state remembers the row
 * it holds, so the code that overwrites lane states has to mind that field. CopyFromMaster lets a
 * block take over the position of its leader while keeping its own rows, serial and links.
 */
#include "RhythmicStepGeneratorSubRateParams.h"

#include "EngineContext.h"
#include "RandomizedStepOrderPool.h"

namespace Corvane {

RhythmicStepGeneratorSubRateParams::RhythmicStepGeneratorSubRateParams() noexcept
{
    // Without a context there is no pool, and fresh lane states hold no row, so this only sets the
    // starting values.
    Init(nullptr);
}

void RhythmicStepGeneratorSubRateParams::Init(EngineContext* context) noexcept
{
    engineContext = context;
    running = false;
    stepCounter = 0;
    startSerial = 0;
    owningGenerator = nullptr;
    clockIndex = 0;
    leaderBlock = nullptr;
    orderLeaderBlock = nullptr;
    outputBlock = nullptr;
    RandomizedStepOrderPool* pool = context != nullptr ? context->GetRandomizedStepOrderPool() : nullptr;
    for (RhythmicStepGeneratorLaneState& state : laneStates) {
        // The row must go back before Clear, which resets the field to kNoRow and so loses the
        // number. With a null context held rows are dropped without being returned.
        if (pool != nullptr && state.row != RhythmicStepGeneratorLaneState::kNoRow)
            pool->ReleaseRow(state.row);
        state.Clear();
    }
    // The timing lane's row is not returned here, only forgotten.
    timingLaneState.Clear();
    timing = TimingLaneVoiceState();
    timing.releaseFactor = 1.0f;
    masterRemaining = 0.0;
    masterTotal = 0.0;
    voiceStarted = false;
    playingTimingStep = 0;
    outputFlag = 1;
    shapeOutput = 1.0f;
    shapeStartPhase = 0.0f;
    heldValue = 0.0f;
    vectorX = 0;
    vectorY = 0;
    fixedModulation = FixedModulationValues();
}

void RhythmicStepGeneratorSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                  const VoiceLaneObject& source) noexcept
{
    // The base copies its own part between the two lanes; the fields below exist once per block,
    // so they are taken over whatever the lane numbers are.
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    const auto& other = static_cast<const RhythmicStepGeneratorSubRateParams&>(source);
    running = other.running;
    stepCounter = other.stepCounter;
    startSerial = other.startSerial;
    owningGenerator = other.owningGenerator;
    clockIndex = other.clockIndex;
    leaderBlock = other.leaderBlock;
    orderLeaderBlock = other.orderLeaderBlock;
    outputBlock = other.outputBlock;
    laneStates = other.laneStates;
    timingLaneState = other.timingLaneState;
    timing = other.timing;
    masterRemaining = other.masterRemaining;
    masterTotal = other.masterTotal;
    voiceStarted = other.voiceStarted;
    playingTimingStep = other.playingTimingStep;
    outputFlag = other.outputFlag;
    shapeOutput = other.shapeOutput;
    shapeStartPhase = other.shapeStartPhase;
    heldValue = other.heldValue;
    vectorX = other.vectorX;
    vectorY = other.vectorY;
}

void RhythmicStepGeneratorSubRateParams::CopyFromMaster() noexcept
{
    const RhythmicStepGeneratorSubRateParams* leader = leaderBlock;
    // A leader counts only while it is running and belongs to the same generator; otherwise this
    // block keeps its own state.
    if (leader == nullptr || leader->owningGenerator != owningGenerator || !leader->running)
        return;
    // With equal serials and a leader that follows no other block, nothing is copied. If the
    // leader has a leader of its own, the copy goes ahead even when the serials match, for example
    // 4 and 4.
    if (leader->startSerial == startSerial && leader->leaderBlock == nullptr)
        return;
    // Any nonzero activity becomes a full mask. Only position 0 of the activity, outputs and
    // random state is taken over.
    laneActive[0] = leader->laneActive[0] != 0 ? kAllOnes : 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        outputs[k].values[0] = leader->outputs[k].values[0];
        outputs[k].steps[0] = leader->outputs[k].steps[0];
    }
    laneRandom[0] = leader->laneRandom[0];
    stepCounter = leader->stepCounter;
    // Each block keeps its own random-order rows: a row is held by one lane state only,
    // or it would go back to the pool twice.
    for (size_t i = 0; i < laneStates.size(); ++i) {
        const int32_t ownRow = laneStates[i].row;
        // The assignment brings the leader's row along, so the saved one is put back after it:
        // with own row 3 and leader row 5, the state ends with the leader's step and loops but
        // still row 3.
        laneStates[i] = leader->laneStates[i];
        laneStates[i].row = ownRow;
    }
    const int32_t ownTimingRow = timingLaneState.row;
    timingLaneState = leader->timingLaneState;
    timingLaneState.row = ownTimingRow;
    // The timing state holds no row, so it can be assigned whole.
    timing = leader->timing;
    masterRemaining = leader->masterRemaining;
    masterTotal = leader->masterTotal;
    voiceStarted = leader->voiceStarted;
    playingTimingStep = leader->playingTimingStep;
    shapeOutput = leader->shapeOutput;
    shapeStartPhase = leader->shapeStartPhase;
    heldValue = leader->heldValue;
    vectorX = leader->vectorX;
    vectorY = leader->vectorY;
}

} // namespace Corvane
