/*
 * Provides the display names of the tempo source parameter and the table linking its stored
 * message values to list positions.
 */
#include "BPMParameterDescriptors.h"

namespace Corvane {
namespace BPMParameterDescriptors {

namespace {
// The order must match both the SyncSwitch enum and the converter's table: position 1 is "System
// Tempo", kSyncSwitchMidi and the stored MIDI value.
const char* const kSyncSwitchNames[] = {"Off", "System Tempo", "BPM"};
}

SyncSwitchParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_OFF,
                                    TavuProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_MIDI,
                                    TavuProtocolMessage::BPMParameter_SyncSwitch_SYNC_SWITCH_BPM})
{
}

SyncSwitchParameterDescriptor::SyncSwitchParameterDescriptor(const char* descriptorName, bool withIntensityDescriptor)
    : FixedStringListParameterDescriptor(descriptorName, kSyncSwitchNames, 3, &storage, withIntensityDescriptor, 0)
{
}

} // namespace BPMParameterDescriptors
} // namespace Corvane
