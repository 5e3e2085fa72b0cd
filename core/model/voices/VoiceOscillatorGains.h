#pragma once

#include <cstdint>

namespace Corvane {

class ModulationSourceData;

// What the piano's amplifier and amp envelope read of a lane's oscillator state: its gain
// and trims, and whether the lane plays the alternate voice of its key. The oscillator
// that owns the state answers.
class VoiceOscillatorGains
{
public:
    virtual ~VoiceOscillatorGains() = default;
    virtual float GetGain(const ModulationSourceData& vector, int32_t lane) const = 0;
    virtual float GetTrim(const ModulationSourceData& vector, int32_t lane) const = 0;
    virtual float GetSecondTrim(const ModulationSourceData& vector, int32_t lane) const = 0;
    virtual bool IsAlternateVoice(const ModulationSourceData& vector, int32_t lane) const = 0;
    // The lane's two integer settings of the modulator that owns the amp envelope; with
    // either at 0 a voice whose sustain is silent ends at its sustain point. Neither is 0
    // unless the oscillator says so.
    virtual void GetOwnerSettings(const ModulationSourceData& /*vector*/, int32_t /*lane*/, int32_t& first,
                                  int32_t& second) const
    {
        first = 1;
        second = 1;
    }
};

} // namespace Corvane
