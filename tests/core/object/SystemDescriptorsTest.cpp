// The static descriptors of the system preferences, debug settings and meters: every row
// of the catalogue in start-up order with its range, a shown value, its flags and its
// stored form; the value names and stored codes of the choice lists; the tuning text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CpuInfo.h"
#include "SynthLimits.h"
#include "ValueKinds.h"
#include "descriptors/SystemDescriptors.h"

namespace Corvane {
namespace system_descriptors_test {
namespace {

// Tells the catalogue test how to work out the stored form it expects from a row's sample.
enum Stored
{
    kAsIs,
    // The same number as a float: -7 is stored as -7.0.
    kFloat1,
    // Half steps: a sample of 7 is stored as 3.5.
    kFloatHalves,
    // Tenths: a sample of 25 is stored as 2.5.
    kFloatTenths,
    // Compared exactly as kAsIs is. The rows marked with it are choice lists whose codes equal
    // their indices, and the choice list test goes through all of those codes.
    kIndex,
    // Codes that differ from the index. The catalogue test checks only that the sample reads back;
    // the codes themselves are listed in the choice list test.
    kCodes,
    // An index counting steps of four hours, stored in minutes: index 1 gives 240.
    kMinutes,
    // A conversion the catalogue test does not spell out; only the round trip is checked.
    kOwn,
};

// What one descriptor is expected to report. All numbers are in the descriptor's integer steps,
// before any scaling for display or storage.
struct Row
{
    const ServerParameterDescriptor* descriptor;
    const char* name;
    ParameterDescriptor::ParameterType type;
    int32_t minimum;
    int32_t maximum;
    // Must lie within the range and survive storing and reading back, because the test expects
    // exactly this integer to return.
    int32_t sample;
    // The text without its unit: 45678 shows as "45.68", with "Celsius" kept apart. Where a range
    // reaches below zero, the positive samples carry a plus sign, as "+5" does for -12 to 12. The
    // lowest test signal level shows as "-Inf".
    const char* sampleText;
    const char* unit;
    bool realTime;
    // Also decides whether a modulation intensity descriptor must exist: there is one exactly when
    // this is true.
    bool modulatable;
    Stored stored;
};

// The upper limit expected of both CPU usage meters, which depends on the machine running the
// test. The comparison is made in 64 bits before narrowing, so 3,000,000,000 cycles give INT32_MAX
// instead of wrapping to a negative number. Without CPU information the limit is 0.
int32_t CpuFigure()
{
    const CpuInfo* cpu = CpuInfo::GetInstance();
    const int64_t cycles = cpu != nullptr ? cpu->GetCyclesPerBlock() : 0;
    return cycles > INT32_MAX ? INT32_MAX : int32_t(cycles);
}

// The rows stand in the same order as kSystemDescriptors, because the test compares the two by
// index. A descriptor added to one has to be added at the same place in the other.
std::vector<Row> Catalogue()
{
    using P = ParameterDescriptor;
    // Several meter ranges follow from the limits in force when this runs. With 96 voices, the
    // voice count goes up to 96, the equivalent count to 192 and the voice vectors to 24.
    const int32_t voices = SynthLimits::GetMaxNumVoices();
    const int32_t buffers = SynthLimits::GetMaxNumStreamingBuffers();
    return {
        {&MasterTuneDescriptor, "Master Tune", P::kNumericInt, -50, 50, -7, "-7 cents (438.22 Hz)", "", true, false,
         kFloat1},
        {&GlobalTransposeDescriptor, "Global Transpose", P::kNumericInt, -12, 12, 5, "+5", "", false, false, kAsIs},
        {&GlobalOctaveShiftDescriptor, "Global Octave Shift", P::kNumericInt, -4, 4, -2, "-2", "", false, false, kAsIs},
        {&VelocityCurveDescriptor, "Velocity Curve", P::kStringList, 0, 8, 8, "9 (Wide)", "", false, false, kIndex},
        {&AftertouchCurveDescriptor, "Aftertouch Curve", P::kStringList, 0, 7, 5, "6 (24-Step)", "", false, false,
         kIndex},
        {&MidiClockSourceDescriptor, "Midi Clock Source", P::kStringList, 0, 3, 3, "Auto", "", false, false, kIndex},
        {&MidiConvertPositionDescriptor, "Convert Position", P::kStringList, 0, 1, 1, "Post-MIDI", "", false, false,
         kIndex},
        {&AftertouchSourceDescriptor, "Aftertouch CSourceurve", P::kStringList, 0, 3, 2, "Poly", "", false, false,
         kIndex},
        {&PatchProgPerfTransposeDescriptor, "Patch/Prog/Perf Transpose", P::kStringList, 0, 1, 1, "Transposes Scale",
         "", false, false, kIndex},
        {&USBGadgetModeDescriptor, "USB Gadget Mode", P::kStringList, 0, 1, 0, "RNDIS", "", false, false, kIndex},
        {&QmtHoldTimeDescriptor, "QMT Hold Time", P::kNumericInt, 0, 120, 7, "3.5 sec", "", false, false, kFloatHalves},
        {&AutoPowerOffTimeDescriptor, "Auto Power Off Time", P::kStringList, 0, 1, 1, "4 Hours", "", false, false,
         kMinutes},
        {&NetworkNodeDescriptor, "Network Node", P::kNumericInt, 1, 254, 200, "200", "", false, false, kAsIs},
        {&TumbraPhysicsMidiProtocolDescriptor, "Tumbra Physics MIDI Protocol", P::kStringList, 1, 5, 5, "18-19 + SysEx",
         "", false, false, kCodes},
        {&EffectSlotMeterDescriptor, "Effect Slot Meter", P::kNumericInt, 0, 136, 12, "12", "effects", false, false,
         kAsIs},
        {&PatchSlotMeterDescriptor, "Patch Slot Meter", P::kNumericInt, 0, 320, 320, "320", "patches", false, false,
         kAsIs},
        {&MixerChannelsMeterDescriptor, "Mixer Channels Meter", P::kNumericInt, 0, 36, 3, "3", "mixer channels", false,
         false, kAsIs},
        {&CpuUsageMeterDescriptor, "Cpu Usage Meter", P::kNumericInt, 0, CpuFigure(), 0, "0", "cycles", false, false,
         kAsIs},
        {&CpuTemperatureMeterDescriptor, "Cpu Temperature Meter", P::kNumericInt, 0, 90000, 45678, "45.68", "Celsius",
         false, false, kAsIs},
        {&KeyboardTypeDescriptor, "Keyboard Type", P::kStringList, 0, 3, 0, "Default (note=key)", "", false, false,
         kAsIs},
        {&MaxVoicesToStartDescriptor, "Max Number of Voices to Start", P::kNumericInt, 1, 8, 4, "4", "", false, false,
         kAsIs},
        {&KeyContactIntervalBiasDescriptor, "Key Contact Interval Bias", P::kNumericInt, 0, 256, 256, "256", "", false,
         false, kAsIs},
        {&KeyContactIntervalOffsetDescriptor, "Key Contact Interval Offset", P::kNumericInt, -128, 128, 17, "+17", "",
         false, false, kAsIs},
        {&KeyContactIntervalDescriptor, "Key Contact Interval", P::kNumericInt, 0, 255, 99, "99", "", false, false,
         kAsIs},
        {&SynthesisThreadDescriptor, "Synthesis Thread", P::kNumericInt, -1, 2, 2, "+2", "", false, false, kAsIs},
        {&TotalSynthesisThresholdDescriptor, "TotalSynthesisThresholdParameterDescriptor", P::kNumericInt, 0, 300, 150,
         "150", "%", true, false, kFloat1},
        {&CpuTempStealThresholdDescriptor, "CPU Temp Steal Threshold", P::kNumericInt, 0, 90000, 85000, "85.00",
         "Celsius", false, false, kAsIs},
        {&TemperatureSlopeFactorDescriptor, "Temperature Slope Factor", P::kNumericInt, 0, 50, 25, "2.5", "", true,
         false, kFloatTenths},
        {&TestSignalGeneratorFrequencyDescriptor, "Test Signal Generator Frequency", P::kNumericInt, 10, 24000, 440,
         "440", "Hz", true, false, kFloat1},
        {&TestSignalGeneratorLevelDescriptor, "Test Signal Generator Level", P::kNumericInt, -850, 0, -850, "-Inf",
         "dB", true, true, kOwn},
        {&TestSignalGeneratorChannelSelectDescriptor, "Test Signal Generator Channel Select", P::kStringList, 0, 2, 2,
         "Right", "", false, false, kAsIs},
        {&StreamingBufferMeterDescriptor, "Streaming Buffer Meter", P::kNumericInt, 0, buffers, 1, "1", "buffers",
         false, false, kAsIs},
        {&VoiceCountMeterDescriptor, "Voice Count Meter", P::kNumericInt, 0, voices, 7, "7", "voices", false, false,
         kAsIs},
        {&MeridoxEquivalentVoiceCountMeterDescriptor, "Meridox Equivalent Voice Count Meter", P::kNumericInt, 0,
         2 * voices, 8, "8", "voices", false, false, kAsIs},
        {&VoiceVectorCountMeterDescriptor, "Voice Vector Count Meter", P::kNumericInt, 0, voices / 4, 2, "2",
         "voice vectors", false, false, kAsIs},
        {&ActivityMonitorUpdateIntervalDescriptor, "Activity Monitor Update Interval", P::kNumericInt, 10, 1000, 250,
         "250", "", false, false, kAsIs},
        {&CpuAssignmentDescriptor, "CPU Assignment", P::kNumericInt, -3, 3, 3, "+3", "", false, false, kAsIs},
        {&PatchSlotsDescriptor, "# Patch Slots", P::kNumericInt, 0, 320, 64, "64", "", false, false, kAsIs},
        {&VoiceVectorsDescriptor, "# Voice Vectors", P::kNumericInt, 0, 128, 128, "128", "", false, false, kAsIs},
        {&ActivityCpuUsageMeterDescriptor, "Cpu Usage Meter", P::kNumericInt, 0, CpuFigure(), 0, "0", "cycles", false,
         false, kAsIs},
        {&DiskThroughputMeterDescriptor, "Disk Throughput Meter", P::kNumericInt, 0, 150000000, 4096, "4096",
         "bytes/sec", false, false, kAsIs},
        {&AvailableStorageMeterDescriptor, "Available Storage Meter", P::kNumericInt, 0, 500000000, 1024, "1024", "KB",
         false, false, kAsIs},
        {&PeakLevelMeterDescriptor, "Peak Level Meter", P::kNumericInt, -9600, 1200, -600, "-600", "dB", true, false,
         kAsIs},
    };
}

TEST(SystemDescriptors, EveryRowOfTheCatalogueIsWhatItShows)
{
    const std::vector<Row> rows = Catalogue();
    // Stops the test on a mismatch, since the loop uses the row index on kSystemDescriptors and
    // could otherwise run past its end.
    ASSERT_EQ(int(rows.size()), kNumSystemDescriptors);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const ServerParameterDescriptor& d = *row.descriptor;
        // The index is part of the trace because two rows share the name "Cpu Usage Meter".
        SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(i));
        EXPECT_EQ(kSystemDescriptors[i], row.descriptor) << "start-up order";
        EXPECT_STREQ(d.GetName(), row.name);
        EXPECT_EQ(d.GetParameterType(), row.type);
        EXPECT_EQ(d.GetMinimumInt(), row.minimum);
        EXPECT_EQ(d.GetMaximumInt(), row.maximum);
        std::string text;
        d.ConvertValueToText(text, IntValue(row.sample));
        EXPECT_EQ(text, row.sampleText);
        EXPECT_EQ(d.GetUnitText(), row.unit);
        EXPECT_EQ(d.IsRealTimeParameter(), row.realTime);
        EXPECT_EQ(d.CanModulate(), row.modulatable);
        EXPECT_EQ(d.GetModulationIntensityDescriptor() != nullptr, row.modulatable);

