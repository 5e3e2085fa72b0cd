#pragma once

#include "ParameterStorageConverter.h"
#include "ValueParameterDescriptors.h"

#include "Bank/InstrumentTrack.pb.h"

namespace Corvane {

// "X+", "X-", "Y+", "Y-", "Off": the vector envelope output that drives an instrument
// track's volume; an unknown stored value reads as "Off".
class ParameterDescriptorVectorEGOutputSelect : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::InstrumentTrack_VectorEGOutputSelectType, int32_t, 5, 4>
    {
    public:
        StorageConverter();
    };

    explicit ParameterDescriptorVectorEGOutputSelect(const char* name);

private:
    StorageConverter storage;
};

} // namespace Corvane
