#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "LinearFrequencyParameterDescriptor.h"
#include "ModulationSource.h"
#include "ParameterControlTaper.h"
#include "ParameterStorageConverter.h"
#include "TimeParameterDescriptors.h"
#include "descriptors/PhaseDegreesParameterDescriptor.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/Modulator/LFO/LFO.pb.h"

namespace Corvane {

// 2^x for four lanes by a rational approximation: exact enough for rates, and without
// a call into the maths library per lane.
FourFloats Exp2Fast(const FourFloats& x);

// A frequency of 1/N Hz whose control travel runs exponentially from 0.02 to 20 Hz,
// whatever range its owner gives it.
template <int N>
class ScalableLinearLfoFrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<N>
{
public:
    ScalableLinearLfoFrequencyParameterDescriptor(const char* name, float bottomHz, float topHz,
                                                  bool withIntensityDescriptor)
        : LinearFrequencyParameterDescriptor<N>(name, bottomHz, topHz, withIntensityDescriptor),
          scalableTaper(*this, kTaperBottomHz, kTaperTopHz, kTaperBase)
    {
    }

    const ParameterControlTaper* GetControlTaper() const override { return &scalableTaper; }

private:
    static constexpr float kTaperBottomHz = 0.02f;
    static constexpr float kTaperTopHz = 20.0f;
    static constexpr float kTaperBase = 3.0f;
    typename ScaledValueParameterDescriptorSupport<N>::ExpPiecewiseControlTaper scalableTaper;
};

// A frequency of 1/N Hz modulated in octaves: its modulation range is in 1/N octaves
// relative to 1 Hz, and an intensity of N doubles the frequency.
template <int N>
class ExponentialLfoFrequencyParameterDescriptor : public ScalableLinearLfoFrequencyParameterDescriptor<N>
{
public:
    using Intensity = ExponentialModulationIntensityParameterDescriptor<2, N>;

    ExponentialLfoFrequencyParameterDescriptor(const char* name, float bottomHz, float topHz);
    ~ExponentialLfoFrequencyParameterDescriptor() override;

    bool CanModulate() const override { return true; }
    ParameterDescriptor* GetModulationIntensityDescriptor() const override { return intensity.get(); }
    int32_t GetModulationRangeMinimum() const override;
    int32_t GetModulationRangeMaximum() const override;

    float GetLogMinimum() const { return logMinimum; }
    float GetLogMaximum() const { return logMaximum; }

private:
    float logMinimum;
    float logMaximum;
    std::unique_ptr<Intensity> intensity;
};

// "LFO Frequency": thousandths of a hertz from 0.001 to 32 Hz, with a control travel that
// gives the slow rates most of its way. One instance serves every LFO.
class FrequencyParamDescriptor : public ExponentialLfoFrequencyParameterDescriptor<1000>
{
public:
    static constexpr int32_t kMinimum = 1;
    static constexpr int32_t kMaximum = 32000;
    // The intensity's scale: its span, in thousandths of an octave.
    static constexpr float kModulationScale = 9966.0f;
    static constexpr float kModulationLimit = 14966.0f;

    FrequencyParamDescriptor();

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }
    // The control position of the lane's frequency with its modulations (no rate macro).
    float GetModulatedControlPosition(const ServerObject& parameter, const ModulationSourceData* voice,
                                      int lane) const override;

    // Per lane, in thousandths of a hertz: the stored frequency moved by the rate macro m
    // (-1 to 1) toward the ends of the range in the log domain, then by the modulation sums.
    static FourFloats GetModulatedFrequency(float stored, float macro, const FourFloats& sums);

    static FrequencyParamDescriptor& GetInstance();

private:
    PiecewiseLinearParameterControlTaper taper;
};

// The 19 waveforms; stored under their own numbers, an unknown one as the triangle.
class ParameterDescriptorLfoWaveform : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumWaveforms = 19;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::LFO::Waveform, int32_t, kNumWaveforms, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorLfoWaveform(const char* name);

    static const char* const kNames[kNumWaveforms];
};

// "Symmetric" and "Asymmetric", stored the other way round; an unknown code (objects
// stored before the mode existed) reads as "Asymmetric".
class ParameterDescriptorLfoShapeMode : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<TavuProtocolMessage::LFO::ShapeMode, int32_t, 2, 1>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorLfoShapeMode(const char* name);

    static const char* const kNames[2];
};

// "Sync Notes" and "Free Run".
class ParameterDescriptorLfoSyncNotesMode : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<TavuProtocolMessage::LFO::SyncNotesMode, int32_t, 2, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorLfoSyncNotesMode(const char* name);

    static const char* const kNames[2];
};

// The LFO's shape and offset: whole percents, "+" before positive values.
class LfoParamDesc : public ScaledValueParameterDescriptor<1>
{
public:
    LfoParamDesc(const char* name, float bottom, float top)
        : ScaledValueParameterDescriptor<1>(name, bottom, top, true, true)
    {
    }
};

extern template class ExponentialLfoFrequencyParameterDescriptor<1000>;

} // namespace Corvane
