/*
 * Turns damper values into pedal noises. Each update compares the new value with the pedal side
 * and value remembered from the last one. A crossing looks up the set for that direction, then a
 * layer by travel, a key zone and its sample, and describes the sample's cached start in a
 * DamperNoise. A gap anywhere in that chain means no noise.
 */
#include "VylDamperNoiseOsc.h"

#include <cstdlib>

#include "PcmOsc.h"
#include "SampleScrambleWord.h"

namespace Corvane {

VylDamperNoiseOsc::VylDamperNoiseOsc(const char* name)
    : TypedStorableObjectBase(name), setOn("MultiSample Set On"), setOff("MultiSample Set Off")
{
    AddChild(&setOn);
    AddChild(&setOff);
}

VylDamperNoiseOsc::~VylDamperNoiseOsc()
{
    NotifyDeletedOnce();
}

void VylDamperNoiseOsc::WriteToMessage(TavuProtocolMessage::VylDamperNoiseOsc& message) const
{
    setOn.WriteToMessage(*message.mutable_multi_sample_set_on());
    setOff.WriteToMessage(*message.mutable_multi_sample_set_off());
}

void VylDamperNoiseOsc::ReadFromMessage(const TavuProtocolMessage::VylDamperNoiseOsc& message)
{
    setOn.ReadFromMessage(message.multi_sample_set_on());
    setOff.ReadFromMessage(message.multi_sample_set_off());
}

void VylDamperNoiseOsc::ResetPedal(int32_t damper)
{
    pedalDown = damper >= kDownThreshold;
    lastDamper = uint8_t(damper);
}

bool VylDamperNoiseOsc::UpdatePedal(int32_t damper, float pressLevel, float releaseLevel, DamperNoise& noise)
{
    const bool down = damper >= kDownThreshold;
    bool started = false;
    // Travel is measured from the previous value, not from the threshold: 70 to 95 presses with
    // travel 25, 79 to 80 with travel 1, and 95 to 100 crosses nothing and starts nothing.
    if (down != pedalDown)
        started = StartNoise(down, std::abs(damper - int32_t(lastDamper)), down ? pressLevel : releaseLevel, noise);
    // Both are updated even when no noise started, so a crossing without a playable sample is not
    // tried again at the next value.
    pedalDown = down;
    lastDamper = uint8_t(damper);
    return started;
}

bool VylDamperNoiseOsc::StartNoise(bool down, int32_t travel, float level, DamperNoise& noise) const
{
    const MultiSampleSet& set = down ? setOn : setOff;
    const int layerIndex = set.FindLayerForVelocity(travel);
    DynamicMultiSampleSetVelocityZone* layer = layerIndex >= 0 ? set.GetLayer(layerIndex) : nullptr;
    MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
    MultiSampleBase* multiSample = zone != nullptr ? zone->GetMultiSample() : nullptr;
    MultiSampleKeyZoneBase* keyZone = PcmOsc::FindKeyZone(multiSample, kNoiseKey);
    SampleBase* sample = keyZone != nullptr ? keyZone->GetSample() : nullptr;
    SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
    if (source == nullptr)
        return false;
    const int channels = source->GetNumChannels();
    const int64_t start = sample->GetStartOffset(0);
    // DamperNoise has room for two channels, and the start must already be in the cache.
    if ((channels != 1 && channels != 2) || !source->IsStartCacheLoaded(start, false))
        return false;

    int32_t frames = 0;
    const uint8_t* data = source->GetStartCacheData(start, frames, false);
    if (data == nullptr)
        return false;
    // The caller's noise is left untouched until every check has passed; from here on nothing of
    // an earlier noise remains in it.
    noise = DamperNoise{};
    noise.set = down ? DamperNoise::kPressed : DamperNoise::kReleased;
    noise.startData = data;
    noise.frames = frames;
    noise.channels = channels;
    noise.encoding1 = source->IsEncoded();
    if (noise.encoding1)
        for (int c = 0; c < channels; ++c) {
            noise.sampleStart[size_t(c)] = source->GetDecoderPair(c);
            noise.zoneStart[size_t(c)] = sample->GetDecoderState(0, c);
        }
    noise.descrambleWord = source->IsFactoryBank() && !noise.encoding1 ? kSampleScrambleWord : 0;
    // With level 1 and a stored zone level of 100 this gives 0.05.
    noise.gain = level * float(zone->GetLevel().GetStoredValue()) * 0.0005f;
    if (noise.encoding1)
        noise.gain *= source->GetChannelGain(0);
    return true;
}

} // namespace Corvane
