/*
 * Turns linear peak amplitudes into hundredths of a decibel and raises them into four timed
 * meters, which show them at their own ticks between Start and Stop. Update does not publish
 * anything itself.
 */
#include "StereoInputOutputSignalMeter.h"

#include <cmath>

#include "SystemDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr float kFloorDb = -96.0f;
constexpr float kCeilingDb = 12.0f;
} // namespace

StereoInputOutputSignalMeter::StereoInputOutputSignalMeter() : ServerObject("I/O Meters")
{
    const Value silence = IntValue(PeakLevelMeterParameterDescriptor::kMinimum);
    AddParameter(&inputLeft, "Input L", &PeakLevelMeterDescriptor, silence, 1);
    AddParameter(&inputRight, "Input R", &PeakLevelMeterDescriptor, silence, 1);
    AddParameter(&outputLeft, "Output L", &PeakLevelMeterDescriptor, silence, 1);
    AddParameter(&outputRight, "Output R", &PeakLevelMeterDescriptor, silence, 1);
}

StereoInputOutputSignalMeter::~StereoInputOutputSignalMeter()
{
    NotifyDeletedOnce();
}

int32_t StereoInputOutputSignalMeter::ToHundredthsOfDb(float amplitude)
{
    // Zero, negative and NaN amplitudes all fail the comparison and take the floor, so log10 never
    // sees them.
    float db = amplitude > 0.0f ? 20.0f * std::log10(amplitude) : kFloorDb;
    if (!(db >= kFloorDb))
        db = kFloorDb;
    // An infinite amplitude gives infinite decibels and is held here, before lround would have to
    // convert it.
    if (db > kCeilingDb)
        db = kCeilingDb;
    // An amplitude of 0.5 is about -6.02 dB and gives -602; 4.0 is about 12.04 dB and is held to
    // 1200.
    return int32_t(std::lround(db * 100.0f));
}

void StereoInputOutputSignalMeter::Update(float inLeft, float inRight, float outLeft, float outRight)
{
    inputLeft.RaiseAccumulator(ToHundredthsOfDb(inLeft));
    inputRight.RaiseAccumulator(ToHundredthsOfDb(inRight));
    outputLeft.RaiseAccumulator(ToHundredthsOfDb(outLeft));
    outputRight.RaiseAccumulator(ToHundredthsOfDb(outRight));
}

void StereoInputOutputSignalMeter::Start(bool throughEditPath)
{
    for (TimedMeterValue* meter : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        meter->Start(throughEditPath);
}

void StereoInputOutputSignalMeter::Stop()
{
    for (TimedMeterValue* meter : {&inputLeft, &inputRight, &outputLeft, &outputRight})
        meter->Stop();
}

} // namespace Corvane
