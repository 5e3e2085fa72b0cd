/*
 * Publishes two text parameters whose initial values are built in the constructor: "unknown" for
 * the version and "unknown@unknown" for the builder.
 */
#include "VersionInformation.h"

#include <sstream>

#include "ServerParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {

VersionInformation::VersionInformation() : ServerObject("Version")
{
    std::ostringstream builderText;
    builderText << "unknown" << '@' << "unknown";
    AddParameter(&version, "Version", &NullParameterDescriptor, TextValue("unknown"), 1);
    AddParameter(&builder, "Builder", &NullParameterDescriptor, TextValue(builderText.str()), 1);
}

VersionInformation::~VersionInformation()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
