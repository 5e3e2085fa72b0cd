/*
 * Defines the system-wide descriptors: settings, choice lists and meters, together with the
 * conversions that are special to them. Name tables come first, then the class methods, then the
 * descriptor objects, and last a table of their addresses in the same order. The objects are
 * constructed at start-up from top to bottom, which decides their ids. Limits that depend on the
 * machine or the engine are therefore looked up when asked for and not stored during construction.
 * The two numeric text converters share one helper that reads a leading number, and both fall back
 * to 0 when there is none.
 */
#include "SystemDescriptors.h"

#include <cmath>
#include <cstdio>

#include "CpuInfo.h"
#include "SynthLimits.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
// These tables hold pointers to string literals, fixed before any constructor runs, so the
// descriptors below can take them at start-up. An entry's position ties it to the value listed at
// the same place in the constructor, so reordering names changes what a value is called.
const char* const kMidiClockSourceNames[] = {"Off", "Internal", "External", "Auto"};
const char* const kUsbGadgetModeNames[] = {"RNDIS", "NCM"};
const char* const kVelocityCurveNames[] = {"1 (Heavy)", "2", "3", "4 (Normal)", "5", "6", "7", "8 (Light)", "9 (Wide)"};
const char* const kAftertouchCurveNames[] = {"1 (Heavy)", "2",           "3 (Normal)",  "4",
                                             "5 (Light)", "6 (24-Step)", "7 (12-Step)", "8 (Random)"};
const char* const kAftertouchSourceNames[] = {"Off", "Channel", "Poly", "Channel+Poly"};
const char* const kConvertPositionNames[] = {"Pre-MIDI", "Post-MIDI"};
const char* const kScaleTransposeNames[] = {"Within Scale", "Transposes Scale"};
// Follows the order of the enum list in the TumbraPhysicsMidiProtocolParameterDescriptor
// constructor, where protocol 1 comes last, and not the numbering of the protocols.
const char* const kPhysicsProtocolNames[] = {"None",    "18-20, 105-110", "18-20, 114-119",
                                             "102-110", "111-119",        "18-19 + SysEx"};
const char* const kAutoPowerOffNames[] = {"Disabled", "4 Hours"};
const char* const kKeyboardTypeNames[] = {"Default (note=key)", "RO/Ridi 61", "ZO/RU 61", "RA/VI 73/88"};
const char* const kChannelSelectNames[] = {"Stereo", "Left", "Right"};

constexpr float kConcertPitchHz = 440.0f;

// The leading run of the characters given, as a number; false when it is none.
bool ParseLeadingNumber(const std::string& text, const char* characters, double& number)
{
    // When every character belongs to the set, the search yields npos and substr takes the whole
    // text. Text that starts with any other character gives an empty run.
    const std::string run = text.substr(0, text.find_first_not_of(characters));
    return TextParsing::TryParseDouble(run, number);
}
} // namespace

std::string MasterTuneParameterDescriptor::ParameterTextConverter::ValueToText(int32_t value) const
{
    // 1200 cents make an octave, which doubles the frequency: 0 gives 440.00 Hz, 50 gives 452.89
    // Hz and -50 gives 427.47 Hz. The division must be done in float, since integer division would
    // turn every value in the range into 0.
    const float hz = kConcertPitchHz * std::pow(2.0f, float(value) / 1200.0f);
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.2f", double(hz));
    // The cents come first because TextToValue reads the leading number; with the frequency in
    // front, the text would not convert back to the same value.
    return DecimalNumberParameterTextConverter::ValueToText(value) + " cents (" + frequency + " Hz)";
}

int32_t MasterTuneParameterDescriptor::ParameterTextConverter::TextToValue(const std::string& text) const
{
    double cents = 0.0;
    // The number ends at the space before "cents", so the unit and the frequency are ignored. Text
    // without a leading number gives 0, which is concert pitch.
    if (!ParseLeadingNumber(text, "+-0123456789.", cents))
        return 0;
    // The descriptor counts whole cents, so 12.6 becomes 13. No range check happens here.
    return TextParsing::RoundToInt32(float(cents));
}

