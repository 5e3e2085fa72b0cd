#pragma once

#include <atomic>
#include <cstdint>

#include "SystemCost.h"

namespace Corvane {

class EngineContext;
class StealRequest;

// The per-sound part of the sound transition: a sound that can outlive its selection
// (a performance, a track's sounding program) keeps sounding while its keys and pedals
// hold it, then for the hold time, then fades out. Its level is fixed point with 30
// fraction bits and is applied squared. While released (WaitingForRelease, Holding,
// FadingOut) it is listed with the QMT manager, which may end it early to free what it
// holds. Everything runs on the engine side: in the owner's per-block step and in
// closures of the engine call queue between blocks.
class QmtStateMachine
{
public:
    enum State : int32_t
    {
        kIdle = 0,
        kSounding = 1,
        kWaitingForRelease = 2,
        kHolding = 3,
        kFadingOut = 4,
        kFinished = 5,
    };

    static constexpr int32_t kFullLevel = 0x40000000;
    // -100 dB: a fade-out that reaches it snaps to silence.
    static constexpr int32_t kSilenceThreshold = 10737;
    static constexpr int32_t kFadeInBlocks = 75;
    static constexpr int32_t kQuickFadeOutBlocks = 23;
    static constexpr int32_t kHoldFadeOutBlocks = 500;
    static constexpr int32_t kForcedFadeOutBlocks = 18;
    static constexpr int32_t kKillFadeOutBlocks = 1;

    // Mode 1 starts the machine at once; any other mode leaves it Idle.
    QmtStateMachine(EngineContext* context, int32_t initialMode);
    virtual ~QmtStateMachine();
    QmtStateMachine(const QmtStateMachine&) = delete;
    QmtStateMachine& operator=(const QmtStateMachine&) = delete;

    // What the owner holds and how it is held; the base holds nothing and is released.
    virtual void StealHeldVoices(StealRequest* request);
    virtual void GetCost(CostRecord& out) const;
    virtual int32_t GetMixerChannelCount() const;
    virtual int32_t GetEffectSlotCount() const;
    virtual int32_t GetPatchSlotCount() const;
    virtual bool IsReleased() const;
    virtual bool HasPlayed() const;

    // Mode 0 clears (keeping the registration), mode 1 starts, other modes do nothing.
    void Init(int32_t mode);
    void Start();
    void Restart();
    void Reset();
    void Clear();
    void Finish();
    void SetWaitingForRelease() { state = kWaitingForRelease; }
    void SetHolding(int32_t blocks);
    // Only from Sounding: waits for the keys, fades a sound that has not played, or holds.
    void Release();
    void StartHold();
    void ForceFadeOut();
    // Ends the machine for the QMT manager: silent after the next block.
    void Kill();
    void StartFadeOut(int32_t blocks);
    // The owner's per-block step: hold countdown, the end of a silent fade, the level ramp.
    void ProcessBlock();

    // The gain the owner applies: the square of the level.
    float GetTransitionGain() const;
    static float TransitionGainOf(int32_t level);

    State GetState() const { return State(state.load()); }
    int32_t GetLevel() const { return level; }
    int32_t GetStep() const { return step; }
    int32_t GetEndStamp() const { return endStamp; }
    int32_t GetHoldCounter() const { return holdCounter; }
    bool IsFastFade() const { return fastFade != 0; }
    bool IsKilled() const { return killed != 0; }
    EngineContext* GetContext() const { return context; }

protected:
    // The audio block counter of the context, the machine's clock.
    int32_t CurrentBlock() const;
    void Register();
    void Unregister();

private:
    EngineContext* context;
    // The audio owner thread moves the state; the QMT manager's timer reads it.
    std::atomic<int32_t> state{kIdle};
    uint8_t fastFade = 0;
    uint8_t killed = 0;
    int32_t level = 0;
    int32_t step = -1;
    int32_t endStamp = 0;
    int32_t holdCounter = 0;
};

} // namespace Corvane
