#pragma once

#include <cstdint>
#include <string>

#include "DatabaseObject.h"
#include "ParameterControlTaper.h"
#include "RhythmicStepGeneratorLaneBase.h"
#include "ScaledValueParameterDescriptor.h"
#include "ServerParameterDescriptor.h"
#include "TimingStep.h"

namespace Corvane {

class MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
class RhythmicStepGenerator;

// The clock of a step generator: its steps say when each step of every voice begins and
// ends, how long its gate lasts and how steps crossfade, in Time mode (ticks of 1/750 s
// scaled by "Speed") or in Tempo mode (note lengths against the engine's tempo clock, with
// swing and a speed ratio). A sound of its own kind (".rsgtiminglane").
class TimingLane
    : public StorableServerObject<
          TavuProtocolMessage::TimingLane,
          DatabaseObject<RhythmicStepGeneratorLaneWithStepList<TimingStepList, TavuProtocolMessage::TimingLane>>, 0>
{
public:
    // The modulation of "Speed": a multiplier in hundredths (100 is x1.00).
    class SpeedScaleParameterIntensity : public ModulationIntensityParameterDescriptor
    {
    public:
        static constexpr int32_t kNoEffect = 100;
        static constexpr int32_t kMaximum = 10000;

        explicit SpeedScaleParameterIntensity(ParameterDescriptor* target);

        int32_t GetMinimumInt() const override { return 0; }
        int32_t GetMaximumInt() const override { return kMaximum; }
        const ParameterControlTaper* GetControlTaper() const override { return &taper; }
        void ConvertValueToText(std::string& out, const Value& value) const override;
        // Reads the shown factor back, with or without its "x".
        void ConvertTextToValue(Value& out, const std::string& text) const override;

    private:
        PiecewiseLinearParameterControlTaper taper;
    };

    // "Speed Scaling", the descriptor of "Speed": 0.01 to 100.00 with a control travel that
    // gives the range below 1 half of its way. Its modulations scale it through
    // SpeedScaleParameterIntensity.
    class SpeedScaleParameterDescriptor : public ScaledValueParameterDescriptor<100>
    {
    public:
        SpeedScaleParameterDescriptor();

        ParameterDescriptor* GetModulationIntensityDescriptor() const override;
        const ParameterControlTaper* GetControlTaper() const override { return &taper; }

        // The one "Speed Scaling" descriptor and its one intensity descriptor.
        static SpeedScaleParameterDescriptor& GetInstance();
        static SpeedScaleParameterIntensity& GetIntensity();

    private:
        PiecewiseLinearParameterControlTaper taper;
    };

    // "Speed": an integer parameter of its own class.
    class SpeedScaleParameter : public IntParameter
    {
    public:
        // The voice's speed factor, 0.01 to 100.
        double GetModulatedSpeed(const ModulationSourceData* vector, int32_t voice) const noexcept;
    };

    TimingLane(const char* name, RhythmicStepGenerator* generator, bool loopOnly);
    ~TimingLane() override;

    const int* GetDatabaseDataType() const override;
    std::string GetDisplayPrefix() const override { return "Timing Lane "; }
    void OnChildValueChanged(Object* child, int changeMode) override;

    void CheckRestart(const ModulationSourceData* vector, int32_t voice,
                      RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void RestartVoice(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                      bool clear) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;

    void WriteToMessage(TavuProtocolMessage::TimingLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::TimingLane& message) override;

    const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& GetDurationDescriptor() const noexcept;
    void StartStepTiming(const ModulationSourceData* vector, int32_t voice,
                         RhythmicStepGeneratorSubRateParams& block) noexcept;
    bool IsCurrentStepRest(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept;
    bool IsPlayingStepRest(const RhythmicStepGeneratorSubRateParams& block) const noexcept;
    void ApplyMode(int32_t mode);
    void ApplyModeToSteps(int32_t mode);

    void StartStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                   int32_t step, bool advancing, bool sync) noexcept;

    // The nominal length of a step: ticks in Time mode, note units in Tempo mode.
    double NominalLength(const TimingStep& step, const ModulationSourceData* vector, int32_t voice) const noexcept;
    // Ticks of the crossfade from the step into the next.
    double CrossfadeLength(const TimingStep& step, const ModulationSourceData* vector, int32_t voice,
                           double unitsPerTick) const noexcept;
    // The note units of a "Note Length" index.
    static float NoteUnits(int32_t index) noexcept;
    // Note units of the "Swing Resolution" indexes.
    static int32_t SwingUnits(int32_t index) noexcept;

    RhythmicStepGenerator* GetGenerator() const noexcept { return generator; }
    StringParameter& GetNameParameter() { return nameParameter; }
    IntParameter& GetMode() { return mode; }
    const IntParameter& GetMode() const { return mode; }
    IntParameter& GetSwing() { return swing; }
    IntParameter& GetSwingResolution() { return swingResolution; }
    IntParameter& GetCrossfadeType() { return crossfadeType; }
    const IntParameter& GetCrossfadeType() const { return crossfadeType; }
    SpeedScaleParameter& GetSpeed() { return speed; }
    IntParameter& GetSpeedRatio() { return speedRatio; }

private:
    struct Clock
    {
        double position = 0.0;
        double advance = 0.0;
        double unitsPerTick = 0.0;
        int64_t rawPosition = 0;
    };

    bool IsTempo() const noexcept { return mode.GetStoredValue() == 1; }
    Clock ReadClock(const RhythmicStepGeneratorSubRateParams& block) const noexcept;
    double InverseSpeed(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t FindNextPlayedStep(const ModulationSourceData* vector, int32_t voice,
                               RhythmicStepGeneratorSubRateParams& block, double& skipped) noexcept;
    void ComputeStepTiming(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                           const TimingStep& current, const TimingStep& next, double skipped) noexcept;
    void RefreshStepDuration(const ModulationSourceData* vector, int32_t voice,
                             RhythmicStepGeneratorSubRateParams& block) noexcept;
    bool IsGateHeld(const ModulationSourceData* vector, int32_t voice,
                    RhythmicStepGeneratorSubRateParams& block) noexcept;
    bool EnsureStepInRange(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept;
    void AlignToLeader(RhythmicStepGeneratorSubRateParams& block,
                       const RhythmicStepGeneratorSubRateParams& leader) noexcept;
    void Advance(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block) noexcept;
    void InStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                double advance, double elapsed, bool tempo) noexcept;
    void Crossfade(RhythmicStepGeneratorSubRateParams& block, double unitsPerTick, bool tempo) noexcept;
    float GatePercent(const ModulationSourceData* vector, int32_t voice,
                      RhythmicStepGeneratorSubRateParams& block) const noexcept;

    RhythmicStepGenerator* generator;
    StringParameter nameParameter;
    IntParameter mode;
    IntParameter swing;
    IntParameter swingResolution;
    IntParameter crossfadeType;
    SpeedScaleParameter speed;
    IntParameter speedRatio;
};

} // namespace Corvane