MasterTuneParameterDescriptor::MasterTuneParameterDescriptor(const char* descriptorName, float bottomCents,
                                                             float topCents)
    : CentsParameterDescriptorTemplate<1>(descriptorName, bottomCents, topCents, false, true)
{
    // Done in the body because textConverter is a member and does not exist while the base is
    // being constructed. The current storage converter is passed back in, so just the text side
    // changes.
    SetConverters(&textConverter, GetStorageConverter());
}

MidiClockSourceParameterDescriptor::MidiClockSourceParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kMidiClockSourceNames, {0, 1, 2, 3}, 0)
{
}

USBGadgetModeParameterDescriptor::USBGadgetModeParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kUsbGadgetModeNames, {0, 1}, 0)
{
}

// The names count from 1 and the values from 0, so "4 (Normal)" is value 3.
VelocityCurveParameterDescriptor::VelocityCurveParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kVelocityCurveNames, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0)
{
}

// The same shift by one applies: "3 (Normal)" is value 2.
AftertouchCurveParameterDescriptor::AftertouchCurveParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kAftertouchCurveNames, {0, 1, 2, 3, 4, 5, 6, 7}, 0)
{
}

AftertouchSourceParameterDescriptor::AftertouchSourceParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kAftertouchSourceNames, {0, 1, 2, 3}, 0)
{
}

MidiConvertPositionParameterDescriptor::MidiConvertPositionParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kConvertPositionNames, {0, 1}, 0)
{
}

PatchProgPerfScaleTransposeParameterDescriptor::PatchProgPerfScaleTransposeParameterDescriptor(
    const char* descriptorName)
    : SystemChoiceParameterDescriptor(descriptorName, kScaleTransposeNames, {0, 1}, 0)
{
}

// The values come from the protocol message's enum, so they are named instead of being written as
// 0, 1, 2. Each one must stay at the position of its text in kPhysicsProtocolNames.
TumbraPhysicsMidiProtocolParameterDescriptor::TumbraPhysicsMidiProtocolParameterDescriptor(const char* descriptorName)
    : SystemChoiceParameterDescriptor(
        descriptorName, kPhysicsProtocolNames,
        {TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL_NONE,
         TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL2A,
         TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL2B,
         TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL2C,
         TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL2D,
         TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol_TUMBRA_PHYSICS_MIDI_PROTOCOL1},
        1)
{
}

void AutoPowerOffParameterDescriptor::StorageConverter::ToStorage(Value& out, const ParameterDescriptor*,
                                                                  const Value& value) const
{
    // The parameter is a list index but the stored form is a duration: index 1 is written as
    // kMinutes, and any other index as 0.
    out = IntValue(IntOfValue(value) == 1 ? kMinutes : 0);
}

void AutoPowerOffParameterDescriptor::StorageConverter::FromStorage(Value& out, const ParameterDescriptor*,
                                                                    const Value& stored) const
{
    // Any positive duration reads as index 1, even one that differs from kMinutes; saving it again
    // then writes kMinutes. Zero and negative durations read as index 0.
    out = IntValue(IntOfValue(stored) > 0 ? 1 : 0);
}

// The 2 is the number of entries in kAutoPowerOffNames and has to change with that table.
AutoPowerOffParameterDescriptor::AutoPowerOffParameterDescriptor(const char* descriptorName)
    : FixedStringListParameterDescriptor(descriptorName, kAutoPowerOffNames, 2, &storage, false, 0)
{
}

KeyboardTypeParameterDescriptor::KeyboardTypeParameterDescriptor(const char* descriptorName)
    : FixedStringListParameterDescriptor(descriptorName, kKeyboardTypeNames, 4, nullptr, false, 0)
{
}

