/*
 * Loads an audio file as interleaved 16-bit frames, or just its properties when the frames are not
 * wanted. The reader delivers floating-point blocks, and each value passes through DitherTo16Bit
 * with random numbers kept per channel. A file is checked before any member changes, so a rejected
 * one leaves the previous contents in place.
 */
#include "SampleAudioData.h"

#include <cmath>

namespace Corvane::Common
{
namespace
{
// Full scale is kept just below 2^15 so the dither cannot push a peak past the range.
constexpr double kDitherScale = 32766.0;
constexpr double kRandomRange = 32767.0;
} // namespace

juce::AudioFormatManager& SampleAudioData::GetFormatManager()
{
    // Made once, on first use, and never deleted, so it stays usable while static objects are
    // destroyed.
    static juce::AudioFormatManager* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}

int16_t DitherTo16Bit(float value, int newRandom, int previousRandom)
{
    // Adds half a step for rounding and a dither between -1 and +1 step, the difference of two
    // random numbers from 0 to 32767.
    const double t = static_cast<double>(value) + 0.5 / kDitherScale
                     + static_cast<double>(newRandom - previousRandom) / (kDitherScale * kRandomRange);
    double scaled = kDitherScale * t;
    if (std::isnan(scaled))
        return 0;
    // Floating-point files may exceed full scale: saturate rather than wrap.
    scaled = juce::jlimit(-32768.0, 32767.0, scaled);
    int result = static_cast<int>(scaled);
    // The cast cuts towards zero, so negative values need one less to round downwards. With equal
    // random numbers, -0.5 scales to -16382.5, is cut to -16382 and becomes -16383. At the lower
    // limit this gives -32769, hence the second clamp.
    if (t < 0.0)
        result -= 1;
    return static_cast<int16_t>(juce::jlimit(-32768, 32767, result));
}

void SampleAudioData::FreeFrames()
{
    // The swap also gives back the memory, which clear() would keep as capacity.
    std::vector<int16_t>().swap(frames);
}

bool SampleAudioData::ReadAudioFile(const juce::File& path, bool readFrames)
{
    std::unique_ptr<juce::AudioFormatReader> reader(GetFormatManager().createReaderFor(path));
    if (reader == nullptr)
        return false;

    const int64_t length = reader->lengthInSamples;
    const int64_t channels = static_cast<int64_t>(reader->numChannels);
    if (channels < 1 || channels > kMaxChannels || length < kMinFrames
        || channels * length * 2 > kMaxSampleBytes)
        return false;
    // Written as a negated range so that a NaN rate fails too.
    if (!(reader->sampleRate >= 1.0 && reader->sampleRate < 2147483648.0))
        return false;

    metadata = reader->metadataValues;
    numChannels = static_cast<int>(channels);
    sampleRate = static_cast<int>(reader->sampleRate);
    bytesPerSample = 2;
    numFrames = static_cast<int>(length);
    // The distance from 48000 in semitones: 24000 gives -12, 96000 gives +12.
    pitchOffset = 12.0f * std::log2(static_cast<float>(sampleRate)) - 12.0f * std::log2(48000.0f);
    frames.clear();

    if (!readFrames)
        return true;

    frames.assign(static_cast<size_t>(channels * length), 0);
    juce::AudioBuffer<float> block(numChannels, kReadBlockFrames);
    juce::Random random;
    int previousRandom[kMaxChannels] = {0, 0};
    for (int64_t position = 0; position < length; position += kReadBlockFrames)
    {
        const int count = static_cast<int>(std::min<int64_t>(kReadBlockFrames, length - position));
        block.clear();
        reader->read(&block, 0, count, position, true, true);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* source = block.getReadPointer(c);
            // Channels alternate, so in stereo frame 3 of channel 1 lies at index 3 * 2 + 1 = 7.
            int16_t* target = frames.data() + position * numChannels + c;
            for (int i = 0; i < count; ++i)
            {
                const int r1 = random.nextInt(32768);
                target[static_cast<size_t>(i) * static_cast<size_t>(numChannels)] =
                    DitherTo16Bit(source[i], r1, previousRandom[c]);
                previousRandom[c] = r1;
            }
        }
    }
    return true;
}
} // namespace Corvane::Common
