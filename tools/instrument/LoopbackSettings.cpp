/*
 * Builds the settings object under the given name and registers its own member as the parameter
 * beneath it.
 */
#include "LoopbackSettings.h"

#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

namespace Tessary::Instrument {

LoopbackSettings::LoopbackSettings(const char* productName) : ServerObject(productName)
{
    AddParameter(&memoryProtect, "Memory Protect", &Corvane::BoolNonModulatableDescriptor, Corvane::IntValue(0), 1);
}

} // namespace Tessary::Instrument
