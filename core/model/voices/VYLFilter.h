#pragma once

#include "Parameter.h"
#include "SoundingVoiceVector.h"
#include "StorableServerObject.h"

#include "SubRate/Components/Filter/VYLFilter/VYLFilter.pb.h"

namespace Corvane {

// The piano's tone filter: one cutoff, moved by the voice and its modulation.
class VYLFilter : public StorableServerObject<TavuProtocolMessage::VYLFilter, ServerObject, 0>
{
public:
    explicit VYLFilter(const char* name);
    ~VYLFilter() override;

    void WriteToMessage(TavuProtocolMessage::VYLFilter& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VYLFilter& message) override;

    // 1 - b'^2 of b = cutoff x (0.6 + 0.4 x) moved by m, for the lanes of the mask.
    void ComputeCoefficients(LaneFloats& coefficients, const LaneFloats& x, const LaneFloats& modulation,
                             const LaneInts& laneMask) const;
    static float Coefficient(float cutoff, float x, float modulation);

    IntParameter& GetCutoff() { return cutoff; }

private:
    IntParameter cutoff;
};

} // namespace Corvane
