#pragma once

#include <cstdint>
#include <string>

#include "GainDecibelParameterDescriptor.h"
#include "LinearFrequencyParameterDescriptor.h"
#include "ParameterStorageConverter.h"
#include "ParameterTextConverter.h"
#include "ScaledValueParameterDescriptor.h"
#include "ServerParameterDescriptor.h"
#include "ValueParameterDescriptors.h"

#include "Engine/SystemPreferences.pb.h"

// The static descriptors of the system preferences, debug settings and meters, built at
// start-up in the order of SystemDescriptors.cpp, with the classes only they use.
namespace Corvane {

// The internal choices of the system preferences; each equals its stored number except
// where a table says otherwise.
enum MidiClockSource : int32_t
{
    kMidiClockOff = 0,
    kMidiClockInternal = 1,
    kMidiClockExternal = 2,
    kMidiClockAuto = 3,
};
enum USBGadgetModes : int32_t
{
    kUsbGadgetModeRndis = 0,
    kUsbGadgetModeNcm = 1,
};
enum VelocityCurve : int8_t
{
    kVelocityCurveHeavy = 0,
    kVelocityCurveNormal = 3,
    kVelocityCurveLight = 7,
    kVelocityCurveWide = 8,
};
enum AftertouchCurve : int8_t
{
    kAftertouchCurveHeavy = 0,
    kAftertouchCurveNormal = 2,
    kAftertouchCurveRandom = 7,
};
enum AftertouchSource : int8_t
{
    kAftertouchSourceOff = 0,
    kAftertouchSourceChannel = 1,
    kAftertouchSourcePoly = 2,
    kAftertouchSourceChannelAndPoly = 3,
};
enum MidiConvertPosition : int8_t
{
    kMidiConvertPositionPre = 0,
    kMidiConvertPositionPost = 1,
};
enum PatchProgPerfScaleTranspose : int32_t
{
    kScaleTransposeWithinScale = 0,
    kScaleTransposeTransposesScale = 1,
};
namespace TumbraPhysicsCommunication {
// The choices in the order the descriptor lists them.
enum MidiProtocol : int32_t
{
    kProtocolNone = 0,
    kProtocol2A = 1,
    kProtocol2B = 2,
    kProtocol2C = 3,
    kProtocol2D = 4,
    kProtocol1 = 5,
};
} // namespace TumbraPhysicsCommunication

// Cents of the instrument's tuning, shown with the pitch of A they give:
// "+12 cents (443.06 Hz)".
class MasterTuneParameterDescriptor : public CentsParameterDescriptorTemplate<1>
{
public:
    class ParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        ParameterTextConverter() : DecimalNumberParameterTextConverter(1, true) {}
        std::string ValueToText(int32_t value) const override;
        // The leading run of "+-0123456789." as a number, rounded; 0 when it is none.
        int32_t TextToValue(const std::string& text) const override;
    };

    MasterTuneParameterDescriptor(const char* name, float bottomCents, float topCents);

    std::string GetUnitText() const override { return std::string(); }

private:
    ParameterTextConverter textConverter;
};

// A choice list of the system preferences that stores a protocol enumeration.
template <typename ProtocolEnum, typename InternalEnum, int N, int Default>
class SystemChoiceParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    using StorageConverter = TableMappingStorageConverter<ProtocolEnum, InternalEnum, N, Default>;

    SystemChoiceParameterDescriptor(const char* name, const char* const* texts, const std::array<int32_t, N>& codes,
                                    int32_t minimum)
        : FixedStringListParameterDescriptor(name, texts, N, &storage, false, minimum), storage(codes)
    {
    }

    const StorageConverter& GetTableConverter() const { return storage; }

private:
    StorageConverter storage;
};

class MidiClockSourceParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_MidiClockSource, MidiClockSource, 4,
                                             0>
{
public:
    explicit MidiClockSourceParameterDescriptor(const char* name);
};

class USBGadgetModeParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_USBGadgetMode, USBGadgetModes, 2, 1>
{
public:
    explicit USBGadgetModeParameterDescriptor(const char* name);
};

class VelocityCurveParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_VelocityCurve, VelocityCurve, 9, 3>
{
public:
    explicit VelocityCurveParameterDescriptor(const char* name);
};

class AftertouchCurveParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_AftertouchCurve, AftertouchCurve, 8,
                                             2>
{
public:
    explicit AftertouchCurveParameterDescriptor(const char* name);
};

class AftertouchSourceParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_AftertouchSource, AftertouchSource,
                                             4, 3>
{
public:
    explicit AftertouchSourceParameterDescriptor(const char* name);
};

class MidiConvertPositionParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_MidiConvertPosition,
                                             MidiConvertPosition, 2, 0>
{
public:
    explicit MidiConvertPositionParameterDescriptor(const char* name);
};

class PatchProgPerfScaleTransposeParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_PatchProgPerfScaleTranspose,
                                             PatchProgPerfScaleTranspose, 2, 0>
{
public:
    explicit PatchProgPerfScaleTransposeParameterDescriptor(const char* name);
};

// "None" comes first but lies below the range: the list offers the five protocols only.
class TumbraPhysicsMidiProtocolParameterDescriptor
    : public SystemChoiceParameterDescriptor<TavuProtocolMessage::SystemPreferences_TumbraPhysicsMidiProtocol,
                                             TumbraPhysicsCommunication::MidiProtocol, 6, 1>
{
public:
    explicit TumbraPhysicsMidiProtocolParameterDescriptor(const char* name);
};

// "Disabled" or "4 Hours", stored as the minutes they stand for, as the preference's own
// stored field (in minutes) has it; the generic rule of these descriptors would store the
// index as is.
class AutoPowerOffParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kMinutes = 240;

    class StorageConverter : public ParameterStorageConverter
    {
    public:
        void ToStorage(Value& out, const ParameterDescriptor* descriptor, const Value& value) const override;
        void FromStorage(Value& out, const ParameterDescriptor* descriptor, const Value& stored) const override;
    };

    explicit AutoPowerOffParameterDescriptor(const char* name);

private:
    StorageConverter storage;
};

// The kind of keybed that the key scanning reads.
class KeyboardTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    explicit KeyboardTypeParameterDescriptor(const char* name);
};

class FrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<1>
{
public:
    using LinearFrequencyParameterDescriptor<1>::LinearFrequencyParameterDescriptor;
};

// The descriptors of meters: plain decimal integers from 0 that no one modulates, with a
// unit; the maximum comes from the class.
class MeterParameterDescriptor : public IntParameterDescriptor
{
public:
    MeterParameterDescriptor(const char* name, const char* unit)
        : IntParameterDescriptor(name, nullptr, nullptr), unitText(unit)
    {
    }

    bool IsRealTimeParameter() const override { return false; }
    std::string GetUnitText() const override { return unitText; }

private:
    const char* unitText;
};

// Effect slots, patch slots or mixer channels in use.
class SlotAllocatorMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    SlotAllocatorMeterParameterDescriptor(const char* name, int32_t maximumSlots, const char* unit)
        : MeterParameterDescriptor(name, unit), maximum(maximumSlots)
    {
    }
    int32_t GetMaximumInt() const override { return maximum; }

private:
    int32_t maximum;
};

// Processor cycles per engine block, up to what one block has.
class CpuUsageMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    CpuUsageMeterParameterDescriptor(const char* name, int32_t blockMultiplier)
        : MeterParameterDescriptor(name, "cycles"), multiplier(blockMultiplier)
    {
    }
    int32_t GetMaximumInt() const override;

private:
    int32_t multiplier;
};

// Thousandths of a degree Celsius, shown as degrees with two decimals.
class CpuTemperatureMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    static constexpr int32_t kMaximum = 90000;

    class ParameterTextConverter : public Corvane::ParameterTextConverter
    {
    public:
        std::string ValueToText(int32_t value) const override;
        int32_t TextToValue(const std::string& text) const override;
    };

    explicit CpuTemperatureMeterParameterDescriptor(const char* name);
    int32_t GetMaximumInt() const override { return kMaximum; }

