/*
 * Supplies the names and storage mappings for the envelope's volume mode, its loop type and the
 * choice of output that drives a track's volume. Each descriptor passes its name list and its
 * converter to a common base class, which works with plain indices. The two lists must keep the
 * same order, because the position in both is the parameter's value.
 */
#include "ClassicVectorEGParameterDescriptors.h"

namespace Corvane {

using ClassicVectorEGMessage = TavuProtocolMessage::ClassicVectorEG;
using InstrumentTrackMessage = TavuProtocolMessage::InstrumentTrack;

// The converters are built on first use: static descriptors of other files may need them
// before this file's statics are made.

const char* const ParameterDescriptorClassicVEGVolumeMode::kNames[kNumModes] = {"Loud", "Smooth"};

// Position is meaning here: index 0 stores as loud and index 1 as smooth, as in kNames. Swapping
// entries in one list alone would make sounds load with the other mode.
ParameterDescriptorClassicVEGVolumeMode::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {ClassicVectorEGMessage::VOLUME_MODE_LOUD, ClassicVectorEGMessage::VOLUME_MODE_SMOOTH})
{
}

const ParameterDescriptorClassicVEGVolumeMode::StorageConverter&
ParameterDescriptorClassicVEGVolumeMode::StorageConverter::GetInstance()
{
    // A function-local static is made on the first call, safely even from several threads, and
    // lives to the end of the program, so descriptors can keep its address.
    static const StorageConverter instance;
    return instance;
}

// kNames holds only literals and is ready before any constructor runs, so a descriptor that is
// itself a static object can use it.
ParameterDescriptorClassicVEGVolumeMode::ParameterDescriptorClassicVEGVolumeMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumModes, &StorageConverter::GetInstance(), false, 0)
{
}

// The same index also picks the row of kVectorLoopSettings in ClassicVectorEG.cpp. "2->3" is index
// 2 and its row starts the loop at step 2; a new loop type needs an entry in both tables and in
// the converter below.
const char* const ParameterDescriptorClassicVEGLoopType::kNames[kNumLoopTypes] = {"0->3", "1->3", "2->3", "0<->3",
                                                                                  "1<->3"};

// Listed in the order of kNames: the three forward loops, then the two that run back and forth.
ParameterDescriptorClassicVEGLoopType::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {ClassicVectorEGMessage::LOOP_TYPE_0TO3_FORWARD, ClassicVectorEGMessage::LOOP_TYPE_1TO3_FORWARD,
         ClassicVectorEGMessage::LOOP_TYPE_2TO3_FORWARD, ClassicVectorEGMessage::LOOP_TYPE_0TO3_FORWARDBACKWARD,
         ClassicVectorEGMessage::LOOP_TYPE_1TO3_FORWARDBACKWARD})
{
}

const ParameterDescriptorClassicVEGLoopType::StorageConverter&
ParameterDescriptorClassicVEGLoopType::StorageConverter::GetInstance()
{
    static const StorageConverter instance;
    return instance;
}

ParameterDescriptorClassicVEGLoopType::ParameterDescriptorClassicVEGLoopType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumLoopTypes, &StorageConverter::GetInstance(), false, 0)
{
}

const char* const ParameterDescriptorVectorEGOutputSelect::kNames[kNumChoices] = {"X+", "X-", "Y+", "Y-", "Off"};

// Index 4 is "Off" here, matching kOff and the last name. The list maps by position, so the
// different order of the stored numbers does not matter.
ParameterDescriptorVectorEGOutputSelect::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({InstrumentTrackMessage::VECTOR_EG_VOLUME_CONTROL_X_PLUS,
                                    InstrumentTrackMessage::VECTOR_EG_VOLUME_CONTROL_X_MINUS,
                                    InstrumentTrackMessage::VECTOR_EG_VOLUME_CONTROL_Y_PLUS,
                                    InstrumentTrackMessage::VECTOR_EG_VOLUME_CONTROL_Y_MINUS,
                                    InstrumentTrackMessage::VECTOR_EG_VOLUME_CONTROL_OFF})
{
}

const ParameterDescriptorVectorEGOutputSelect::StorageConverter&
ParameterDescriptorVectorEGOutputSelect::StorageConverter::GetInstance()
{
    static const StorageConverter instance;
    return instance;
}

ParameterDescriptorVectorEGOutputSelect::ParameterDescriptorVectorEGOutputSelect(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumChoices, &StorageConverter::GetInstance(), false, 0)
{
}

} // namespace Corvane
