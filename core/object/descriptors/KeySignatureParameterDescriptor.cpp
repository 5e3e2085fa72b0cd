/*
 * Builds a list of 12 choices from the note names of MidiKeyParameterDescriptor; a value is an
 * index into that list.
 */
#include "KeySignatureParameterDescriptor.h"

namespace Corvane {

KeySignatureParameterDescriptor::KeySignatureParameterDescriptor(const char* descriptorName,
                                                                 bool withIntensityDescriptor)
    : FixedStringListParameterDescriptor(descriptorName, MidiKeyParameterDescriptor::kNoteNames, 12, nullptr,
                                         withIntensityDescriptor, 0)
{
}

} // namespace Corvane