int32_t CpuUsageMeterParameterDescriptor::GetMaximumInt() const
{
    // Null only while the information is being made: no figure yet.
    const CpuInfo* cpu = CpuInfo::GetInstance();
    // Worked out at each call, since the descriptor is constructed at start-up when the CPU
    // information may not exist yet. The multiplier is widened first so the product is formed in
    // 64 bits.
    const int64_t maximum = cpu != nullptr ? cpu->GetCyclesPerBlock() * int64_t(multiplier) : 0;
    // The limit has to fit in 32 bits: a product of 3000000000 is returned as 2147483647 and does
    // not wrap to a negative maximum.
    return TextParsing::SaturateToInt32(maximum);
}

std::string CpuTemperatureMeterParameterDescriptor::ParameterTextConverter::ValueToText(int32_t value) const
{
    char text[32];
    // Values are thousandths of a degree: 45678 is written as "45.68". The third decimal is lost,
    // so reading that text back gives 45680.
    std::snprintf(text, sizeof text, "%.2f", double(value) * 0.001);
    return text;
}

int32_t CpuTemperatureMeterParameterDescriptor::ParameterTextConverter::TextToValue(const std::string& text) const
{
    double degrees = 0.0;
    // Trimmed first, because a leading blank is not in the character set and would leave the run
    // empty. Text without a number gives 0 degrees.
    if (!ParseLeadingNumber(TextParsing::Trim(text), "+-0123456789.", degrees))
        return 0;
    // Back to thousandths: 45.5 becomes 45500.
    return TextParsing::RoundToInt32(float(degrees * 1000.0));
}

CpuTemperatureMeterParameterDescriptor::CpuTemperatureMeterParameterDescriptor(const char* descriptorName)
    : MeterParameterDescriptor(descriptorName, "Celsius")
{
    // The member converter can be installed only once it exists, hence in the body and not through
    // the base constructor. No storage converter is set.
    SetConverters(&textConverter, nullptr);
}

int32_t StreamingBufferCountMeterParameterDescriptor::GetMaximumInt() const
{
    // Asked for at each call, as in the voice meters below, so the maximum follows SynthLimits and
    // nothing is read from it while this object is constructed.
    return SynthLimits::GetMaxNumStreamingBuffers();
}

int32_t VoiceCountMeterParameterDescriptor::GetMaximumInt() const
{
    return SynthLimits::GetMaxNumVoices();
}

int32_t MeridoxEquivalentVoiceCountMeterParameterDescriptor::GetMaximumInt() const
{
    // Each voice counts double on this meter: a limit of 100 voices gives a maximum of 200.
    return 2 * SynthLimits::GetMaxNumVoices();
}

int32_t VoiceVectorCountMeterParameterDescriptor::GetMaximumInt() const
{
    // Voices are handled in groups of kNumVoiceLanes. The integer division counts full groups, so
    // a remainder would not add to the maximum.
    return SynthLimits::GetMaxNumVoices() / SynthLimits::kNumVoiceLanes;
}

// Definition order is start-up order: the ids the descriptors take follow it.
MasterTuneParameterDescriptor MasterTuneDescriptor("Master Tune", -50.0f, 50.0f);
// The integer descriptors here whose range goes below zero pass this shared text converter; those
// starting at 0 or above leave the argument out.
IntegerParameterDescriptor GlobalTransposeDescriptor("Global Transpose", -12, 12, false, false,
                                                     &IntegerNumberParameterTextConverter<1>::GetInstance());
IntegerParameterDescriptor GlobalOctaveShiftDescriptor("Global Octave Shift", -4, 4, false, false,
                                                       &IntegerNumberParameterTextConverter<1>::GetInstance());
