#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Bonjour
{
class Service;
}

namespace Corvane
{
// Finds instruments on the local network. The found-device list holds one entry per
// resolved instrument whose name begins with a supported device name.
class NetworkDiscovery
{
public:
    virtual ~NetworkDiscovery() = default;

    // Guards the found-device list; re-entrant.
    const juce::CriticalSection& GetLock() const { return lock; }
    // The number of found devices, read under the lock.
    int GetNumFoundDevices() const;

protected:
    juce::CriticalSection lock;
    std::vector<Bonjour::Service*> reportedServices;
};
} // namespace Corvane
