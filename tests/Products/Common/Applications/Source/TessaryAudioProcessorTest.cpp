#include "MultiSample.h"
#include "TessaryAudioProcessor.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace Corvane::Common
{
namespace
{

constexpr double kToneHz = 500.0; // 96 frames a cycle at 48 kHz: whole cycles loop seamlessly

class AuditionTest : public ::testing::Test
{
protected:
    AuditionTest() { processor.SetMultiSample(&model); }
    ~AuditionTest() override { processor.SetMultiSample(nullptr); }

    // A zone over [bottom, top] playing a sine recorded at 48 kHz (a constant 0.5 for hz 0),
    // looped over all its frames unless oneShot.
    KeyZone::Ptr AddToneZone(int bottom, int top, int originalKey, double hz = kToneHz, int frames = 48000,
                             bool oneShot = false, int channels = 1)
    {
        TestAudio::AudioShape audio;
        audio.channels = channels;
        audio.frames = frames;
        audio.sampleRate = 48000.0;
        audio.value = [hz](int channel, int i) {
            const double level = channel == 0 ? 0.5 : 0.25;
            return static_cast<float>(hz == 0.0 ? level : level * std::sin(2.0 * M_PI * hz * i / 48000.0));
        };
        if (!oneShot)
            audio.metadata = TestAudio::WavLoop(0, frames - 1);
        const juce::File file = folder.Child("tone" + juce::String(fileCounter++) + ".wav");
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->GetSample().LoadAudioFile(file, true, true));
        zone->bottomKey = bottom;
        zone->topKey = top;
        zone->originalKey = originalKey;
        processor.RefreshKeyZones();
        return zone;
    }

    void Prepare(double rate) { processor.prepareToPlay(rate, 512); }

    // Renders blocks of the given size; note events go in at the start of the first block.
    void Render(int frames, int blockSize, std::initializer_list<juce::MidiMessage> events = {}, int channels = 2)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent(e, 0);
        for (int done = 0; done < frames; done += blockSize)
        {
            juce::AudioBuffer<float> buffer(channels, std::min(blockSize, frames - done));
            processor.processBlock(buffer, midi);
            midi.clear();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                left.push_back(buffer.getSample(0, i));
                right.push_back(buffer.getSample(channels - 1, i));
            }
        }
    }

    static double Frequency(const std::vector<float>& x, size_t from, size_t to, double rate)
    {
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i)
            crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
        return crossings / 2.0 / ((to - from - 1) / rate);
    }

    static float Peak(const std::vector<float>& x, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < to; ++i)
            peak = std::max(peak, std::fabs(x[i]));
        return peak;
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    MultiSample model{undo};
    TessaryAudioProcessor processor;
    std::vector<float> left, right;
    int fileCounter = 0;
};

struct PitchCase
{
    double deviceRate;
    int blockSize;
    int noteOffset; // from the original key
    double expectedHz;
};

class AuditionPitch : public AuditionTest, public ::testing::WithParamInterface<PitchCase>
{
};

TEST_P(AuditionPitch, PlaysTheToneAtTheNotesPitch)
{
    const PitchCase& c = GetParam();
    AddToneZone(0, 127, 60);
    Prepare(c.deviceRate);
    const int frames = static_cast<int>(c.deviceRate); // one second
    Render(frames, c.blockSize, {juce::MidiMessage::noteOn(1, 60 + c.noteOffset, 1.0f)});
    const size_t from = static_cast<size_t>(c.deviceRate * 0.05);
    EXPECT_NEAR(Frequency(left, from, left.size(), c.deviceRate), c.expectedHz, c.expectedHz * 0.002);
    // A full-scale-half sine at level 0 plays at a quarter of that; the converter adds its 0.95.
    const float gain = c.deviceRate == 48000.0 ? 1.0f : 0.95f;
    EXPECT_NEAR(Peak(left, from, left.size()), 0.5f * 0.25f * gain, 0.01f);
    EXPECT_EQ(left, right) << "one-channel audio sounds on both outputs";
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndNotes, AuditionPitch,
    ::testing::Values(PitchCase{48000.0, 480, 0, kToneHz}, PitchCase{48000.0, 333, 12, 2 * kToneHz},
                      PitchCase{48000.0, 64, -12, kToneHz / 2}, PitchCase{44100.0, 441, 0, kToneHz},
                      PitchCase{44100.0, 100, 7, kToneHz* std::pow(2.0, 7 / 12.0)},
                      PitchCase{96000.0, 1024, 12, 2 * kToneHz}, PitchCase{192000.0, 4096, 0, kToneHz},
                      PitchCase{384000.0, 37, -12, kToneHz / 2}));

