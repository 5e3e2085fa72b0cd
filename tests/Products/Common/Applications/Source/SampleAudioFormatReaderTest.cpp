/*
 * Tests the reader that presents a zone's 16-bit frames in memory as a JUCE audio format reader.
 * The fixture writes a sine file, loads it into a new zone and gives that zone to the reader. The
 * tests then compare what is read with the zone's own frames, and fill the destination with a
 * marker value first so that untouched elements show. The last test changes the zone behind the
 * reader's back.
 */
#include "MultiSample.h"
#include "SampleAudioFormatReader.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Corvane::Common
{
namespace
{

class SampleMemoryReaderTest : public ::testing::Test
{
protected:
    KeyZone::Ptr ZoneWith(int channels, int frames, double rate = 44100.0)
    {
        TestAudio::AudioShape audio;
        audio.channels = channels;
        audio.frames = frames;
        audio.sampleRate = rate;
        // Reaches close to both ends of the 16-bit range.
        audio.value = [](int c, int i) { return static_cast<float>(std::sin(i * 0.01 + c)); };
        // The counter gives each file its own name, so one test can make several zones.
        const juce::File file = folder.Child("s" + juce::String(counter++) + ".wav");
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->GetSample().LoadAudioFile(file, true, true));
        zone->GetSample().endOffset = frames / 2; // the reader's length is the frame count, not the end
        return zone;
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    MultiSample model{undo};
    int counter = 0;
};

TEST_F(SampleMemoryReaderTest, DescribesTheSampleInMemory)
{
    KeyZone::Ptr zone = ZoneWith(2, 5000, 22050.0);
    SampleAudioFormatReader reader(zone);
    EXPECT_EQ(reader.getFormatName(), "Sample Memory");
    EXPECT_EQ(reader.bitsPerSample, 16u);
    EXPECT_EQ(reader.lengthInSamples, 5000);
    EXPECT_EQ(reader.numChannels, 2u);
    EXPECT_EQ(reader.sampleRate, 22050.0);
    EXPECT_FALSE(reader.usesFloatingPointData);
}

TEST_F(SampleMemoryReaderTest, DeliversEachValueInTheUpperHalfOfA32BitInteger)
{
    KeyZone::Ptr zone = ZoneWith(2, 7000);
    const auto& frames = zone->GetSample().GetAudioData()->frames;
    SampleAudioFormatReader reader(zone);
    // Longer than one copy block (1440 stereo frames), from an odd start, into three channels.
    std::vector<int> a(4000, 7), b(4000, 7), c(4000, 7);
    int* dest[3] = {a.data(), b.data(), c.data()};
    // The arguments after the channel count are the offset in the destination, the first source
    // frame and the number of frames. The 3000 frames take blocks of 1440, 1440 and 120, so errors
    // at a block border would show.
    ASSERT_TRUE(reader.readSamples(dest, 3, 10, 333, 3000));
    for (int k = 0; k < 3000; ++k)
    {
        // JUCE readers with integer data deliver values aligned to the top of 32 bits, so a 16-bit
        // value is multiplied by 65536.
        ASSERT_EQ(a[10 + k], frames[(333 + k) * 2] * 65536) << k;
        ASSERT_EQ(b[10 + k], frames[(333 + k) * 2 + 1] * 65536) << k;
        // The sample has two channels, so the third destination is filled with zeros and does not
        // keep its 7.
        ASSERT_EQ(c[10 + k], 0) << k;
    }
    // Elements just before and after the 3000 written ones, 10 to 3009, keep the marker.
    EXPECT_EQ(a[9], 7);
    EXPECT_EQ(a[3010], 7);
    int lowest = 0;
    for (int v : a)
        lowest = std::min(lowest, v);
    // A value near negative full scale shows that the sign survives the widening.
    EXPECT_LT(lowest, -32000 * 65536);
}

TEST_F(SampleMemoryReaderTest, ReadingPastTheEndGivesZeros)
{
    KeyZone::Ptr zone = ZoneWith(1, 2000);
    const auto& frames = zone->GetSample().GetAudioData()->frames;
    SampleAudioFormatReader reader(zone);
    std::vector<int> out(1000, 5);
    // A null channel pointer is allowed and is skipped.
    int* dest[2] = {out.data(), nullptr};
    // The sample ends at 2000, so 100 real frames are followed by 900 zeros.
    ASSERT_TRUE(reader.readSamples(dest, 2, 0, 1900, 1000));
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(out[k], frames[1900 + k] * 65536);
    for (int k = 100; k < 1000; ++k)
        ASSERT_EQ(out[k], 0) << k;

    // Through the base class, as floats.
    juce::AudioBuffer<float> buffer(1, 200);
    ASSERT_TRUE(reader.read(&buffer, 0, 200, 1000, true, false));
    // The base class divides the 32-bit integer by 2 to the power 31, which equals the 16-bit
    // value divided by 32768.
    EXPECT_NEAR(buffer.getSample(0, 3), frames[1003] / 32768.0f, 1e-6f);
}

TEST_F(SampleMemoryReaderTest, KeepsItsZoneAliveAndReadsOnlyTheFramesThatAreThere)
{
    KeyZone::Ptr zone = ZoneWith(1, 3000);
    // This reference stays valid after the zone is removed because the reader still holds the
    // zone.
    Sample& sample = zone->GetSample();
    SampleAudioFormatReader reader(zone);
    model.RemoveKeyZone(zone);
    zone = nullptr; // the reader's reference is the last one

    std::vector<int> out(500, 5);
    int* dest[1] = {out.data()};
    EXPECT_TRUE(reader.readSamples(dest, 1, 0, 0, 500));
    EXPECT_EQ(out[100], sample.GetAudioData()->frames[100] * 65536);

    // Replaced by a shorter file after the reader was made: only its 100 frames are read.
    TestAudio::AudioShape shorter;
    shorter.frames = 100;
    const juce::File shortFile = folder.Child("short.wav");
    ASSERT_TRUE(TestAudio::WriteAudioFile(shortFile, shorter));
    ASSERT_TRUE(sample.LoadAudioFile(shortFile, true, true));
    std::fill(out.begin(), out.end(), 5);
    EXPECT_TRUE(reader.readSamples(dest, 1, 0, 0, 500));
    EXPECT_EQ(out[99], sample.GetAudioData()->frames[99] * 65536);
    // The request lies within the length of 3000 taken when the reader was made, so it is not
    // treated as reading past the end. Elements beyond the 100 available frames are left as they
    // were, not zeroed.
    EXPECT_EQ(out[100], 5);

    // Frames freed: nothing is read.
    sample.FreeFrames();
    std::fill(out.begin(), out.end(), 5);
    // The call still reports success with no frames left, and the destination keeps its contents.
    EXPECT_TRUE(reader.readSamples(dest, 1, 0, 0, 50));
    EXPECT_EQ(out[0], 5);
}

} // namespace
} // namespace Corvane::Common
