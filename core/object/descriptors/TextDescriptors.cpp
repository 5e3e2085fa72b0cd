/*
 * Defines the two text descriptors, which are constructed during static initialisation.
 */
#include "TextDescriptors.h"

namespace Corvane {

NameStringParameterDescriptor NameStringDescriptor("Name String");
StringParameterDescriptor SoundListNotesDescriptor("Sound List Notes", 1024);

} // namespace Corvane
