#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace Corvane::Common
{
// Helpers shared by the model's conversions to and from its stored messages.

// A float from a stored message, truncated toward zero and saturated to the int range
// (NaN reads as 0), so that damaged documents cannot overflow a conversion.
int TruncateToInt(double value);

juce::String FromUtf8(const std::string& text);

// The stored form of an audio path: relative to the document folder, forward slashes.
std::string MakeStoredPath(const juce::File& file, const juce::File& documentFolder);

// The file a stored path names: relative to the document folder or absolute; backslashes
// of documents written on other systems are accepted.
juce::File ResolveStoredPath(const std::string& storedPath, const juce::File& documentFolder);

// folder.getChildFile, but a name beginning with a tilde stays a name: JUCE would take
// "~name" for a home folder.
juce::File GetChildFileNamed(const juce::File& folder, const juce::String& relativePath);
} // namespace Corvane::Common
