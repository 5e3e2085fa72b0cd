#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace Corvane::Common
{
// A sample's decoded audio: 16-bit interleaved frames with the file's description and
// metadata. The frames may be absent when only the description was read.
class SampleAudioData
{
public:
    static constexpr int kMaxChannels = 2;
    // The start offset must stay at least 8 frames before the end offset, so a file needs
    // at least 9 frames for the offset rules to hold.
    static constexpr int kMinFrames = 9;
    static constexpr int64_t kMaxSampleBytes = 512000000;
    static constexpr int kReadBlockFrames = 16384;

    // Reads the file's description and metadata and, when readFrames is set, its frames.
    bool ReadAudioFile(const juce::File& path, bool readFrames);

    bool HasFrames() const { return !frames.empty(); }
    void FreeFrames();

    int numChannels = 0;
    int bytesPerSample = 2;
    int sampleRate = 0;
    // Semitones relative to 48000 Hz.
    float pitchOffset = 0.0f;
    int numFrames = 0;
    std::vector<int16_t> frames;
    juce::StringPairArray metadata; // keys compared without regard to case

    // The formats every audio file of a document is read through.
    static juce::AudioFormatManager& GetFormatManager();
};

// One step of the 16-bit conversion: triangular high-pass dither with the channel's
// previous random number (15-bit values).
int16_t DitherTo16Bit(float value, int newRandom, int previousRandom);
} // namespace Corvane::Common
