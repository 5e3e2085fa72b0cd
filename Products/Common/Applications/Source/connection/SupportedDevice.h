#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane::Common
{
// One instrument model the application may connect to.
struct SupportedDevice
{
    // The announced service name of such an instrument begins with it.
    juce::String deviceName;
    // What the instrument's server must report as its product code.
    juce::String modelCode;
    // Lowest instrument software version "major.minor.patch"; empty for no check.
    juce::String minimumVersion;
};

// The first row, in table order, whose device name begins the instance name (letter case
// counting); null when none does.
const SupportedDevice* FindSupportedDevice(const std::vector<SupportedDevice>& devices,
                                           const juce::String& instanceName);

// Whether an instrument's version passes the row's minimum: an empty minimum passes all;
// otherwise the version must have exactly three dot-separated parts and must not be lower
// than the minimum, compared number by number.
bool MeetsMinimumVersion(const juce::String& version, const juce::String& minimumVersion);
} // namespace Corvane::Common