VelocityCurveParameterDescriptor VelocityCurveDescriptor("Velocity Curve");
AftertouchCurveParameterDescriptor AftertouchCurveDescriptor("Aftertouch Curve");
MidiClockSourceParameterDescriptor MidiClockSourceDescriptor("Midi Clock Source");
MidiConvertPositionParameterDescriptor MidiConvertPositionDescriptor("Convert Position");
AftertouchSourceParameterDescriptor AftertouchSourceDescriptor("Aftertouch CSourceurve");
PatchProgPerfScaleTransposeParameterDescriptor PatchProgPerfTransposeDescriptor("Patch/Prog/Perf Transpose");
USBGadgetModeParameterDescriptor USBGadgetModeDescriptor("USB Gadget Mode");
// Counted in half seconds, so 60 seconds is the value 120; the value 1 shows as "500 msec" and 10
// as "5 sec".
LinearTimeParameterDescriptor<2> QmtHoldTimeDescriptor("QMT Hold Time", 0.0f, 60.0f, false, false);
AutoPowerOffParameterDescriptor AutoPowerOffTimeDescriptor("Auto Power Off Time");
IntegerParameterDescriptor NetworkNodeDescriptor("Network Node", 1, 254, false, false);
TumbraPhysicsMidiProtocolParameterDescriptor TumbraPhysicsMidiProtocolDescriptor("Tumbra Physics MIDI Protocol");
SlotAllocatorMeterParameterDescriptor EffectSlotMeterDescriptor("Effect Slot Meter", 136, "effects");
// 320 is also the top of PatchSlotsDescriptor, so the two ranges agree only while both numbers are
// changed together.
SlotAllocatorMeterParameterDescriptor PatchSlotMeterDescriptor("Patch Slot Meter", 320, "patches");
SlotAllocatorMeterParameterDescriptor MixerChannelsMeterDescriptor("Mixer Channels Meter", 36, "mixer channels");
CpuUsageMeterParameterDescriptor CpuUsageMeterDescriptor("Cpu Usage Meter", 1);
CpuTemperatureMeterParameterDescriptor CpuTemperatureMeterDescriptor("Cpu Temperature Meter");
KeyboardTypeParameterDescriptor KeyboardTypeDescriptor("Keyboard Type");
IntegerParameterDescriptor MaxVoicesToStartDescriptor("Max Number of Voices to Start", 1, 8, false, false);
IntegerParameterDescriptor KeyContactIntervalBiasDescriptor("Key Contact Interval Bias", 0, 256, false, false);
IntegerParameterDescriptor KeyContactIntervalOffsetDescriptor("Key Contact Interval Offset", -128, 128, false, false,
                                                              &IntegerNumberParameterTextConverter<1>::GetInstance());
IntegerParameterDescriptor KeyContactIntervalDescriptor("Key Contact Interval", 0, 255, false, false);
IntegerParameterDescriptor SynthesisThreadDescriptor("Synthesis Thread", -1, 2, false, false,
                                                     &IntegerNumberParameterTextConverter<1>::GetInstance());
// Whole percents that may go above 100: the raw range is 0 to 300.
PercentParameterDescriptor TotalSynthesisThresholdDescriptor("TotalSynthesisThresholdParameterDescriptor", 0.0f, 300.0f,
                                                             false, true);
// Uses the meter's class for a setting, so the threshold is in thousandths of a degree like the
// reading of CpuTemperatureMeterDescriptor, and typed text goes through the same conversion.
CpuTemperatureMeterParameterDescriptor CpuTempStealThresholdDescriptor("CPU Temp Steal Threshold");
// Tenths: 0 to 5 is the raw range 0 to 50, and the inherited coarse step of 10 moves the factor by
// 1.0.
ScaledValueParameterDescriptor<10> TemperatureSlopeFactorDescriptor("Temperature Slope Factor", 0.0f, 5.0f, false,
                                                                    true);
FrequencyParameterDescriptor TestSignalGeneratorFrequencyDescriptor("Test Signal Generator Frequency", 10.0f, 24000.0f,
                                                                    false);
MinusInfinityGainDecibelParameterDescriptor TestSignalGeneratorLevelDescriptor("Test Signal Generator Level", 0.0f,
                                                                               true);
// The 3 is the number of entries in kChannelSelectNames; a larger count would describe names past
// the end of the table.
FixedStringListParameterDescriptor TestSignalGeneratorChannelSelectDescriptor("Test Signal Generator Channel Select",
                                                                              kChannelSelectNames, 3, nullptr, false,
                                                                              0);
StreamingBufferCountMeterParameterDescriptor StreamingBufferMeterDescriptor("Streaming Buffer Meter");
VoiceCountMeterParameterDescriptor VoiceCountMeterDescriptor("Voice Count Meter");
MeridoxEquivalentVoiceCountMeterParameterDescriptor MeridoxEquivalentVoiceCountMeterDescriptor(
    "Meridox Equivalent Voice Count Meter");
