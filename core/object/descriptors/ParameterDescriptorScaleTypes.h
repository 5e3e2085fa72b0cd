#pragma once

#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

namespace PitchLaneScales {
// The chromatic scale types in the order of the list, index 0 "Major".
enum ChromaticScaleTypes
{
    kMajor = 0,
    kNumChromaticScaleTypes = 26,
};
} // namespace PitchLaneScales

// The scale of a pitch lane or a scale setting; stored as the protocol's scale type.
class ParameterDescriptorScaleTypes : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::ScaleType, PitchLaneScales::ChromaticScaleTypes,
                                              PitchLaneScales::kNumChromaticScaleTypes, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    ParameterDescriptorScaleTypes(const char* name, bool withIntensityDescriptor);

    static const char* const kNames[PitchLaneScales::kNumChromaticScaleTypes];
};

} // namespace Corvane
