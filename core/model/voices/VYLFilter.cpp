/*
 * Turns one cutoff percentage, a per-voice value and a modulation into a filter coefficient for
 * each lane, and stores the cutoff in a message.
 */
#include "VYLFilter.h"

#include "SharedDescriptors.h"

namespace Corvane {

VYLFilter::VYLFilter(const char* name) : StorableServerObject(name)
{
    AddParameter(&cutoff, "Filter Cutoff", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
}

VYLFilter::~VYLFilter()
{
    NotifyDeletedOnce();
}

void VYLFilter::WriteToMessage(TavuProtocolMessage::VYLFilter& message) const
{
    FloatParameter::WriteToMessage(cutoff, *message.mutable_filter_cutoff_percent());
}

void VYLFilter::ReadFromMessage(const TavuProtocolMessage::VYLFilter& message)
{
    // An absent cutoff reads as the full one.
    if (!message.has_filter_cutoff_percent())
        cutoff.SetValue(IntValue(100), kChangeModeDirect);
    else
        FloatParameter::ReadFromMessage(cutoff, message.filter_cutoff_percent());
}

// Positive modulation moves b towards 1, negative towards 0. With cutoff 1 and x 0.5, b is 0.8 and
// the result 0.36; modulation 0.5 moves b to 0.9 and gives 0.19, while -0.5 moves it to 0.4 and
// gives 0.84.
float VYLFilter::Coefficient(float cutoffFraction, float x, float modulation)
{
    const float b = cutoffFraction * (0.6f + 0.4f * x);
    const float moved = modulation > 0.0f ? b + modulation * (1.0f - b) : b * (1.0f + modulation);
    return 1.0f - moved * moved;
}

void VYLFilter::ComputeCoefficients(LaneFloats& coefficients, const LaneFloats& x, const LaneFloats& modulation,
                                    const LaneInts& laneMask) const
{
    const float fraction = cutoff.GetNormalizedValue();
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            coefficients[lane] = Coefficient(fraction, x[lane], modulation[lane]);
}

} // namespace Corvane
