#pragma once

#include "ServerObject.h"

namespace Corvane {

// The engine context's "Progress" object: every running global progress item is one of
// its children, so that clients find all running operations in one place.
class ProgressManager : public ServerObject
{
public:
    ProgressManager() : ServerObject("Progress") {}
};

} // namespace Corvane
