/*
 * Supplies the choice names of two piano parameters and passes each list, with its length, to the
 * string-list base class.
 */
#include "PianoTypeDescriptors.h"

#include "ParameterStorageConverter.h"

namespace Corvane {

// The order follows the index constants: entry 1 is k92Keys.
const char* const ParameterDescriptorKeybedSize::kNames[3] = {"88 Keys", "92 Keys", "97 Keys"};

ParameterDescriptorKeybedSize::ParameterDescriptorKeybedSize()
    : FixedStringListParameterDescriptor("Vyl Keybed Size", kNames, 3, &storage, true, 0)
{
}

const char* const ParameterDescriptorOutputSelect::kNames[4] = {"Stereo", "Left", "Right", "L + R"};

ParameterDescriptorOutputSelect::ParameterDescriptorOutputSelect()
    : FixedStringListParameterDescriptor("Vyl Output Select", kNames, 4, &storage, false, 0)
{
}

} // namespace Corvane
