// The static descriptors of performances, programs, tracks and voices, of modulation, of
// the arpeggiator and step sequencers, of effects and multisample sets, and of the system:
// every row of each catalogue with its class, name, range, flags, unit, a few texts, its
// stored form and the id it takes, in start-up order, from one table.
#include <algorithm>
#include <climits>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "CpuInfo.h"
#include "EffectAlgorithmBase.h"
#include "EffectAlgorithmManager.h"
#include "SynthLimits.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"
#include "EffectDescriptors.h"
#include "ModulationDescriptors.h"
#include "PerformanceDescriptors.h"
#include "SequencerDescriptors.h"
#include "descriptors/SystemDescriptors.h"

namespace Corvane {
namespace StaticDescriptorCataloguesTests {
namespace {

using P = ParameterDescriptor;

// One sample of a descriptor's text conversion. A row lists several where the text changes form,
// such as at the ends of a range or where a word replaces the number.
struct Shown
{
    int32_t value;
    // The number or word without its unit, which is checked separately: 440 gives "0.440" here and
    // "Hz" in the row's unit. A few descriptors leave the unit empty and put it in the text, as in
    // "1.5 sec".
    const char* text;
};

// How a row's value is stored: the value of a sample and what it is stored as.
struct Stored
{
    enum Kind
    {
        kInt,   // an integer: the value as is, an index or a listed code
        kFloat, // a float
        kUuid,  // an entry of a registry, by its id
    };
    // Selects the tag that the stored value must carry and which of the two expected fields below
    // is compared.
    Kind kind;
    // The parameter value handed to the descriptor for storing. The stored form must also read
    // back as exactly this value, whatever the kind.
    int32_t value;
    // Compared only for kInt. The helpers leave it 0 for the other kinds.
    int32_t storedInt;
    // Compared only for kFloat, within the few units in the last place that EXPECT_FLOAT_EQ
    // allows.
    float storedFloat;
    // For choice lists: the index that a stored code no list holds reads back as; -1 for
    // other rows.
    int32_t unknownReadsAs;
};

// For integers stored unchanged. The -1 switches off the unknown-code check, which would make no
// sense for a plain number: 1000 may be a value in range.
Stored AsIs(int32_t value)
{
    return {Stored::kInt, value, value, 0.0f, -1};
}
// For choice lists whose stored code equals the index. Unlike AsIs it also asks for the
// unknown-code check, falling back to index 0 unless told otherwise. Index(3, 2) on the four mono
// priorities stores 3 as 3, and expects an unknown code to read as 2, "Last".
Stored Index(int32_t value, int32_t unknownReadsAs = 0)
{
    return {Stored::kInt, value, value, 0.0f, unknownReadsAs};
}
// For choice lists whose stored code differs from the index. The track type's Code(2, 12) means
// that index 2 is stored as 12, that 12 reads back as 2, and that an unknown code reads as index
// 0.
Stored Code(int32_t value, int32_t code, int32_t unknownReadsAs = 0)
{
    return {Stored::kInt, value, code, 0.0f, unknownReadsAs};
}
// The value divided by the scale, as a float.
Stored Scaled(int32_t value, float scale)
{
    // 440 with a scale of 1000 expects 0.44. A scale of 1 still expects a float, which sets such
    // rows apart from those using AsIs, where the tag must be an integer.
    return {Stored::kFloat, value, 0, float(value) / scale, -1};
}
// Takes the expected float directly, for values where one division cannot describe the stored
// form. Gain uses it because silence has a stored value of its own.
Stored AsFloat(int32_t value, float stored)
{
    return {Stored::kFloat, value, 0, stored, -1};
}
// No id is written down, so the test checks that the stored tag is a UUID and that reading it back
// finds the same registry index.
Stored Entry(int32_t value)
{
    return {Stored::kUuid, value, 0, 0.0f, -1};
}

// The full expectation for one descriptor. Its place in the catalogue's list is part of the
// expectation too, since the id is checked against the row before it.
struct Row
{
    // Points at a static descriptor and does not own it. The test also compares this address with
    // what the descriptor map returns for the id.
    const ServerParameterDescriptor* descriptor;
    // A pointer, since type_info cannot be copied. The object it refers to lives until the program
    // ends, so rows may keep it after the local references in Catalogues() are gone.
    const std::type_info* type;
    const char* name;
    P::ParameterType parameterType;
    // Both limits are in the descriptor's own integer steps, not in shown or stored units: 60 is
    // 6.0 dB for a volume.
    int32_t minimum;
    int32_t maximum;
    // The real-time column comes before the modulatable one. Both are plain bools, so swapping
    // them in a row compiles without complaint and shows up only as a failing check.
    bool realTime;
    // More than a flag to compare: it also tells the test to look for an intensity descriptor at
    // the next id, and shifts the id expected for the following row by one.
    bool modulatable;
    const char* unit;
    std::vector<Shown> shown;
    // One sample only, so rows pick the value that tells most, such as a negative number, an end
    // of the range or an index whose code differs.
    Stored stored;
};

// A run of descriptors expected to take their ids one after another. Ids are compared within a
// catalogue but not from one catalogue to the next.
struct Catalogue
{
    // Used only in failure traces, since the test parameter itself is a bare number.
    const char* family;
    std::vector<Row> rows;
};

// Names for the bool columns, so that a row reads as kRealTime, kNo instead of true, false. kNo
// serves in both columns, which means that its place decides what it denies.
constexpr bool kRealTime = true;
constexpr bool kModulatable = true;
constexpr bool kNo = false;

// A stored code that no list holds.
constexpr int32_t kUnknownCode = 1000;

// The expected maximum of the CPU usage meters, which depends on the machine running the test and
// so cannot be a literal in the table.
int32_t CpuFigure()
{
    const CpuInfo* cpu = CpuInfo::GetInstance();
    // Falls back to 0 when there is no CpuInfo instance, which keeps the call from going through a
    // null pointer.
    const int64_t cycles = cpu != nullptr ? cpu->GetCyclesPerBlock() : 0;
    // Parameter ranges are 32-bit, so the 64-bit count is clamped before narrowing: 3,000,000,000
    // cycles become 2,147,483,647 rather than a negative number.
    return cycles > INT32_MAX ? INT32_MAX : int32_t(cycles);
}

// Gains: tenths of a dB, -850 silent, stored as dB with silence as -1000.
Stored Gain(int32_t value)
{
    // 35 expects 3.5 and -849 still expects -84.9, but -850 expects -1000 instead of -85. The
    // bottom step therefore means silence and not merely a very quiet level.
    return AsFloat(value, value <= -850 ? -1000.0f : float(value) / 10.0f);
}

// Builds the whole table anew on each call instead of holding it in a static. Several limits and
// names come from singletons and SynthLimits, so they are read while a test runs and not during
// static initialisation. The order of the rows, and the order of the five catalogues in the
// returned list, both matter to the test that indexes them.
std::vector<Catalogue> Catalogues()
{
    const int32_t voices = SynthLimits::GetMaxNumVoices();
    // Capped at 64: a build with 128 notes expects 64, one with 48 expects 48.
    const int32_t notes = std::min(64, SynthLimits::GetMaxNumNotes());
    const EffectAlgorithmManager* effects = EffectAlgorithmManager::GetInstance();
    // The highest index, so the registry must hold at least one algorithm. An empty one would give
    // a maximum of -1, and the next line would ask for an entry that does not exist.
    const int32_t lastEffect = effects->GetCount() - 1;
    // Rows keep this pointer without copying the text, so the registry's name has to stay alive
    // for as long as the catalogue is used.
    const char* firstEffect = effects->GetAlgorithm(0)->GetName();
    const VoiceModelManager* voiceModels = VoiceModelManager::GetInstance();
    // Same pattern as for the effects: the range ends at the last registered model, and only the
    // first model's name is compared, so adding models needs no change here.
    const int32_t lastVoiceModel = voiceModels->GetCount() - 1;
    const char* firstVoiceModel = voiceModels->GetModel(0)->GetName();
    const int32_t cpu = CpuFigure();
    // The references below name classes that several rows share, which keeps those rows short. In
    // the rows of this class, a range reaching below zero shows positive values with a plus, as in
    // "+2" for the octave shift, while the others show plain digits, as in "127".
    const std::type_info& integer = typeid(IntegerParameterDescriptor);
    // Shows its lowest value as "-Inf" and positive values without a plus, so 60 reads "6.0". Rows
    // of this class take their stored form from Gain.
    const std::type_info& gain = typeid(MinusInfinityGainDecibelParameterDescriptor);
    const std::type_info& pitchTranspose = typeid(PitchModParamDescriptors::TransposeSemitonesParameterDescriptor);
    // Counts in sub-rate ticks and shows seconds with four decimals: 250 ticks are 250 / 750,
    // shown as "0.3333".
    const std::type_info& duration = typeid(RhythmicStepGeneratorDurationParameterDescriptor);
    // Hundredths of a percent: 150 is shown as "+1.50" and would be stored as 1.5.
    const std::type_info& hundredths = typeid(PercentHundredthsParameterDescriptor);
    // Short names for the parameter type column: N for integer ranges, L for lists of texts.
    const P::ParameterType N = P::kNumericInt;
    const P::ParameterType L = P::kStringList;
    // Turns ticks into stored seconds, so a delay of 1500 ticks expects 2.0. One tick is 1 / 750
    // of a second, which the text rounds to "0.0013".
    const float kTicks = 750.0f; // sub-rate ticks per second

    // One row a descriptor, as the catalogue reads.
    // clang-format off
    Catalogue performance{
        "performances, programs, tracks and voices",
        {
            {&KeyboardOctaveShiftDescriptor, &integer, "Keyboard Octave Shift", N, -2, 2, kNo, kNo, "",
             {{2, "+2"}, {-2, "-2"}, {0, "0"}}, AsIs(-1)},
            {&KeyboardTransposeDescriptor, &integer, "Keyboard Transpose", N, -12, 12, kNo, kNo, "",
             {{12, "+12"}, {-3, "-3"}}, AsIs(7)},
            {&PerformanceRandomPitchDescriptor, &typeid(CentsParameterDescriptorTemplate<10>),
             "Performance Random Pitch", N, 0, 500, kRealTime, kNo, "cents", {{125, "12.5"}, {500, "50.0"}},
             Scaled(125, 10.0f)},
            {&VolumeDescriptor, &gain, "Volume", N, -850, 60, kRealTime, kModulatable, "dB",
             {{-850, "-Inf"}, {60, "6.0"}, {-65, "-6.5"}}, Gain(35)},
            {&TrackKeyFadeRangeDescriptor, &integer, "Key Fade Range", N, 0, 127, kNo, kNo, "", {{127, "127"}},
             AsIs(64)},
            {&TrackVelocityFadeRangeDescriptor, &integer, "Velocity Fade Range", N, 0, 126, kNo, kNo, "",
             {{126, "126"}}, AsIs(3)},
            {&TrackVolumeDescriptor, &gain, "Track Volume", N, -850, 60, kRealTime, kModulatable, "dB",
             {{-850, "-Inf"}, {-60, "-6.0"}}, Gain(-850)},
            {&TrackTypeDescriptor, &typeid(ParameterDescriptorTrackType), "Track Type", L, 0, 3, kNo, kNo, "",
             {{0, "Off"}, {1, "Instrument"}, {3, "Aux"}}, Code(2, 12)},
            {&PatchPitchTransposeDescriptor, &integer, "Pitch Transpose", N, -60, 60, kNo, kNo, "",
             {{60, "+60"}, {-60, "-60"}}, AsIs(-24)},
            {&PatchDelayTimeDescriptor, &typeid(SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor),
             "Patch Delay Time", N, 0, 3750, kNo, kNo, "sec", {{750, "1.0000"}, {3750, "5.0000"}, {1, "0.0013"}},
             Scaled(1500, kTicks)},
            {&PatchKeyFadeRangeDescriptor, &integer, "Key Fade Range", N, 0, 127, kNo, kNo, "", {{0, "0"}}, AsIs(127)},
            {&PatchVelocityFadeRangeDescriptor, &integer, "Velocity Fade Range", N, 0, 126, kNo, kNo, "",
             {{100, "100"}}, AsIs(126)},
            {&PatchTriggerTypeDescriptor, &integer, "TriggerType", N, 0, 2, kNo, kNo, "", {{2, "2"}}, AsIs(1)},
            {&AudioInputChannelSelectDescriptor, &typeid(AudioInputChannelSelectParameterDescriptor),
             "Audio Input Channel Select", L, 0, 2, kNo, kNo, "", {{0, "Original"}, {1, "L"}, {2, "R"}}, Index(2)},
            {&TrackOctaveShiftDescriptor, &integer, "Track Octave Shift", N, -3, 3, kNo, kNo, "",
             {{3, "+3"}, {-3, "-3"}}, AsIs(-2)},
            {&TrackTuneDescriptor, &typeid(CentsParameterDescriptorTemplate<1>), "Track Tune", N, -100, 100,
             kRealTime, kNo, "cents", {{5, "+5"}, {-100, "-100"}}, Scaled(-37, 1.0f)},
            {&PitchTransposeDescriptor, &integer, "Pitch Transpose", N, -60, 60, kNo, kNo, "",
             {{7, "+7"}, {-60, "-60"}}, AsIs(60)},
            {&ProgramRandomPitchDescriptor, &typeid(CentsParameterDescriptorTemplate<10>), "Program Random Pitch", N,
             0, 500, kRealTime, kNo, "cents", {{5, "0.5"}}, Scaled(499, 10.0f)},
            {&ProgramVolumeDescriptor, &gain, "Program Volume", N, -850, 0, kRealTime, kNo, "dB",
             {{-850, "-Inf"}, {0, "0.0"}}, Gain(-30)},
            {&PanOutputLevelDescriptor, &gain, "PanOutput Level", N, -850, 0, kRealTime, kModulatable, "dB",
             {{-849, "-84.9"}}, Gain(-850)},
            {&ZR3FrequencyOffsetDescriptor, &typeid(LinearFrequencyParameterDescriptor<10>), "ZR-3 Freq Offset", N,
             -100, 100, kRealTime, kModulatable, "Hz", {{25, "+2.5"}, {-100, "-10.0"}}, Scaled(25, 10.0f)},
            {&ZR3StepTuneDescriptor, &typeid(CentsParameterDescriptorTemplate<1>), "ZR3 Step Tune", N, -99, 99,
             kRealTime, kNo, "cents", {{99, "+99"}, {-5, "-5"}}, Scaled(-99, 1.0f)},
            {&ZR3StepTransposeDescriptor, &pitchTranspose, "Pitch Transpose", N, -12, 12, kNo, kNo, "semitones",
             {{12, "+12"}, {-1, "-1"}}, AsIs(5)},
            {&ZR3FixedPitchSelectDescriptor, &typeid(ParameterDescriptorFixedPitchSelect), "Fixed Pitch Select", L, 0,
             3, kNo, kNo, "", {{0, "Original"}, {1, "Off"}, {2, "On"}, {3, "On + Pitch Lane"}}, Index(3)},
            {&PitchSlopeDescriptor, &typeid(SlopeParameterDescriptor), "Pitch Slope", N, -100, 200, kRealTime,
             kModulatable, "", {{150, "+1.50"}, {-100, "-1.00"}}, Scaled(150, 100.0f)},
            {&PitchBendRangeDescriptor, &typeid(PitchBendRangeSemitonesParameterDescriptor), "Pitch Bend Range", N,
             -60, 60, kNo, kNo, "semitones", {{2, "+2"}, {-60, "-60"}}, AsIs(-12)},
            {&PatchVoiceTypeDescriptor, &typeid(ParameterDescriptorPatchVoiceType), "Patch Voice Type", L, 0,
             lastVoiceModel, kNo, kNo, "", {{0, firstVoiceModel}}, Entry(0)},
            {&RelativeNoteOffsetDescriptor, &typeid(BasicParameterDescriptor), "RelativeNoteOffset", N, -36, 36,
             kNo, kNo, "", {{12, "12"}, {-36, "-36"}}, AsIs(-7)},
            {&RelativeNoteVelocityScaleDescriptor, &typeid(PercentParameterDescriptor), "RelativeNoteVelocityScale",
             N, 1, 200, kNo, kNo, "%", {{150, "150"}}, Scaled(200, 1.0f)},
            {&VoiceAssignModeParameterDescriptor, &typeid(VoiceAssignModeDescriptor), "Voice Assign Mode", L, 0, 1,
             kNo, kNo, "", {{0, "Poly"}, {1, "Mono"}}, Index(1)},
            {&MonoPriorityFourDescriptor, &typeid(MonoPriorityDescriptor), "Mono Priority", L, 0, 3, kNo, kNo, "",
             {{0, "Low"}, {1, "High"}, {2, "Last"}, {3, "Duo"}}, Index(3, 2)},
            {&MonoPriorityThreeDescriptor, &typeid(MonoPriorityDescriptor), "Mono Priority", L, 0, 2, kNo, kNo, "",
             {{0, "Low"}, {2, "Last"}}, Index(1, 2)},
            {&VoiceAssignMaxNumNotesDescriptor, &typeid(MaxNumNotesDescriptor), "Voice Assign Max Num Notes", N, 0,
             notes, kNo, kNo, "", {{0, "Dynamic"}, {5, "5"}}, AsIs(3)},
            {&NumUnisonVoicesDescriptor, &integer, "Num Unison Voices", N, 1, 16, kNo, kModulatable, "",
             {{16, "16"}}, AsIs(4)},
            {&UnisonDetuneDescriptor, &typeid(CentsParameterDescriptorTemplate<1>), "Unison Detune", N, 0, 200,
             kRealTime, kModulatable, "cents", {{200, "200"}}, Scaled(25, 1.0f)},
            {&PitchOctaveDescriptor, &typeid(PitchModParamDescriptors::TransposeOctaveParameterDescriptor),
             "Pitch Octave", N, -2, 2, kNo, kModulatable, "octaves", {{1, "+1"}, {-2, "-2"}}, AsIs(-1)},
            {&PitchModTransposeDescriptor, &pitchTranspose, "Pitch Transpose", N, -12, 12, kNo, kModulatable,
             "semitones", {{-12, "-12"}, {3, "+3"}}, AsIs(12)},
            {&PitchModTuneDescriptor, &typeid(PitchModParamDescriptors::TuneParameterDescriptor), "Pitch Mod Tune", N,
             -1200, 1200, kRealTime, kModulatable, "semitones", {{150, "+1.50"}, {-1200, "-12.00"}},
             Scaled(150, 1.0f)},
        }};

    // Codes here often differ from indices, so the samples favour those: index 10 of the common
    // modulators stores 71, and index 7 of the processes stores 11. Two lists do not fall back to
    // index 0: an unknown LFO shape mode reads as 1, "Asymmetric", and an unknown VEG output as 4,
    // "Off". The key track slope reserves one step beyond each end, so 1200 is still a number
    // while -1201 and 1201 read "-Inf" and "+Inf".
    Catalogue modulation{
        "modulation",
        {
            {&CommonModulatorTypeDescriptor, &typeid(ParameterDescriptorCommonModulatorType), "Common Modulator Type",
             L, 0, 10, kNo, kNo, "", {{0, "Off"}, {3, "ADSR"}, {10, "Vector EG"}}, Code(10, 71)},
            {&AssignableMacroTypeDescriptor, &typeid(ParameterDescriptorAssignableMacroType), "Assignable Macro Type",
             L, 0, 3, kNo, kNo, "", {{0, "Continuous (-/+)"}, {3, "Switch (0/+)"}}, Code(1, 3)},
            {&CommonEffectLfoFrequencyDescriptor, &typeid(ScalableLinearLfoFrequencyParameterDescriptor<1000>),
             "Common Effect Lfo Frequency", N, 20, 20000, kRealTime, kModulatable, "Hz",
             {{440, "0.440"}, {20000, "20.000"}}, Scaled(440, 1000.0f)},
            {&PhysicsPositionDescriptor, &typeid(BasicParameterDescriptor), "Position", N, 0, 100, kRealTime,
             kModulatable, "", {{37, "37"}}, Scaled(37, 100.0f)},
            {&PhysicsNonModPositionDescriptor, &typeid(BasicParameterDescriptor), "Non-mod Position", N, 0, 100, kNo,
             kNo, "", {{100, "100"}}, Scaled(50, 100.0f)},
            {&PhysicsTimeDescriptor, &typeid(FrameRateParameterDescriptor), "Time", N, 0, 100, kRealTime,
             kModulatable, "", {{25, "0.25"}}, Scaled(25, 100.0f)},
            {&PhysicsDegreesDescriptor, &typeid(ScaledValueParameterDescriptor<1>), "Degrees", N, 0, 360, kNo, kNo,
             "", {{270, "270"}}, Scaled(270, 1.0f)},
            {&GravityContourDescriptor, &typeid(ParameterDescriptorGravityContour), "Gravity Contour", L, 0, 3, kNo,
             kNo, "", {{0, "Gravity"}, {3, "Steep"}}, Index(2)},
            {&TumbraPhysicsLagTimeDescriptor, &typeid(LagTimeParameterDescriptor), "Tumbra Physics Lag Time", N, 0,
             10000, kNo, kModulatable, "", {{1500, "1.5 sec"}, {250, "250 msec"}}, Scaled(1500, 1000.0f)},
            {&ClassicVEGVolumeModeDescriptor, &typeid(ParameterDescriptorClassicVEGVolumeMode), "Volume Mode", L, 0,
             1, kNo, kNo, "", {{0, "Loud"}, {1, "Smooth"}}, Index(1)},
            {&ClassicVEGLoopTypeDescriptor, &typeid(ParameterDescriptorClassicVEGLoopType), "Loop Type", L, 0, 4,
             kNo, kNo, "", {{0, "0->3"}, {3, "0<->3"}}, Index(4)},
            {&LoopRepeatDescriptor, &typeid(LoopCountParameterDescriptor), "Loop Repeat", N, 0, 127, kNo,
             kModulatable, "", {{0, "Off"}, {127, "Inf"}, {5, "5"}}, AsIs(127)},
            {&LayerRotateDirectionDescriptor, &typeid(ParameterDescriptorDirection), "Layer Rotate Direction", L, 0,
             3, kNo, kNo, "", {{2, "Forward/Backward"}, {3, "Random"}}, Index(3)},
            {&LayerRotateLayersPerNoteDescriptor, &integer, "Layer Rotate Layers Per Note", N, 1, 3, kNo, kNo, "",
             {{2, "2"}}, AsIs(3)},
            {&LfoWaveformDescriptor, &typeid(ParameterDescriptorLfoWaveform), "LFO Waveform", L, 0, 18, kNo,
             kModulatable, "", {{0, "Triangle"}, {13, "Random1 (S/H)"}, {18, "Random6 (Continuous)"}}, Index(18)},
            {&LfoShapeModeDescriptor, &typeid(ParameterDescriptorLfoShapeMode), "LFO Shape Mode", L, 0, 1, kNo, kNo,
             "", {{0, "Symmetric"}, {1, "Asymmetric"}}, Code(0, 1, 1)},
            {&LfoSyncNotesModeDescriptor, &typeid(ParameterDescriptorLfoSyncNotesMode), "LFO Sync Notes Mode", L, 0,
             1, kNo, kNo, "", {{0, "Sync Notes"}, {1, "Free Run"}}, Index(1)},
            {&LfoShapeDescriptor, &typeid(LfoParamDesc), "LFO Shape", N, -100, 100, kRealTime, kModulatable, "",
             {{50, "+50"}, {-100, "-100"}}, Scaled(-40, 1.0f)},
            {&LfoOffsetDescriptor, &typeid(LfoParamDesc), "LFO Offset", N, -100, 100, kRealTime, kModulatable, "",
             {{100, "+100"}}, Scaled(60, 1.0f)},
            {&LfoPhaseDescriptor, &typeid(PhaseDegreesParameterDescriptorTemplate<1>), "Phase", N, -180, 180, kNo,
             kModulatable, "deg", {{90, "+90"}, {-180, "-180"}}, Scaled(-90, 1.0f)},
            {&AnalogAdsrTimeDescriptor, &typeid(AnalogAdsrTimeParameterDescriptor), "Analog ADSR Time", N, 0, 90000,
             kNo, kModulatable, "sec", {{1500, "1.500"}, {90000, "90.000"}}, Scaled(250, 1000.0f)},
            {&EGStartFromDescriptor, &typeid(ParameterDescriptorEGStartFrom), "EG Start From", L, 0, 1, kNo,
             kModulatable, "", {{0, "Zero"}, {1, "Current Value"}}, Index(1)},
            {&AnalogAdsrAttackOvershootDescriptor, &typeid(ParameterDescriptorEGLevelBase),
             "Analog ADSR Attack Overshoot", N, 0, 20, kRealTime, kModulatable, "", {{20, "20"}}, Scaled(7, 1.0f)},
            {&KeyTrackSlopeDescriptor, &typeid(KeyTrackSlopeParameterDescriptor), "KeyTrack Slope", N, -1201, 1201,
             kRealTime, kNo, "", {{-1201, "-Inf"}, {1201, "+Inf"}, {100, "+1.00"}, {-1200, "-12.00"}},
             Scaled(100, 100.0f)},
            {&NumberGeneratorValueDescriptor, &typeid(ScaledValueParameterDescriptor<100>), "NumberGenerator Value", N,
             -10000, 10000, kRealTime, kModulatable, "", {{2550, "+25.50"}, {-10000, "-100.00"}},
             Scaled(2550, 100.0f)},
            {&VoiceModulatorTypeDescriptor, &typeid(ParameterDescriptorVoiceModulatorType), "Voice Modulator Type", L,
             0, 10, kNo, kNo, "", {{1, "LFO"}, {9, "Modulation Processor"}}, Code(4, 23)},
            {&VEGOutputSelectDescriptor, &typeid(ParameterDescriptorVectorEGOutputSelect), "VEG Output Select", L, 0,
             4, kNo, kNo, "", {{0, "X+"}, {3, "Y-"}, {4, "Off"}}, Code(4, 0, 4)},
            {&EGCurveIntegerDescriptor, &typeid(ParameterDescriptorEGCurve), "EG Curve Integer", N, 0, 10, kNo,
             kModulatable, "", {{0, "0 (linear)"}, {5, "5"}, {10, "10 (exp/log)"}}, Scaled(5, 1.0f)},
            {&EGCurveTenthsDescriptor, &typeid(ParameterDescriptorEGCurveTenths), "EG Curve Tenths", N, 0, 100,
             kRealTime, kModulatable, "", {{55, "5.5"}}, Scaled(55, 10.0f)},
            {&EGLevelUnipolarExtendedDescriptor, &typeid(ParameterDescriptorEGUnipolarExtendedLevel),
             "EG Level Unipolar Extended", N, 0, 100, kRealTime, kModulatable, "", {{40, "40"}}, Scaled(40, 1.0f)},
            {&EGLevelBipolarDescriptor, &typeid(ParameterDescriptorEGBipolarLevel), "EG Level Bipolar", N, -100, 100,
             kRealTime, kModulatable, "", {{40, "+40"}, {-100, "-100"}}, Scaled(-40, 1.0f)},
            {&ModulationProcessTypeDescriptor, &typeid(ModulationProcessTypeParameterDescriptor),
             "Modulation Process Type", L, 0, 7, kNo, kNo, "", {{0, "Off"}, {4, "Shape"}, {7, "Quantize"}},
             Code(7, 11)},
            {&GateOutputModeDescriptor, &typeid(GateOutputModeParameterDescriptor),
             "Modulation Process Gate Output Mode", L, 0, 2, kNo, kNo, "",
             {{0, "Fixed Value"}, {2, "Process Input Value"}}, Index(2)},
            {&GateControlSourceModeDescriptor, &typeid(GateControlSourceModeParameterDescriptor),
             "Modulation Process Gate Control Source Mode", L, 0, 1, kNo, kNo, "",
             {{0, "Control Source"}, {1, "Process Input"}}, Index(1)},
            {&ModulationProcessOffsetLevelDescriptor, &hundredths, "Modulation Process Offset Level", N, -20000, 20000,
             kRealTime, kNo, "%", {{-20000, "-200.00"}, {150, "+1.50"}}, Scaled(-20000, 100.0f)},
            {&ModulationProcessOffsetOffsetDescriptor, &hundredths, "Modulation Process Offset Offset", N, -20000,
             20000, kRealTime, kNo, "%", {{20000, "+200.00"}}, Scaled(5, 100.0f)},
            {&ModulationProcessScaleAmountDescriptor, &hundredths, "Modulation Process Scale Amount", N, -10000, 10000,
             kRealTime, kNo, "%", {{-10000, "-100.00"}}, Scaled(10000, 100.0f)},
            {&ShapeModeDescriptor, &typeid(ShapeModeParameterDescriptor), "Modulation Process Shape Mode", L, 0, 1,
             kNo, kNo, "", {{0, "Symmetric"}, {1, "Asymmetric"}}, Index(1)},
            {&ModulationProcessSumAmountDescriptor, &hundredths, "Modulation Process Sum Amount", N, -10000, 10000,
             kRealTime, kNo, "%", {{2500, "+25.00"}}, Scaled(-2500, 100.0f)},
            {&ModulationProcessQuantizeStepsDescriptor, &integer, "Modulation Process Quantize Steps", N, 1, 32, kNo,
             kNo, "", {{32, "32"}}, AsIs(12)},
        }};

    // The second group of shared classes. With a scale of 1 the shown number equals the value, yet
    // the stored form is a float, so these rows use Scaled(…, 1.0f) and not AsIs.
    const std::type_info& scaledOne = typeid(ScaledValueParameterDescriptor<1>);
    // Both resolution lists store codes out of step with their indices, index 0 as 6 and index 6
    // as 7, and read an unknown code as index 5, "1/8".
    const std::type_info& resolution = typeid(TempoResolutionParameterDescriptor);
    // The lane list has one entry more than the step list, "Use Step's Setting" at index 4, which
    // is also what an unknown code reads as. The step list falls back to index 0, "Step".
    const std::type_info& laneTransition = typeid(LaneLevelStepTransitionTypeParameterDescriptor);
    const std::type_info& stepTransition = typeid(StepTransitionTypeParameterDescriptor);
    // Several names repeat, such as "Modes", "Types" and "Pitch Transpose", so a row is identified
    // by its descriptor and place and not by its name. The static speed scaling intensity follows
    // its target as a row of its own. Because the target is modulatable, the static one is
    // expected two ids later, after the intensity descriptor built together with the target.
    Catalogue sequencers{
        "the arpeggiator, timing lanes and step sequencers",
        {
            {&ArpeggiatorTypeDescriptor, &typeid(ParameterDescriptorArpeggiatorType), "Arpeggiator Type", L, 0, 1,
             kNo, kNo, "", {{0, "Off"}, {1, "Standard"}}, Code(1, 10)},
            {&SequenceModeDescriptor, &typeid(ParameterDescriptorSequenceMode), "Modes", L, 0, 1, kNo, kNo, "",
             {{0, "Time"}, {1, "Tempo"}}, Index(1)},
            {&XFadeTypeDescriptor, &typeid(ParameterDescriptorXFadeType), "Modes", L, 0, 2, kNo, kNo, "",
             {{0, "Off"}, {2, "Tempo"}}, Index(2, 1)},
            {&SwingPercentDescriptor, &typeid(PercentParameterDescriptor), "Swing Percent", N, -300, 300, kRealTime,
             kModulatable, "%", {{-300, "-300"}, {50, "+50"}}, Scaled(300, 1.0f)},
            {&SpeedRatioDescriptor, &typeid(SpeedRatioParameterDescriptor), "Speed Ratio", L, 0, 10, kNo,
             kModulatable, "", {{0, "1/4"}, {5, "Normal"}, {10, "4x"}}, Index(10, 5)},
            {&SpeedScalingDescriptor, &typeid(TimingLane::SpeedScaleParameterDescriptor), "Speed Scaling", N, 1, 10000,
             kRealTime, kModulatable, "", {{100, "1.00"}, {1, "0.01"}, {10000, "100.00"}}, Scaled(100, 100.0f)},
            // Its range and texts are those of its own class: multipliers from 0.00 to 100.00.
            {&SpeedScalingIntensityDescriptor, &typeid(TimingLane::SpeedScaleParameterIntensity),
             "Speed Scaling Modulation Intensity", N, 0, 10000, kRealTime, kNo, "",
             {{100, "1.00x (Off)"}, {200, "2.00x"}, {0, "0.00x"}}, Scaled(250, 100.0f)},
            {&SwingResolutionDescriptor, &resolution, "Swing Resolution", L, 0, 7, kNo, kModulatable, "",
             {{0, "1/32 triplet"}, {5, "1/8"}, {7, "1/4"}}, Code(0, 6, 5)},
            {&StepTimeDescriptor, &duration, "RSG Step Time", N, 0, 7500, kNo, kModulatable, "sec",
             {{250, "0.3333"}, {7500, "10.0000"}}, Scaled(250, kTicks)},
            {&SecondSequenceModeDescriptor, &typeid(ParameterDescriptorSequenceMode), "Modes", L, 0, 1, kNo, kNo, "",
             {{1, "Tempo"}}, Index(0)},
            {&LongStepTimeDescriptor, &duration, "RSG Step Time", N, 0, 45000, kNo, kModulatable, "sec",
             {{45000, "60.0000"}}, Scaled(45000, kTicks)},
            {&LoopTypeDescriptor, &typeid(ParameterDescriptorLoopType), "Loop Types", L, 0, 2, kNo, kNo, "",
             {{0, "Forward"}, {1, "Backward/Forward"}, {2, "Backward"}}, Index(2)},
            {&SequenceLoopRepeatDescriptor, &typeid(LoopCountParameterDescriptor), "Loop Repeat", N, 0, 101, kNo,
             kModulatable, "", {{0, "Off"}, {101, "Inf"}, {5, "5"}}, AsIs(101)},
            {&SoloStepIndexDescriptor, &integer, "Solo Step Index", N, -1, 64, kNo, kNo, "", {{-1, "-1"}, {64, "+64"}},
             AsIs(-1)},
            {&BaseNoteMultiplierDescriptor, &integer, "Base Note Multiplier", N, 1, 32, kNo, kModulatable, "",
             {{32, "32"}}, AsIs(2)},
            {&CrossfadeDurationDescriptor, &duration, "Duration seconds", N, 0, 7500, kNo, kModulatable, "sec",
             {{375, "0.5000"}}, Scaled(375, kTicks)},
            {&StepTypeDescriptor, &typeid(ParameterDescriptorStepType), "Step Types", L, 0, 2, kNo, kNo, "",
             {{0, "Note"}, {1, "Rest"}, {2, "Gate"}}, Code(2, 3)},
            {&ArpOctaveDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpOctaveParameterDescriptor), "Arp Octave", L,
             0, 3, kNo, kNo, "", {{0, "1"}, {3, "4"}}, Index(3)},
            {&ArpResolutionDescriptor, &resolution, "Arp Resolution", L, 0, 7, kNo, kModulatable, "",
             {{6, "1/4 triplet"}, {3, "1/16"}}, Code(6, 7, 5)},
            {&ArpTypeDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpTypeParameterDescriptor), "Arp Type", L, 0, 3,
             kNo, kNo, "", {{1, "As Played(fill)"}, {3, "Up & Down"}}, Index(3)},
            {&ArpOctaveMotionDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpOctaveMotionParameterDescriptor),
             "Arp Octave Motion", L, 0, 3, kNo, kNo, "", {{0, "Up"}, {3, "Parallel"}}, Index(2)},
            {&ArpStepsPerBeatDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpStepsPerBeatParameterDescriptor),
             "Arp Steps Per Beat", L, 0, 2, kNo, kNo, "", {{0, "x1"}, {2, "x4"}}, Index(2)},
            {&ArpToneModeDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpToneModeParameterDescriptor),
             "Arp Tone Mode", L, 0, 1, kNo, kNo, "", {{0, "Normal"}, {1, "Fixed"}}, Index(1)},
            {&ArpFixedMotionDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpFixedMotionParameterDescriptor),
             "Arp Fixed Motion", L, 0, 1, kNo, kNo, "", {{0, "Trigger As Played"}, {1, "Trigger All Tones"}},
             Index(1)},
            {&ArpModeDescriptor, &typeid(ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor), "Arp Mode", L, 0, 4,
             kNo, kNo, "", {{2, "Alt1"}, {4, "Random"}}, Index(4)},
            {&ArpLengthDescriptor, &scaledOne, "Arp Length", N, 1, 64, kRealTime, kModulatable, "", {{64, "64"}},
             Scaled(16, 1.0f)},
            {&ArpVelocityDescriptor, &scaledOne, "Arp Velocity", N, 0, 127, kRealTime, kModulatable, "",
             {{127, "127"}}, Scaled(100, 1.0f)},
            {&ArpVelocityNonModDescriptor, &scaledOne, "Arp Velocity Non Mod", N, 0, 127, kRealTime, kNo, "",
             {{0, "0"}}, Scaled(64, 1.0f)},
            {&ArpFlamDescriptor, &scaledOne, "Arp Flam", N, -99, 99, kRealTime, kNo, "", {{-99, "-99"}, {5, "+5"}},
             Scaled(-99, 1.0f)},
            {&ArpStepModDescriptor, &scaledOne, "Arp Step Mod", N, -64, 64, kRealTime, kModulatable, "",
             {{64, "+64"}}, Scaled(-64, 1.0f)},
            {&ArpStepPitchDescriptor, &typeid(PitchTuneParameterDescriptorTemplate<1>), "Arp Step Pitch", N, -4800,
             4800, kRealTime, kNo, "semitones", {{150, "+1.50"}, {-4800, "-48.00"}}, Scaled(-4800, 1.0f)},
            {&ChordNoteDescriptor, &typeid(NoteWithOffDescriptor), "NoteWithOffDescriptor", N, -1, 127, kNo, kNo, "",
             {{-1, "Off"}, {60, "C4"}}, AsIs(-1)},
            {&ChordVelocityDescriptor, &integer, "VelocityParamDesc", N, 0, 127, kNo, kNo, "", {{100, "100"}},
             AsIs(127)},
            {&TriggerAdvanceGroupParameterDescriptor, &typeid(TriggerAdvanceGroupDescriptor), "NoteWithOffDescriptor",
             N, 0, 4, kNo, kNo, "", {{0, "None"}, {3, "3"}}, AsIs(4)},
            {&MasterDurationDescriptor, &duration, "Master Duration ms", N, 1, 90000, kNo, kModulatable, "sec",
             {{1, "0.0013"}, {90000, "120.0000"}}, Scaled(90000, kTicks)},
            {&MasterNoteMultiplierDescriptor, &integer, "Base Note Multiplier", N, 1, 32, kNo, kModulatable, "",
             {{1, "1"}}, AsIs(32)},
            {&GeneratorMasterModeDescriptor, &typeid(ParameterDescriptorGeneratorMasterMode), "Master Modes", L, 0, 2,
             kNo, kNo, "", {{0, "Master Sequence Control Only"}, {2, "Slave To Master"}}, Code(0, 1)},
            {&LaneStepTransitionDescriptor, &laneTransition, "Types", L, 0, 4, kNo, kNo, "",
             {{0, "Step"}, {4, "Use Step's Setting"}}, Index(3, 4)},
            {&SecondLaneStepTransitionDescriptor, &laneTransition, "Types", L, 0, 4, kNo, kNo, "",
             {{2, "Exp"}, {4, "Use Step's Setting"}}, Index(1, 4)},
            {&StepPitchTransposeDescriptor, &pitchTranspose, "Pitch Transpose", N, -24, 24, kNo, kModulatable,
             "semitones", {{24, "+24"}, {-24, "-24"}}, AsIs(-13)},
            {&StepTransitionDescriptor, &stepTransition, "Types", L, 0, 3, kNo, kNo, "", {{1, "Linear"}, {3, "Log"}},
             Index(3)},
            {&ValueModeDescriptor, &typeid(ParameterDescriptorValueMode), "Value Mode", L, 0, 3, kNo, kNo, "",
             {{0, "Value + Continuous Mod"}, {2, "Value * Random +"}}, Code(2, 3)},
            {&SecondStepTransitionDescriptor, &stepTransition, "Types", L, 0, 3, kNo, kNo, "", {{0, "Step"}},
             Index(2)},
            {&ShapeDescriptor, &typeid(ParameterDescriptorShape), "Shape", L, 0, 55, kNo, kNo, "",
             {{0, "All On"}, {15, "ADSR Fast"}, {55, "All Off"}}, Code(55, 99, 1)},
            {&ShapeOffsetDescriptor, &typeid(ShapeOffsetAndLevelParameterDescriptor), "Shape Offset", N, -100, 100,
             kRealTime, kModulatable, "", {{50, "+0.50"}, {-100, "-1.00"}}, Scaled(50, 100.0f)},
            {&ShapeLevelDescriptor, &typeid(ShapeOffsetAndLevelParameterDescriptor), "Shape Level", N, -200, 200,
             kRealTime, kModulatable, "", {{-200, "-2.00"}, {100, "+1.00"}}, Scaled(-200, 100.0f)},
            {&ShapePhaseDescriptor, &typeid(PhaseDegreesParameterDescriptorTemplate<1>), "Phase", N, -180, 180,
             kRealTime, kModulatable, "deg", {{90, "+90"}}, Scaled(180, 1.0f)},
            {&VectorEGPositionDescriptor, &typeid(VectorEGPositionParamDesc), "Position", N, -127, 127, kRealTime,
             kModulatable, "", {{127, "+127"}, {-127, "-127"}, {0, "0"}}, AsIs(-127)},
            {&VolumeLaneVolumeDescriptor, &gain, "Volume", N, -850, 60, kRealTime, kModulatable, "dB",
             {{-850, "-Inf"}, {60, "6.0"}}, Gain(60)},
        }};

    // Whole hertz, shown without decimals and stored as a float of the same number. The EQ rows
    // come in modulatable and non-modulatable pairs with equal ranges, so the flag is the main
    // difference to keep right when editing them.
    const std::type_info& frequency = typeid(LinearFrequencyParameterDescriptor<1>);
    // Tenths: 7 is shown as "0.7" and stored as 0.7, and the range 5 to 100 covers 0.5 to 10.0.
    const std::type_info& q = typeid(EQMajorParameterDescriptors::QParameterDescriptor);
    // Unlike the gain class above, this one shows a plus, as in "+3.5", and has no silent bottom
    // step. Its lowest value is an ordinary number: a trim of -480 stores -48.0.
    const std::type_info& decibels = typeid(GainDecibelParameterDescriptor);
    // Words replace the number at the special points: 0 is "Dry", 100 is "Wet" and, in the bipolar
    // range, -100 is "-Wet". The stored float keeps the percentage itself, so 30 stores 30.0 and
    // not 0.3.
    const std::type_info& wetDry = typeid(WetDryPercentParameterDescriptor);
    // The effect type's maximum and first text come from the algorithm registry read above, so
    // this catalogue follows whatever is registered. The velocity zone type is the list here whose
    // code differs from its index: index 1 stores 12 and an unknown code reads as 0.
    Catalogue effectsAndSamples{
        "effects, EQ, piano and multisample sets",
        {
            {&EffectTypeDescriptor, &typeid(ParameterDescriptorEffectType), "Effect Type", L, 0, lastEffect, kNo, kNo,
             "", {{0, firstEffect}}, Entry(0)},
            {&ThreeBandEQMidFrequencyModulatableDescriptor, &frequency, "3 Band EQ Mid Freq", N, 100, 10000,
             kRealTime, kModulatable, "Hz", {{440, "440"}}, Scaled(440, 1.0f)},
            {&ThreeBandEQMidFrequencyDescriptor, &frequency, "3 Band EQ Mid Freq", N, 100, 10000, kRealTime, kNo,
             "Hz", {{10000, "10000"}}, Scaled(100, 1.0f)},
            {&EQTrimMajorRangeDescriptor, &gain, "EQ Trim Major Range", N, -850, 0, kRealTime, kModulatable, "dB",
             {{-850, "-Inf"}, {-10, "-1.0"}}, Gain(-10)},
            {&EQQMajorRangeDescriptor, &q, "EQ Q Major Range", N, 5, 100, kRealTime, kModulatable, "",
             {{7, "0.7"}, {100, "10.0"}}, Scaled(7, 10.0f)},
            {&EQGainMajorRangeDescriptor, &decibels, "EQ Gain Major Range", N, -180, 180, kRealTime, kModulatable,
             "dB", {{35, "+3.5"}, {-180, "-18.0"}}, Scaled(35, 10.0f)},
            {&EQMajorFrequencyDescriptor, &frequency, "EQ Major Frequency", N, 20, 20000, kRealTime, kModulatable, "Hz",
             {{20, "20"}}, Scaled(1000, 1.0f)},
            {&EQTrimMajorRangeNonModDescriptor, &gain, "EQ Trim Major Range Non-Mod", N, -850, 0, kRealTime, kNo, "dB",
             {{0, "0.0"}}, Gain(-850)},
            {&EQQMajorRangeNonModDescriptor, &q, "EQ Q Major Range Non-Mod", N, 5, 100, kRealTime, kNo, "",
             {{5, "0.5"}}, Scaled(100, 10.0f)},
            {&EQGainMajorRangeNonModDescriptor, &decibels, "EQ Gain Major Range Non-Mod", N, -180, 180, kRealTime, kNo,
             "dB", {{180, "+18.0"}}, Scaled(-180, 10.0f)},
            {&EQMajorFrequencyNonModDescriptor, &frequency, "EQ Major Frequency Non-Mod", N, 20, 20000, kRealTime, kNo,
             "Hz", {{20000, "20000"}}, Scaled(20, 1.0f)},
            {&WetDryUnipolarDescriptor, &wetDry, "Wet/Dry Unipolar", N, 0, 100, kRealTime, kModulatable, "",
             {{0, "Dry"}, {100, "Wet"}}, Scaled(30, 1.0f)},
            {&WetDryBipolarDescriptor, &wetDry, "Wet/Dry Bipolar", N, -100, 100, kRealTime, kModulatable, "",
             {{0, "Dry"}, {100, "Wet"}, {-100, "-Wet"}}, Scaled(-30, 1.0f)},
            {&KeybedSizeDescriptor, &typeid(ParameterDescriptorKeybedSize), "Vyl Keybed Size", L, 0, 2, kNo,
             kModulatable, "", {{0, "88 Keys"}, {2, "97 Keys"}}, Index(1)},
            {&OutputSelectDescriptor, &typeid(ParameterDescriptorOutputSelect), "Vyl Output Select", L, 0, 3, kNo,
             kNo, "", {{0, "Stereo"}, {3, "L + R"}}, Index(3)},
            {&TrimDescriptor, &decibels, "Trim", N, -480, 60, kRealTime, kModulatable, "dB",
             {{60, "+6.0"}, {-480, "-48.0"}}, Scaled(-480, 10.0f)},
            {&LastDamperNoteDescriptor, &typeid(MidiKeyParameterDescriptor), "Last Damper Note", N, 83, 108, kNo, kNo,
             "", {{83, "B5"}, {108, "C8"}}, AsIs(96)},
            {&VelocityZoneTypeDescriptor, &typeid(ParameterDescriptorVelocityZoneType), "Velocity Zone Types", L, 0,
             1, kNo, kNo, "", {{0, "Multisample Velocity Zone"}, {1, "Wave Sequence"}}, Code(1, 12)},
            {&VelocityZoneDetuneDescriptor, &typeid(CentsParameterDescriptorTemplate<1>), "Velocity Zone Detune", N,
             -100, 100, kRealTime, kNo, "cents", {{5, "+5"}, {-100, "-100"}}, Scaled(-5, 1.0f)},
            {&MSVelocityFadeRangeDescriptor, &integer, "MS Velocity Fade Range", N, 0, 126, kNo, kNo, "",
             {{126, "126"}}, AsIs(10)},
            {&MSVelocityFadeStateRangeDescriptor, &integer, "MS Velocity Fade State Range", N, 0, 254, kNo, kNo, "",
             {{254, "254"}}, AsIs(200)},
            {&StereoChannelSelectDescriptor, &typeid(StereoChannelSelectParameterDescriptor),
             "StereoChannelSelectParameterDescriptor", L, 0, 2, kNo, kNo, "",
             {{0, "Stereo"}, {1, "Left"}, {2, "Right"}}, Index(2)},
            {&VolumeDecibelDescriptor, &typeid(VolumeParameterDescriptor), "Volume Decibel", N, -850, 0, kRealTime,
             kModulatable, "dB", {{-850, "-Inf"}, {-65, "-6.5"}}, Gain(-65)},
        }};

    // One class serves three meters that differ in range and unit, so the unit column is what
    // tells "effects", "patches" and "mixer channels" apart.
    const std::type_info& slots = typeid(SlotAllocatorMeterParameterDescriptor);
    // Shared by two rows that have the same name and the machine-dependent maximum. Their samples
    // use 0, the one value that is in range whatever CpuFigure returns.
    const std::type_info& cpuUsage = typeid(CpuUsageMeterParameterDescriptor);
    // Thousandths of a degree, shown with two decimals, so 45678 is rounded to "45.68". The stored
    // form stays the full integer, and no precision is lost there.
    const std::type_info& temperature = typeid(CpuTemperatureMeterParameterDescriptor);
    // Voice-related maxima are derived from the configured number of voices: with 128 voices the
    // equivalent count reaches 256 and the vector count 32. The master tune text is computed from
    // 440 Hz, so 10 cents give 440 x 2^(10/1200), or 442.55 Hz. The MIDI protocol list is unusual
    // in starting at 1, with 5 stored as 1 and an unknown code read as 1. Rows built with AsIs on
    // a choice list, such as the keyboard type, leave the fallback unchecked.
    Catalogue system{
        "system preferences, debug settings and meters",
        {
            {&MasterTuneDescriptor, &typeid(MasterTuneParameterDescriptor), "Master Tune", N, -50, 50, kRealTime, kNo,
             "", {{10, "+10 cents (442.55 Hz)"}, {0, "0 cents (440.00 Hz)"}, {-50, "-50 cents (427.47 Hz)"}},
             Scaled(-7, 1.0f)},
            {&GlobalTransposeDescriptor, &integer, "Global Transpose", N, -12, 12, kNo, kNo, "", {{5, "+5"}},
             AsIs(-12)},
            {&GlobalOctaveShiftDescriptor, &integer, "Global Octave Shift", N, -4, 4, kNo, kNo, "",
             {{4, "+4"}, {-2, "-2"}}, AsIs(-4)},
            {&VelocityCurveDescriptor, &typeid(VelocityCurveParameterDescriptor), "Velocity Curve", L, 0, 8, kNo, kNo,
             "", {{3, "4 (Normal)"}, {8, "9 (Wide)"}}, Index(8, 3)},
            {&AftertouchCurveDescriptor, &typeid(AftertouchCurveParameterDescriptor), "Aftertouch Curve", L, 0, 7,
             kNo, kNo, "", {{2, "3 (Normal)"}, {7, "8 (Random)"}}, Index(5, 2)},
            {&MidiClockSourceDescriptor, &typeid(MidiClockSourceParameterDescriptor), "Midi Clock Source", L, 0, 3,
             kNo, kNo, "", {{0, "Off"}, {3, "Auto"}}, Index(3)},
            {&MidiConvertPositionDescriptor, &typeid(MidiConvertPositionParameterDescriptor), "Convert Position", L,
             0, 1, kNo, kNo, "", {{0, "Pre-MIDI"}, {1, "Post-MIDI"}}, Index(1)},
            {&AftertouchSourceDescriptor, &typeid(AftertouchSourceParameterDescriptor), "Aftertouch CSourceurve", L,
             0, 3, kNo, kNo, "", {{0, "Off"}, {3, "Channel+Poly"}}, Index(1, 3)},
            {&PatchProgPerfTransposeDescriptor, &typeid(PatchProgPerfScaleTransposeParameterDescriptor),
             "Patch/Prog/Perf Transpose", L, 0, 1, kNo, kNo, "", {{0, "Within Scale"}, {1, "Transposes Scale"}},
             Index(1)},
            {&USBGadgetModeDescriptor, &typeid(USBGadgetModeParameterDescriptor), "USB Gadget Mode", L, 0, 1, kNo,
             kNo, "", {{0, "RNDIS"}, {1, "NCM"}}, Index(0, 1)},
            {&QmtHoldTimeDescriptor, &typeid(LinearTimeParameterDescriptor<2>), "QMT Hold Time", N, 0, 120, kNo, kNo,
             "", {{3, "1.5 sec"}, {1, "500 msec"}}, Scaled(7, 2.0f)},
            // Stored in minutes, as the system preferences' message holds it.
            {&AutoPowerOffTimeDescriptor, &typeid(AutoPowerOffParameterDescriptor), "Auto Power Off Time", L, 0, 1,
             kNo, kNo, "", {{0, "Disabled"}, {1, "4 Hours"}}, Stored{Stored::kInt, 1, 240, 0.0f, -1}},
            {&NetworkNodeDescriptor, &integer, "Network Node", N, 1, 254, kNo, kNo, "", {{200, "200"}}, AsIs(254)},
            {&TumbraPhysicsMidiProtocolDescriptor, &typeid(TumbraPhysicsMidiProtocolParameterDescriptor),
             "Tumbra Physics MIDI Protocol", L, 1, 5, kNo, kNo, "", {{1, "18-20, 105-110"}, {5, "18-19 + SysEx"}},
             Code(5, 1, 1)},
            {&EffectSlotMeterDescriptor, &slots, "Effect Slot Meter", N, 0, 136, kNo, kNo, "effects", {{12, "12"}},
             AsIs(136)},
            {&PatchSlotMeterDescriptor, &slots, "Patch Slot Meter", N, 0, 320, kNo, kNo, "patches", {{320, "320"}},
             AsIs(1)},
            {&MixerChannelsMeterDescriptor, &slots, "Mixer Channels Meter", N, 0, 36, kNo, kNo, "mixer channels",
             {{3, "3"}}, AsIs(36)},
            {&CpuUsageMeterDescriptor, &cpuUsage, "Cpu Usage Meter", N, 0, cpu, kNo, kNo, "cycles", {{0, "0"}},
             AsIs(0)},
            {&CpuTemperatureMeterDescriptor, &temperature, "Cpu Temperature Meter", N, 0, 90000, kNo, kNo, "Celsius",
             {{45678, "45.68"}, {90000, "90.00"}}, AsIs(45678)},
            {&KeyboardTypeDescriptor, &typeid(KeyboardTypeParameterDescriptor), "Keyboard Type", L, 0, 3, kNo, kNo,
             "", {{0, "Default (note=key)"}}, AsIs(3)},
            {&MaxVoicesToStartDescriptor, &integer, "Max Number of Voices to Start", N, 1, 8, kNo, kNo, "",
             {{8, "8"}}, AsIs(4)},
            {&KeyContactIntervalBiasDescriptor, &integer, "Key Contact Interval Bias", N, 0, 256, kNo, kNo, "",
             {{256, "256"}}, AsIs(100)},
            {&KeyContactIntervalOffsetDescriptor, &integer, "Key Contact Interval Offset", N, -128, 128, kNo, kNo, "",
             {{17, "+17"}, {-128, "-128"}}, AsIs(-128)},
            {&KeyContactIntervalDescriptor, &integer, "Key Contact Interval", N, 0, 255, kNo, kNo, "", {{99, "99"}},
             AsIs(255)},
            {&SynthesisThreadDescriptor, &integer, "Synthesis Thread", N, -1, 2, kNo, kNo, "", {{2, "+2"}, {-1, "-1"}},
             AsIs(-1)},
            {&TotalSynthesisThresholdDescriptor, &typeid(PercentParameterDescriptor),
             "TotalSynthesisThresholdParameterDescriptor", N, 0, 300, kRealTime, kNo, "%", {{150, "150"}},
             Scaled(300, 1.0f)},
            {&CpuTempStealThresholdDescriptor, &temperature, "CPU Temp Steal Threshold", N, 0, 90000, kNo, kNo,
             "Celsius", {{85000, "85.00"}}, AsIs(85000)},
            {&TemperatureSlopeFactorDescriptor, &typeid(ScaledValueParameterDescriptor<10>),
             "Temperature Slope Factor", N, 0, 50, kRealTime, kNo, "", {{25, "2.5"}}, Scaled(25, 10.0f)},
            {&TestSignalGeneratorFrequencyDescriptor, &typeid(FrequencyParameterDescriptor),
             "Test Signal Generator Frequency", N, 10, 24000, kRealTime, kNo, "Hz", {{440, "440"}},
             Scaled(24000, 1.0f)},
            {&TestSignalGeneratorLevelDescriptor, &gain, "Test Signal Generator Level", N, -850, 0, kRealTime,
             kModulatable, "dB", {{-850, "-Inf"}, {-30, "-3.0"}}, Gain(-30)},
            {&TestSignalGeneratorChannelSelectDescriptor, &typeid(FixedStringListParameterDescriptor),
             "Test Signal Generator Channel Select", L, 0, 2, kNo, kNo, "", {{0, "Stereo"}, {2, "Right"}}, AsIs(2)},
            {&StreamingBufferMeterDescriptor, &typeid(StreamingBufferCountMeterParameterDescriptor),
             "Streaming Buffer Meter", N, 0, SynthLimits::GetMaxNumStreamingBuffers(), kNo, kNo, "buffers",
             {{1, "1"}}, AsIs(1)},
            {&VoiceCountMeterDescriptor, &typeid(VoiceCountMeterParameterDescriptor), "Voice Count Meter", N, 0,
             voices, kNo, kNo, "voices", {{7, "7"}}, AsIs(7)},
            {&MeridoxEquivalentVoiceCountMeterDescriptor, &typeid(MeridoxEquivalentVoiceCountMeterParameterDescriptor),
             "Meridox Equivalent Voice Count Meter", N, 0, 2 * voices, kNo, kNo, "voices", {{8, "8"}}, AsIs(8)},
            {&VoiceVectorCountMeterDescriptor, &typeid(VoiceVectorCountMeterParameterDescriptor),
             "Voice Vector Count Meter", N, 0, voices / 4, kNo, kNo, "voice vectors", {{2, "2"}}, AsIs(2)},
            {&ActivityMonitorUpdateIntervalDescriptor, &integer, "Activity Monitor Update Interval", N, 10, 1000, kNo,
             kNo, "", {{250, "250"}}, AsIs(1000)},
            {&CpuAssignmentDescriptor, &integer, "CPU Assignment", N, -3, 3, kNo, kNo, "", {{3, "+3"}, {-3, "-3"}},
             AsIs(-3)},
            {&PatchSlotsDescriptor, &integer, "# Patch Slots", N, 0, 320, kNo, kNo, "", {{64, "64"}}, AsIs(320)},
            {&VoiceVectorsDescriptor, &integer, "# Voice Vectors", N, 0, 128, kNo, kNo, "", {{128, "128"}}, AsIs(32)},
            {&ActivityCpuUsageMeterDescriptor, &cpuUsage, "Cpu Usage Meter", N, 0, cpu, kNo, kNo, "cycles",
             {{0, "0"}}, AsIs(0)},
            {&DiskThroughputMeterDescriptor, &typeid(DiskThroughputMeterParameterDescriptor), "Disk Throughput Meter",
             N, 0, 150000000, kNo, kNo, "bytes/sec", {{4096, "4096"}}, AsIs(150000000)},
            {&AvailableStorageMeterDescriptor, &typeid(AvailableStorageMeterParameterDescriptor),
             "Available Storage Meter", N, 0, 500000000, kNo, kNo, "KB", {{1024, "1024"}}, AsIs(1024)},
            {&PeakLevelMeterDescriptor, &typeid(PeakLevelMeterParameterDescriptor), "Peak Level Meter", N, -9600, 1200,
             kRealTime, kNo, "dB", {{-600, "-600"}}, AsIs(-9600)},
        }};

    // clang-format on
    return {performance, modulation, sequencers, effectsAndSamples, system};
}

