#pragma once

#include "Parameter.h"
#include "ServerObject.h"

namespace Corvane {

// The "Version" child of the system preferences: two read-only texts that clients read
// to learn the instrument's software version.
class VersionInformation : public ServerObject
{
public:
    VersionInformation();
    ~VersionInformation() override;

    ReadOnlyStringParameter& GetVersion() { return version; }
    ReadOnlyStringParameter& GetBuilder() { return builder; }

private:
    ReadOnlyStringParameter version;
    ReadOnlyStringParameter builder;
};

} // namespace Corvane
