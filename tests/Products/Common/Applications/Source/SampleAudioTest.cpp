#include "MultiSample.h"
#include "SampleAudioData.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace Corvane::Common
{
namespace
{
class AudioLoadTest : public ::testing::Test
{
protected:
    juce::File Write(const juce::String& name, const TestAudio::AudioShape& audio)
    {
        const juce::File file = folder.Child(name);
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio)) << name;
        return file;
    }

    // A small file with the chunk appended; intact is what it held before.
    juce::File WriteWithChunk(const char* name, const std::vector<uint8_t>& chunk, SampleAudioData& intact)
    {
        const juce::File file = Write(name, TestAudio::AudioShape{});
        EXPECT_TRUE(intact.ReadAudioFile(file, true)) << name;
        AppendChunk(file, chunk);
        return file;
    }

    // Appends a chunk to the file, and the container's own length covers its header, so
    // that the readers meet it.
    static void AppendChunk(const juce::File& file, const std::vector<uint8_t>& chunk)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        bytes.append(chunk.data(), chunk.size());
        auto* header = static_cast<uint8_t*>(bytes.getData());
        const auto formLength = static_cast<uint32_t>(bytes.getSize() - 8);
        const uint32_t stored = file.hasFileExtension("wav") ? juce::ByteOrder::swapIfBigEndian(formLength)
                                                             : juce::ByteOrder::swapIfLittleEndian(formLength);
        std::memcpy(header + 4, &stored, 4);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    MultiSample model{undo};
};
} // namespace

TEST_F(AudioLoadTest, WavLoopMetadataSetsLoopAndEnd)
{
    TestAudio::AudioShape audio;
    audio.channels = 2;
    audio.frames = 6000;
    audio.metadata = TestAudio::WavLoop(1000, 5000);
    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    ASSERT_TRUE(zone->LoadSampleFile(Write("loop.wav", audio), false));
    const Sample& sample = zone->GetSample();
    EXPECT_FALSE(sample.oneShot.get());
    EXPECT_EQ(sample.loopStartOffset.get(), 1000);
    EXPECT_EQ(sample.endOffset.get(), 5000);
    ASSERT_NE(sample.GetAudioData(), nullptr);
    EXPECT_EQ(sample.GetAudioData()->numChannels, 2);
    EXPECT_EQ(sample.GetAudioData()->numFrames, 6000);
    EXPECT_FALSE(sample.GetAudioData()->HasFrames());

    audio.metadata = TestAudio::WavLoop(1000, 5000, 0);
    KeyZone::Ptr noLoop = model.CreateAndAddKeyZone();
    ASSERT_TRUE(noLoop->LoadSampleFile(Write("noloop.wav", audio), false));
    EXPECT_TRUE(noLoop->GetSample().oneShot.get());
    EXPECT_EQ(noLoop->GetSample().endOffset.get(), 5999);
}

TEST_F(AudioLoadTest, AiffMarkerLoopTakesTheCueOffsets)
{
    TestAudio::AudioShape audio;
    audio.frames = 4000;
    audio.metadata = TestAudio::AiffMarkerLoop(700, 3000);
    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    ASSERT_TRUE(zone->LoadSampleFile(Write("marker.aif", audio), false));
    EXPECT_FALSE(zone->GetSample().oneShot.get());
    EXPECT_EQ(zone->GetSample().loopStartOffset.get(), 700);
    EXPECT_EQ(zone->GetSample().endOffset.get(), 3000);
}

TEST_F(AudioLoadTest, OriginalKeyFromMetadataThenFileName)
{
    struct Case
    {
        const char* name;
        int unityNote;
        bool fileNameOnly;
        bool found;
        int key;
    };
    const Case cases[] = {
        {"Strings D#3.wav", -1, false, true, 51}, {"Pad_A-1.aif", -1, false, true, 9},
        {"Piano.wav", -1, false, false, 60},      {"Bass C2.wav", 40, false, true, 40},
        {"Bass C2.aiff", 40, true, true, 36},     {"Loud.wav", 300, false, true, 127},
    };
    for (const Case& c : cases)
    {
        TestAudio::AudioShape audio;
        if (c.unityNote >= 0)
            audio.metadata = TestAudio::UnityNote(c.unityNote);
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        ASSERT_TRUE(zone->LoadSampleFile(Write(c.name, audio), c.fileNameOnly)) << c.name;
        EXPECT_EQ(zone->originalKeyDetected, c.found) << c.name;
        EXPECT_EQ(zone->originalKey.get(), c.key) << c.name;
    }
}