// Stores the row's sample, checks the tag and content, then reads the same stored value back. The
// row's unknown-code check comes last and does not depend on the sample.
void ExpectStoredAsListed(const Row& row)
{
    const ServerParameterDescriptor& d = *row.descriptor;
    const Stored& s = row.stored;
    Value stored;
    d.ConvertValueToStorage(stored, IntValue(s.value));
    switch (s.kind) {
    case Stored::kInt:
        // The tag has to be right before the content is read. A failed assertion returns from this
        // helper only, so the caller still goes on to the row's id and intensity checks, but the
        // read-back below is skipped.
        ASSERT_EQ(stored.GetTag(), Value::kInt);
        EXPECT_EQ(IntOfValue(stored), s.storedInt);
        break;
    case Stored::kFloat:
        // Stops before a value of another kind is read as a float. This is also what catches a
        // descriptor that stores a whole number as an integer where a float is expected.
        ASSERT_EQ(stored.GetTag(), Value::kFloat);
        EXPECT_FLOAT_EQ(FloatOfValue(stored), s.storedFloat);
        break;
    case Stored::kUuid:
        // An expectation is enough here because the content is not read in this branch. The
        // read-back below shows whether the id leads to the right entry.
        EXPECT_EQ(stored.GetTag(), Value::kUuid);
        break;
    }
    Value back;
    d.ConvertValueFromStorage(back, stored);
    // Uses the value the descriptor itself produced, so for scaled rows this also shows that
    // rounding undoes the division: 499 stored as 49.9 must come back as 499 and not 498.
    EXPECT_EQ(IntOfValue(back), s.value) << "the stored form reads back";
    // The -1 given by AsIs, Scaled, AsFloat and Entry skips this block. Zero must pass the test,
    // since index 0 is the most common fallback.
    if (s.unknownReadsAs >= 0) {
        Value unknown;
        // The code is passed as an integer, the form in which choice lists store their entries. A
        // new list that uses 1000 as a real code would need another constant here.
        d.ConvertValueFromStorage(unknown, IntValue(kUnknownCode));
        EXPECT_EQ(IntOfValue(unknown), s.unknownReadsAs) << "an unknown stored code";
    }
}

