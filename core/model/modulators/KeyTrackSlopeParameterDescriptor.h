#pragma once

#include <string>

#include "ScaledValueParameterDescriptor.h"

namespace Corvane {

// "KeyTrack Slope": hundredths of the output's 1/60 per key, -12.01 to 12.01; the two ends
// mean an infinite slope and show as "-Inf" and "+Inf".
class KeyTrackSlopeParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    static constexpr int32_t kInfinite = 1201;

    KeyTrackSlopeParameterDescriptor();

    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

} // namespace Corvane
