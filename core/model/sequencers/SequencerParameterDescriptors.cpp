/*
 * Defines the choice lists of the sequencer's parameters, one integer range, and two functions
 * that turn a choice into a number. Each list descriptor hands its base the names, their count and
 * its own storage converter. A name's position is the parameter's value, and the converter maps
 * that position to the number that is saved. Order therefore matters: the names must line up with
 * the index constants in the header, the factors in FactorOf and the cases in Curve.
 */
#include "SequencerParameterDescriptors.h"

namespace Corvane {

// A new name needs kNumTypes raised with it. Too many initialisers fail to compile, but too few
// would leave null pointers at the end of the array.
const char* const ParameterDescriptorLoopType::kNames[kNumTypes] = {"Forward", "Backward/Forward", "Backward"};

// storage is a member, so it is constructed only after the base constructor has run. Until then
// its address may be kept but not used; the same holds for the other list descriptors here.
ParameterDescriptorLoopType::ParameterDescriptorLoopType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumTypes, &storage, false, 0)
{
}

const char* const ParameterDescriptorSequenceMode::kNames[2] = {"Time", "Tempo"};

ParameterDescriptorSequenceMode::ParameterDescriptorSequenceMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 2, &storage, false, 0)
{
}

const char* const ParameterDescriptorXFadeType::kNames[3] = {"Off", "Time", "Tempo"};

ParameterDescriptorXFadeType::ParameterDescriptorXFadeType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

// Entry 5, "Normal", is kNormal, which is also the converter's fallback for an unknown stored
// value. Inserting a ratio before it moves both.
const char* const SpeedRatioParameterDescriptor::kNames[kNumRatios] = {"1/4", "1/3", "1/2", "2/3", "3/4", "Normal",
                                                                       "4/3", "3/2", "2x",  "3x",  "4x"};

SpeedRatioParameterDescriptor::SpeedRatioParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumRatios, &storage, true, 0)
{
}

// Clamps the index instead of failing: -1 gives 0.25 and 11 gives 4.0.
double SpeedRatioParameterDescriptor::FactorOf(int32_t index)
{
    // Parallel to kNames. Index 6, "4/3", gives 1.333, so a step of nominal length 1 lasts 0.75.
    static const double factors[kNumRatios] = {0.25,      1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0,
                                               4.0 / 3.0, 1.5,       2.0, 3.0,       4.0};
    return factors[index < 0 ? 0 : (index >= kNumRatios ? kNumRatios - 1 : index)];
}

// "Gate" is position 2 but is saved as 3, so saved numbers must pass through the converter before
// they are compared with kGate.
const char* const ParameterDescriptorStepType::kNames[3] = {"Note", "Rest", "Gate"};

ParameterDescriptorStepType::ParameterDescriptorStepType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

// Saved numbers are one higher than positions: "Master Duration" is position 1 and is saved as 2.
const char* const ParameterDescriptorGeneratorMasterMode::kNames[3] = {"Master Sequence Control Only",
                                                                       "Master Duration", "Slave To Master"};

ParameterDescriptorGeneratorMasterMode::ParameterDescriptorGeneratorMasterMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

} // namespace Corvane

namespace Corvane {

const char* const StepTransitionTypeParameterDescriptor::kNames[4] = {"Step", "Linear", "Exp", "Log"};

StepTransitionTypeParameterDescriptor::StepTransitionTypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 4, &storage, false, 0)
{
}

// At g = 0.5, linear gives 0.5, exp 0.25 and log 0.75; all three run from 0 at g = 0 to 1 at g =
// 1.
float StepTransitionTypeParameterDescriptor::Curve(int32_t type, float g)
{
    switch (type) {
    case kLinear:
        return g;
    case kExp:
        return g * g;
    case kLog:
        return 1.0f - (g - 1.0f) * (g - 1.0f);
    // kStep stays at the starting value for the whole gate. A lane's kUseSteps (4) would land here
    // too, so it has to be replaced by the step's own type before the call.
    default:
        return 0.0f;
    }
}

