/*
 * Collects the entries of a planned key layout and keeps a running total of their sample bytes,
 * counted at two bytes per sample.
 */
#include "KeyZonePlan.h"

namespace Corvane::Common
{
void KeyZonePlan::Add(const Entry& entry, const KeyZone& zone)
{
    entries.push_back(entry);
    const Sample& sample = zone.GetSample();
    const juce::ScopedLock lock(sample.GetAudioLock());
    if (const SampleAudioData* audio = sample.GetAudioData())
    {
        // The end offset is inclusive: 0 to 99 is 100 frames.
        const int64_t frames = static_cast<int64_t>(sample.endOffset.get()) - sample.normalStartOffset.get() + 1;
        totalSampleBytes += juce::jmax<int64_t>(0, frames) * audio->numChannels * 2;
    }
}

void KeyZonePlan::Clear()
{
    totalSampleBytes = 0;
    entries.clear();
}
} // namespace Corvane::Common
