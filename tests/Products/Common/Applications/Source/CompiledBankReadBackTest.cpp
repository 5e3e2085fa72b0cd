// Banks compiled from multisample documents by the application's compiled zones and
// samples, installed by the instrument's sample bank manager and read back there.

#include "CompiledBankFormat.h"
#include "EngineContext.h"
#include "MonolithicPcmFile.h"
#include "MultiSample.h"
#include "SampleBankManager.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Corvane::Common
{
namespace
{
// One key zone as the test wants it, in the document's own units. The tables below fill it by
// position, so reordering or inserting a field silently shifts the values in every row.
struct ZoneSetup
{
    int channels;
    int frames;
    int start;
    // The last frame that plays, counted in the source file and inclusive: 1000 to 18999 is 18000
    // frames.
    int end;
    int loopStart;
    int bottomKey;
    int topKey;
    int originalKey;
    // Tenths of a cent, so -125 is -12.5 cents; loopTune uses the same unit.
    int tune;
    // Tenths of a percent, so -255 is -25.5 percent; right uses the same unit.
    int left;
    int right;
    int channelSelect;
    bool fixedPitch;
    bool oneShot;
    bool boost;
    int loopTune;
};

// Two multisamples whose zones cover mono and stereo audio, starts past frame 0,
// ranges longer and shorter than the start cache and every per-zone setting.
const ZoneSetup kKeys[] = {
    {2, 20000, 1000, 18999, 5000, 10, 60, 40, -125, -255, 0, 2, false, false, true, 55},
    {1, 5000, 0, 4999, 4999, 61, 100, 80, 30, 100, -50, 0, true, true, false, -20},
};
// Frames 100 to 8500 make 8401, just over the 8192 that the start cache holds, while the second
// zone of the other table has 5000 and fits in it whole.
const ZoneSetup kPad[] = {
    {1, 9000, 100, 8500, 200, 0, 127, 60, 0, 0, 0, 1, false, false, false, 0},
};

// AddMultiSample builds the documents and records, zone by zone, the audio and settings to expect.
// Compile then turns the documents into bank files in the folder. Both walk the documents and
// their zones in the same order, and the test relies on this to match a compiled zone with its
// record by a plain running index. All documents have to be added before Compile is called.
class ReadBackTest : public ::testing::Test
{
protected:
    // Writes an audio file for each zone, loads it, applies the settings and records what to
    // expect. The returned reference stays valid when more documents are added, because the vector
    // holds pointers and growing it does not move the documents.
    MultiSample& AddMultiSample(const juce::String& name, const ZoneSetup* zones, size_t count)
    {
        auto document = std::make_unique<MultiSample>(undo);
        document->name = name;
        document->author = "Ann";
        document->category = "Pads";
        for (size_t i = 0; i < count; ++i)
        {
            const ZoneSetup& z = zones[i];
            TestAudio::AudioShape audio;
            audio.channels = z.channels;
            audio.frames = z.frames;
            // A ramp of 13 steps per frame that wraps at 4000, shifted by 7 per channel and 5 per
            // zone, so swapped channels, mixed-up zones or an offset of a few frames change the
            // bytes. Values stay within about half of full scale. Frame 0 of channel 0 in zone 1
            // gives (5 - 2000) / 4100, about -0.487.
            audio.value = [i](int c, int frame) {
                return static_cast<float>(((frame * 13 + c * 7 + int(i) * 5) % 4000) - 2000) / 4100.0f;
            };
            const juce::File file = folder.Child(name + juce::String(int(i)) + ".wav");
            EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
            KeyZone::Ptr zone = document->CreateAndAddKeyZone();
            EXPECT_TRUE(zone->LoadSampleFile(file, false));
            zone->bottomKey = z.bottomKey;
            zone->topKey = z.topKey;
            zone->originalKey = z.originalKey;
            zone->tuneTenthsOfCents = z.tune;
            zone->leftLevelTenthsOfPercent = z.left;
            zone->rightLevelTenthsOfPercent = z.right;
            zone->channelSelect = z.channelSelect;
            zone->fixedPitch = z.fixedPitch;
            Sample& sample = zone->GetSample();
            sample.normalStartOffset = z.start;
            sample.endOffset = z.end;
            sample.loopStartOffset = z.loopStart;
            sample.oneShot = z.oneShot;
            sample.boost12dB = z.boost;
            sample.loopTuneTenthsOfCents = z.loopTune;
            EXPECT_TRUE(sample.LoadAudioFile(sample.GetFilePath(), false, true));
            // The frames are copied here from the document's own 16-bit audio, so later
            // comparisons are exact and involve no second conversion from float. They start at
            // frame 0 of the file, not at the zone's start.
            frames.push_back(sample.GetAudioData()->frames);
            // As the document keeps them: it may hold the loop start off the end.
            ZoneSetup kept = z;
            kept.start = sample.normalStartOffset.get();
            kept.end = sample.endOffset.get();
            kept.loopStart = sample.loopStartOffset.get();
            setups.push_back(kept);
        }
        documents.push_back(std::move(document));
        return *documents.back();
    }

    // What the bank compiler does: zones, then samples into PCM file 0 and the
    // precache, then the bank, every file named by its id.
    void Compile()
    {
        const std::string path = folder.Get().getFullPathName().toStdString();
        MonolithicPcmFile pcm(path, "Read Back", kVendorUser, 0, 0, 0);
        MonolithicPcmFile precache(path, "Read Back", kVendorUser, 0, kPrecacheIndex, 0);
        // An ASSERT can be used because this method returns void. A failure leaves this method
        // alone, and the calling test carries on after it.
        ASSERT_TRUE(pcm.WriteHeader(true));
        ASSERT_TRUE(precache.WriteHeader(true));
        flatbuffers::FlatBufferBuilder builder;
        // One counter runs through all documents, since samples are numbered across the whole
        // bank: the two zones of the first document take 0 and 1, and the zone of the second takes
        // 2.
        int counter = 0;
        std::vector<flatbuffers::Offset<Corvane::MultiSample>> multiSamples;
        for (auto& document : documents)
            multiSamples.push_back(document->BuildCompiledZones(builder, counter));
        // The position in this vector is the sample index that the zones already refer to, so this
        // loop must visit documents and zones in the same order as the one above.
        std::vector<flatbuffers::Offset<Corvane::Sample>> samples;
        for (auto& document : documents)
            for (auto* zone : document->GetKeyZones())
                samples.push_back(zone->GetSample().WriteCompiledSample(builder, pcm, precache, 0, nullptr, {}));
        // Object info is written after the last sample and before the files are finished, when
        // their contents are complete.
        pcm.WriteObjectInfo();
        precache.WriteObjectInfo();
        ASSERT_TRUE(pcm.Finish());
        ASSERT_TRUE(precache.Finish());
        // FlatBuffers needs child tables built before the parent that refers to them, so the bank
        // comes last.
        builder.Finish(Corvane::CreateBankDirect(builder, 0, 0, "User", "Read Back", &multiSamples, &samples),
                       Corvane::BankIdentifier());
        juce::File(folder.Child(userBank.ToText())).replaceWithData(builder.GetBufferPointer(), builder.GetSize());
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    // Each document was given the undo manager declared above, which therefore has to be destroyed
    // after them.
    std::vector<std::unique_ptr<MultiSample>> documents;
    std::vector<std::vector<int16_t>> frames; // per zone of the bank, in bank order
    std::vector<ZoneSetup> setups;
    // The same id names the metadata file in Compile and is used to install and find the bank, so
    // the three must agree.
    const ObjectId userBank{kVendorUser, kDataTypeSample, 0, kBankIndex};
};

// Returns the raw bytes of count interleaved 16-bit frames. For stereo from frame 1000 with 18000
// frames it skips 4000 bytes and copies 72000. The range must lie inside the given frames, as
// nothing is checked here.
std::vector<uint8_t> AudioBytes(const std::vector<int16_t>& frames, int channels, int firstFrame, int count)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames.data());
    const size_t bytesPerFrame = static_cast<size_t>(channels) * 2;
    return std::vector<uint8_t>(bytes + static_cast<size_t>(firstFrame) * bytesPerFrame,
                                bytes + static_cast<size_t>(firstFrame + count) * bytesPerFrame);
}
} // namespace

