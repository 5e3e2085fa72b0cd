#pragma once

#include "KeyZone.h"
#include "SampleRateConverter.h"
#include "SampleStreamDecoder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace Corvane::Common
{

class MultiSample;

// Lets the user hear the multisample being edited: eight voices rendered four at a time at
// 48000 Hz in 64-frame chunks, mixed to stereo and converted to the device's rate.
class TessaryAudioProcessor : public juce::AudioProcessor,
                              private juce::ValueTree::Listener,
                              private juce::AsyncUpdater,
                              private juce::Timer
{
public:
    static constexpr int kNumVoices = 8;
    static constexpr int kChunkFrames = kSampleLaneBlockFrames;
    static constexpr double kInternalRate = 48000.0;
    static constexpr float kReleaseSlope = -1.0f / 128.0f;
    static constexpr float kLevelDecay = 0.999f;
    static constexpr int kMinBufferFrames = 256;

    // The linear peak levels of the output, written once per block and read by the level meter.
    struct VolumeData
    {
        std::atomic<float> left{0.0f};
        std::atomic<float> right{0.0f};
    };

    TessaryAudioProcessor();
    ~TessaryAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // GUI thread: the multisample whose zones the notes play (null for none). Its owner sets
    // null before destroying it. Edits of its zones are picked up by themselves.
    void SetMultiSample(MultiSample* multiSample);
    // GUI thread: hands the audio thread a fresh copy of the zone list with every value a
    // note plays. The audio thread reads zones only through these copies.
    void RefreshKeyZones();
    // GUI thread: lets go of zones and audio data that voices stopped using, so that nothing
    // is freed on the audio thread. Runs on a timer; tests call it directly.
    void ReleaseRetired();
    // GUI thread: the timer's work. It notices reloads of the zones' audio and lets go of
    // what was retired; with no zone to play, no voice sounding and every list handed over
    // taken (or no device running to take it), nothing more can be retired, so the timer
    // stops until a list is handed over again or a device starts. Tests call it directly.
    void Housekeep();
    bool IsHousekeeping() const { return isTimerRunning(); }

    std::shared_ptr<VolumeData> GetVolumeData() const { return volumeData; }
    // The on-screen keyboard adds its notes here while holding the lock.
    juce::MidiBuffer& GetPendingMidi() { return pendingMidi; }
    juce::CriticalSection& GetPendingMidiLock() { return pendingMidiLock; }

private:
    // The values of a zone and its sample that a note reads, as the GUI thread last saw them.
    struct ZoneSettings
    {
        int bottomKey = 0;
        int topKey = -1;
        int originalKey = 60;
        int tuneTenthsOfCents = 0;
        bool fixedPitch = false;
        int channelSelect = 0;
        int leftLevelTenthsOfPercent = 0;
        int rightLevelTenthsOfPercent = 0;
        int loopTuneTenthsOfCents = 0;
        bool oneShot = true;
        bool boost12dB = false;
        int normalStartOffset = 0;
        int endOffset = 0;
        int loopStartOffset = 0;
    };

    struct Voice
    {
        int index = 0;
        bool playing = false;
        int note = -1;
        KeyZone::Ptr zone;
        // The voice's own share of the frames it reads, so a reload cannot free them under it.
        std::shared_ptr<const SampleAudioData> audio;
        ZoneSettings settings;
    };

    struct LaneGroup
    {
        LaneParameters parameters;
        LaneState state;
        float gain[kSampleLaneCount] = {1.0f, 1.0f, 1.0f, 1.0f};
        float slope[kSampleLaneCount] = {};
        int32_t activeMask[kSampleLaneCount] = {};
    };

    // Voice lists of fixed capacity: the audio thread never allocates.
    struct VoiceList
    {
        std::array<Voice*, kNumVoices> entries{};
        int count = 0;

        void Append(Voice* voice) { entries[count++] = voice; }
        Voice* TakeFirst();
        void Remove(Voice* voice);
    };

    struct ZoneEntry
    {
        KeyZone::Ptr zone;
        std::shared_ptr<const SampleAudioData> audio;
        ZoneSettings settings;
    };

    struct ZoneList
    {
        std::vector<ZoneEntry> zones;
    };

    struct Retired
    {
        KeyZone::Ptr zone;
        std::shared_ptr<const SampleAudioData> audio;
        std::unique_ptr<ZoneList> list;
    };
    static constexpr int kRetiredSlots = 512;

    void StartVoice(int note);
    void UpdateVoicePitch(Voice& voice);
    void ReleaseNote(int note);
    void ReleaseVoice(Voice& voice);
    void FreeVoice(Voice& voice);
    void HandleMidiMessage(const juce::uint8* data, int size);
    void HandleMidiEventsBefore(juce::MidiBufferIterator& iterator, const juce::MidiBufferIterator& end, int limit);
    void RenderChunk();
    void UpdateLevels(const juce::AudioBuffer<float>& buffer);
    const ZoneEntry* FindZoneForNote(int note) const;
    void AdoptPublishedZones();
    void Retire(KeyZone::Ptr& zone, std::shared_ptr<const SampleAudioData>& audio);
    void Retire(std::unique_ptr<ZoneList>& list);
    bool PublishedAudioIsStale() const;
    void StartHousekeeping();
    void SizeBuffers(int frames);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    std::array<Voice, kNumVoices> voices;
    VoiceList activeVoices;
    VoiceList freeVoices;
    std::unique_ptr<LaneGroup> groups[2];

    juce::AudioBuffer<float> leftover;
    int leftoverRead = 0;
    int leftoverCount = 0;
    std::vector<float> stagingLeft;
    std::vector<float> stagingRight;
    alignas(16) float chunkLeft[kChunkFrames] = {};
    alignas(16) float chunkRight[kChunkFrames] = {};
    alignas(16) float laneOutput[kSampleLaneOutputFloats] = {};

    juce::MidiBuffer pendingMidi;
    juce::CriticalSection pendingMidiLock;

    std::shared_ptr<VolumeData> volumeData;
    float levelLeft = 0.0f;
    float levelRight = 0.0f;

    SampleRateConverter outputConverter;

    MultiSample* multiSample = nullptr;
    juce::ValueTree observedTree;
    // The audio thread's own list; the GUI thread publishes a newer one in publishedZones,
    // which the audio thread takes at the start of a block. Neither thread ever waits.
    std::unique_ptr<ZoneList> zoneList;
    std::atomic<ZoneList*> publishedZones{nullptr};
    // GUI thread: the audio records of the last published list, to notice reloads. Only
    // compared, never followed: the published list keeps them alive while it is current.
    std::vector<const SampleAudioData*> publishedAudio;

    juce::AbstractFifo retiredFifo{kRetiredSlots};
    std::array<Retired, kRetiredSlots> retired;
    // The voices sounding after the audio thread's last block, and whether a device is
    // prepared to call it: what tells the GUI thread that nothing more can be retired.
    std::atomic<int> soundingVoices{0};
    std::atomic<bool> prepared{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TessaryAudioProcessor)
};

} // namespace Corvane::Common
