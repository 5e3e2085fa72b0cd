/*
 * Moves a sound's level and state from sounding through release, hold and fade to finished.
 * Release, ForceFadeOut and Kill choose the path, and StartFadeOut turns a length in blocks into a
 * negative step. ProcessBlock counts the hold down, adds the step to the level and detects the
 * end. Start and Clear leave the manager's list alone, while Restart and Reset also take the
 * machine off it.
 */
#include "QmtStateMachine.h"

#include <algorithm>

#include "EngineContext.h"
#include "QmtManager.h"
#include "SystemPreferences.h"

namespace Corvane {

QmtStateMachine::QmtStateMachine(EngineContext* engineContext, int32_t initialMode) : context(engineContext)
{
    if (initialMode == 1)
        Start();
}

QmtStateMachine::~QmtStateMachine()
{
    // A machine that goes while released must not stay listed with the manager.
    Unregister();
}

void QmtStateMachine::StealHeldVoices(StealRequest*) {}

void QmtStateMachine::GetCost(CostRecord& out) const
{
    out = CostRecord();
}

int32_t QmtStateMachine::GetMixerChannelCount() const
{
    return 0;
}

int32_t QmtStateMachine::GetEffectSlotCount() const
{
    return 0;
}

int32_t QmtStateMachine::GetPatchSlotCount() const
{
    return 0;
}

// With the base answers, released and not played, Release goes straight to the quick fade.
bool QmtStateMachine::IsReleased() const
{
    return true;
}

bool QmtStateMachine::HasPlayed() const
{
    return false;
}

int32_t QmtStateMachine::CurrentBlock() const
{
    return context != nullptr ? int32_t(context->GetBlockCounter()) : 0;
}

void QmtStateMachine::Register()
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr)
        qmt->AddActive(this);
}

void QmtStateMachine::Unregister()
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr)
        qmt->RemoveActive(this);
}

void QmtStateMachine::Init(int32_t mode)
{
    if (mode == 0)
        Clear();
    else if (mode == 1)
        Start();
}

void QmtStateMachine::Start()
{
    if (state == kIdle) {
        level = kFullLevel;
        step = 1;
    } else if (state == kFadingOut || state == kFinished) {
        // The climb takes about equally long from any level: from 0 the step is 1073741824 / 75 =
        // 14316557, and a 76th block adds the remaining 49.
        step = std::max((kFullLevel - level) / kFadeInBlocks, 1);
    }
    state = kSounding;
    fastFade = 0;
    killed = 0;
}

void QmtStateMachine::Restart()
{
    Unregister();
    Start();
}

void QmtStateMachine::Reset()
{
    Unregister();
    Clear();
}

void QmtStateMachine::Clear()
{
    state = kIdle;
    fastFade = 0;
    killed = 0;
    level = 0;
    step = -1;
}

void QmtStateMachine::Finish()
{
    Unregister();
    state = kFinished;
}

void QmtStateMachine::SetHolding(int32_t blocks)
{
    holdCounter = blocks;
    state = kHolding;
}

// ProcessBlock has no case for the waiting state, so the owner has to move the machine on once the
// keys are let go.
void QmtStateMachine::Release()
{
    if (state != kSounding)
        return;
    Register();
    if (!IsReleased())
        state = kWaitingForRelease;
    else if (!HasPlayed())
        StartFadeOut(kQuickFadeOutBlocks);
    else
        StartHold();
}

void QmtStateMachine::StartHold()
{
    const SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    holdCounter = preferences != nullptr ? preferences->GetQmtHoldTimeBlocks() : 0;
    state = kHolding;
}

void QmtStateMachine::ForceFadeOut()
{
    if (state == kIdle || state == kFinished)
        return;
    if (state == kSounding)
        Register();
    StartFadeOut(kForcedFadeOutBlocks);
    fastFade = 1;
}

void QmtStateMachine::Kill()
{
    if (state == kIdle || state == kFinished)
        return;
    Unregister();
    StartFadeOut(kKillFadeOutBlocks);
    killed = 1;
}

void QmtStateMachine::StartFadeOut(int32_t blocks)
{
    // At full level, 23 blocks give a step of -46684427; the 3 left after the last block lie below
    // the silence threshold and snap to 0. The outer minimum keeps the step negative when the
    // level is smaller than the block count.
    const int32_t candidate = std::min(-(level / blocks), -1);
    if (state != kFadingOut) {
        state = kFadingOut;
        step = candidate;
        // A sound that is already silent never crosses to 0 in ProcessBlock, so its end is stamped
        // here.
        if (level == 0)
            endStamp = CurrentBlock() + 1;
    } else {
        // Once fading, the steeper step wins, so a later, gentler request cannot prolong the fade.
        step = std::min(step, candidate);
    }
}

void QmtStateMachine::ProcessBlock()
{
    if (state == kHolding) {
        if (holdCounter > 0)
            --holdCounter;
        else
            StartFadeOut(kHoldFadeOutBlocks);
    }
    // Silence reached in block 100 stamps 101, so the machine finishes in block 102. The unsigned
    // difference stays right when the counter wraps.
    if (state == kFadingOut && level == 0 && int32_t(uint32_t(CurrentBlock()) - uint32_t(endStamp)) > 0) {
        Unregister();
        state = kFinished;
    }
    if (step < 0) {
        const bool wasAudible = level > 0;
        level += step;
        if (level <= kSilenceThreshold)
            level = 0;
        if (wasAudible && level == 0)
            endStamp = CurrentBlock() + 1;
    } else {
        level += std::min(step, kFullLevel - level);
    }
}

float QmtStateMachine::TransitionGainOf(int32_t machineLevel)
{
    const float value = float(machineLevel);
    // The factor removes the 30 fraction bits twice, once for each operand: half level, 2^29,
    // gives 0.25.
    return value * value * 0x1p-60f;
}

float QmtStateMachine::GetTransitionGain() const
{
    return TransitionGainOf(level);
}

} // namespace Corvane
