/*
 * Supplies the four track kinds by name and the message number stored for each; position joins the
 * two lists, so a new or moved kind has to change in both.
 */
#include "ParameterDescriptorTrackType.h"

namespace Corvane {

namespace {
const char* const kTrackTypeNames[] = {"Off", "Instrument", "Audio", "Aux"};
} // namespace

ParameterDescriptorTrackType::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({0, TavuProtocolMessage::Track::kInstrumentTrack,
                                    TavuProtocolMessage::Track::kAudioTrack, TavuProtocolMessage::Track::kAuxTrack})
{
}

ParameterDescriptorTrackType::ParameterDescriptorTrackType(const char* name)
    : FixedStringListParameterDescriptor(name, kTrackTypeNames, 4, &storage, false, 0)
{
}

} // namespace Corvane
