#pragma once

#include <cstddef>

namespace Corvane {

// Base of process-wide singletons that are deleted in one pass at shut-down, newest
// first, while the rest of the program is still intact.
class DeletedAtShutdown
{
public:
    DeletedAtShutdown();
    virtual ~DeletedAtShutdown();

    DeletedAtShutdown(const DeletedAtShutdown&) = delete;
    DeletedAtShutdown& operator=(const DeletedAtShutdown&) = delete;

    // Deletes every registered object, newest first, then drops the registry; a later
    // registration starts a new one.
    static void DeleteAll();
    static size_t GetNumRegistered();
};

} // namespace Corvane