// The note a name ends with: pitch class (C 0 .. B 11) and octave, middle C being C4.
TEST(NoteFromFileName, ReadsSharpsFlatsMinusSignsAndSeparators)
{
    struct Case
    {
        const char* path;
        int pitchClass;
        int octave;
    };
    constexpr int kNone = -100;
    const Case cases[] = {
        {"/s/Strings D#3.wav", 3, 3},
        {"/s/Pad_A-1.aif", 9, -1},
        {"/s/Piano_Eb5.wav", 3, 5},
        {"/s/Pad_Db4.wav", 1, 4},
        {"/s/PIANO_EB5.WAV", 3, 5},
        {"/s/Horn Bb2.aiff", 10, 2},
        {"/s/Pad-C2.wav", 0, 2},
        {"/s/Pad-G2.wav", 7, 2},
        {"/s/Pad-C#2.wav", 1, 2},
        {"/s/Pad-Eb5.wav", 3, 5},
        {"/s/Pad-C-1.wav", 0, -1},
        {"/s/Pad-Db-1.wav", 1, -1},
        // A "b" or "B" that is no flat leaves the note as it was read before.
        {"/s/Piano_B5.wav", 11, 5},
        {"/s/Dub4.wav", 11, 4},
        {"/s/Synth_B-1.wav", 11, -1},
        {"/s/Tuba2.wav", 9, 2},
        {"C:\\Samples\\Bass C2.wav", 0, 2},
        {"/s.v2/Lead G#4", 8, 4},
        {"/s/Piano.wav", 0, kNone},
        {"/s/Pad_C#.wav", 0, kNone},
        {"/s/Pad-.wav", 0, kNone},
    };
    for (const Case& c : cases)
    {
        const int expected = c.octave == kNone ? -1 : c.pitchClass + 12 * c.octave + 12;
        EXPECT_EQ(NoteFromFileName(c.path), expected) << c.path;
    }
}

TEST_F(AudioLoadTest, RefusesFilesOutsideTheLimitsAndLeavesNoAudio)
{
    struct Case
    {
        int channels;
        int frames;
        bool accepted;
    };
    // Nine frames is the shortest file whose start can stay 8 frames before its end.
    const Case cases[] = {{3, 100, false}, {1, 7, false}, {1, 8, false}, {1, 9, true}, {2, 100, true}};
    for (const Case& c : cases)
    {
        TestAudio::AudioShape audio;
        audio.channels = c.channels;
        audio.frames = c.frames;
        const juce::File file = Write("limits.wav", audio);
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        EXPECT_EQ(zone->LoadSampleFile(file, false), c.accepted) << c.channels << "x" << c.frames;
        EXPECT_EQ(zone->GetSample().GetAudioData() != nullptr, c.accepted);
        if (c.accepted)
        {
            const Sample& sample = zone->GetSample();
            EXPECT_GE(sample.normalStartOffset.get(), 0);
            EXPECT_LE(sample.normalStartOffset.get(), sample.endOffset.get() - 8);
            EXPECT_EQ(zone->GetSample().GetFilePath(), file);
        }
        else
        {
            EXPECT_EQ(zone->GetSample().GetFilePath(), juce::File());
        }
    }
    EXPECT_FALSE(model.CreateAndAddKeyZone()->LoadSampleFile(folder.Child("none.wav"), false));
    const juce::File junk = folder.Child("junk.wav");
    junk.replaceWithText("not audio at all");
    EXPECT_FALSE(model.CreateAndAddKeyZone()->LoadSampleFile(junk, false));
}

TEST_F(AudioLoadTest, PitchOffsetRelativeTo48k)
{
    const std::pair<double, float> rates[] = {{44100.0, -1.4670715f}, {48000.0, 0.0f}, {96000.0, 12.0f}};
    for (const auto& [rate, offset] : rates)
    {
        TestAudio::AudioShape audio;
        audio.sampleRate = rate;
        SampleAudioData data;
        ASSERT_TRUE(data.ReadAudioFile(Write("rate.wav", audio), false));
        EXPECT_EQ(data.sampleRate, static_cast<int>(rate));
        EXPECT_NEAR(data.pitchOffset, offset, 1e-5f);
    }
}

TEST_F(AudioLoadTest, DitherStaysWithinOneStepAndSaturates)
{
    std::set<int> full, negative, silence;
    for (int r1 = 0; r1 < 32768; r1 += 1021)
        for (int r2 = 0; r2 < 32768; r2 += 2039)
        {
            full.insert(DitherTo16Bit(1.0f, r1, r2));
            negative.insert(DitherTo16Bit(-1.0f, r1, r2));
            silence.insert(DitherTo16Bit(0.0f, r1, r2));
        }
    EXPECT_EQ(*full.begin(), 32765);
    EXPECT_EQ(*full.rbegin(), 32767);
    EXPECT_EQ(*negative.begin(), -32767);
    EXPECT_EQ(*negative.rbegin(), -32765);
    EXPECT_EQ(*silence.begin(), -1);
    EXPECT_EQ(*silence.rbegin(), 1);
    EXPECT_EQ(DitherTo16Bit(4.0f, 0, 32767), 32767);
    EXPECT_EQ(DitherTo16Bit(-4.0f, 32767, 0), -32768);
    EXPECT_EQ(DitherTo16Bit(std::numeric_limits<float>::quiet_NaN(), 0, 0), 0);
}

