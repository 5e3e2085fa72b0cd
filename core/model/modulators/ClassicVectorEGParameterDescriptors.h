#pragma once

#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "Bank/InstrumentTrack.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"

namespace Corvane {

// "Loud" or "Smooth", stored as the index; an unknown value reads as "Loud".
class ParameterDescriptorClassicVEGVolumeMode : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumModes = 2;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::ClassicVectorEG::VolumeMode, int32_t, kNumModes, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorClassicVEGVolumeMode(const char* name);

    static const char* const kNames[kNumModes];
};

// The points the envelope loops over, forward or back and forth; stored as the index, an
// unknown value reads as "0->3".
class ParameterDescriptorClassicVEGLoopType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumLoopTypes = 5;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::ClassicVectorEG::LoopType, int32_t, kNumLoopTypes, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorClassicVEGLoopType(const char* name);

    static const char* const kNames[kNumLoopTypes];
};

// Which output of the vector envelope sets a track's volume: the four outputs, then "Off".
// The stored values put "Off" first, so each choice stores its own value and an unknown
// value reads as "Off".
class ParameterDescriptorVectorEGOutputSelect : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumChoices = 5;
    static constexpr int32_t kOff = 4;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::InstrumentTrack::VectorEGOutputSelectType, int32_t,
                                              kNumChoices, kOff>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorVectorEGOutputSelect(const char* name);

    static const char* const kNames[kNumChoices];
};

} // namespace Corvane