private:
    ParameterTextConverter textConverter;
};

class StreamingBufferCountMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    explicit StreamingBufferCountMeterParameterDescriptor(const char* name) : MeterParameterDescriptor(name, "buffers")
    {
    }
    int32_t GetMaximumInt() const override;
};

class VoiceCountMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    explicit VoiceCountMeterParameterDescriptor(const char* name) : MeterParameterDescriptor(name, "voices") {}
    int32_t GetMaximumInt() const override;
};

class MeridoxEquivalentVoiceCountMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    explicit MeridoxEquivalentVoiceCountMeterParameterDescriptor(const char* name)
        : MeterParameterDescriptor(name, "voices")
    {
    }
    int32_t GetMaximumInt() const override;
};

class VoiceVectorCountMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    explicit VoiceVectorCountMeterParameterDescriptor(const char* name)
        : MeterParameterDescriptor(name, "voice vectors")
    {
    }
    int32_t GetMaximumInt() const override;
};

class DiskThroughputMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    DiskThroughputMeterParameterDescriptor(const char* name, int32_t maximumBytesPerSecond)
        : MeterParameterDescriptor(name, "bytes/sec"), maximum(maximumBytesPerSecond)
    {
    }
    int32_t GetMaximumInt() const override { return maximum; }

private:
    int32_t maximum;
};

class AvailableStorageMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    static constexpr int32_t kMaximum = 500000000;

    explicit AvailableStorageMeterParameterDescriptor(const char* name) : MeterParameterDescriptor(name, "KB") {}
    int32_t GetMaximumInt() const override { return kMaximum; }
};

// Bytes of the precache memory pool in use; each meters object makes its own.
class MemoryMeterParameterDescriptor : public MeterParameterDescriptor
{
public:
    MemoryMeterParameterDescriptor(const char* name, int64_t totalBytes)
        : MeterParameterDescriptor(name, "bytes"), maximum(int32_t(totalBytes > INT32_MAX ? INT32_MAX : totalBytes))
    {
    }
    int32_t GetMaximumInt() const override { return maximum; }

private:
    int32_t maximum;
};

// Hundredths of a decibel, -96 dB to +12 dB.
class PeakLevelMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    static constexpr int32_t kMinimum = -9600;
    static constexpr int32_t kMaximum = 1200;

    explicit PeakLevelMeterParameterDescriptor(const char* name) : IntParameterDescriptor(name, nullptr, nullptr) {}
    int32_t GetMinimumInt() const override { return kMinimum; }
    int32_t GetMaximumInt() const override { return kMaximum; }
    std::string GetUnitText() const override { return "dB"; }
};