// The id a row takes after the row before it: one more, or two when the row before owns an
// intensity descriptor, which registers right after it.
int64_t NextId(const Row& previous)
{
    // Keyboard Octave Shift cannot be modulated, so Keyboard Transpose must have the very next id.
    // Volume can, so Key Fade Range must come two ids after it. Since this depends on the table's
    // flag, a wrong flag in one row also makes the id check of the next row fail.
    return previous.descriptor->GetID() + (previous.modulatable ? 2 : 1);
}

// The parameter is the index of a catalogue and not the catalogue itself, which delays building
// the table until the test body runs.
class StaticDescriptorCatalogues : public ::testing::TestWithParam<size_t>
{
};

TEST_P(StaticDescriptorCatalogues, EveryRowAsListedInStartUpOrder)
{
    // A copy by value is needed: Catalogues() returns a temporary list, and a reference to one of
    // its elements would dangle after this statement.
    const Catalogue catalogue = Catalogues()[GetParam()];
    SCOPED_TRACE(catalogue.family);
    for (size_t i = 0; i < catalogue.rows.size(); ++i) {
        const Row& row = catalogue.rows[i];
        const ServerParameterDescriptor& d = *row.descriptor;
        // The row number is added because names repeat within a catalogue; the sequencers have
        // three rows called "Modes".
        SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(i));
        // typeid on a reference to a polymorphic object gives its actual class, so the match is
        // exact. A class derived from the listed one would fail, where a dynamic_cast would let it
        // pass.
        EXPECT_TRUE(typeid(d) == *row.type) << "class " << typeid(d).name();
        EXPECT_STREQ(d.GetName(), row.name);
        EXPECT_EQ(d.GetParameterType(), row.parameterType);
        EXPECT_EQ(d.GetMinimumInt(), row.minimum);
        EXPECT_EQ(d.GetMaximumInt(), row.maximum);
        EXPECT_EQ(d.IsRealTimeParameter(), row.realTime);
        EXPECT_EQ(d.CanModulate(), row.modulatable);
        EXPECT_EQ(d.GetUnitText(), row.unit);
        for (const Shown& shown : row.shown) {
            std::string text;
            // Starts from an empty string for each sample, so no text can be left over from the
            // one before.
            d.ConvertValueToText(text, IntValue(shown.value));
            EXPECT_EQ(text, shown.text) << "value " << shown.value;
        }
        // Runs as a separate function, so an assertion that fails inside it does not end the loop
        // over the rows.
        ExpectStoredAsListed(row);

        // Compares addresses: the map must return this very object, which would fail if another
        // descriptor had been registered under the same id.
        EXPECT_EQ(ParameterDescriptorMap::GetInstance()->Find(d.GetID()), &d);
        if (i > 0) {
            // Stricter than a rising order: the gap must be exact, so a descriptor added between
            // two rows without an entry in the table is noticed. The first row has no predecessor,
            // and its id is checked only through the map.
            EXPECT_EQ(d.GetID(), NextId(catalogue.rows[i - 1])) << "start-up order";
        }
        if (row.modulatable) {
            // Built with the descriptor, named after it, starting with no effect.
            const auto* intensity = dynamic_cast<const ModulationIntensityParameterDescriptor*>(
                ParameterDescriptorMap::GetInstance()->Find(d.GetID() + 1));
            // The cast gives null when the next id belongs to a descriptor of another class. The
            // test must stop then, because the lines below go through the pointer; the remaining
            // rows of this catalogue are not checked.
            ASSERT_NE(intensity, nullptr);
            // The left side is compared with a std::string, so the text is compared and not the
            // address. For "Volume" the expected name is "Volume Modulation Intensity".
            EXPECT_EQ(intensity->GetName(), std::string(row.name) + " Modulation Intensity");
            // The link back to the target is compared by address, which matters because several
            // targets share a name.
            EXPECT_EQ(intensity->GetTarget(), &d);
            EXPECT_EQ(intensity->GetDefaultIntensity(), 0);
        }
    }
}

