#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common
{
// The audio files the editors take by drag and drop, by extension, whatever its case.
bool HasAudioFileExtension(const juce::File& file);
// Every such file in the folder and its sub-folders, hidden ones left out, in the order
// the search finds them.
juce::Array<juce::File> FindAudioFilesIn(const juce::File& folder);
// The text after the last path separator (either kind), or all of it without one.
juce::String FileNameOf(const juce::String& path);
} // namespace Corvane::Common
