#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "DatabaseSelectorParameterDescriptor.h"
#include "ParameterStorageConverter.h"
#include "SampleBankBase.h"
#include "ServerParameterDescriptor.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

class MultiSampleBase;
class ServerObject;

// "Start Offset" and "Alternate Start Offset" of a multisample zone: 0 the normal start,
// 1..6 the additional offsets, 7 and 8 the two special offsets. Which values are valid
// follows the zone's multisample, so every zone owns one.
class StartOffsetParameterDescriptor : public IntParameterDescriptor
{
public:
    static constexpr int32_t kLegato = SampleBase::kLegatoStartOffset;
    static constexpr int32_t kLoopOnly = SampleBase::kLoopOnlyStartOffset;
    static constexpr int32_t kMaxAdditional = SampleBase::kAdditionalStartOffsets;

    StartOffsetParameterDescriptor();

    int32_t GetMinimumInt() const override { return 0; }
    int32_t GetMaximumInt() const override { return kLoopOnly; }
    bool IsValidValue(const Value& value) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

    // From the multisample's start-offset count; null offers only "Off".
    void UpdateFromMultiSample(MultiSampleBase* multiSample);
    // The same from a start-offset count.
    void UpdateFromStartOffsetCount(int count);

    int32_t GetAdditionalCount() const { return additionalCount; }
    bool IsLegatoAvailable() const { return legatoAvailable; }
    bool IsLoopOnlyAvailable() const { return loopOnlyAvailable; }

    // "1st", "2nd", "3rd", then "4th" and so on.
    static std::string OrdinalText(int32_t n);

private:
    int32_t additionalCount = 0;
    bool legatoAvailable = false;
    bool loopOnlyAvailable = false;
};

// "Stereo", "Left" or "Right" of a sample reference; one shared instance serves all zones.
class StereoChannelSelectParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 3, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    static constexpr int32_t kStereo = 0;
    static constexpr int32_t kLeft = 1;
    static constexpr int32_t kRight = 2;

    StereoChannelSelectParameterDescriptor();
    static const char* const kNames[3];
};

// "Type" of a velocity layer: a multisample zone or a wave sequence, stored as the case
// number of the zone message's alternative.
class ParameterDescriptorVelocityZoneType : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 2, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    static constexpr int32_t kMultiSample = 0;
    static constexpr int32_t kWaveSequence = 1;

    ParameterDescriptorVelocityZoneType();
    static const char* const kNames[2];
};

// "MultiSample" of a zone: multisample records of the sound database, or multisamples of
// the loaded sample banks named by their bank ids.
class MultiSampleSelectorParameterDescriptor : public DatabaseSelectorParameterDescriptorBase
{
public:
    static constexpr const char* kMissing = "(Missing multisample)";

    explicit MultiSampleSelectorParameterDescriptor(ServerObject* owner);

    ParameterType GetParameterType() const override { return kDatabaseUuidSelector; }
    void ConvertTextToValue(Value& out, const std::string& text) const override;
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertValueToStorage(Value& out, const Value& value) const override;
    void ConvertValueFromStorage(Value& out, const Value& stored) const override;

    ServerObject* GetOwner() const { return owner; }

private:
    ServerObject* owner;
};

} // namespace Corvane
