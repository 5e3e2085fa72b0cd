#include "AudioFileNames.h"

namespace Corvane::Common
{
namespace
{
const juce::StringArray& AudioExtensions()
{
    static const juce::StringArray extensions { "wav", "wave", "aif", "aiff" };
    return extensions;
}
} // namespace

bool HasAudioFileExtension(const juce::File& file)
{
    return AudioExtensions().contains(file.getFileExtension().fromFirstOccurrenceOf(".", false, false), true);
}

juce::Array<juce::File> FindAudioFilesIn(const juce::File& folder)
{
    // Matched here rather than by wildcard: names are case sensitive on this system and
    // "KICK.WAV" must be found as well as "kick.wav".
    juce::Array<juce::File> found;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
        if (HasAudioFileExtension(entry.getFile()))
            found.add(entry.getFile());
    return found;
}

juce::String FileNameOf(const juce::String& path)
{
    return path.substring(juce::jmax(path.lastIndexOfChar('\\'), path.lastIndexOfChar('/')) + 1);
}
} // namespace Corvane::Common