        Value stored;
        // Every row makes the round trip whatever its stored kind: a hold time of 7 becomes 3.5
        // and must return as the integer 7. The switch then checks the stored value itself.
        d.ConvertValueToStorage(stored, IntValue(row.sample));
        Value back;
        d.ConvertValueFromStorage(back, stored);
        EXPECT_TRUE(ValuesEqual(back, IntValue(row.sample))) << "the stored form reads back";
        switch (row.stored) {
        case kAsIs:
        case kIndex:
            EXPECT_TRUE(ValuesEqual(stored, IntValue(row.sample)));
            break;
        case kFloat1:
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(row.sample))));
            break;
        case kFloatHalves:
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(row.sample) / 2.0f)));
            break;
        case kFloatTenths:
            EXPECT_TRUE(ValuesEqual(stored, FloatValue(float(row.sample) * 0.1f)));
            break;
        case kMinutes:
            // The one row of this kind has sample 1, so 240 is expected.
            EXPECT_TRUE(ValuesEqual(stored, IntValue(row.sample * 240)));
            break;
        case kCodes:
        case kOwn:
            break;
        }
    }
}

// Ids must rise strictly along the array, though gaps are allowed, and each id must lead back to
// the same descriptor object through the map.
TEST(SystemDescriptors, EachIsRegisteredWithAnIdAfterTheOneBefore)
{
    for (int i = 0; i < kNumSystemDescriptors; ++i) {
        const ServerParameterDescriptor* d = kSystemDescriptors[i];
        SCOPED_TRACE(std::string(d->GetName()) + " #" + std::to_string(i));
        EXPECT_EQ(ParameterDescriptorMap::GetInstance()->Find(d->GetID()), d);
        // The last descriptor has no successor to compare with.
        if (i + 1 < kNumSystemDescriptors) {
            EXPECT_GT(kSystemDescriptors[i + 1]->GetID(), d->GetID());
        }
    }
    // A name does not identify a descriptor here, so the id has to tell the two apart.
    EXPECT_NE(CpuUsageMeterDescriptor.GetID(), ActivityCpuUsageMeterDescriptor.GetID())
        << "two descriptors of one name";
}

