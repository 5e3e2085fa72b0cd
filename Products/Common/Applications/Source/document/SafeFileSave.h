#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace Corvane::Common
{
// Replaces a document as a whole through the file system's one-step replacement, so a
// failed save leaves the old file intact. Missing parent folders are created. False when
// any step fails.
bool SaveFileSafely(const juce::File& target, const std::string& bytes);
} // namespace Corvane::Common
