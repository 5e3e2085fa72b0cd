#pragma once

#include <array>
#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// A choice stored as its index, with the index that an unknown stored value reads as.
template <int N, int Default>
class IndexStorageConverter : public TableMappingStorageConverter<int32_t, int32_t, N, Default>
{
public:
    IndexStorageConverter() : TableMappingStorageConverter<int32_t, int32_t, N, Default>(Identity()) {}

private:
    static std::array<int32_t, N> Identity()
    {
        std::array<int32_t, N> entries{};
        for (int i = 0; i < N; ++i)
            entries[size_t(i)] = i;
        return entries;
    }
};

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