VoiceVectorCountMeterParameterDescriptor VoiceVectorCountMeterDescriptor("Voice Vector Count Meter");
IntegerParameterDescriptor ActivityMonitorUpdateIntervalDescriptor("Activity Monitor Update Interval", 10, 1000, false,
                                                                   false);
IntegerParameterDescriptor CpuAssignmentDescriptor("CPU Assignment", -3, 3, false, false,
                                                   &IntegerNumberParameterTextConverter<1>::GetInstance());
IntegerParameterDescriptor PatchSlotsDescriptor("# Patch Slots", 0, 320, false, false);
IntegerParameterDescriptor VoiceVectorsDescriptor("# Voice Vectors", 0, 128, false, false);
// Same name and multiplier as CpuUsageMeterDescriptor, but a second object with an id of its own,
// so the name alone does not tell them apart.
CpuUsageMeterParameterDescriptor ActivityCpuUsageMeterDescriptor("Cpu Usage Meter", 1);
DiskThroughputMeterParameterDescriptor DiskThroughputMeterDescriptor("Disk Throughput Meter", 150000000);
AvailableStorageMeterParameterDescriptor AvailableStorageMeterDescriptor("Available Storage Meter");
PeakLevelMeterParameterDescriptor PeakLevelMeterDescriptor("Peak Level Meter");

// Repeats the definition order above, so a new descriptor goes at the same place in both lists.
// The array holds addresses and owns nothing; the objects are statics of this file.
ServerParameterDescriptor* const kSystemDescriptors[] = {
    &MasterTuneDescriptor,
    &GlobalTransposeDescriptor,
    &GlobalOctaveShiftDescriptor,
    &VelocityCurveDescriptor,
    &AftertouchCurveDescriptor,
    &MidiClockSourceDescriptor,
    &MidiConvertPositionDescriptor,
    &AftertouchSourceDescriptor,
    &PatchProgPerfTransposeDescriptor,
    &USBGadgetModeDescriptor,
    &QmtHoldTimeDescriptor,
    &AutoPowerOffTimeDescriptor,
    &NetworkNodeDescriptor,
    &TumbraPhysicsMidiProtocolDescriptor,
    &EffectSlotMeterDescriptor,
    &PatchSlotMeterDescriptor,
    &MixerChannelsMeterDescriptor,
    &CpuUsageMeterDescriptor,
    &CpuTemperatureMeterDescriptor,
    &KeyboardTypeDescriptor,
    &MaxVoicesToStartDescriptor,
    &KeyContactIntervalBiasDescriptor,
    &KeyContactIntervalOffsetDescriptor,
    &KeyContactIntervalDescriptor,
    &SynthesisThreadDescriptor,
    &TotalSynthesisThresholdDescriptor,
    &CpuTempStealThresholdDescriptor,
    &TemperatureSlopeFactorDescriptor,
    &TestSignalGeneratorFrequencyDescriptor,
    &TestSignalGeneratorLevelDescriptor,
    &TestSignalGeneratorChannelSelectDescriptor,
    &StreamingBufferMeterDescriptor,
    &VoiceCountMeterDescriptor,
    &MeridoxEquivalentVoiceCountMeterDescriptor,
    &VoiceVectorCountMeterDescriptor,
    &ActivityMonitorUpdateIntervalDescriptor,
    &CpuAssignmentDescriptor,
    &PatchSlotsDescriptor,
    &VoiceVectorsDescriptor,
    &ActivityCpuUsageMeterDescriptor,
    &DiskThroughputMeterDescriptor,
    &AvailableStorageMeterDescriptor,
    &PeakLevelMeterDescriptor,
};
// Taken from the array itself, so it follows when entries are added or removed. It counts entries,
// so a descriptor defined above but not listed is left out.
const int kNumSystemDescriptors = int(sizeof kSystemDescriptors / sizeof kSystemDescriptors[0]);

} // namespace Corvane
