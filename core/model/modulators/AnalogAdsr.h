#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"

#include "SubRate/Components/Modulator/EG/ADSR.pb.h"

namespace Corvane {

class DynamicModulator;

// The per-voice state of the analog ADSR, four lanes per row; the level in double precision.
class AnalogAdsrSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
public:
    static constexpr int32_t kNumRandomValues = 5;

    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;
    // Every row of the lane but its random values.
    void ClearEnvelopeLane(int32_t lane) noexcept;

    FourInts releasedAtStart{};
    // Spread of the delay, attack, hold, decay and release times.
    std::array<FourFloats, kNumRandomValues> random{};
    FourInts noteGated{};
    FourInts loop{};
    FourInts gate{};
    FourInts segment{};
    FourFloats delayCountdown{};
    FourFloats holdCountdown{};
    std::array<double, 4> level{};
};

// An envelope after an analog circuit: each segment approaches its goal exponentially,
// aiming beyond it by the curve's coefficient. Delay, attack with overshoot, hold, decay to
// sustain and release, with looping and a fixed spread of the times per voice slot.
class AnalogAdsr
    : public StorableModulator<TavuProtocolMessage::ADSR, ModulatorWithTriggerBase<AnalogAdsrSubRateParams>>
{
public:
    enum Segment : int32_t
    {
        kIdle = 0,
        kReturnToZero = 1,
        kAttack = 2,
        kHold = 3,
        kDecay = 4,
        kRelease = 5,
    };
    static constexpr double kTicksPerSecond = 750.0;
    // One tick's share of a countdown of one second.
    static constexpr float kTickShare = 0.0013333333f;
    // Delays and holds shorter than half a tick count as none.
    static constexpr float kHalfTick = 0.0006666667f;

    AnalogAdsr(ModulationContext* owner, bool triggerAtNoteOn, const char* name, bool unipolar);
    ~AnalogAdsr() override;

    static ModulatorBase* Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel);

    const char* GetModulatorTypeName() const override { return "Analog ADSR"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryEG; }
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept override;
    void OnNoteOn(Voice& voice, ModulatorBaseSubRateParams& block, bool continuing) noexcept override;
    int32_t GetFixedCost() const override { return 1000; }
    void InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t slotIndex) noexcept override;
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;
    bool Retrigger(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block, int32_t lane,
                   int32_t flag) noexcept override;
    void WriteToMessage(TavuProtocolMessage::ADSR& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ADSR& message) override;
    virtual bool RetriggersWithoutGate() const noexcept { return true; }

    // The coefficient of a curve in tenths (0 to 100), interpolated.
    static float CurveCoefficient(float tenths) noexcept;
    static float CurveTableEntry(int32_t index) noexcept;
    static uint8_t Permutation(int32_t index) noexcept;
    static float RandomValue(int32_t index) noexcept;
    // One step toward goal over a segment of the given seconds.
    static double Step(double level, float goal, float seconds, float coefficient) noexcept;

    BoolParameter& GetLoop() { return loop; }
    IntParameter& GetStartFrom() { return startFrom; }
    IntParameter& GetDelayTime() { return delayTime; }
    IntParameter& GetAttackTime() { return attackTime; }
    IntParameter& GetHoldTime() { return holdTime; }
    IntParameter& GetDecayTime() { return decayTime; }
    IntParameter& GetSustainLevel() { return sustainLevel; }
    IntParameter& GetReleaseTime() { return releaseTime; }
    // Null with the unipolar flag.
    IntParameter* GetReleaseLevel() { return releaseLevel.get(); }
    IntParameter& GetAttackCurve() { return attackCurve; }
    IntParameter& GetDecayCurve() { return decayCurve; }
    IntParameter& GetReleaseCurve() { return releaseCurve; }
    IntParameter& GetAttackOvershoot() { return attackOvershoot; }

private:
    // What one lane's segments need in this tick.
    struct LaneSettings
    {
        std::array<float, 5> seconds; // delay, attack, hold, decay, release
        float overshoot;
        float sustain;
        float release;
        float attackCurve;
        float decayCurve;
        float releaseCurve;
        int32_t startFrom;
    };
    LaneSettings Read(const ModulationSourceData& vector, const AnalogAdsrSubRateParams& block,
                      int32_t lane) const noexcept;
    static float GoalOf(int32_t segment, const LaneSettings& settings) noexcept;
    void StartAnalogEnvelope(const ModulationSourceData& vector, AnalogAdsrSubRateParams& block, int32_t lane,
                             bool retrigger) noexcept;
    bool NotGatedByNote() const noexcept;

    BoolParameter loop;
    IntParameter startFrom;
    IntParameter delayTime;
    IntParameter attackTime;
    IntParameter holdTime;
    IntParameter decayTime;
    IntParameter sustainLevel;
    IntParameter releaseTime;
    std::unique_ptr<IntParameter> releaseLevel;
    IntParameter attackCurve;
    IntParameter decayCurve;
    IntParameter releaseCurve;
    IntParameter attackOvershoot;
};

} // namespace Corvane
