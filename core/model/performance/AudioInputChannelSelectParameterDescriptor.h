#pragma once

#include "ParameterStorageConverter.h"
#include "ValueParameterDescriptors.h"

namespace Corvane {

// Which channel of its input an audio track takes: "Original", "L", "R", stored as the
// index, which is also the value of the track message's enumeration.
class AudioInputChannelSelectParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumChoices = 3;

    explicit AudioInputChannelSelectParameterDescriptor(const char* name);

    static const char* const kNames[kNumChoices];

private:
    IndexStorageConverter<kNumChoices, 0> storage;
};

} // namespace Corvane
