#include "DeletedAtShutdown.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace Corvane {

namespace {

struct Registry
{
    std::list<DeletedAtShutdown*> objects; // newest at the front
};

// The lock outlives every registry so that first uses on several threads cannot race
// while the registry itself is created and dropped.
std::recursive_mutex& RegistryLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex();
    return *lock;
}

std::unique_ptr<Registry>& RegistryPointer()
{
    static std::unique_ptr<Registry>* registry = new std::unique_ptr<Registry>();
    return *registry;
}

Registry& GetRegistry()
{
    auto& pointer = RegistryPointer();
    if (!pointer)
        pointer = std::make_unique<Registry>();
    return *pointer;
}

} // namespace

DeletedAtShutdown::DeletedAtShutdown()
{
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    GetRegistry().objects.push_front(this);
}

DeletedAtShutdown::~DeletedAtShutdown()
{
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    auto& pointer = RegistryPointer();
    if (!pointer)
        return;
    auto& objects = pointer->objects;
    auto found = std::find(objects.begin(), objects.end(), this);
    if (found != objects.end())
        objects.erase(found);
}

void DeletedAtShutdown::DeleteAll()
{
    for (;;) {
        std::lock_guard<std::recursive_mutex> lock(RegistryLock());
        Registry& registry = GetRegistry();
        if (registry.objects.empty())
            break;
        // The destructor takes the lock again on this thread and unregisters itself.
        delete registry.objects.front();
    }
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    RegistryPointer().reset();
}

size_t DeletedAtShutdown::GetNumRegistered()
{
    std::lock_guard<std::recursive_mutex> lock(RegistryLock());
    auto& pointer = RegistryPointer();
    return pointer ? pointer->objects.size() : 0;
}

} // namespace Corvane
