#pragma once

#include "KeyZone.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Corvane::Common
{

// Presents a key zone's decoded sample, held in memory as interleaved 16-bit frames, as an
// audio format reader for the waveform thumbnail and the exact drawing of the waveform view.
class SampleAudioFormatReader : public juce::AudioFormatReader
{
public:
    static constexpr const char* kFormatName = "Sample Memory";

    // The zone's sample must have audio data.
    explicit SampleAudioFormatReader(KeyZone::Ptr zone);
    ~SampleAudioFormatReader() override;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    // Bytes the source is copied in at a time, so the sample's lock is held in short spans.
    static constexpr int kBlockBytes = 5760;

    KeyZone::Ptr zone; // keeps the zone, its sample and the audio data owner alive
    int bytesPerFrame = 0;
};

} // namespace Corvane::Common