TEST_F(AuditionTest, LoopSeamPlaysOnWithoutAClick)
{
    // Ten cycles looped end to start: across every seam the signal stays a smooth sine.
    AddToneZone(0, 127, 60, kToneHz, 960);
    Prepare(48000.0);
    Render(48000, 512, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    const float amplitude = 0.5f * 0.25f;
    const float largestStep = amplitude * static_cast<float>(2.0 * M_PI * kToneHz / 48000.0);
    for (size_t i = 200; i < left.size(); ++i)
        ASSERT_LE(std::fabs(left[i] - left[i - 1]), largestStep * 1.05f + 1e-4f) << "frame " << i;
    EXPECT_NEAR(Peak(left, 200, left.size()), amplitude, 0.002f);
}

TEST_F(AuditionTest, NoteOffRampsToSilenceIn128Frames)
{
    AddToneZone(0, 127, 60, 0.0); // constant level: the output is the envelope itself
    Prepare(48000.0);
    Render(960, 64, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    const float level = 0.5f * 0.25f;
    EXPECT_NEAR(left.back(), level, 1e-3f);
    EXPECT_NEAR(processor.GetVolumeData()->left.load(), level, 1e-3f);
    EXPECT_NEAR(processor.GetVolumeData()->right.load(), level, 1e-3f);

    left.clear();
    Render(960, 64, {juce::MidiMessage::noteOff(1, 60)});
    for (size_t i = 0; i < 128; ++i)
        ASSERT_NEAR(left[i], level * (1.0f - i / 128.0f), 1e-3f) << i;
    for (size_t i = 128; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
    // The ramp falls faster than the meter, which decays by 0.999 per sample from the release on.
    EXPECT_NEAR(processor.GetVolumeData()->left.load(), level * std::pow(0.999f, 960), 1e-3f);
}

TEST_F(AuditionTest, NoteOnAndOffInOneChunkStillSoundsTheRamp)
{
    AddToneZone(0, 127, 60, 50.0);
    Prepare(48000.0);
    Render(512, 512, {juce::MidiMessage::noteOn(1, 60, 1.0f), juce::MidiMessage::noteOff(1, 60)});
    EXPECT_GT(Peak(left, 0, 128), 0.0f);
    for (size_t i = 136; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(AuditionTest, NinthNoteStealsTheOldestVoice)
{
    AddToneZone(0, 127, 60);
    Prepare(48000.0);
    Render(256, 256, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    Render(256, 256,
           {juce::MidiMessage::noteOn(1, 61, 1.0f), juce::MidiMessage::noteOn(1, 62, 1.0f),
            juce::MidiMessage::noteOn(1, 63, 1.0f), juce::MidiMessage::noteOn(1, 64, 1.0f),
            juce::MidiMessage::noteOn(1, 65, 1.0f), juce::MidiMessage::noteOn(1, 66, 1.0f),
            juce::MidiMessage::noteOn(1, 67, 1.0f), juce::MidiMessage::noteOn(1, 68, 1.0f)});
    // Releasing 61..68 must silence everything: note 60 lost its voice to 68.
    left.clear();
    Render(1024, 256,
           {juce::MidiMessage::noteOff(1, 61), juce::MidiMessage::noteOff(1, 62), juce::MidiMessage::noteOff(1, 63),
            juce::MidiMessage::noteOff(1, 64), juce::MidiMessage::noteOff(1, 65), juce::MidiMessage::noteOff(1, 66),
            juce::MidiMessage::noteOff(1, 67), juce::MidiMessage::noteOff(1, 68)});
    EXPECT_GT(Peak(left, 0, 64), 0.0f);
    EXPECT_EQ(Peak(left, 128, left.size()), 0.0f);
}

TEST_F(AuditionTest, RepeatedNoteRestartsItsVoice)
{
    AddToneZone(0, 127, 60);
    Prepare(48000.0);
    Render(256, 256, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    Render(256, 256, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    left.clear();
    Render(1024, 256, {juce::MidiMessage::noteOff(1, 60)});
    EXPECT_EQ(Peak(left, 128, left.size()), 0.0f) << "a second voice would still sound";
}

TEST_F(AuditionTest, NotesPlayTheFirstZoneThatHoldsThemAndNothingOutside)
{
    model.SetAdjustNeighbours(false); // keep the overlap as it is
    AddToneZone(40, 70, 60, 500.0);
    AddToneZone(60, 80, 60, 1500.0); // overlaps 60..70; the first zone wins there
    Prepare(48000.0);
    struct Case
    {
        int note;
        double hz;
    };
    const Case cases[] = {{60, 500.0}, {75, 1500.0 * std::pow(2.0, 15 / 12.0)}, {30, 0.0}, {90, 0.0}};
    for (const auto& c : cases)
    {
        left.clear();
        Render(24000, 480, {juce::MidiMessage::noteOn(1, c.note, 1.0f)});
        if (c.hz == 0.0)
            EXPECT_EQ(Peak(left, 0, left.size()), 0.0f) << c.note;
        else
            EXPECT_NEAR(Frequency(left, 2400, left.size(), 48000.0), c.hz, c.hz * 0.003) << c.note;
        Render(480, 480, {juce::MidiMessage::noteOff(1, c.note)});
    }
}

TEST_F(AuditionTest, KeyboardNotesArriveThroughThePendingBuffer)
{
    AddToneZone(0, 127, 60);
    Prepare(48000.0);
    {
        const juce::ScopedLock lock(processor.GetPendingMidiLock());
        processor.GetPendingMidi().addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    }
    Render(4800, 480);
    EXPECT_GT(Peak(left, 0, left.size()), 0.1f);
    EXPECT_TRUE(processor.GetPendingMidi().isEmpty());
}

TEST_F(AuditionTest, ReplacingTheSampleWhileItSoundsKeepsTheVoiceOnItsOwnData)
{
    KeyZone::Ptr zone = AddToneZone(0, 127, 60);
    Prepare(44100.0);

    // The audio thread renders and restarts notes while this thread reloads, frees frames and
    // finally removes the zone: the voices keep the frames they read alive.
    std::atomic<bool> stop{false};
    std::atomic<bool> healthy{true};
    std::thread audio([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, 441);
        for (int block = 0; !stop.load() || block < 50; ++block)
        {
            midi.clear();
            if (block % 7 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, 1.0f), 0);
            if (block % 11 == 0)
                midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (block + 5) % 24), 0);
            processor.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (!std::isfinite(buffer.getSample(c, i)) || std::fabs(buffer.getSample(c, i)) > 4.0f)
                        healthy = false;
        }
    });

    TestAudio::AudioShape shorter;
    shorter.frames = 300;
    shorter.sampleRate = 22050.0;
    shorter.value = [](int, int i) { return static_cast<float>(0.9 * std::sin(i * 0.3)); };
    const juce::File shortFile = folder.Child("short.wav");
    ASSERT_TRUE(TestAudio::WriteAudioFile(shortFile, shorter));
    const juce::File longFile = zone->GetSample().GetFilePath();
    for (int round = 0; round < 30; ++round)
    {
        EXPECT_TRUE(zone->GetSample().LoadAudioFile(round % 2 == 0 ? shortFile : longFile, true, true));
        if (round % 5 == 4)
            zone->GetSample().FreeFrames();
        processor.RefreshKeyZones(); // as the GUI thread's timer does once it sees the new audio
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    model.RemoveKeyZone(zone);
    processor.RefreshKeyZones();
    zone = nullptr;
    stop = true;
    audio.join();
    processor.ReleaseRetired();
    EXPECT_TRUE(healthy.load());
}

TEST_F(AuditionTest, NotesPlayWhatTheEditorLastHandedOverAndSoundingVoicesFollowIt)
{
    KeyZone::Ptr zone = AddToneZone(0, 127, 60);
    Prepare(48000.0);
    // Edits the audio thread has not been given yet: it still plays the values handed over.
    zone->tuneTenthsOfCents = 7000;
    zone->bottomKey = 70;
    Render(24000, 480, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    EXPECT_NEAR(Frequency(left, 2400, left.size(), 48000.0), kToneHz, kToneHz * 0.003);

    processor.RefreshKeyZones();
    left.clear();
    Render(24000, 480);
    const double raised = kToneHz * std::pow(2.0, 7 / 12.0);
    EXPECT_NEAR(Frequency(left, 2400, left.size(), 48000.0), raised, raised * 0.003);
    left.clear();
    Render(480, 480, {juce::MidiMessage::noteOff(1, 60), juce::MidiMessage::noteOn(1, 65, 1.0f)});
    Render(4800, 480);
    EXPECT_EQ(Peak(left, 600, left.size()), 0.0f) << "the zone now starts at key 70";
}

TEST_F(AuditionTest, EditsOnTheGuiThreadWhileTheAudioThreadPlays)
{
    KeyZone::Ptr zone = AddToneZone(0, 127, 60, kToneHz, 4800, false, 2);
    Prepare(44100.0);

    // Every value a note reads changes on this thread while the audio thread starts and
    // renders notes; run under a thread sanitizer to see that the two share nothing unguarded.
    std::atomic<bool> stop{false};
    std::atomic<bool> healthy{true};
    std::thread audio([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer(2, 441);
        for (int block = 0; !stop.load() || block < 50; ++block)
        {
            midi.clear();
            if (block % 3 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 40 + block % 40, 1.0f), 0);
            if (block % 5 == 0)
                midi.addEvent(juce::MidiMessage::noteOff(1, 40 + (block + 7) % 40), 0);
            processor.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (!std::isfinite(buffer.getSample(c, i)) || std::fabs(buffer.getSample(c, i)) > 8.0f)
                        healthy = false;
        }
    });

    Sample& sample = zone->GetSample();
    for (int round = 0; round < 400; ++round)
    {
        zone->tuneTenthsOfCents = (round % 9 - 4) * 1000;
        zone->originalKey = 50 + round % 20;
        zone->fixedPitch = round % 7 == 0;
        zone->bottomKey = round % 30;
        zone->topKey = 60 + round % 60;
        zone->channelSelect = round % 3;
        zone->leftLevelTenthsOfPercent = -(round % 1000);
        zone->rightLevelTenthsOfPercent = round % 1000;
        sample.boost12dB = round % 4 == 0;
        sample.oneShot = round % 5 == 0;
        sample.loopTuneTenthsOfCents = round % 100;
        sample.endOffset = 4000 + round % 799;
        sample.loopStartOffset = round % 3000;
        sample.normalStartOffset = round % 1000;
        if (round % 10 == 0)
            processor.RefreshKeyZones();
        if (round % 50 == 0)
            processor.ReleaseRetired();
    }
    stop = true;
    audio.join();
    processor.ReleaseRetired();
    EXPECT_TRUE(healthy.load());
}

// The timer that lets go of retired zones runs while more can be retired, and stops only
// once all of it is let go: then nothing of the processor holds a zone that is gone.
TEST_F(AuditionTest, HousekeepingStopsOnceNothingMoreCanBeRetired)
{
    ASSERT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    KeyZone::Ptr zone = AddToneZone(0, 127, 60);
    Prepare(48000.0);
    // Whatever retired is let go now; a second drain changes nothing.
    const auto drainedAtStop = [&] {
        const int count = zone->getReferenceCount();
        processor.ReleaseRetired();
        return !processor.IsHousekeeping() && zone->getReferenceCount() == count;
    };

    // Open: reloads are watched for.
    Render(256, 256, {juce::MidiMessage::noteOn(1, 60, 1.0f)});
    processor.Housekeep();
    EXPECT_TRUE(processor.IsHousekeeping());

    // Closed while the note sounds: the voice will retire the zone when it ends.
    processor.SetMultiSample(nullptr);
    Render(256, 256);
    processor.Housekeep();
    EXPECT_TRUE(processor.IsHousekeeping());
    const int whileSounding = zone->getReferenceCount();
    Render(1024, 256, {juce::MidiMessage::noteOff(1, 60)});
    processor.Housekeep();
    EXPECT_TRUE(drainedAtStop());
    EXPECT_EQ(whileSounding - 1, zone->getReferenceCount());

    // Closed while no device runs: the audio thread keeps its list until a device starts,
    // takes the empty one and retires its own.
    processor.SetMultiSample(&model);
    EXPECT_TRUE(processor.IsHousekeeping());
    Render(256, 256);
    processor.releaseResources();
    processor.SetMultiSample(nullptr);
    processor.Housekeep();
    EXPECT_TRUE(drainedAtStop());
    const int whileStopped = zone->getReferenceCount();
    Prepare(48000.0);
    EXPECT_TRUE(processor.IsHousekeeping());
    Render(256, 256);
    processor.Housekeep();
    EXPECT_TRUE(drainedAtStop());
    EXPECT_EQ(whileStopped - 1, zone->getReferenceCount());

    // Open without zones, as a new document is: nothing to play, nothing to reload.
    processor.SetMultiSample(&model);
    EXPECT_TRUE(processor.IsHousekeeping());
    Render(256, 256);
    model.RemoveKeyZone(zone);
    processor.Housekeep(); // sees the zone gone and hands the empty list over
    EXPECT_TRUE(processor.IsHousekeeping());
    Render(256, 256);
    processor.Housekeep();
    EXPECT_TRUE(drainedAtStop());
    // A zone added starts it again.
    AddToneZone(0, 127, 60);
    EXPECT_TRUE(processor.IsHousekeeping());
}

TEST_F(AuditionTest, ProcessorIdentity)
{
    EXPECT_EQ(processor.getName(), "TAVU Tessary");
    EXPECT_EQ(processor.getProgramName(0), "Program Name");
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.hasEditor());
    EXPECT_EQ(processor.getTailLengthSeconds(), 60.0);
}

} // namespace
} // namespace Corvane::Common
