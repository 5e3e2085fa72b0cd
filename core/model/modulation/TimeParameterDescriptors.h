#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ParameterControlTaper.h"
#include "ParameterStorageConverter.h"
#include "ParameterTextConverter.h"
#include "ScaledValueParameterDescriptor.h"
#include "ServerParameterDescriptor.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "Storage/NoteLength.pb.h"

namespace Corvane {

class ModulationSourceData;
class ParameterBase;
class ServerObject;

// Values counted in quanta of a fixed size: shown and stored in the quantum's unit.
class QuantizedValueParameterDescriptorSupport
{
public:
    // value / quantum in fixed notation, with as many decimals as one quantum needs.
    class DefaultParameterTextConverter : public ParameterTextConverter
    {
    public:
        DefaultParameterTextConverter(float quantum, bool showPlusSign);

        std::string ValueToText(int32_t value) const override;
        // "." or "," as the decimal separator; text that is not a number gives 0.
        int32_t TextToValue(const std::string& text) const override;

        float GetQuantum() const { return quantum; }
        int32_t GetDecimals() const { return decimals; }
        // The decimals needed to show x: 0 for 1 or more, 1 for 0.1 or more, and so on down
        // to 8 for 1e-8 or more, else 9.
        static int32_t DecimalsToShow(double x);

    private:
        float quantum;
        int32_t decimals;
        bool showPlusSign;
    };

    // Stored as value / quantum, a float; read back as the nearest number of quanta.
    class StorageConverter : public ParameterStorageConverter
    {
    public:
        explicit StorageConverter(float quantum) : quantum(quantum) {}
        void ToStorage(Value& out, const ParameterDescriptor* descriptor, const Value& value) const override;
        void FromStorage(Value& out, const ParameterDescriptor* descriptor, const Value& stored) const override;

    private:
        float quantum;
    };
};

// A modulation intensity that scales its target multiplicatively: B steps of the intensity
// multiply by Base (an intensity of 100 doubles the target with <2, 100>). Shown and
// stored as the factor.
template <int Base, int Steps>
class ExponentialModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
{
public:
    static constexpr double kLogBase = Base == 2 ? 0.6931471805599453 : 0.0;
    // ln(Base) / Steps: the exponent per intensity unit.
    static constexpr float kStepFactor = float(kLogBase / Steps);
    // Steps / ln(Base).
    static constexpr float kStepsPerLog = float(Steps / kLogBase);

    explicit ExponentialModulationIntensityParameterDescriptor(ParameterDescriptor* target);

    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

    static float FactorOf(int32_t intensity);
    static int32_t IntensityOf(float factor);
};

extern template class ExponentialModulationIntensityParameterDescriptor<2, 100>;
// Thousandths of an octave (the LFO's frequency) show the factor after an "x".
template <>
void ExponentialModulationIntensityParameterDescriptor<2, 1000>::ConvertValueToText(std::string& out,
                                                                                    const Value& value) const;
extern template class ExponentialModulationIntensityParameterDescriptor<2, 1000>;

// Times counted in quanta per second and modulated by powers of two: a modulation doubles
// or halves the time instead of adding to it. The modulation range is in hundredths of an
// octave of the time in seconds.
class MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport
{
public:
    class SecondsTextConverter : public QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter
    {
    public:
        explicit SecondsTextConverter(float quantum) : DefaultParameterTextConverter(quantum, false) {}
        std::string GetUnitText() const override { return "sec"; }
    };