// Range leaves out its end, so this gives the indices 0 to 4 for the five catalogues. The count is
// not derived: a sixth catalogue stays untested until the 5 is raised, and a larger number than
// there are catalogues would index past the list.
INSTANTIATE_TEST_SUITE_P(Families, StaticDescriptorCatalogues, ::testing::Range(size_t(0), size_t(5)));

// Covers what the row loop does not ask: which of two intensity descriptors the speed scaling
// hands out. The loop finds one at the id after the target with a default of 0, whereas the target
// must answer with the separately defined static one.
TEST(StaticDescriptorCatalogues, TheSpeedScalingIntensityIsTheStaticOneThatStartsAtOneTimes)
{
    EXPECT_EQ(SpeedScalingDescriptor.GetModulationIntensityDescriptor(), &SpeedScalingIntensityDescriptor);
    // The link must hold in both directions, so that starting from either descriptor leads to the
    // other.
    EXPECT_EQ(SpeedScalingIntensityDescriptor.GetTarget(), &SpeedScalingDescriptor);
    // In hundredths, 100 is a multiplier of 1.00, shown as "1.00x (Off)". For a factor, no effect
    // means one and not zero, which is why this default differs from the 0 expected of the
    // intensities in the loop.
    EXPECT_EQ(SpeedScalingIntensityDescriptor.GetDefaultIntensity(), 100);
    // The class accessor and the global name must give the same object; a second instance would
    // have its own id and its own intensity.
    EXPECT_EQ(&TimingLane::SpeedScaleParameterDescriptor::GetInstance(), &SpeedScalingDescriptor);
}

// The range for modulation is separate from the parameter's own and is not part of the table, so
// it is checked here for the two pitch tunes.
TEST(StaticDescriptorCatalogues, ThePitchTunesModulateOverTheirOwnRanges)
{
    // Wider than the parameter, which covers -1200 to 1200. At 100 steps a semitone this is 72
    // semitones each way, against 12 for the value itself.
    EXPECT_EQ(PitchModTuneDescriptor.GetModulationRangeMinimum(), -7200);
    EXPECT_EQ(PitchModTuneDescriptor.GetModulationRangeMaximum(), 7200);
    // Here the modulation range equals the parameter's own, 48 semitones each way, so the two
    // pitch tunes cannot share one expectation.
    EXPECT_EQ(ArpStepPitchDescriptor.GetModulationRangeMinimum(), -4800);
    EXPECT_EQ(ArpStepPitchDescriptor.GetModulationRangeMaximum(), 4800);
}

} // namespace
} // namespace StaticDescriptorCataloguesTests
} // namespace Corvane
