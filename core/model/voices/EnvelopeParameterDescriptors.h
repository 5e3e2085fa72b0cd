#pragma once

#include <cstdint>
#include <string>

#include "ParameterControlTaper.h"
#include "ParameterStorageConverter.h"
#include "ScaledValueParameterDescriptor.h"
#include "TimeParameterDescriptors.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// Envelope levels in whole percent, stored as percent.
class ParameterDescriptorEGLevelBase : public ScaledValueParameterDescriptor<1>
{
public:
    ParameterDescriptorEGLevelBase(const char* name, float bottom, float top, bool withIntensityDescriptor,
                                   bool realTime)
        : ScaledValueParameterDescriptor<1>(name, bottom, top, withIntensityDescriptor, realTime)
    {
    }
    int32_t GetCoarseStep() const override { return 10; }
};

// -100 to 100; its modulations span -100 to 100 as well.
class ParameterDescriptorEGBipolarLevel : public ParameterDescriptorEGLevelBase
{
public:
    class EGBipolarLevelModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit EGBipolarLevelModulationIntensityParameterDescriptor(ParameterDescriptor* target);
        int32_t GetMinimumInt() const override { return -100; }
        int32_t GetMaximumInt() const override { return 100; }
    };

    ParameterDescriptorEGBipolarLevel();

    bool CanModulate() const override { return true; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override;

private:
    EGBipolarLevelModulationIntensityParameterDescriptor intensity;
};

// 0 to 100, whose modulations may push the level to 150 % (intensities -150 to 150).
class ParameterDescriptorEGUnipolarExtendedLevel : public ParameterDescriptorEGLevelBase
{
public:
    static constexpr int32_t kModulationMaximum = 150;

    class EGUnipolarExtendedLevelModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit EGUnipolarExtendedLevelModulationIntensityParameterDescriptor(ParameterDescriptor* target);
    };

    ParameterDescriptorEGUnipolarExtendedLevel();

    int32_t GetModulationRangeMaximum() const override { return kModulationMaximum; }
    bool CanModulate() const override { return true; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override;

private:
    EGUnipolarExtendedLevelModulationIntensityParameterDescriptor intensity;
};

// The second interface of the curve descriptors: stored units per curve unit.
class ParameterDescriptorEGCurveSupport
{
public:
    virtual ~ParameterDescriptorEGCurveSupport() = default;
    virtual float GetCurveScale() const = 0;
};

// Integer is 1 for whole curve numbers (0 to 10), 0 for tenths.
template <int N, int Integer>
class ParameterDescriptorEGCurveBase : public ScaledValueParameterDescriptor<N>,
                                       public ParameterDescriptorEGCurveSupport
{
public:
    ParameterDescriptorEGCurveBase(const char* name, bool realTime)
        : ScaledValueParameterDescriptor<N>(name, 0.0f, 10.0f, true, realTime)
    {
    }
    float GetCurveScale() const override { return float(N); }
    int32_t GetCoarseStep() const override { return N == 1 ? 1 : 10; }
};

// "EG Curve Integer": 0 (linear) to 10 (exp/log).
class ParameterDescriptorEGCurve : public ParameterDescriptorEGCurveBase<1, 1>
{
public:
    ParameterDescriptorEGCurve();
    void ConvertValueToText(std::string& out, const Value& value) const override;
    static std::string CurveText(int32_t curve);
};

// "EG Curve Tenths": 0.0 to 10.0.
class ParameterDescriptorEGCurveTenths : public ParameterDescriptorEGCurveBase<10, 0>
{
public:
    ParameterDescriptorEGCurveTenths();
};

// Envelope times in sub-rate ticks of the envelope's own rate, shown and stored in seconds.
class EGTimeParameterDescriptor : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    static constexpr float kFloorSeconds = 0.00533f;

    // Position -> ticks: 0, 0.1 s (0.5 s from a multiple of 8 on), 1 s, 5 s, the maximum.
    class ControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        ControlTaper(const ParameterDescriptor& descriptor, float ticksPerSecond, int32_t subRateMultiple);
    };

    EGTimeParameterDescriptor(float maximumSeconds, float modulationMaximumSeconds, int32_t subRateMultiple);

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }
    static float TicksPerSecond(int32_t subRateMultiple) { return 48000.0f / (64.0f * float(subRateMultiple)); }

private:
    ControlTaper taper;
};

// The analog ADSR's times in milliseconds, shown and stored in seconds.
class AnalogAdsrTimeParameterDescriptor : public SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    class ControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        ControlTaper();
    };

    AnalogAdsrTimeParameterDescriptor();

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

private:
    ControlTaper taper;
};

// "Zero" or "Current Value": where a retriggered analog envelope starts its attack.
class ParameterDescriptorEGStartFrom : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kZero = 0;
    static constexpr int32_t kCurrentValue = 1;

    ParameterDescriptorEGStartFrom();

    static const char* const kNames[2];

private:
    IndexStorageConverter<2, kZero> storage;
};

} // namespace Corvane