// The conversion's formula in exact integers, for a value x = k / 2^40 (every float from
// 2^-16 up, and every value a 16- or 24-bit file reads as, is one):
// 65534 * 2^40 * w * t = 65534 * w * k + 2^40 * (32767 + 2 * (r1 - r2)), with w = 32766.
int ExactDither(float value, int newRandom, int previousRandom)
{
    using Wide = __int128;
    const double scaled = std::ldexp(static_cast<double>(value), 40);
    EXPECT_EQ(scaled, std::floor(scaled)) << value;
    const Wide numerator = Wide(65534 * 32766) * static_cast<int64_t>(scaled)
                           + (Wide(1) << 40) * (32767 + 2 * (newRandom - previousRandom));
    Wide result = numerator / (Wide(65534) << 40); // toward zero
    if (numerator < 0)
        result -= 1;
    return static_cast<int>(std::clamp<Wide>(result, -32768, 32767));
}

TEST(DitherTest, RandomNumbersAreTheLinearCongruentialSequenceFromSeedOne)
{
    // state = state * 214013 + 2531011 (mod 2^32) from state 1, bits 16..30 of each state.
    const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    DitherRandom random;
    for (const int expected : first)
        EXPECT_EQ(random.Next(), expected);
    int low = DitherRandom::kMax;
    int high = 0;
    for (int i = 0; i < 1 << 20; ++i)
    {
        const int value = random.Next();
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, DitherRandom::kMax);
}

