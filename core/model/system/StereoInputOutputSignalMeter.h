#pragma once

#include <cstdint>

#include "ServerObject.h"
#include "TimedMeterValue.h"

namespace Corvane {

// The peak levels of a stereo input and output in hundredths of a decibel, -96 dB to
// +12 dB; each 250 ms tick shows the highest level of the period (-9600 when silent).
// The owner feeds it once per processing block and starts and stops its meters.
class StereoInputOutputSignalMeter : public ServerObject
{
public:
    static constexpr int32_t kPeriodMs = 250;

    StereoInputOutputSignalMeter();
    ~StereoInputOutputSignalMeter() override;

    // Linear peak amplitudes; four logarithms and at most four atomic operations.
    void Update(float inputLeft, float inputRight, float outputLeft, float outputRight);
    // The level of a linear amplitude in hundredths of a decibel, held to the range.
    static int32_t ToHundredthsOfDb(float amplitude);

    void Start(bool throughEditPath);
    void Stop();

    TimedMeterValue& GetInputLeft() { return inputLeft; }
    TimedMeterValue& GetInputRight() { return inputRight; }
    TimedMeterValue& GetOutputLeft() { return outputLeft; }
    TimedMeterValue& GetOutputRight() { return outputRight; }

private:
    TimedMeterValue inputLeft{"", kPeriodMs};
    TimedMeterValue inputRight{"", kPeriodMs};
    TimedMeterValue outputLeft{"", kPeriodMs};
    TimedMeterValue outputRight{"", kPeriodMs};
};

} // namespace Corvane
