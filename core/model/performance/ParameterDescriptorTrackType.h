#pragma once

#include "ParameterStorageConverter.h"
#include "ValueParameterDescriptors.h"

#include "Bank/Track.pb.h"

namespace Corvane {

// "Off", "Instrument", "Audio", "Aux", stored as the number of the track message's member
// for the kind (0 for "Off"); an unknown number reads back as "Off".
class ParameterDescriptorTrackType : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::Track::TrackTypeCase, int32_t, 4, 0>
    {
    public:
        StorageConverter();
    };

    explicit ParameterDescriptorTrackType(const char* name);

private:
    StorageConverter storage;
};

} // namespace Corvane
