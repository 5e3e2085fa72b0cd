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

namespace Corvane {

class ModulationSourceData;
class ParameterBase;

// Gains in tenths of a dB whose bottom, -850 (-85.0 dB), stands for minus infinity:
// shown "-Inf", stored as -1000 dB, and silent as a linear factor. Its modulations span
// -100 dB up to the top, so a modulation can lift a silent gain from -100 dB.
class MinusInfinityGainDecibelParameterDescriptor : public BasicParameterDescriptor
{
public:
    static constexpr int32_t kMinusInfinity = -850;
    static constexpr int32_t kModulationBottom = -1000;
    // ln(10) / 200 and log2(10) / 200: tenths of a dB to the exponent of e and of 2.
    static constexpr float kTenthsDbToNaturalExponent = 0.011512927f;
    static constexpr float kTenthsDbToBinaryExponent = 0.016609639f;

    class GainParameterTextConverter : public ParameterTextConverter
    {
    public:
        GainParameterTextConverter() : tenths(10, false) {}
        std::string ValueToText(int32_t value) const override;
        int32_t TextToValue(const std::string& text) const override;
        std::string GetUnitText() const override { return "dB"; }

    private:
        DecimalNumberParameterTextConverter tenths;
    };

    // The bottom is stored as minus infinity (-1000 dB); other values as dB floats.
    class GainStorageConverter : public ScaledFloatParameterStorageConverter<10>
    {
    public:
        void ToStorage(Value& out, const ParameterDescriptor* descriptor, const Value& value) const override;
        static const GainStorageConverter& GetInstance();
    };

    class GainModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit GainModulationIntensityParameterDescriptor(ParameterDescriptor* target);

    private:
        DecimalNumberParameterTextConverter text;
    };

    // Control travel: the last stretch of the range takes most of it.
    class GainControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        GainControlTaper(const ParameterDescriptor& descriptor, float topDb);
    };

    MinusInfinityGainDecibelParameterDescriptor(const char* name, float topDb, bool withIntensityDescriptor);
    ~MinusInfinityGainDecibelParameterDescriptor() override;

    int32_t GetCoarseStep() const override { return 10; }
    int32_t GetModulationRangeMinimum() const override { return kModulationBottom; }
    bool CanModulate() const override { return intensity != nullptr; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override { return intensity.get(); }
    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

    // A gain parameter's linear factor for a voice vector (none: unmodulated): 10^(v/200)
    // of its value moved by its modulations, 0 at or below minus infinity. The lane-wise
    // form gives each voice lane its own factor.
    static float GainToLinear(const ParameterBase& parameter, const ModulationSourceData* voice);
    static std::array<float, 4> GainToLinearLanes(const ParameterBase& parameter, const ModulationSourceData* voice);
    // The factor of a value in tenths of a dB.
    static float TenthsDbToLinear(float tenthsDb);
    // A value moved by a modulation sum m (a share of the span of 1000 tenths), held to the
    // descriptor's range; a silent value that the modulation lifts starts from -100 dB.
    static float ApplyModulation(const ParameterDescriptor& descriptor, int32_t tenthsDb, float modulation);

private:
    GainParameterTextConverter text;
    std::unique_ptr<GainModulationIntensityParameterDescriptor> intensity;
    GainControlTaper taper;
};

// The volume descriptor of "Volume Decibel"; built like every minus-infinity gain.
class VolumeParameterDescriptor : public MinusInfinityGainDecibelParameterDescriptor
{
public:
    using MinusInfinityGainDecibelParameterDescriptor::MinusInfinityGainDecibelParameterDescriptor;
};

// Gains in tenths of a dB over a range of their own, shown with one decimal.
class GainDecibelParameterDescriptor : public ScaledValueParameterDescriptor<10>
{
public:
    GainDecibelParameterDescriptor(const char* name, float bottomDb, float topDb, bool withIntensityDescriptor);
    std::string GetUnitText() const override { return "dB"; }
};

} // namespace Corvane
