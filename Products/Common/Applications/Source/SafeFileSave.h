#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace Corvane::Common
{
// Replaces a file as a whole: the bytes go to a temporary file in the same folder, which
// is flushed to disk and then renamed over the target, so a failed save leaves the old
// file intact. Missing parent folders are created. False when any step fails.
bool SaveFileSafely(const juce::File& target, const std::string& bytes);
} // namespace Corvane::Common