// Values where w * t is an integer, or within a step of the random numbers of one, and
// where the result saturates: the rounding of ordinary arithmetic would decide them.
TEST(DitherTest, EdgesOfTheFormulaComeOutExactly)
{
    struct Case
    {
        float value;
        int r1, r2;
        int expected;
    };
    const Case cases[] = {
        {0.25f, 0, 0, 8192},       // w * t = 8192 exactly
        {-0.25f, 0, 0, -8192},     // -8191 exactly: minus one below zero
        {-0.25f, 32767, 0, -8191}, // -8190 exactly
        {-0.25f, 0, 32767, -8193},
        {-0.75f, 0, 0, -24575},
        {0.0f, 16384, 0, 1}, // 0.5 + 16384 / 32767 is just above 1
        {0.0f, 16383, 0, 0}, // and this just below
        {0.0f, 0, 16384, -1},
        {0.0f, 0, 16383, 0},
        {-0.0f, 0, 0, 0},
        {1e-30f, 0, 16384, -1},
        {-1e-30f, 16383, 0, 0},
        {1.0f, 32767, 0, 32767},
        {-1.0f, 0, 32767, -32767},
        {1.0001f, 32767, 0, 32767}, // saturates
        {-1.0001f, 0, 32767, -32768},
        {-1.00003f, 0, 0, -32767},
        {4.0f, 0, 32767, 32767},
        {-4.0f, 32767, 0, -32768},
        {std::numeric_limits<float>::infinity(), 0, 0, 32767},
        {-std::numeric_limits<float>::infinity(), 0, 0, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DitherTo16Bit(c.value, c.r1, c.r2), c.expected) << c.value << " " << c.r1 << " " << c.r2;
}

TEST(DitherTest, EveryResultIsTheExactOneOfTheFormula)
{
    // The values of 16-bit samples as the readers give them, with random numbers that
    // cover every difference between them.
    DitherRandom random;
    for (int k = -32768; k < 32768; ++k)
    {
        const float value = static_cast<float>(k * 65536) * (1.0f / 2147483647.0f);
        for (int n = 0; n < 8; ++n)
        {
            const int r1 = random.Next();
            const int r2 = random.Next();
            ASSERT_EQ(DitherTo16Bit(value, r1, r2), ExactDither(value, r1, r2)) << value << " " << r1 << " " << r2;
        }
    }
    // Floats with every bit of their 24 set, from 2^-16 to past the saturation.
    for (int i = 0; i < 2000000; ++i)
    {
        const int mantissa = (random.Next() << 9 | random.Next() >> 6) & 0xFFFFFF;
        const int sign = random.Next() & 1 ? -1 : 1;
        const float value = std::ldexp(static_cast<float>(sign * mantissa), -(23 + random.Next() % 17));
        const int r1 = random.Next();
        const int r2 = random.Next();
        ASSERT_EQ(DitherTo16Bit(value, r1, r2), ExactDither(value, r1, r2)) << value << " " << r1 << " " << r2;
    }
}

// The integer conversion of 16-bit samples against the formula: every sample with the
// differences of random numbers at the ends, around the middle and at random, and the
// samples where w * t can be an integer (k an odd multiple of 8192) with every difference.
TEST(DitherTest, SixteenBitSamplesInIntegersAreTheExactOnesOfTheFormula)
{
    const auto check = [](int k, int r1, int r2) {
        const float value = static_cast<float>(k) / 32768.0f;
        const int16_t expected = static_cast<int16_t>(ExactDither(value, r1, r2));
        return DitherSample16(k, r1, r2) == expected
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "k " << k << ", r1 " << r1 << ", r2 " << r2;
    };
    const int edges[] = {0, 1, 2, 16383, 16384, 16385, 32765, 32766, 32767};
    DitherRandom random;
    for (int k = -32768; k < 32768; ++k)
    {
        for (const int r : edges)
        {
            ASSERT_TRUE(check(k, r, 0));
            ASSERT_TRUE(check(k, 0, r));
        }
        for (int n = 0; n < 8; ++n)
            ASSERT_TRUE(check(k, random.Next(), random.Next()));
    }
    for (const int k : {-32768, -24576, -8192, 8192, 24576, 32767})
        for (int r = 0; r <= DitherRandom::kMax; ++r)
        {
            ASSERT_TRUE(check(k, r, 0));
            ASSERT_TRUE(check(k, 0, r));
            ASSERT_TRUE(check(k, r, DitherRandom::kMax));
            ASSERT_TRUE(check(k, DitherRandom::kMax, r));
        }
}

TEST(DitherTest, FilledNumbersAreThoseOfNextOneByOne)
{
    DitherRandom filled;
    DitherRandom stepped;
    // Counts below, at and past the lanes, one after the other, as the blocks of a file ask.
    for (const int count : {0, 1, 7, 8, 9, 15, 16, 17, 1000, 32768, 3, 16384})
    {
        std::vector<int> numbers(static_cast<size_t>(count));
        filled.Fill(numbers.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(numbers[static_cast<size_t>(i)], stepped.Next()) << count << " " << i;
        ASSERT_EQ(filled.Next(), stepped.Next()) << count;
    }
}

// Silence dithers to -1, 0 and 1 in the proportions of triangular noise (1/8, 3/4, 1/8)
// whose neighbours lean apart (high-pass: each random number enters one value with a plus
// and the next with a minus); a level between two steps comes out right on average.
TEST_F(AudioLoadTest, DitherNoiseIsTriangularHighPassAndUnbiased)
{
    TestAudio::AudioShape audio;
    audio.frames = 100000;
    audio.bitsPerSample = 32;
    audio.value = [](int, int) { return 0.0f; };
    SampleAudioData silence;
    ASSERT_TRUE(silence.ReadAudioFile(Write("silence.wav", audio), true));
    std::map<int, int> counts;
    double neighbours = 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < silence.frames.size(); ++i)
    {
        ++counts[silence.frames[i]];
        squares += silence.frames[i] * silence.frames[i];
        if (i > 0)
            neighbours += silence.frames[i] * silence.frames[i - 1];
    }
    ASSERT_EQ(counts.size(), 3u);
    const double total = static_cast<double>(audio.frames);
    EXPECT_NEAR(counts[-1] / total, 0.125, 0.01);
    EXPECT_NEAR(counts[0] / total, 0.75, 0.01);
    EXPECT_NEAR(counts[1] / total, 0.125, 0.01);
    EXPECT_LT(neighbours / squares, -0.2);

    const float level = 1234.3f / 32766.0f;
    audio.value = [level](int, int) { return level; };
    SampleAudioData constant;
    ASSERT_TRUE(constant.ReadAudioFile(Write("level.wav", audio), true));
    double sum = 0.0;
    for (const int16_t value : constant.frames)
    {
        ASSERT_GE(value, 1233);
        ASSERT_LE(value, 1235);
        sum += value;
    }
    EXPECT_NEAR(sum / total, 1234.3, 0.01);
}

// Each load starts the random numbers afresh and takes them block by block, the first
// channel's values of a block before the second's: a file reads into the same frames
// every time, also while another thread reads it. The frames are the dither of the values
// the library's reader gives as floats, whatever the file's sample width and format.
TEST_F(AudioLoadTest, EveryLoadDithersAlikeInBlocksChannelByChannel)
{
    struct Case
    {
        const char* name;
        int channels;
        int bitsPerSample;
    };
    const Case cases[] = {
        {"float.wav", 2, 32}, {"sixteen.wav", 2, 16},  {"sixteen-mono.wav", 1, 16}, {"eight.wav", 1, 8},
        {"wide.wav", 2, 24},  {"sixteen.aiff", 2, 16}, {"sixteen.flac", 2, 16},     {"wide.flac", 1, 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestAudio::AudioShape audio;
        audio.channels = c.channels;
        audio.frames = 40000; // two whole read blocks and a part
        audio.bitsPerSample = c.bitsPerSample;
        // Full scale at both ends now and then.
        audio.value = [](int channel, int frame) {
            return frame % 5000 == 7 ? (channel == 0 ? 1.0f : -1.0f)
                                     : 0.99f * std::sin(0.001f * static_cast<float>(frame * (channel + 1)));
        };
        const juce::File file = Write(c.name, audio);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> values(c.channels, audio.frames);
        ASSERT_TRUE(reader->read(&values, 0, audio.frames, 0, true, true));

        std::vector<int16_t> expected(static_cast<size_t>(audio.frames) * static_cast<size_t>(c.channels));
        DitherRandom random;
        int previous[2] = {0, 0};
        for (int position = 0; position < audio.frames; position += SampleAudioData::kReadBlockFrames)
        {
            const int count = std::min(SampleAudioData::kReadBlockFrames, audio.frames - position);
            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = position; i < position + count; ++i)
                {
                    const int next = random.Next();
                    expected[static_cast<size_t>(i * c.channels + channel)] =
                        DitherTo16Bit(values.getSample(channel, i), next, previous[channel]);
                    previous[channel] = next;
                }
        }

        SampleAudioData first;
        ASSERT_TRUE(first.ReadAudioFile(file, true));
        EXPECT_TRUE(first.frames == expected);
        SampleAudioData second;
        SampleAudioData third;
        std::thread other([&] { EXPECT_TRUE(second.ReadAudioFile(file, true)); });
        EXPECT_TRUE(third.ReadAudioFile(file, true));
        other.join();
        EXPECT_TRUE(second.frames == expected);
        EXPECT_TRUE(third.frames == expected);
    }
}

TEST_F(AudioLoadTest, FramesAreDitheredInterleavedAndFloatFilesSaturate)
{
    TestAudio::AudioShape audio;
    audio.channels = 2;
    audio.frames = 40000; // more than two read blocks
    audio.bitsPerSample = 32;
    audio.value = [](int channel, int frame) {
        if (frame == 5)
            return channel == 0 ? 3.0f : -3.0f;
        return channel == 0 ? 0.5f : -0.25f;
    };
    SampleAudioData data;
    ASSERT_TRUE(data.ReadAudioFile(Write("float.wav", audio), true));
    ASSERT_EQ(data.frames.size(), 80000u);
    for (int i = 0; i < audio.frames; i += 997)
    {
        if (i == 5)
            continue;
        EXPECT_NEAR(data.frames[static_cast<size_t>(i) * 2], 16383, 2) << i;
        EXPECT_NEAR(data.frames[static_cast<size_t>(i) * 2 + 1], -8192, 2) << i;
    }
    EXPECT_EQ(data.frames[10], 32767);
    EXPECT_EQ(data.frames[11], -32768);
}

TEST_F(AudioLoadTest, ClampOffsetsKeepsTheOrderAndNeverGoesNegative)
{
    TestAudio::AudioShape audio;
    audio.frames = 100;
    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    Sample& sample = zone->GetSample();
    ASSERT_TRUE(sample.LoadAudioFile(Write("short.wav", audio), false, false));
    struct Case
    {
        int start, loop, end;
        int wantStart, wantLoop, wantEnd;
    };
    const Case cases[] = {
        {0, 0, 500, 0, 0, 99}, {-5, 0, 50, 0, 0, 50},    {95, 0, 99, 91, 91, 99},
        {0, 0, 3, 0, 0, 8},    {50, 10, 60, 50, 50, 60},
    };
    for (const Case& c : cases)
    {
        sample.normalStartOffset = c.start;
        sample.loopStartOffset = c.loop;
        sample.endOffset = c.end;
        sample.ClampOffsets();
        EXPECT_EQ(sample.normalStartOffset.get(), c.wantStart);
        EXPECT_EQ(sample.loopStartOffset.get(), c.wantLoop);
        EXPECT_EQ(sample.endOffset.get(), c.wantEnd);
    }
}

TEST_F(AudioLoadTest, ReloadTakesTheLoopAgainAndFailureDropsTheAudio)
{
    TestAudio::AudioShape audio;
    audio.frames = 3000;
    audio.metadata = TestAudio::WavLoop(100, 2000);
    const juce::File file = Write("reload.wav", audio);
    Sample& sample = model.CreateAndAddKeyZone()->GetSample();
    ASSERT_TRUE(sample.LoadAudioFile(file, false, false));
    EXPECT_EQ(sample.endOffset.get(), 8);
    ASSERT_TRUE(sample.ReloadAudioFile());
    EXPECT_EQ(sample.loopStartOffset.get(), 100);
    EXPECT_EQ(sample.endOffset.get(), 2000);
    EXPECT_TRUE(sample.GetAudioData()->HasFrames());
    file.deleteFile();
    EXPECT_FALSE(sample.ReloadAudioFile());
    EXPECT_EQ(sample.GetAudioData(), nullptr);
}
} // namespace Corvane::Common

