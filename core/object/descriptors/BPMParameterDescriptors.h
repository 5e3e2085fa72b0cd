#pragma once

#include "ScaledValueParameterDescriptor.h"
#include "ValueParameterDescriptors.h"

#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"

namespace Corvane {
namespace BPMParameterDescriptors {

enum SyncSwitch
{
    kSyncSwitchOff = 0,
    kSyncSwitchMidi = 1,
    kSyncSwitchBpm = 2,
};

// Tempo in hundredths of a beat per minute.
class BPMParameterDescriptor : public ScaledValueParameterDescriptor<100>
{
public:
    using ScaledValueParameterDescriptor<100>::ScaledValueParameterDescriptor;
    int32_t GetCoarseStep() const override { return 100; }
    std::string GetUnitText() const override { return "bpm"; }
};

// Where a tempo comes from: "Off", "System Tempo", "BPM".
class SyncSwitchParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::BPMParameter_SyncSwitch, SyncSwitch, 3, 0>
    {
    public:
        StorageConverter();
    };

    SyncSwitchParameterDescriptor(const char* name, bool withIntensityDescriptor);

private:
    StorageConverter storage;
};

// A whole multiple, shown as a number and stored as a float.
class TimesParameterDescriptor : public ScaledValueParameterDescriptor<1>
{
public:
    using ScaledValueParameterDescriptor<1>::ScaledValueParameterDescriptor;
};

} // namespace BPMParameterDescriptors
} // namespace Corvane
