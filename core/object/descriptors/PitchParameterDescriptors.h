#pragma once

#include <string>

#include "ParameterControlTaper.h"
#include "ParameterTextConverter.h"
#include "ScaledValueParameterDescriptor.h"
#include "ValueParameterDescriptors.h"

// The descriptors of a voice's pitch section: octave, tune, key-tracking slope and the
// pitch bend ranges.
namespace Corvane {

namespace PitchModParamDescriptors {

class TransposeOctaveParameterDescriptor : public IntegerParameterDescriptor
{
public:
    using IntegerParameterDescriptor::IntegerParameterDescriptor;
    std::string GetUnitText() const override { return "octaves"; }
};

// Cents within one octave either way, shown as semitones. Its modulations reach six octaves
// either way, so intensities count fractions of 7200 cents.
class TuneParameterDescriptor : public BasicParameterDescriptor
{
public:
    static constexpr int32_t kMaximumCents = 1200;
    static constexpr int32_t kModulationSpanCents = 7200;

    explicit TuneParameterDescriptor(const char* name);

    int32_t GetCoarseStep() const override { return 100; }
    std::string GetUnitText() const override { return "semitones"; }
    int32_t GetModulationRangeMinimum() const override { return -kModulationSpanCents; }
    int32_t GetModulationRangeMaximum() const override { return kModulationSpanCents; }
    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

private:
    // Shared with the intensity descriptor, which takes its text at construction.
    static const DecimalNumberParameterTextConverter& SemitonesText();

    PiecewiseLinearParameterControlTaper taper;
};

} // namespace PitchModParamDescriptors

// Key tracking as a factor in hundredths (100 plays the keyboard as it is).
class SlopeParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
};

class PitchBendRangeSemitonesParameterDescriptor : public IntegerParameterDescriptor
{
public:
    using IntegerParameterDescriptor::IntegerParameterDescriptor;
    std::string GetUnitText() const override { return "semitones"; }
};

} // namespace Corvane