namespace Corvane::Common
{
// A chunk that the readers load (or walk through) must fit the file; any other chunk may
// claim more than the file holds, as a cut or padded file's trailing chunks do, and the
// audio before it still loads.
TEST_F(AudioLoadTest, OnlyChunksTheReadersLoadMustFitTheFile)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> chunk;
        bool loads;
    };
    const Case cases[] = {
        {"cue.wav", {'c', 'u', 'e', ' ', 0x00, 0xFF, 0xFF, 0xFF}, false},
        {"smpl.wav", {'s', 'm', 'p', 'l', 0x00, 0x00, 0x00, 0x40}, false},
        {"list.wav", {'L', 'I', 'S', 'T', 0x10, 0x00, 0x00, 0x00, 'a', 'd', 't', 'l'}, false},
        {"junk.wav", {'J', 'U', 'N', 'K', 0x00, 0xFF, 0xFF, 0xFF}, true},
        {"id3.wav", {'i', 'd', '3', ' ', 0x00, 0x10, 0x00, 0x00, 'I', 'D', '3'}, true},
        {"marks.aif", {'M', 'A', 'R', 'K', 0, 0, 0, 2, 0xFF, 0xFF}, false},
        {"comment.aif", {'C', 'O', 'M', 'T', 0x7F, 0xFF, 0xFF, 0xFF}, false},
        {"application.aif", {'A', 'P', 'P', 'L', 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'}, true},
    };
    for (const Case& c : cases)
    {
        SampleAudioData intact;
        const juce::File file = WriteWithChunk(c.name, c.chunk, intact);
        SampleAudioData data;
        ASSERT_EQ(data.ReadAudioFile(file, true), c.loads) << c.name;
        if (!c.loads)
            continue;
        EXPECT_EQ(data.numFrames, intact.numFrames) << c.name;
        ASSERT_EQ(data.frames.size(), intact.frames.size()) << c.name;
        for (size_t i = 0; i < data.frames.size(); ++i)
            ASSERT_NEAR(data.frames[i], intact.frames[i], 2) << c.name << " frame " << i; // the dither differs
    }
}
} // namespace Corvane::Common