// Start-up order.
extern MasterTuneParameterDescriptor MasterTuneDescriptor;                   // "Master Tune"
extern IntegerParameterDescriptor GlobalTransposeDescriptor;                 // "Global Transpose"
extern IntegerParameterDescriptor GlobalOctaveShiftDescriptor;               // "Global Octave Shift"
extern VelocityCurveParameterDescriptor VelocityCurveDescriptor;             // "Velocity Curve"
extern AftertouchCurveParameterDescriptor AftertouchCurveDescriptor;         // "Aftertouch Curve"
extern MidiClockSourceParameterDescriptor MidiClockSourceDescriptor;         // "Midi Clock Source"
extern MidiConvertPositionParameterDescriptor MidiConvertPositionDescriptor; // "Convert Position"
extern AftertouchSourceParameterDescriptor AftertouchSourceDescriptor;       // "Aftertouch CSourceurve"
extern PatchProgPerfScaleTransposeParameterDescriptor PatchProgPerfTransposeDescriptor;
extern USBGadgetModeParameterDescriptor USBGadgetModeDescriptor;   // "USB Gadget Mode"
extern LinearTimeParameterDescriptor<2> QmtHoldTimeDescriptor;     // "QMT Hold Time", 0 to 60 s
extern AutoPowerOffParameterDescriptor AutoPowerOffTimeDescriptor; // "Auto Power Off Time"
extern IntegerParameterDescriptor NetworkNodeDescriptor;           // "Network Node"
extern TumbraPhysicsMidiProtocolParameterDescriptor TumbraPhysicsMidiProtocolDescriptor;
extern SlotAllocatorMeterParameterDescriptor EffectSlotMeterDescriptor;      // "Effect Slot Meter"
extern SlotAllocatorMeterParameterDescriptor PatchSlotMeterDescriptor;       // "Patch Slot Meter"
extern SlotAllocatorMeterParameterDescriptor MixerChannelsMeterDescriptor;   // "Mixer Channels Meter"
extern CpuUsageMeterParameterDescriptor CpuUsageMeterDescriptor;             // "Cpu Usage Meter"
extern CpuTemperatureMeterParameterDescriptor CpuTemperatureMeterDescriptor; // "Cpu Temperature Meter"
extern KeyboardTypeParameterDescriptor KeyboardTypeDescriptor;               // "Keyboard Type"
extern IntegerParameterDescriptor MaxVoicesToStartDescriptor;                // "Max Number of Voices to Start"
extern IntegerParameterDescriptor KeyContactIntervalBiasDescriptor;          // "Key Contact Interval Bias"
extern IntegerParameterDescriptor KeyContactIntervalOffsetDescriptor;        // "Key Contact Interval Offset"
extern IntegerParameterDescriptor KeyContactIntervalDescriptor;              // "Key Contact Interval"
extern IntegerParameterDescriptor SynthesisThreadDescriptor;                 // "Synthesis Thread"
extern PercentParameterDescriptor TotalSynthesisThresholdDescriptor;
extern CpuTemperatureMeterParameterDescriptor CpuTempStealThresholdDescriptor; // "CPU Temp Steal Threshold"
extern ScaledValueParameterDescriptor<10> TemperatureSlopeFactorDescriptor;    // "Temperature Slope Factor"
extern FrequencyParameterDescriptor TestSignalGeneratorFrequencyDescriptor;
extern MinusInfinityGainDecibelParameterDescriptor TestSignalGeneratorLevelDescriptor;
extern FixedStringListParameterDescriptor TestSignalGeneratorChannelSelectDescriptor;
extern StreamingBufferCountMeterParameterDescriptor StreamingBufferMeterDescriptor; // "Streaming Buffer Meter"
extern VoiceCountMeterParameterDescriptor VoiceCountMeterDescriptor;                // "Voice Count Meter"
extern MeridoxEquivalentVoiceCountMeterParameterDescriptor MeridoxEquivalentVoiceCountMeterDescriptor;
extern VoiceVectorCountMeterParameterDescriptor VoiceVectorCountMeterDescriptor; // "Voice Vector Count Meter"
extern IntegerParameterDescriptor ActivityMonitorUpdateIntervalDescriptor;       // "Activity Monitor Update Interval"
extern IntegerParameterDescriptor CpuAssignmentDescriptor;                       // "CPU Assignment"
extern IntegerParameterDescriptor PatchSlotsDescriptor;                          // "# Patch Slots"
extern IntegerParameterDescriptor VoiceVectorsDescriptor;                        // "# Voice Vectors"
extern CpuUsageMeterParameterDescriptor ActivityCpuUsageMeterDescriptor;         // "Cpu Usage Meter"
extern DiskThroughputMeterParameterDescriptor DiskThroughputMeterDescriptor;     // "Disk Throughput Meter"
extern AvailableStorageMeterParameterDescriptor AvailableStorageMeterDescriptor; // "Available Storage Meter"
extern PeakLevelMeterParameterDescriptor PeakLevelMeterDescriptor;               // "Peak Level Meter"

// The catalogue in start-up order.
extern ServerParameterDescriptor* const kSystemDescriptors[];
extern const int kNumSystemDescriptors;

} // namespace Corvane