// Counts from 0 and not from the descriptor's minimum, so a name's position in the result is its
// index. For the protocol list, whose range starts at 1, this also brings out the "None" at index
// 0.
std::vector<std::string> NamesOf(const ParameterDescriptor& d)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i <= d.GetMaximumInt(); ++i) {
        std::string text;
        d.ConvertValueToText(text, IntValue(i));
        names.push_back(text);
    }
    return names;
}

// Goes through the descriptor and not just its table, so the result includes the clipping to the
// range and the fallback for unknown codes.
int32_t ReadBack(const ParameterDescriptor& d, int32_t code)
{
    Value value;
    d.ConvertValueFromStorage(value, IntValue(code));
    return IntOfValue(value);
}

// The opposite direction of ReadBack, again with the descriptor's clipping: an index below the
// range is stored as the code of the lowest one.
int32_t CodeOf(const ParameterDescriptor& d, int32_t index)
{
    Value stored;
    d.ConvertValueToStorage(stored, IntValue(index));
    return IntOfValue(stored);
}

// One choice list with its names and codes, both by index, and one code that is in no entry.
struct ChoiceCase
{
    const ParameterDescriptor* descriptor;
    std::vector<std::string> names;
    std::vector<int32_t> codes; // index 0 first
    int32_t unknownCode;
    // The index an unknown code falls back to, which is not always the first. For the velocity
    // curve, code 9 reads as index 3, "4 (Normal)"; for the USB mode, code 2 reads as index 1.
    int32_t unknownIndex;
};

