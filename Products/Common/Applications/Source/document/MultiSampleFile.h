#pragma once

#include <juce_core/juce_core.h>

namespace Corvane::Common
{
class ApplicationContext;

constexpr const char* kMultiSampleFileExtension = ".tavumultisample";
constexpr const char* kAudioFilePatterns = "*.wav;*.wave;*.aif;*.aiff";

// Finds an audio file that a document names but that is not where the document says:
// beside the document, then in the search folders, then by asking the user. Gives the
// empty file when none is found, the user skips, or cancels (which sets *cancel).
// Folders the user names join the search folders. File names match without regard to
// case, as documents come from systems whose file names ignore it.
juce::File LocateMissingFile(ApplicationContext& context, const juce::String& storedPath,
                             juce::StringArray& searchFolders, const juce::File& documentFolder,
                             const juce::String& patterns, bool* cancel);

// The first file below folder (recursively) whose name equals name without regard to case.
juce::File FindFileRecursively(const juce::File& folder, const juce::String& name);
// The file a relative path names below folder, each component matched without regard to
// case when the exact path does not exist.
juce::File FindChildIgnoringCase(const juce::File& folder, const juce::String& relativePath);
} // namespace Corvane::Common
