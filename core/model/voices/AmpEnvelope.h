#pragma once

#include <cstdint>

#include "GeneralEG.h"

namespace Corvane {

class VoiceOscillatorGains;

// The amplitude envelope of a voice model: a general envelope without a release level whose
// attack, break and sustain levels stay at full scale. The program's "Attack" macro lifts
// the start and attack levels, the damper pedal lengthens the release.
class GeneralAmpEGBase : public GeneralEG
{
public:
    static constexpr int32_t kDamperController = 64;

    GeneralAmpEGBase(ModulationContext* owner, int32_t subRateMultiple, const char* name);
    ~GeneralAmpEGBase() override;

    void RefreshParameters() override;
    int32_t GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                           int32_t lane) const noexcept override;
    float GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept override;
    float GetAttackLevel(const ModulationSourceData& vector, int32_t lane) const noexcept override;

    // The release time t (ticks) lengthened by the lane's damper pedal, truncated.
    virtual int32_t ScaleReleaseTime(int32_t ticks, const ModulationSourceData& vector, int32_t lane) const noexcept;
    // f(d) of a damper value d (1..127): the product's capability and whether the voice's
    // sustain level is 0 choose the curve.
    static double DamperReleaseFactor(int32_t damper, bool productCapability, bool sustainIsZero) noexcept;
    // The start level S and the attack level Atk (unmodulated, 0..1) under the macro value
    // r > 0, with the modulation sums added while r < 0.25.
    static float RaisedStartLevel(float start, float modulationSum, float r) noexcept;
    static float RaisedAttackLevel(float attack, float modulationSum, float r) noexcept;

    // The program's "Attack" macro for the lane; 0 without a program that has it.
    virtual float GetAttackModifier(const ModulationSourceData& vector, int32_t lane) const noexcept;

protected:
    // The patch of the vector handles the damper and the pedal is down: its value, else 0.
    static int32_t DamperValue(const ModulationSourceData& vector) noexcept;

private:
    float MacroLevel(const IntParameter& parameter, const ModulationSourceData& vector, int32_t lane,
                     bool start) const noexcept;
};

// The piano's amp envelope: the lane playing its key's alternate voice has a fixed short
// shape, and the damper lengthens the release far more.
class VylAmpEG : public GeneralAmpEGBase
{
public:
    static constexpr int32_t kAlternateAttackTicks = 48;
    static constexpr int32_t kAlternateDecayTicks = 817;

    VylAmpEG(ModulationContext* owner, int32_t subRateMultiple, const char* name,
             const VoiceOscillatorGains* oscillator);
    ~VylAmpEG() override;

    int32_t GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                           int32_t lane) const noexcept override;
    float GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept override;
    float GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept override;
    int32_t ScaleReleaseTime(int32_t ticks, const ModulationSourceData& vector, int32_t lane) const noexcept override;
    // A voice whose sustain level is exactly 0 ends at the sustain point (fast release) when
    // one of its owner settings is 0 and its model does not count it active.
    void HandleVoiceRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept override;

    static double DamperReleaseFactor(int32_t damper) noexcept;

private:
    bool IsAlternate(const ModulationSourceData& vector, int32_t lane) const noexcept;

    const VoiceOscillatorGains* oscillator;
};

} // namespace Corvane