namespace Corvane::Common
{
// The WAV reader maps the channels of an extensible format chunk onto speaker positions
// and runs out of them past a few hundred: such a header is refused before it reads it.
TEST_F(AudioLoadTest, ExtensibleWavWithHundredsOfChannelsIsRefused)
{
    for (const uint16_t channels : {uint16_t{2}, uint16_t{300}})
    {
        juce::MemoryOutputStream out;
        const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
        const int frames = 16;
        out.write("RIFF", 4);
        out.writeInt(4 + 8 + 40 + 8 + frames * blockAlign);
        out.write("WAVEfmt ", 8);
        out.writeInt(40);
        out.writeShort(static_cast<short>(0xFFFE)); // extensible
        out.writeShort(static_cast<short>(channels));
        out.writeInt(48000);
        out.writeInt(48000 * blockAlign);
        out.writeShort(static_cast<short>(blockAlign));
        out.writeShort(16);
        out.writeShort(22); // extension size
        out.writeShort(16); // valid bits
        out.writeInt(0);    // no speaker mask
        const uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.write(pcm, sizeof pcm);
        out.write("data", 4);
        out.writeInt(frames * blockAlign);
        for (int i = 0; i < frames * channels; ++i)
            out.writeShort(static_cast<short>(i * 100));
        const juce::File file = folder.Child("channels.wav");
        ASSERT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));
        SampleAudioData data;
        EXPECT_EQ(data.ReadAudioFile(file, true), channels == 2) << channels;
    }
}

TEST_F(AudioLoadTest, SampleWidthsTheReadersCannotHandleAreRefused)
{
    for (const int bits : {0, 4, 12, 200})
    {
        const juce::File file = Write("width.aif", TestAudio::AudioShape{});
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // The COMM chunk follows the 12-byte form header: channels, frames, then the width.
        static_cast<uint8_t*>(bytes.getData())[26] = static_cast<uint8_t>(bits >> 8);
        static_cast<uint8_t*>(bytes.getData())[27] = static_cast<uint8_t>(bits & 0xFF);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        SampleAudioData data;
        EXPECT_FALSE(data.ReadAudioFile(file, true)) << bits;
    }
}
} // namespace Corvane::Common

namespace Corvane::Common
{
namespace
{
// Builds a chunk: its type, then its length in the container's byte order, then the body.
struct ChunkBytes
{
    explicit ChunkBytes(bool bigEndianNumbers) : bigEndian(bigEndianNumbers) {}

    ChunkBytes& Text(const char* text)
    {
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        return *this;
    }
    ChunkBytes& Number(uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
        return *this;
    }
    ChunkBytes& Zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    ChunkBytes& Repeat(const std::vector<uint8_t>& pattern, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), pattern.begin(), pattern.end());
        return *this;
    }
    // The whole chunk with the header's length field set to the body's length.
    std::vector<uint8_t> Chunk(const char* type) const { return Chunk(type, static_cast<uint32_t>(bytes.size())); }
    std::vector<uint8_t> Chunk(const char* type, uint32_t claimedLength) const
    {
        ChunkBytes header(bigEndian);
        header.Text(type).Number(claimedLength, 4);
        std::vector<uint8_t> whole = header.bytes;
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        return whole;
    }

