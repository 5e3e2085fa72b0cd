/*
 * Provides the scale list as display names plus a converter between list index and protocol scale
 * type. Names and protocol types are paired by position alone, so both lists must keep the same
 * order. The constructor hands the names and the shared converter to the base class, which works
 * from them.
 */
#include "ParameterDescriptorScaleTypes.h"

namespace Corvane {

// The array size is fixed by kNumChromaticScaleTypes. Raising that count without adding a name
// here would leave a null pointer at the end of the list.
const char* const ParameterDescriptorScaleTypes::kNames[PitchLaneScales::kNumChromaticScaleTypes] = {
    "Major",     "Minor",      "Hrmnic Maj", "Hrmnic Min", "Melodic Min", "Dorian",     "Phrygian",
    "Lydian",    "Mixolydian", "Locrian",    "Penta Maj",  "Penta Min",   "Diminished", "Half Dim",
    "Augmented", "Whole Tone", "Tritone",    "Blues",      "Bebop Dom",   "Flamenco",   "Romani",
    "Hungarian", "Persian",    "Harmonics",  "Acoustic",   "Enigmatic"};

// Entry i is the stored type of kNames[i]: index 21, "Hungarian", is stored as
// SCALE_TYPE_HUNGARIANMINOR. Swapping two entries here alone would make saved settings load as a
// different scale.
ParameterDescriptorScaleTypes::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {TavuProtocolMessage::SCALE_TYPE_MAJOR,           TavuProtocolMessage::SCALE_TYPE_MINOR,
         TavuProtocolMessage::SCALE_TYPE_HARMONICMAJOR,   TavuProtocolMessage::SCALE_TYPE_HARMONIC_MINOR,
         TavuProtocolMessage::SCALE_TYPE_MELODIC_MINOR,   TavuProtocolMessage::SCALE_TYPE_DORIAN,
         TavuProtocolMessage::SCALE_TYPE_PHRYGIAN,        TavuProtocolMessage::SCALE_TYPE_LYDIAN,
         TavuProtocolMessage::SCALE_TYPE_MIXOLYDIAN,      TavuProtocolMessage::SCALE_TYPE_LOCRIAN,
         TavuProtocolMessage::SCALE_TYPE_MAJORPENTATONIC, TavuProtocolMessage::SCALE_TYPE_MINORPENTATONIC,
         TavuProtocolMessage::SCALE_TYPE_DIMINISHED,      TavuProtocolMessage::SCALE_TYPE_HALFDIMINISHED,
         TavuProtocolMessage::SCALE_TYPE_AUGMENTED,       TavuProtocolMessage::SCALE_TYPE_WHOLETONE,
         TavuProtocolMessage::SCALE_TYPE_TRITONE,         TavuProtocolMessage::SCALE_TYPE_BLUESSCALE,
         TavuProtocolMessage::SCALE_TYPE_BEBOPDOMINANT,   TavuProtocolMessage::SCALE_TYPE_FLAMENCO,
         TavuProtocolMessage::SCALE_TYPE_ROMANI,          TavuProtocolMessage::SCALE_TYPE_HUNGARIANMINOR,
         TavuProtocolMessage::SCALE_TYPE_PERSIAN,         TavuProtocolMessage::SCALE_TYPE_HARMONICS,
         TavuProtocolMessage::SCALE_TYPE_ACOUSTIC,        TavuProtocolMessage::SCALE_TYPE_ENIGMATIC})
{
}

const ParameterDescriptorScaleTypes::StorageConverter& ParameterDescriptorScaleTypes::StorageConverter::GetInstance()
{
    // Built on first use, so a descriptor constructed during static initialisation in another
    // source file still gets a finished converter.
    static const StorageConverter instance;
    return instance;
}

// The final 0 is the minimum index, which keeps "Major" selectable.
ParameterDescriptorScaleTypes::ParameterDescriptorScaleTypes(const char* descriptorName, bool withIntensityDescriptor)
    : FixedStringListParameterDescriptor(descriptorName, kNames, PitchLaneScales::kNumChromaticScaleTypes,
                                         &StorageConverter::GetInstance(), withIntensityDescriptor, 0)
{
}

} // namespace Corvane
