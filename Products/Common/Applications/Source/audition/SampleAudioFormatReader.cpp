/*
 * Serves a zone's in-memory 16-bit frames to JUCE as 32-bit integers. The constructor copies the
 * sample's description into the base class's fields under the sample's audio lock; readSamples
 * takes that lock again and looks the data up afresh, because it may have changed between calls.
 */
#include "SampleAudioFormatReader.h"

#include <algorithm>

namespace Corvane::Common
{

// The base class takes ownership of a stream, so it is given an empty one that readSamples does
// not use.
SampleAudioFormatReader::SampleAudioFormatReader(KeyZone::Ptr keyZone)
    : juce::AudioFormatReader(new juce::MemoryInputStream(nullptr, 0, false), kFormatName), zone(std::move(keyZone))
{
    const juce::ScopedLock lock(zone->GetSample().GetAudioLock());
    const SampleAudioData* data = zone->GetSample().GetAudioData();
    jassert(data != nullptr);
    if (data == nullptr)
        return;
    bytesPerFrame = data->bytesPerSample * data->numChannels;
    sampleRate = static_cast<double>(data->sampleRate);
    bitsPerSample = static_cast<unsigned int>(data->bytesPerSample * 8);
    lengthInSamples = data->numFrames;
    numChannels = static_cast<unsigned int>(data->numChannels);
    usesFloatingPointData = false;
}

SampleAudioFormatReader::~SampleAudioFormatReader()
{
    zone = nullptr;
}

bool SampleAudioFormatReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                          juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                      numSamples, lengthInSamples);

    const Sample& sample = zone->GetSample();
    const juce::ScopedLock lock(sample.GetAudioLock());
    const SampleAudioData* data = sample.GetAudioData();
    if (numSamples <= 0 || data == nullptr || startSampleInFile < 0 || startSampleInFile >= data->numFrames)
        return true;

    // The data may have been replaced by a shorter file since this reader was made, or have
    // only its description left: read only the frames that are there.
    const int channels = data->numChannels;
    const juce::int64 present = static_cast<juce::int64>(data->frames.size()) / std::max(channels, 1);
    int remaining = static_cast<int>(std::min<juce::int64>(numSamples, present - startSampleInFile));
    // 5760 bytes make 1440 stereo frames; std::max avoids a division by zero in a reader built
    // without data.
    const int blockFrames = kBlockBytes / std::max(bytesPerFrame, 1);
    const int16_t* source = data->frames.data() + startSampleInFile * channels;
    int offset = startOffsetInDestBuffer;
    while (remaining > 0)
    {
        const int block = std::min(remaining, blockFrames);
        for (int i = 0; i < numDestChannels; ++i)
        {
            int* destination = destChannels[i];
            if (destination == nullptr)
                continue;
            // Multiplying by 65536 moves the sample to the top half of the 32-bit range: 16384
            // becomes 1073741824, half of full scale. Destination channels the sample lacks get
            // zeros.
            for (int k = 0; k < block; ++k)
                destination[offset + k] = i < channels ? static_cast<int>(source[k * channels + i]) * 65536 : 0;
        }
        source += static_cast<ptrdiff_t>(block) * channels;
        offset += block;
        remaining -= block;
    }
    return true;
}

} // namespace Corvane::Common