TEST_F(ReadBackTest, CompiledBankReadsBackAsCompiled)
{
    AddMultiSample("Keys", kKeys, std::size(kKeys));
    AddMultiSample("Pad", kPad, std::size(kPad));
    Compile();

    EngineContext context(16);
    SampleBankManager& manager = *context.GetSampleBankManager();
    ASSERT_TRUE(manager.InstallBankFromFolder(folder.Get().getFullPathName().toStdString(), userBank));
    SampleBankBase* bank = manager.FindBank(userBank.ToUuid());
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Read Back");
    ASSERT_EQ(bank->GetNumMultiSamples(), 2);
    ASSERT_EQ(bank->GetNumSamples(), 3);

    // Runs on across both multisamples without being reset, because samples, setups and frames are
    // numbered over the whole bank.
    int zoneIndex = 0;
    for (int m = 0; m < bank->GetNumMultiSamples(); ++m)
    {
        MultiSampleBase* multiSample = bank->GetMultiSample(m);
        const MultiSample& document = *documents[static_cast<size_t>(m)];
        EXPECT_EQ(multiSample->GetName(), document.name.get().toStdString());
        EXPECT_EQ(multiSample->GetAuthor(), "Ann");
        // The category from the document comes second, after the bank's own "User" text.
        EXPECT_EQ(multiSample->GetTexts(), (std::vector<std::string>{"User", "Pads"}));
        // The multisample keeps the document's identity through compiling and installing, compared
        // as all 16 raw bytes.
        EXPECT_EQ(std::memcmp(ObjectId(multiSample->GetUuid()).GetBytes().data(), document.GetUuid().data(), 16), 0);
        ASSERT_EQ(multiSample->GetNumKeyZones(), document.GetNumKeyZones());

        for (int z = 0; z < multiSample->GetNumKeyZones(); ++z, ++zoneIndex)
        {
            SCOPED_TRACE("zone " + std::to_string(zoneIndex));
            const ZoneSetup& setup = setups[static_cast<size_t>(zoneIndex)];
            MultiSampleKeyZoneBase* zone = multiSample->GetKeyZone(z);
            EXPECT_EQ(zone->GetBottomKey(), setup.bottomKey);
            EXPECT_EQ(zone->GetTopKey(), setup.topKey);
            EXPECT_EQ(zone->GetOriginalKey(), setup.originalKey);
            EXPECT_EQ(zone->GetTune(), setup.tune);
            EXPECT_EQ(zone->IsFixedPitch(), setup.fixedPitch);
            EXPECT_EQ(zone->GetChannel(), setup.channelSelect);
            // The reader returns levels as fractions, so -255 tenths of a percent becomes -0.255.
            // The tolerance absorbs float rounding.
            EXPECT_NEAR(zone->GetLevels().left, setup.left / 1000.0f, 1e-6f);
            EXPECT_NEAR(zone->GetLevels().right, setup.right / 1000.0f, 1e-6f);

            SampleBase* sample = zone->GetSample();
            // Zone and bank must give the very same object, which confirms that the zone's index
            // points at its own sample.
            ASSERT_EQ(sample, bank->GetSample(zoneIndex));
            const int length = setup.end - setup.start + 1;
            // Positions are now relative to the zone's start, since the audio before it is not
            // stored. In the first zone the 18000 frames end at 17999.
            EXPECT_EQ(sample->GetEnd(), length - 1);
            // The loop start is rebased in the same way, 5000 - 1000 = 4000, and is held to the
            // last frame if it lies beyond the end.
            EXPECT_EQ(sample->GetLoopStart(), std::min(setup.loopStart - setup.start, setup.end - setup.start));
            EXPECT_EQ(sample->GetLoopTune(), setup.loopTune);
            EXPECT_EQ(sample->IsOneShot(), setup.oneShot);
            EXPECT_EQ(sample->IsBoost12dB(), setup.boost);

            SampleDataSourceBase* source = sample->GetDataSource();
            // This is the frame count of the whole source file, 20000 for the first zone, although
            // 18000 of them were compiled.
            EXPECT_EQ(source->GetNumFrames(), static_cast<uint32_t>(setup.frames));
            EXPECT_EQ(source->GetNumChannels(), setup.channels);
            EXPECT_EQ(source->GetBytesPerSample(), 2);
            EXPECT_EQ(source->GetSampleRate(), 44100u);

            // The PCM frames from the zone's start to its end.
            const std::vector<uint8_t> expected =
                AudioBytes(frames[static_cast<size_t>(zoneIndex)], setup.channels, setup.start, length);
            std::vector<uint8_t> pcm(expected.size());
            // The audio's place in the file is the sum of the chunk's offset, the header's size
            // and the sample's own offset. pread takes it as an absolute position and leaves the
            // shared descriptor's file position alone.
            const int64_t offset = source->GetPcmChunkOffset(source->GetPcmFileIndex()) + source->GetPcmHeaderSize()
                                   + source->GetDataOffset();
            ASSERT_EQ(::pread(source->GetBank()->GetPcmFileDescriptor(source->GetPcmFileIndex()), pcm.data(),
                              pcm.size(), offset),
                      static_cast<ssize_t>(pcm.size()));
            EXPECT_TRUE(pcm == expected);

            // The start cache: the first 8192 frames, byte for byte.
            const int cached = std::min(length, 8192);
            int32_t cachedFrames = 0;
            const uint8_t* start = source->GetStartCacheData(0, cachedFrames, false);
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(cachedFrames, cached);
            EXPECT_TRUE(std::vector<uint8_t>(start, start + static_cast<size_t>(cached) * setup.channels * 2)
                        == AudioBytes(frames[static_cast<size_t>(zoneIndex)], setup.channels, setup.start, cached));
        }
    }
}
} // namespace Corvane::Common