// The first four positions repeat the step's list, so a lane's choice below kUseSteps can go to
// Curve unchanged.
const char* const LaneLevelStepTransitionTypeParameterDescriptor::kNames[5] = {"Step", "Linear", "Exp", "Log",
                                                                               "Use Step's Setting"};

LaneLevelStepTransitionTypeParameterDescriptor::LaneLevelStepTransitionTypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 5, &storage, false, 0)
{
}

// The last two are swapped in storage: position 2, "Value * Random +", is saved as 3, and position
// 3 as 2.
const char* const ParameterDescriptorValueMode::kNames[4] = {"Value + Continuous Mod", "Value * Random +/-",
                                                             "Value * Random +", "Value + S & H Mod"};

ParameterDescriptorValueMode::ParameterDescriptorValueMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 4, &storage, false, 0)
{
}

// The position is also the row in the shape table: entry 15, "ADSR Fast", names the curve drawn
// into row 15. Reordering the names alone would attach them to the wrong curves.
const char* const ParameterDescriptorShape::kNames[kNumShapes] = {
    "All On",          "Triangle",        "Sine",          "Saw Down",        "Saw Up",          "Exp Down",
    "Exp Up",          "Log Down",        "Log Up",        "25% Pulse Long",  "25% Pulse Short", "50% Pulse Long",
    "50% Pulse Mid",   "50% Pulse Short", "75% Pulse Log", "ADSR Fast",       "ADSR Mid",        "ADSR Slow",
    "A-R Punchy",      "A-R Fast",        "A-R Mid",       "A-R Slow",        "Ducked Long",     "Ducked Short",
    "Sforzando",       "Swell Sine",      "2x 50% Exp",    "2x A-R Chug",     "2x A-R Full",     "2x A-R Tight",
    "2x Exp Even",     "2x Exp Punchy",   "2x Exp-Soft",   "2x Exp Up",       "2x Log",          "2x Log-Exp Full",
    "2x Log-Exp Fast", "2x Soft",         "2x Tri",        "3x Accent A",     "3x Accent B",     "3x Accent C",
    "3x Chug Sharp",   "3x Chug Smooth",  "3x Even Sharp", "3x Even Smooth",  "3x Even Tight",   "3x Tri",
    "4x Chug A",       "4x Chug B",       "4x Pttrn Full", "4x Pttrn Punchy", "4x Even",         "4x Log-Exp",
    "4x Tri",          "All Off"};

// Parallel to kNames: "All On" at position 0 is saved as 4, "Triangle" at position 1 as 0. The
// numbers must stay unique, or two shapes could not be told apart on loading.
const int32_t ParameterDescriptorShape::kStoredNumbers[kNumShapes] = {
    4,  0,  1,  3,  2,  20, 21, 22, 23, 5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 14, 15, 17, 18, 19, 24, 25, 27, 28,
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 99};

ParameterDescriptorShape::StorageConverter::StorageConverter()
    : TableMappingStorageConverter([] {
          // A built-in array cannot initialise a std::array directly, so the entries are copied
          // one by one. kStoredNumbers is constant-initialised and thus ready even if a global
          // descriptor is constructed earlier than other globals.
          std::array<int32_t, kNumShapes> entries{};
          for (int i = 0; i < kNumShapes; ++i)
              entries[size_t(i)] = kStoredNumbers[i];
          return entries;
      }())
{
}

ParameterDescriptorShape::ParameterDescriptorShape(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumShapes, &storage, false, 0)
{
}

const char* const ParameterDescriptorFixedPitchSelect::kNames[kNumChoices] = {"Original", "Off", "On",
                                                                              "On + Pitch Lane"};

ParameterDescriptorFixedPitchSelect::ParameterDescriptorFixedPitchSelect(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumChoices, &storage, false, 0)
{
}

VectorEGPositionParamDesc::VectorEGPositionParamDesc(const char* descriptorName)
    : IntegerParameterDescriptor(descriptorName, -127, 127, true, true,
                                 &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

} // namespace Corvane
