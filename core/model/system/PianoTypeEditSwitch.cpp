/*
 * Keeps one process-wide on/off switch and applies it to every registered object. Changing the
 * switch pushes the new state to all of them, and registering brings a newcomer to the present
 * state. The registry holds plain pointers, so an object must be unregistered before it is
 * destroyed.
 */
#include "PianoTypeEditSwitch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "ServerObject.h"

namespace Corvane {

namespace {
struct PianoTypeRegistry
{
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    std::vector<ServerObject*> pianoTypes; // not owned
};

PianoTypeRegistry& Registry()
{
    // Built on first use, which C++ makes thread-safe, so it is ready even for calls made during
    // static initialisation.
    static PianoTypeRegistry registry;
    return registry;
}
} // namespace

void SetPianoTypeEditEnabled(bool on)
{
    PianoTypeRegistry& registry = Registry();
    if (registry.enabled.load() == on)
        return;
    // Held across the store and the loop, so an object registering meanwhile either is in the list
    // or reads the new value. SetEnabled runs under this non-recursive mutex and must not call
    // back into the functions here that lock it.
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.enabled.store(on);
    for (ServerObject* pianoType : registry.pianoTypes)
        pianoType->SetEnabled(on);
}

bool IsPianoTypeEditEnabled()
{
    return Registry().enabled.load();
}

void RegisterPianoType(ServerObject* pianoType)
{
    if (pianoType == nullptr)
        return;
    PianoTypeRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Duplicates are not filtered: an object registered twice needs two calls to
    // UnregisterPianoType, which drops one entry each time and ignores unknown pointers.
    registry.pianoTypes.push_back(pianoType);
    pianoType->SetEnabled(registry.enabled.load());
}

void UnregisterPianoType(ServerObject* pianoType)
{
    PianoTypeRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = std::find(registry.pianoTypes.begin(), registry.pianoTypes.end(), pianoType);
    if (found != registry.pianoTypes.end())
        registry.pianoTypes.erase(found);
}

} // namespace Corvane
