#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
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

    // Reads the file's description and metadata and, when readFrames is set, its frames;
    // onFramesRead hears the 16-bit bytes of each block of frames as it is read.
    bool ReadAudioFile(const juce::File& path, bool readFrames,
                       const std::function<void(int64_t bytes)>& onFramesRead = {});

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

private:
    // The formats every audio file of a document is read through; only ReadAudioFile opens
    // files with them, after its checks of what the readers would trust.
    static juce::AudioFormatManager& GetFormatManager();
};

// The random numbers of the 16-bit conversion: a 32-bit linear congruential generator
// (state * 214013 + 2531011, modulo 2^32) whose bits 16..30 are the number (0..32767),
// starting from state 1, so that a conversion dithers the same way in every run. Each load
// has its own, so loads on several threads take no lock and read a file into the same frames
// whatever else runs.
class DitherRandom
{
public:
    static constexpr int kMax = 32767;

    int Next()
    {
        state = state * kMultiplier + kIncrement;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

    // The next count numbers, as count calls of Next() give them; several steps at a time.
    void Fill(int* numbers, int count);

private:
    static constexpr uint32_t kMultiplier = 214013u;
    static constexpr uint32_t kIncrement = 2531011u;

    uint32_t state = 1;
};

// One step of the 16-bit conversion: triangular high-pass dither with the channel's
// previous random number (15-bit values). Exact: no rounding of the arithmetic decides the
// result.
int16_t DitherTo16Bit(float value, int newRandom, int previousRandom);
// The same for the value k / 32768 of a 16-bit sample (-32768 <= k <= 32767), in integers.
int16_t DitherSample16(int k, int newRandom, int previousRandom);
} // namespace Corvane::Common