TEST(SystemDescriptors, ChoiceListsNameTheirValuesAndStoreTheirCodes)
{
    const std::vector<ChoiceCase> cases = {
        {&VelocityCurveDescriptor,
         {"1 (Heavy)", "2", "3", "4 (Normal)", "5", "6", "7", "8 (Light)", "9 (Wide)"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         9,
         3},
        {&AftertouchCurveDescriptor,
         {"1 (Heavy)", "2", "3 (Normal)", "4", "5 (Light)", "6 (24-Step)", "7 (12-Step)", "8 (Random)"},
         {0, 1, 2, 3, 4, 5, 6, 7},
         -1,
         2},
        {&MidiClockSourceDescriptor, {"Off", "Internal", "External", "Auto"}, {0, 1, 2, 3}, 4, 0},
        {&MidiConvertPositionDescriptor, {"Pre-MIDI", "Post-MIDI"}, {0, 1}, 5, 0},
        {&AftertouchSourceDescriptor, {"Off", "Channel", "Poly", "Channel+Poly"}, {0, 1, 2, 3}, 17, 3},
        {&PatchProgPerfTransposeDescriptor, {"Within Scale", "Transposes Scale"}, {0, 1}, 2, 0},
        {&USBGadgetModeDescriptor, {"RNDIS", "NCM"}, {0, 1}, 2, 1},
        {&TumbraPhysicsMidiProtocolDescriptor,
         {"None", "18-20, 105-110", "18-20, 114-119", "102-110", "111-119", "18-19 + SysEx"},
         {0, 2, 3, 4, 5, 1},
         6,
         1},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.descriptor->GetName());
        EXPECT_EQ(NamesOf(*c.descriptor), c.names);
        // Starts at the minimum because an index below it would be clipped and fail the
        // comparison. For the protocol list that skips "None", which is checked separately below.
        // Its order is not that of the codes: index 5 is stored as 1, and code 1 reads back as
        // index 5.
        for (int32_t i = c.descriptor->GetMinimumInt(); i < int32_t(c.codes.size()); ++i) {
            EXPECT_EQ(CodeOf(*c.descriptor, i), c.codes[size_t(i)]) << "index " << i;
            EXPECT_EQ(ReadBack(*c.descriptor, c.codes[size_t(i)]), i) << "code " << c.codes[size_t(i)];
        }
        EXPECT_EQ(ReadBack(*c.descriptor, c.unknownCode), c.unknownIndex) << "an unknown code";
    }
    // "None" lies below the range: the table keeps its code, but the descriptor clips to
    // the first protocol both ways.
    EXPECT_FALSE(TumbraPhysicsMidiProtocolDescriptor.IsValidValue(IntValue(0))) << "\"None\" is never offered";
    Value none;
    // Asks the table itself, which knows no range, so index 0 keeps its code 0.
    TumbraPhysicsMidiProtocolDescriptor.GetTableConverter().ToStorage(none, nullptr, IntValue(0));
    EXPECT_EQ(IntOfValue(none), 0);
    // Code 0 is found in the table as index 0, and only then raised to the minimum of 1.
    EXPECT_EQ(ReadBack(TumbraPhysicsMidiProtocolDescriptor, 0), 1);
    // Here the clipping comes first: index 0 is raised to 1, and the code of index 1 is 2.
    EXPECT_EQ(CodeOf(TumbraPhysicsMidiProtocolDescriptor, 0), 2);
    // This list and the next have no entry among the cases above, so just their names are compared
    // here. Their stored forms are covered by the catalogue and, for the channel select, by the
    // last check of this test.
    EXPECT_EQ(NamesOf(AutoPowerOffTimeDescriptor), (std::vector<std::string>{"Disabled", "4 Hours"}));
    EXPECT_EQ(NamesOf(TestSignalGeneratorChannelSelectDescriptor),
              (std::vector<std::string>{"Stereo", "Left", "Right"}));
    const std::vector<std::string> keyboards = NamesOf(KeyboardTypeDescriptor);
    // Has to stop the test on failure, as the lines below index all four entries.
    ASSERT_EQ(keyboards.size(), 4u);
    EXPECT_EQ(keyboards[0], "Default (note=key)");
    // Only a telling part of these names is required, so the rest of their wording may change
    // without breaking the test.
    EXPECT_NE(keyboards[1].find("61"), std::string::npos);
    EXPECT_NE(keyboards[2].find("61"), std::string::npos);
    EXPECT_NE(keyboards[3].find("73/88"), std::string::npos);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(CodeOf(KeyboardTypeDescriptor, i), i) << "as is";
    EXPECT_EQ(CodeOf(TestSignalGeneratorChannelSelectDescriptor, 1), 1);
}

