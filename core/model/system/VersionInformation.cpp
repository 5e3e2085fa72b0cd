/*
 * Fills the two version texts with fixed "unknown" placeholders when the object is built.
 */
#include "VersionInformation.h"

#include <sstream>

#include "descriptors/SharedDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

VersionInformation::VersionInformation() : ServerObject("Version")
{
    // The builder text is two parts joined by '@', here "unknown@unknown".
    std::ostringstream builderText;
    builderText << "unknown" << '@' << "unknown";
    AddParameter(&version, "Version", &NameStringDescriptor, TextValue("unknown"), 1);
    AddParameter(&builder, "Builder", &NameStringDescriptor, TextValue(builderText.str()), 1);
}

VersionInformation::~VersionInformation()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
