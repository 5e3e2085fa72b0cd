#pragma once

#include <string>

#include "descriptors/ScaledValueParameterDescriptor.h"

namespace Corvane {

// Phases in whole degrees; the LFOs and the shape lanes share it.
template <int N>
class PhaseDegreesParameterDescriptorTemplate : public ScaledValueParameterDescriptor<N>
{
public:
    using ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor;
    std::string GetUnitText() const override { return "deg"; }
};

} // namespace Corvane
