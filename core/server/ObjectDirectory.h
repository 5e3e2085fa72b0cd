#pragma once

#include <string>

#include "Object.h"

namespace Corvane {

// Finds the objects of an object server by their full "|"-separated path.
class ObjectDirectory
{
public:
    virtual ~ObjectDirectory() = default;
    // A counted reference to the object (marked client-visible), or none.
    virtual ObjectReference GetObject(const std::string& path) = 0;
};

} // namespace Corvane
