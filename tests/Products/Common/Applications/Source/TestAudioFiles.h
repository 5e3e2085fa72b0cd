#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace TestAudio
{
// A fresh folder under the test temp folder, removed by the destructor.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& Get() const { return folder; }
    juce::File Child(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

struct AudioShape
{
    int channels = 1;
    int frames = 1000;
    double sampleRate = 44100.0;
    int bitsPerSample = 16;
    // Sample value of channel c at frame i; a ramp by default.
    std::function<float(int channel, int frame)> value;
    juce::StringPairArray metadata;
};

// Writes a WAV, FLAC or AIFF file (chosen by the extension) through the library's writers.
bool WriteAudioFile(const juce::File& file, const AudioShape& audio);

// Metadata for a WAV smpl chunk with one forward loop.
juce::StringPairArray WavLoop(int loopStart, int loopEnd, int numLoops = 1);
// Metadata for an AIFF INST sustain loop over markers 1 and 2 at the given frames.
juce::StringPairArray AiffMarkerLoop(int firstFrame, int secondFrame);
juce::StringPairArray UnityNote(int note);
} // namespace TestAudio