    bool bigEndian;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> AiffChunk(const char* type, const std::function<void(ChunkBytes&)>& body)
{
    ChunkBytes chunk(true);
    body(chunk);
    return chunk.Chunk(type);
}

std::vector<uint8_t> WavChunk(const char* type, const std::function<void(ChunkBytes&)>& body)
{
    ChunkBytes chunk(false);
    body(chunk);
    return chunk.Chunk(type);
}

size_t TotalTextLength(const juce::StringPairArray& metadata)
{
    size_t total = 0;
    for (const juce::String& value : metadata.getAllValues())
        total += static_cast<size_t>(value.getNumBytesAsUTF8());
    return total;
}
} // namespace

// The readers build metadata values from the entries of comment, marker and cue-text
// chunks, and copy a text per category tag: what a chunk claims must fit in it, or a
// file of a few hundred bytes makes tens of thousands of values, or texts that each run
// to the end of the file. Honest chunks load with the values they hold.
TEST_F(AudioLoadTest, EntriesAChunkClaimsMustFitInIt)
{
    // One 50-byte category field: a tag ended by its NUL.
    std::vector<uint8_t> field(50, 0);
    std::memcpy(field.data(), "Acoustic", 8);
    // The same tag with no end: the reader copies to the end of the chunk for each one.
    std::vector<uint8_t> endless(50, 'a');
    endless[0] = 'A';
    struct Case
    {
        const char* name;
        std::vector<uint8_t> chunk;
        bool loads;
        int values; // the metadata values the chunk adds
    };
    const Case cases[] = {
        {"comments.aif",
         AiffChunk("COMT",
                   [](ChunkBytes& c) {
                       c.Number(3, 2);
                       for (uint32_t i = 0; i < 3; ++i)
                           c.Number(1000 + i, 4).Number(i, 2).Number(6, 2).Text("note-").Number('0' + i, 1);
                   }),
         true, 1 + 3 * 3 + 1},
        {"claimed-comments.aif", AiffChunk("COMT", [](ChunkBytes& c) { c.Number(32294, 2).Zeros(42); }), false, 0},
        {"markers.aif",
         AiffChunk("MARK",
                   [](ChunkBytes& c) {
                       c.Number(2, 2).Number(1, 2).Number(10, 4).Number(0, 2).Number(2, 2).Number(20, 4).Number(0, 2);
                   }),
         true, 2 + 2 * 4 + 1},
        {"claimed-markers.aif", AiffChunk("MARK", [](ChunkBytes& c) { c.Number(5000, 2).Zeros(42); }), false, 0},
        {"categories.aif", AiffChunk("cate", [&field](ChunkBytes& c) { c.Zeros(4).Repeat(field, 2); }), true, 1 + 1},
        {"endless-categories.aif", AiffChunk("cate", [&endless](ChunkBytes& c) { c.Zeros(4).Repeat(endless, 400); }),
         false, 0},
        {"labels.wav",
         WavChunk("LIST",
                  [](ChunkBytes& c) {
                      c.Text("adtl");
                      c.Text("labl").Number(8, 4).Number(1, 4).Text("one").Zeros(1);
                      c.Text("labl").Number(8, 4).Number(2, 4).Text("two").Zeros(1);
                      c.Text("note").Number(8, 4).Number(1, 4).Text("low").Zeros(1);
                  }),
         true, 2 * 2 + 2 + 2 + 1},
        {"short-labels.wav",
         WavChunk("LIST",
                  [](ChunkBytes& c) {
                      c.Text("adtl");
                      for (int i = 0; i < 400; ++i)
                          c.Text("labl").Number(0, 4);
                  }),
         false, 0},
        {"short-region.wav",
         WavChunk("LIST", [](ChunkBytes& c) { c.Text("adtl").Text("ltxt").Number(8, 4).Zeros(8).Zeros(400); }), false,
         0},
    };
    for (const Case& c : cases)
    {
        SampleAudioData intact;
        const juce::File file = WriteWithChunk(c.name, c.chunk, intact);
        SampleAudioData data;
        const bool loaded = data.ReadAudioFile(file, false);
        EXPECT_EQ(loaded, c.loads) << c.name << ": " << data.metadata.size() << " values, "
                                   << TotalTextLength(data.metadata) << " bytes of text";
        if (loaded && c.loads)
        {
            EXPECT_EQ(data.metadata.size() - intact.metadata.size(), c.values) << c.name;
        }
    }
}
} // namespace Corvane::Common

