#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "EnvelopeParameterDescriptors.h"
#include "ModulatorWithTriggerBase.h"
#include "Parameter.h"

namespace Corvane {

// The rising shapes of the envelope segments: 11 curves of 1024 steps and a guard entry.
// Row c is (1 - b^-x) / (1 - 1/b), b = 2^c, or 1.5 for curve 0.
class EGCurveTable
{
public:
    static constexpr int32_t kNumCurves = 11;
    static constexpr int32_t kNumEntries = 1026;

    static float Entry(int32_t curve, int32_t index) noexcept;
    // The shape at a 31-bit phase (0 to 2^31), interpolated between the entries.
    static float Evaluate(int32_t curve, uint32_t phase) noexcept;
};

// The per-voice state of a multi-segment envelope, four lanes per row.
class EGSubRateParams : public ModulatorWithTriggerBaseSubRateParams
{
public:
    void CopyLane(int32_t destinationLane, int32_t sourceLane, const VoiceLaneObject& source) noexcept override;
    // Every envelope row of the lane to 0.
    void ClearEnvelopeLane(int32_t lane) noexcept;

    FourFloats target{};
    FourInts configuredTime{};
    FourInts length{};
    FourInts elapsed{};
    std::array<uint32_t, 4> increment{};
    std::array<uint32_t, 4> phase{};
    FourFloats startLevel{};
    FourFloats delta{};
    FourInts curve{};
    FourInts segment{};
    FourInts zeroLength{};
};

// The envelope shared by the "EG" and "ADSR" kinds: a start level and four stages of time,
// curve and level, run per voice through the segments idle, attack, decay, slope,
// sustain, release and finished. Concrete classes choose which parameters they show.
class EGBase : public ModulatorWithTriggerBase<EGSubRateParams>
{
public:
    enum Segment : int32_t
    {
        kIdle = 0,
        kAttack = 1,
        kDecay = 2,
        kSlope = 3,
        kSustain = 4,
        kRelease = 5,
        kFinished = 6,
    };
    static constexpr uint32_t kPhaseEnd = 0x80000000u;

    // A time parameter of the envelope.
    class EGTimeParameter : public IntParameter
    {
    };

    EGBase(const char* name, ModulationContext* owner, int32_t subRateMultiple, bool bipolar, bool triggerAtNoteOn);
    ~EGBase() override;

    const char* GetModulatorTypeName() const override { return "EG"; }
    int GetSourceCategory() const override { return ModulationSource::kCategoryEG; }
    void ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        const FourInts& laneMask) noexcept override;
    void ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept override;
    int32_t GetFixedCost() const override { return 1000; }
    void AddMacroUser() override;
    void RemoveMacroUser() override;
    bool StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                        int32_t lane) noexcept override;
    void RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                     int32_t lane) noexcept override;

    virtual void RefreshParameters();
    virtual int32_t GetSegmentTime(int32_t segment, const ModulationSourceData& vector, EGSubRateParams& block,
                                   int32_t lane) const noexcept;
    virtual float GetSegmentLevel(int32_t segment, const ModulationSourceData& vector, int32_t lane) const noexcept;
    virtual bool RetriggersInRelease() const noexcept { return true; }
    virtual void AdvanceSegment(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept;
    virtual void HandleVoiceRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept;
    virtual int32_t AdjustSegmentTime(const ModulationSourceData&, EGSubRateParams&, int32_t ticks,
                                      int32_t) const noexcept
    {
        return ticks;
    }
    virtual float GetStartLevel(const ModulationSourceData& vector, int32_t lane) const noexcept;
    virtual float GetAttackLevel(const ModulationSourceData& vector, int32_t lane) const noexcept;
    virtual bool ScalesAttackModulationByMacro() const noexcept { return false; }
    virtual bool HasMacroUsers() const noexcept { return macroUsers.load(std::memory_order_relaxed) != 0; }

    void StartEnvelope(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept;
    void StartSegment(const ModulationSourceData& vector, EGSubRateParams& block, const EGTimeParameter& time,
                      int32_t lane) noexcept;
    void StartRelease(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept;
    void FinishEnvelope(const ModulationSourceData& vector, EGSubRateParams& block, int32_t lane) noexcept;

    // Ticks of this envelope's sub-rate: one second and 0.05 s, rounded half away from 0.
    int32_t OneSecond() const;
    int32_t FiftyMilliseconds() const;

    IntParameter& GetStartLevelParameter() { return startLevel; }
    EGTimeParameter& GetAttackTime() { return attackTime; }
    IntParameter& GetAttackCurve() { return attackCurve; }
    IntParameter& GetAttackLevelParameter() { return attackLevel; }
    EGTimeParameter& GetDecayTime() { return decayTime; }
    IntParameter& GetDecayCurve() { return decayCurve; }
    IntParameter& GetBreakLevel() { return breakLevel; }
    EGTimeParameter& GetSlopeTime() { return slopeTime; }
    IntParameter& GetSlopeCurve() { return slopeCurve; }
    IntParameter& GetSustainLevel() { return sustainLevel; }
    EGTimeParameter& GetReleaseTime() { return releaseTime; }
    IntParameter& GetReleaseCurve() { return releaseCurve; }
    IntParameter& GetReleaseLevel() { return releaseLevel; }
    const EGTimeParameterDescriptor& GetSegmentTimeDescriptor() const { return segmentTimeDescriptor; }
    const EGTimeParameterDescriptor& GetReleaseTimeDescriptor() const { return releaseTimeDescriptor; }

protected:
    // Direct, without modulations.
    static void Reset(ParameterBase& parameter, int32_t value);
    // The lane's value with its modulations, clamped to the modulation range.
    static int32_t ModulatedLane(const ModulatableIntParameterBase& parameter, const ModulationSourceData& vector,
                                 int32_t lane) noexcept;
    static float LevelOf(const IntParameter& parameter, const ModulationSourceData& vector, int32_t lane) noexcept
    {
        return float(ModulatedLane(parameter, vector, lane)) * 0.01f;
    }
    const IntParameter& CurveOf(const EGTimeParameter& time) const noexcept;
    // Starts a run of the lane's current segment from its output value.
    static void SetRun(EGSubRateParams& block, int32_t lane, int32_t ticks, float target, int32_t curve) noexcept;
    static void Retarget(EGSubRateParams& block, int32_t lane, float target) noexcept;

    ModulationContext* ownerContext;
    // Built before the parameters that use them.
    EGTimeParameterDescriptor segmentTimeDescriptor;
    EGTimeParameterDescriptor releaseTimeDescriptor;

    IntParameter startLevel;
    EGTimeParameter attackTime;
    IntParameter attackCurve;
    IntParameter attackLevel;
    EGTimeParameter decayTime;
    IntParameter decayCurve;
    IntParameter breakLevel;
    EGTimeParameter slopeTime;
    IntParameter slopeCurve;
    IntParameter sustainLevel;
    EGTimeParameter releaseTime;
    IntParameter releaseCurve;
    IntParameter releaseLevel;

private:
    void ChangeMacroUsers(int32_t delta);

    std::atomic<int32_t> macroUsers{0};
};

} // namespace Corvane
