/*
 * Passes the three choice names, the index converter and the default index 0 to the string-list
 * base class.
 */
#include "AudioInputChannelSelectParameterDescriptor.h"

namespace Corvane {

const char* const AudioInputChannelSelectParameterDescriptor::kNames[kNumChoices] = {"Original", "L", "R"};

AudioInputChannelSelectParameterDescriptor::AudioInputChannelSelectParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumChoices, &storage, false, 0)
{
}

} // namespace Corvane
