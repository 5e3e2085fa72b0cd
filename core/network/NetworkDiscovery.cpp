#include "NetworkDiscovery.h"

namespace Corvane
{
int NetworkDiscovery::GetNumFoundDevices() const
{
    const juce::ScopedLock scopedLock(lock);
    return (int) reportedServices.size();
}
} // namespace Corvane