// Goes through the whole range of the descriptor and compares each text with one built here from
// the tuning formula.
TEST(SystemDescriptors, MasterTuneShowsTheCentsAndThePitchOfA)
{
    for (int32_t cents = -50; cents <= 50; ++cents) {
        char expected[64];
        // Only positive values need a sign added, since %d already prints the minus and zero has
        // none. A cent is 1/1200 of an octave, so -7 gives 440 * 2^(-7/1200), or 438.22 Hz.
        std::snprintf(expected, sizeof expected, "%s%d cents (%.2f Hz)", cents > 0 ? "+" : "", cents,
                      440.0 * std::pow(2.0, cents / 1200.0));
        std::string text;
        MasterTuneDescriptor.ConvertValueToText(text, IntValue(cents));
        EXPECT_EQ(text, expected);
    }
    std::string text;
    MasterTuneDescriptor.ConvertValueToText(text, IntValue(10));
    // Written out in full, so the format stays checked even if the formula above were changed
    // along with the descriptor.
    EXPECT_EQ(text, "+10 cents (442.55 Hz)");
    MasterTuneDescriptor.ConvertValueToText(text, IntValue(0));
    EXPECT_EQ(text, "0 cents (440.00 Hz)");
}

// Covers ranges whose lowest value is not 0, where a limit off by one is easily missed.
TEST(SystemDescriptors, RangesOfTheEdgeCases)
{
    struct Edge
    {
        const ParameterDescriptor* descriptor;
        // The first two values are neighbours, as are the last two: for the network node, 0 is
        // refused and 1 accepted, 254 accepted and 255 refused.
        int32_t below, lowest, highest, above;
    };
    for (const Edge& e :
         {Edge{&NetworkNodeDescriptor, 0, 1, 254, 255}, Edge{&SynthesisThreadDescriptor, -2, -1, 2, 3},
          Edge{&CpuAssignmentDescriptor, -4, -3, 3, 4}, Edge{&TumbraPhysicsMidiProtocolDescriptor, 0, 1, 5, 6},
          Edge{&MaxVoicesToStartDescriptor, 0, 1, 8, 9}}) {
        SCOPED_TRACE(e.descriptor->GetName());
        EXPECT_FALSE(e.descriptor->IsValidValue(IntValue(e.below)));
        EXPECT_TRUE(e.descriptor->IsValidValue(IntValue(e.lowest)));
        EXPECT_TRUE(e.descriptor->IsValidValue(IntValue(e.highest)));
        EXPECT_FALSE(e.descriptor->IsValidValue(IntValue(e.above)));
    }
}

} // namespace
} // namespace system_descriptors_test
} // namespace Corvane
