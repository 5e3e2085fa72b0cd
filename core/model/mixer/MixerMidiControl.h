#pragma once

#include <cstdint>

#include "Parameter.h"

namespace TavuProtocolMessage {
class MixerMidiControl;
}

namespace Corvane {

// The gain factor of a 7-bit controller value: v / 128 up to 64, then a straight line to
// 1.0 at 127, so that 64 is exactly a half.
inline float ControllerGainFactor(int32_t value)
{
    const float v = float(value);
    return value <= 64 ? v * 0.0078125f : (v - 127.0f) * 0.007936508f + 1.0f;
}

// Controller 10 moves a pan p (-1 left .. 1 right) by d = max(v - 64, -63) / 63 of the way
// to the side it points at: 64 keeps it, 127 is hard right, 0 and 1 hard left.
inline float ApplyControllerPan(float pan, int32_t value)
{
    const int32_t offset = value - 64 < -63 ? -63 : value - 64;
    const float d = float(offset) * 0.015873017f;
    return d > 0.0f ? pan + (1.0f - pan) * d : pan + (pan + 1.0f) * d;
}

// Which of controllers 7 (volume), 10 (pan) and 11 (expression) may act on a mixer
// channel. The owner stores it inside its own message and applies the switches in its
// per-block gain and pan step.
class MixerMidiControl : public ServerObject
{
public:
    MixerMidiControl(const char* name, bool withPanSwitch, bool defaultValue);
    ~MixerMidiControl() override;

    void WriteToMessage(TavuProtocolMessage::MixerMidiControl& message) const;
    // An empty message, or a missing switch, takes the default.
    void ReadFromMessage(const TavuProtocolMessage::MixerMidiControl& message);
    void ResetToDefaults();

    bool HasPanSwitch() const { return IndexOfChild(&enableCc10) >= 0; }
    bool IsCc7Enabled() const { return enableCc7.GetStoredValue() != 0; }
    bool IsCc10Enabled() const { return HasPanSwitch() && enableCc10.GetStoredValue() != 0; }
    bool IsCc11Enabled() const { return enableCc11.GetStoredValue() != 0; }
    BoolParameter& GetCc7Switch() { return enableCc7; }
    BoolParameter& GetCc10Switch() { return enableCc10; }
    BoolParameter& GetCc11Switch() { return enableCc11; }

    // The switched controllers applied to a gain and a pan, from a channel's controller
    // values (7, 10 and 11).
    void Apply(int32_t cc7, int32_t cc10, int32_t cc11, float& gain, float& pan) const;

private:
    void ResetSwitch(BoolParameter& parameter);

    bool defaultValue;
    BoolParameter enableCc7;
    BoolParameter enableCc10;
    BoolParameter enableCc11;
};

} // namespace Corvane
