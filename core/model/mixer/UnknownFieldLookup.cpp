/*
 * Provides the single empty string that lookups can return by reference, created on first use.
 */
#include "UnknownFieldLookup.h"

namespace Corvane {

const std::string& EmptyUnknownFieldBytes()
{
    static const std::string empty;
    return empty;
}

} // namespace Corvane
