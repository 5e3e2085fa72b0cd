#pragma once

#include <array>
#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// "Forward", "Backward/Forward", "Backward".
class ParameterDescriptorLoopType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kForward = 0;
    static constexpr int32_t kBackwardForward = 1;
    static constexpr int32_t kBackward = 2;
    static constexpr int32_t kNumTypes = 3;

    explicit ParameterDescriptorLoopType(const char* name);

    static const char* const kNames[kNumTypes];

private:
    IndexStorageConverter<kNumTypes, 0> storage;
};

// The timing lane's "Mode": "Time", "Tempo".
class ParameterDescriptorSequenceMode : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kTime = 0;
    static constexpr int32_t kTempo = 1;

    explicit ParameterDescriptorSequenceMode(const char* name);

    static const char* const kNames[2];

private:
    IndexStorageConverter<2, 0> storage;
};

// "Off", "Time", "Tempo"; an unknown stored value reads as "Time".
class ParameterDescriptorXFadeType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kTime = 1;
    static constexpr int32_t kTempo = 2;

    explicit ParameterDescriptorXFadeType(const char* name);

    static const char* const kNames[3];

private:
    IndexStorageConverter<3, 1> storage;
};

// "1/4" to "4x"; a step lasts 1 / factor of its nominal length.
class SpeedRatioParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumRatios = 11;
    static constexpr int32_t kNormal = 5;

    explicit SpeedRatioParameterDescriptor(const char* name);

    static double FactorOf(int32_t index);
    static const char* const kNames[kNumRatios];

private:
    IndexStorageConverter<kNumRatios, kNormal> storage;
};

// A sample step's "Fixed Pitch": "Original", "Off", "On", "On + Pitch Lane", stored as the
// index, which is also the value of the step message's enumeration.
class ParameterDescriptorFixedPitchSelect : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumChoices = 4;

    explicit ParameterDescriptorFixedPitchSelect(const char* name);

    static const char* const kNames[kNumChoices];

private:
    IndexStorageConverter<kNumChoices, 0> storage;
};

// A vector envelope's point on one axis, -127 to 127.
class VectorEGPositionParamDesc : public IntegerParameterDescriptor
{
public:
    explicit VectorEGPositionParamDesc(const char* name);
};

// "Note", "Rest", "Gate", stored elsewhere as 0, 1 and 3.
class ParameterDescriptorStepType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNote = 0;
    static constexpr int32_t kRest = 1;
    static constexpr int32_t kGate = 2;

    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 3, 0>
    {
    public:
        StorageConverter() : TableMappingStorageConverter({0, 1, 3}) {}
    };

    explicit ParameterDescriptorStepType(const char* name);

    static const char* const kNames[3];

private:
    StorageConverter storage;
};

// "Master Sequence Control Only", "Master Duration", "Slave To Master", stored as 1 to 3.
class ParameterDescriptorGeneratorMasterMode : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 3, 0>
    {
    public:
        StorageConverter() : TableMappingStorageConverter({1, 2, 3}) {}
    };

    explicit ParameterDescriptorGeneratorMasterMode(const char* name);

    static const char* const kNames[3];

private:
    StorageConverter storage;
};

} // namespace Corvane

#include "descriptors/PhaseDegreesParameterDescriptor.h"
#include "descriptors/ScaledValueParameterDescriptor.h"

namespace Corvane {

// A step's glide to the next: "Step", "Linear", "Exp", "Log"; stored as the index.
class StepTransitionTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kStep = 0;
    static constexpr int32_t kLinear = 1;
    static constexpr int32_t kExp = 2;
    static constexpr int32_t kLog = 3;

    explicit StepTransitionTypeParameterDescriptor(const char* name);

    // The share of the way from a to b at gate phase g.
    static float Curve(int32_t type, float g);
    static const char* const kNames[4];

private:
    IndexStorageConverter<4, 0> storage;
};

// A lane's glide, or "Use Step's Setting"; an unknown stored value reads as the latter.
class LaneLevelStepTransitionTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kUseSteps = 4;

    explicit LaneLevelStepTransitionTypeParameterDescriptor(const char* name);

    static const char* const kNames[5];

private:
    IndexStorageConverter<5, kUseSteps> storage;
};

// How a step-sequence step forms its value; elsewhere stored as 0, 1, 3, 2.
class ParameterDescriptorValueMode : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kContinuous = 0;
    static constexpr int32_t kRandomBipolar = 1;
    static constexpr int32_t kRandomUnipolar = 2;
    static constexpr int32_t kSampleAndHold = 3;

    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 4, 0>
    {
    public:
        StorageConverter() : TableMappingStorageConverter({0, 1, 3, 2}) {}
    };

    explicit ParameterDescriptorValueMode(const char* name);

    static const char* const kNames[4];

private:
    StorageConverter storage;
};

// The 56 curves of the shape table, stored as their shape numbers; an unknown number reads
// as "Triangle".
class ParameterDescriptorShape : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumShapes = 56;

    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, kNumShapes, 1>
    {
    public:
        StorageConverter();
    };

    explicit ParameterDescriptorShape(const char* name);

    static const char* const kNames[kNumShapes];
    static const int32_t kStoredNumbers[kNumShapes];

private:
    StorageConverter storage;
};

// Offsets and levels of shape steps in hundredths; coarse steps of a quarter.
class ShapeOffsetAndLevelParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    ShapeOffsetAndLevelParameterDescriptor(const char* name, float bottom, float top)
        : ScaledValueParameterDescriptor<100>(name, bottom, top, true, true)
    {
    }
    int32_t GetCoarseStep() const override { return 25; }
};

} // namespace Corvane