    class MillisecondsTextConverter : public QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter
    {
    public:
        explicit MillisecondsTextConverter(float quantum) : DefaultParameterTextConverter(quantum, false) {}
        std::string GetUnitText() const override { return "ms"; }
    };
};

class MultiplicativelyModulatedQuantizedTimeParameterDescriptor
    : public MultiplicativelyModulatedQuantizedTimeParameterDescriptorSupport,
      public BasicParameterDescriptor
{
public:
    // 100 / ln 2: hundredths of an octave per natural-log unit.
    static constexpr float kStepsPerLog = 144.2695f;
    static constexpr float kStepFactor = 0.0069314716f;

    MultiplicativelyModulatedQuantizedTimeParameterDescriptor(const char* name, float minimumSeconds,
                                                              float maximumSeconds, float modulationMinimumSeconds,
                                                              float modulationMaximumSeconds, float floorSeconds,
                                                              float scale, bool withIntensityDescriptor);
    ~MultiplicativelyModulatedQuantizedTimeParameterDescriptor() override;

    bool IsRealTimeParameter() const override { return false; }
    bool CanModulate() const override { return intensity != nullptr; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override { return intensity.get(); }
    int32_t GetModulationRangeMinimum() const override;
    int32_t GetModulationRangeMaximum() const override;
    float GetModulatedControlPosition(const ServerObject& parameter, const ModulationSourceData* voice,
                                      int lane) const override;

    // The time of one lane in quanta with the parameter's modulations.
    int32_t GetModulatedValue(const ParameterBase& parameter, const ModulationSourceData* voices,
                              int lane) const noexcept;
    // The same for the four lanes at once.
    std::array<int32_t, 4> GetModulatedTime(const ParameterBase& parameter,
                                            const ModulationSourceData* voices) const noexcept;
    // The stored time first moved in the logarithmic domain by amount (-1 to 1: toward the
    // shortest or the longest time); with reduce, a positive amount also fades the
    // modulations out, fully from 0.25 on.
    int32_t GetModulatedTimeScaled(const ParameterBase& parameter, const ModulationSourceData* voices, int lane,
                                   float amount, bool reduce) const noexcept;

    float GetScale() const { return scale; }
    float GetFloorSeconds() const { return floorSeconds; }
    float GetFloorQuanta() const { return floorQuanta; }
    float GetLogLowerBound() const { return logLowerBound; }
    float GetLogUpperBound() const { return logUpperBound; }
    const QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter& GetDefaultTextConverter() const
    {
        return defaultTextConverter;
    }

private:
    // The normalised modulation sum applied to base: scaled to the intensity range,
    // turned into a power of two and rounded into the range.
    int32_t ApplyModulation(float base, float sum) const noexcept;
    const ModulationIntensityParameterDescriptor* ModulationIntensity() const noexcept;

    float scale;
    float floorSeconds;
    float floorQuanta;
    float logLowerBound;
    float logUpperBound;
    std::unique_ptr<QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter> textConverter;
    QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter defaultTextConverter;
    QuantizedValueParameterDescriptorSupport::StorageConverter storageConverter;
    std::unique_ptr<ExponentialModulationIntensityParameterDescriptor<2, 100>> intensity;
};

// A time whose modulated value is computed at sub-rate.
class SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
    : public MultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    using MultiplicativelyModulatedQuantizedTimeParameterDescriptor::
        MultiplicativelyModulatedQuantizedTimeParameterDescriptor;
};

// The step durations of the step generators: a control travel that gives short times
// most of its way.
class RhythmicStepGeneratorDurationParameterDescriptor
    : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    // Break points at quarters of the travel: the minimum, then S x 0.006, 0.033, 0.17 and
    // 1 seconds, S the whole number of seconds of the maximum.
    class DurationTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        DurationTaper(const ParameterDescriptor& descriptor, float seconds, float scale);
    };

    RhythmicStepGeneratorDurationParameterDescriptor(const char* name, float minimumSeconds, float maximumSeconds,
                                                     float modulationMinimumSeconds, float modulationMaximumSeconds,
                                                     float floorSeconds, float scale, bool withIntensityDescriptor);

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

private:
    DurationTaper taper;
};

// Repeat counts: "Off" at 0, "Inf" at the maximum, else the number.
class LoopCountParameterDescriptor : public BasicParameterDescriptor
{
public:
    LoopCountParameterDescriptor(const char* name, int32_t maximum);
    bool IsRealTimeParameter() const override { return false; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    // Reads its own texts back as well as numbers.
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

// The resolution of swing and of the arpeggiator, "1/32 triplet" to "1/4".
class TempoResolutionParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumResolutions = 8;
    // A stored resolution not in the table reads as "1/8".
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::TempoResolution, int32_t, kNumResolutions, 5>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    TempoResolutionParameterDescriptor(const char* name, bool withIntensityDescriptor);

    static const char* const kNames[kNumResolutions];
};

} // namespace Corvane
