#pragma once

#include "descriptors/ValueParameterDescriptors.h"

#include "Storage/NoteLength.pb.h"

namespace Corvane {

// The note lengths of tempo-synchronised times, index 0 "Off" to 24 "2x Breve".
enum NoteLength
{
    kNoteLengthOff = 0,
    kNumNoteLengths = 25,
};

class NoteLengthParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    // Each index stored as its protocol note length; an unknown one reads as "1/32".
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::NoteLength, NoteLength, kNumNoteLengths, 3>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    NoteLengthParameterDescriptor(const char* name, bool withIntensityDescriptor, int32_t minimum);

    // The length of an index in MIDI clocks (24 to the quarter note); 0 for "Off" and
    // for an index outside the table.
    static float GetClocks(int32_t index);

    static const char* const kNames[kNumNoteLengths];
    static const float kClocks[kNumNoteLengths];
};

} // namespace Corvane
