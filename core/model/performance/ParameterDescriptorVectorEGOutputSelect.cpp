/*
 * Supplies the names of the selectable vector envelope outputs and, in the same order, the message
 * values they are stored as.
 */
#include "ParameterDescriptorVectorEGOutputSelect.h"

namespace Corvane {

namespace {
const char* const kOutputNames[] = {"X+", "X-", "Y+", "Y-", "Off"};
} // namespace

// The last entry, position 4, is also the fallback named by the final template argument in the
// header, so moving "Off" means changing that argument too.
ParameterDescriptorVectorEGOutputSelect::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_PLUS,
                                    TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_MINUS,
                                    TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_PLUS,
                                    TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_MINUS,
                                    TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_OFF})
{
}

ParameterDescriptorVectorEGOutputSelect::ParameterDescriptorVectorEGOutputSelect(const char* name)
    : FixedStringListParameterDescriptor(name, kOutputNames, 5, &storage, false, 0)
{
}

} // namespace Corvane