namespace Corvane::Common
{
namespace
{
constexpr int kHandMadeFrames = 64;

// A mono 16-bit WAV file of a ramp with the given chunk between its format and sample data
// chunks, where the reader meets it first; as RF64 the lengths stand in a ds64 chunk.
std::vector<uint8_t> HandMadeWav(const std::vector<uint8_t>& chunk, bool rf64)
{
    ChunkBytes body(false);
    body.Text("WAVE");
    const uint32_t dataBytes = kHandMadeFrames * 2;
    const uint32_t riffBytes = 4 + (rf64 ? 8 + 28 : 0) + 8 + 16 + static_cast<uint32_t>(chunk.size()) + 8 + dataBytes;
    if (rf64)
        body.Text("ds64")
            .Number(28, 4)
            .Number(riffBytes, 4)
            .Number(0, 4)
            .Number(dataBytes, 4)
            .Number(0, 4)
            .Number(kHandMadeFrames, 4)
            .Number(0, 4)
            .Number(0, 4);
    body.Text("fmt ").Number(16, 4).Number(1, 2).Number(1, 2).Number(48000, 4).Number(96000, 4).Number(2, 2).Number(16,
                                                                                                                    2);
    body.bytes.insert(body.bytes.end(), chunk.begin(), chunk.end());
    body.Text("data").Number(rf64 ? 0xFFFFFFFFu : dataBytes, 4);
    for (int i = 0; i < kHandMadeFrames; ++i)
        body.Number(static_cast<uint32_t>(i * 400), 2);
    return body.Chunk(rf64 ? "RF64" : "RIFF", rf64 ? 0xFFFFFFFFu : riffBytes);
}

std::vector<uint8_t> TextChunk(const char* type, const std::string& text)
{
    ChunkBytes chunk(false);
    chunk.bytes.assign(text.begin(), text.end());
    if (chunk.bytes.size() % 2 != 0)
        chunk.bytes.push_back(0);
    return chunk.Chunk(type);
}
} // namespace

// The WAV reader gives the text of iXML and axml chunks to the library's XML parser, which
// reads past the end of text that is not UTF-8, takes stack for every level and never ends
// on some markup. Nothing here reads those values: the audio loads as it would without the
// chunk, and the chunk adds nothing.
TEST_F(AudioLoadTest, XmlMetadataChunksAreNotParsed)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> chunk;
        bool rf64;
    };
    const Case cases[] = {
        {"honest iXML", TextChunk("iXML", "<BWFXML><ASWG><category>Piano</category></ASWG></BWFXML>"), false},
        {"iXML ending in a lead byte", TextChunk("iXML", "<Abe\xf9"), false},
        {"iXML with a processing instruction inside", TextChunk("iXML", "<a><?b?>c</a>"), false},
        {"deeply nested iXML", TextChunk("iXML", deep), false},
        {"axml with a processing instruction inside", TextChunk("axml", "<a><?b?>c</a>"), false},
        {"RF64 with such an iXML", TextChunk("iXML", "<a><?b?>c</a>"), true},
        {"empty iXML", TextChunk("iXML", ""), false},
    };
    const juce::File plain = folder.Child("plain.wav");
    const std::vector<uint8_t> plainBytes = HandMadeWav({}, false);
    ASSERT_TRUE(plain.replaceWithData(plainBytes.data(), plainBytes.size()));
    SampleAudioData intact;
    ASSERT_TRUE(intact.ReadAudioFile(plain, true));
    ASSERT_EQ(intact.numFrames, kHandMadeFrames);
    for (const Case& c : cases)
    {
        const juce::File file = folder.Child("metadata.wav");
        const std::vector<uint8_t> bytes = HandMadeWav(c.chunk, c.rf64);
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        SampleAudioData data;
        ASSERT_TRUE(data.ReadAudioFile(file, true)) << c.name;
        EXPECT_EQ(data.frames, intact.frames) << c.name;
        EXPECT_EQ(data.metadata.size(), intact.metadata.size()) << c.name << ": " << data.metadata.getDescription();
    }
}

// Files the audio-import fuzz target found (its seeds, behind the byte that picks the
// file's name): each read ends, with a refusal, as they hold no sample data.
TEST_F(AudioLoadTest, FoundFilesWithXmlMetadataReadToAnEnd)
{
    const juce::File seeds(TESSARY_AUDIO_IMPORT_SEEDS);
    const juce::Array<juce::File> found = seeds.findChildFiles(juce::File::findFiles, false, "ixml-*");
    ASSERT_EQ(found.size(), 4) << seeds.getFullPathName();
    for (const juce::File& seed : found)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(seed.loadFileAsData(bytes));
        const juce::File file = folder.Child("found.wav");
        ASSERT_TRUE(file.replaceWithData(static_cast<const char*>(bytes.getData()) + 1, bytes.getSize() - 1));
        SampleAudioData data;
        EXPECT_FALSE(data.ReadAudioFile(file, true)) << seed.getFileName();
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        EXPECT_FALSE(zone->LoadSampleFile(file, false)) << seed.getFileName();
        EXPECT_EQ(zone->GetSample().GetAudioData(), nullptr) << seed.getFileName();
    }
}
} // namespace Corvane::Common
