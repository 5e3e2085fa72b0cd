#pragma once

#include <string>

#include "ScaledValueParameterDescriptor.h"

namespace Corvane {

// Frequencies of 1/N Hz over a design range, real-time, with an exponential control
// travel (base 3) over the range.
template <int N>
class LinearFrequencyParameterDescriptor : public ScaledValueParameterDescriptor<N>
{
public:
    LinearFrequencyParameterDescriptor(const char* name, float bottomHz, float topHz, bool withIntensityDescriptor)
        : ScaledValueParameterDescriptor<N>(name, bottomHz, topHz, withIntensityDescriptor, true),
          taper(*this, bottomHz, topHz, kTaperBase)
    {
    }

    std::string GetUnitText() const override { return "Hz"; }
    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

private:
    static constexpr float kTaperBase = 3.0f;
    typename ScaledValueParameterDescriptorSupport<N>::ExpPiecewiseControlTaper taper;
};

} // namespace Corvane
