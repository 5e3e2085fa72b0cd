#include "PitchParameterDescriptors.h"

#include "ParameterStorageConverter.h"

namespace Corvane::PitchModParamDescriptors {

const DecimalNumberParameterTextConverter& TuneParameterDescriptor::SemitonesText()
{
    static const DecimalNumberParameterTextConverter text(100, true);
    return text;
}

TuneParameterDescriptor::TuneParameterDescriptor(const char* name)
    : BasicParameterDescriptor(name, -kMaximumCents, kMaximumCents, &SemitonesText(), kNumericInt,
                               &ScaledFloatParameterStorageConverter<1>::GetInstance(), true, true)
{
    // The intensity descriptor was made before this class's modulation range was in place.
    if (auto* intensity = dynamic_cast<ModulationIntensityParameterDescriptor*>(GetModulationIntensityDescriptor()))
        intensity->UpdateRange();
    // Fine travel near the centre, detents on the musical intervals.
    struct Point
    {
        float span;
        int32_t cents;
        float detent;
    };
    static constexpr Point kPoints[] = {
        {0.4f, 20, 0.0f},    {0.6f, 100, 0.0f},  {0.75f, 400, 0.02f},
        {0.82f, 500, 0.02f}, {0.9f, 700, 0.02f}, {1.0f, kMaximumCents, 0.0f},
    };
    for (const Point& point : kPoints)
        taper.AddSymmetricBreakPoints(point.span, IntValue(point.cents), point.detent);
}

} // namespace Corvane::PitchModParamDescriptors
