/*
 * Supplies the list of tempo-synchronised note lengths and translates an index into text, MIDI
 * clocks or its stored protocol value. The three tables share one index order, so an entry added
 * or moved in one must be added or moved in the others.
 */
#include "NoteLengthParameterDescriptor.h"

namespace Corvane {

const char* const NoteLengthParameterDescriptor::kNames[kNumNoteLengths] = {
    "Off",     "1/32 triplet",  "1/64 dotted",  "1/32",  "1/16 triplet",     "1/32 dotted",
    "1/16",    "1/8 triplet",   "1/16 dotted",  "1/8",   "1/4 triplet",      "1/8 dotted",
    "1/4",     "1/2 triplet",   "1/4 dotted",   "1/2",   "Whole triplet",    "1/2 dotted",
    "Whole",   "Breve triplet", "Whole dotted", "Breve", "2x Breve triplet", "Breve dotted",
    "2x Breve"};

// Dotted lengths are 1.5 times the plain one and triplets two thirds of it: "1/4" is 24, so "1/4
// dotted" is 36 and "1/4 triplet" 16.
const float NoteLengthParameterDescriptor::kClocks[kNumNoteLengths] = {
    0.0f,  2.0f,  2.25f, 3.0f,  4.0f,  4.5f,  6.0f,   8.0f,   9.0f,   12.0f,  16.0f,  18.0f, 24.0f,
    32.0f, 36.0f, 48.0f, 64.0f, 72.0f, 96.0f, 128.0f, 144.0f, 192.0f, 256.0f, 288.0f, 384.0f};

float NoteLengthParameterDescriptor::GetClocks(int32_t index)
{
    return index >= 0 && index < kNumNoteLengths ? kClocks[index] : 0.0f;
}

// The position is the list index and the number its stored value: index 0, "Off", is stored as 20.
// Changing a number changes how existing data reads back.
NoteLengthParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {20, 19, 25, 9, 8, 21, 7, 6, 10, 5, 4, 11, 3, 2, 13, 1, 15, 14, 0, 23, 16, 17, 24, 22, 18})
{
}

const NoteLengthParameterDescriptor::StorageConverter& NoteLengthParameterDescriptor::StorageConverter::GetInstance()
{
    // Fixed at compile time in effect: the three "Note Length" descriptors share it.
    static const StorageConverter instance;
    return instance;
}

NoteLengthParameterDescriptor::NoteLengthParameterDescriptor(const char* descriptorName, bool withIntensityDescriptor,
                                                             int32_t minimum)
    : FixedStringListParameterDescriptor(descriptorName, kNames, kNumNoteLengths, &StorageConverter::GetInstance(),
                                         withIntensityDescriptor, minimum)
{
}

} // namespace Corvane
