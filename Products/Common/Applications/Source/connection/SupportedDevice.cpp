/*
 * Picks the table row for an announced instrument and checks its software version against a
 * minimum.
 */
#include "SupportedDevice.h"

#include "VersionNumbers.h"

namespace Corvane::Common
{
namespace
{
constexpr int kVersionParts = 3;
}

const SupportedDevice* FindSupportedDevice(const std::vector<SupportedDevice>& devices,
                                           const juce::String& instanceName)
{
    // The first match wins, so a longer name must stand before a shorter one that begins it.
    for (const auto& device : devices)
        if (instanceName.startsWith(device.deviceName))
            return &device;
    return nullptr;
}

bool MeetsMinimumVersion(const juce::String& version, const juce::String& minimumVersion)
{
    if (minimumVersion.isEmpty())
        return true;
    if (juce::StringArray::fromTokens(version, ".", "").size() != kVersionParts)
        return false;
    // Only the first three numbers of the minimum count.
    auto minimum = SplitVersionNumbers(minimumVersion);
    // Missing numbers become zeros, so a minimum of "2.1" is compared as 2.1.0.
    minimum.resize(kVersionParts, 0);
    return CompareVersionNumbers(version, juce::String(minimum[0]) + "." + juce::String(minimum[1]) + "."
                                              + juce::String(minimum[2]))
           >= 0;
}
} // namespace Corvane::Common
