/*
 * Compiles a multisample document into a FlatBuffers bank plus one PCM file and one precache file,
 * then checks the tables and bytes directly, without the bank reader. The fixture's ZoneFor adds
 * zones with generated audio. Its Compile then builds the zones, copies each zone's sample into
 * both files and returns the bank as a view into the fixture's builder. Tests of failure and
 * cancelling call the compile steps themselves. Offsets and sizes are worked out from frame
 * counts, at two bytes per sample.
 */
#include "CompiledBankFormat.h"
#include "MonolithicPcmFile.h"
#include "MultiSample.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
// Holds one document, one builder and the two audio files of a test. The builder is finished by
// Compile, so Compile can run once per test; a further build needs a builder of its own.
class CompileTest : public ::testing::Test
{
protected:
    // Writes a generated file of the given shape and returns a new zone of the document that has
    // it loaded. The name must be unique within a test, or an earlier zone's file is overwritten,
    // and its extension can be varied, as the tests do with wav and aif.
    KeyZone::Ptr ZoneFor(const juce::String& name, int channels, int frames)
    {
        TestAudio::AudioShape audio;
        audio.channels = channels;
        audio.frames = frames;
        // A ramp that wraps at 2000 steps, with channels 3 steps apart, so shifted or swapped
        // audio changes the bytes. Values stay within a quarter of full scale.
        audio.value = [](int c, int i) { return static_cast<float>(((i * 7 + c * 3) % 2000) - 1000) / 4000.0f; };
        const juce::File file = folder.Child(name);
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        KeyZone::Ptr zone = document.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->LoadSampleFile(file, false));
        return zone;
    }

    // Compiles the document into a finished, verified metadata buffer.
    const Corvane::Bank* Compile()
    {
        int counter = 0;
        // Zones are compiled first and number their samples from the counter. The samples below
        // are added in the same zone order, so each index matches its place in the vector.
        const auto multiSample = document.BuildCompiledZones(builder, counter);
        pcm = std::make_unique<MonolithicPcmFile>(folder.Get().getFullPathName().toStdString(), "Bank", 2, 0, 0, 0);
        precache =
            std::make_unique<MonolithicPcmFile>(folder.Get().getFullPathName().toStdString(), "Bank", 2, 0, -2, 0);
        // These are EXPECTs because an ASSERT cannot be used in a method that returns a value, so
        // a failure here is reported and the compile goes on.
        EXPECT_TRUE(pcm->WriteHeader(true));
        EXPECT_TRUE(precache->WriteHeader(true));
        std::vector<flatbuffers::Offset<Corvane::Sample>> samples;
        for (auto* zone : document.GetKeyZones())
            samples.push_back(zone->GetSample().WriteCompiledSample(builder, *pcm, *precache, 0, nullptr,
                                                                    [this](int64_t n) { progressBytes += n; }));
        pcm->WriteObjectInfo();
        precache->WriteObjectInfo();
        EXPECT_TRUE(pcm->Finish());
        EXPECT_TRUE(precache->Finish());
        std::vector<flatbuffers::Offset<Corvane::MultiSample>> multiSamples{multiSample};
        builder.Finish(Corvane::CreateBankDirect(builder, 0, 0, "User", "Bank", &multiSamples, &samples), "TBnk");
        EXPECT_TRUE(VerifyBankBuffer(builder.GetBufferPointer(), builder.GetSize()));
        // The result points into the builder's buffer, so it is valid as long as the builder lives
        // and is not changed.
        return Corvane::GetBank(builder.GetBufferPointer());
    }

    // Returns the audio bytes of a finished file, without the header before kDataOffset or
    // anything stored after the data.
    juce::MemoryBlock DataOf(const MonolithicPcmFile& file) const
    {
        juce::MemoryBlock bytes;
        juce::File(file.GetPath()).loadFileAsData(bytes);
        return juce::MemoryBlock(static_cast<const char*>(bytes.getData()) + MonolithicPcmFile::kDataOffset,
                                 file.GetDataLength());
    }

    TestAudio::TempFolder folder;
    juce::UndoManager undo;
    // Takes the undo manager above it by reference, so the order of these two members matters.
    MultiSample document{undo};
    flatbuffers::FlatBufferBuilder builder;
    std::unique_ptr<MonolithicPcmFile> pcm;
    std::unique_ptr<MonolithicPcmFile> precache;
    // Sum of the byte counts reported by the progress callback, over both files and all samples.
    int64_t progressBytes = 0;
};
} // namespace

TEST_F(CompileTest, StereoSampleGoesIntoPcmAndPrecacheFiles)
{
    document.name = "Strings";
    document.author = "Ann";
    document.category = "None";
    KeyZone::Ptr zone = ZoneFor("stereo.wav", 2, 60000);
    zone->bottomKey = 10;
    zone->topKey = 90;
    zone->originalKey = 50;
    zone->tuneTenthsOfCents = -125;
    zone->channelSelect = 2;
    Sample& sample = zone->GetSample();
    // Frames 1000 to 50999 inclusive make 50000 stereo frames, or 200000 bytes at four bytes each.
    sample.normalStartOffset = 1000;
    sample.endOffset = 50999;
    sample.oneShot = false;
    sample.loopStartOffset = 3000;
    sample.loopTuneTenthsOfCents = 55;
    ASSERT_TRUE(sample.LoadAudioFile(sample.GetFilePath(), false, true));
    // Copied before compiling, so the expected bytes do not depend on what the compile does with
    // the loaded audio.
    const std::vector<int16_t> frames = sample.GetAudioData()->frames;

    const Corvane::Bank* bank = Compile();
    const Corvane::MultiSample* multi = bank->multiSamples()->Get(0);
    EXPECT_EQ(multi->name()->str(), "Strings");
    EXPECT_EQ(multi->author()->str(), "Ann");
    ASSERT_EQ(multi->categories()->size(), 2u);
    EXPECT_EQ(multi->categories()->Get(0)->str(), "User");
    EXPECT_EQ(multi->categories()->Get(1)->str(), "None");
    ASSERT_EQ(multi->uuid()->size(), 16u);
    EXPECT_EQ(std::memcmp(multi->uuid()->data(), document.GetUuid().data(), 16), 0);

    const Corvane::KeyZone* compiledZone = multi->keyZones()->Get(0);
    EXPECT_EQ(compiledZone->sample()->index(), 0);
    EXPECT_EQ(compiledZone->sample()->channel(), 2);
    EXPECT_EQ(compiledZone->bottomKey(), 10);
    EXPECT_EQ(compiledZone->topKey(), 90);
    EXPECT_EQ(compiledZone->originalKey(), 50);
    EXPECT_FLOAT_EQ(compiledZone->tuneCents(), -12.5f);
    // With both levels at 0 the field is left out altogether, and the accessor returns null.
    EXPECT_EQ(compiledZone->levels(), nullptr);

    const Corvane::Sample* compiled = bank->samples()->Get(0);
    // The loop start is stored relative to the sample's start: 3000 - 1000.
    EXPECT_EQ(compiled->loopStart(), 2000u);
    EXPECT_EQ(compiled->length(), 50000u);
    EXPECT_FALSE(compiled->oneShot());
    EXPECT_FLOAT_EQ(compiled->loopTuneCents(), 5.5f);
    const Corvane::SampleData* data = compiled->data_as_SampleData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->pcmOffset(), 0u);
    // The frame count describes the source file, while length above describes the compiled range.
    EXPECT_EQ(data->frameCount(), 60000u);
    EXPECT_EQ(data->sampleRate(), 44100u);
    EXPECT_EQ(data->bytesPerSample(), 2);
    EXPECT_EQ(data->channels(), 2);
    EXPECT_NEAR(data->pitchOffset(), -1.4670715f, 1e-5f);
    ASSERT_NE(data->channelParams(), nullptr);
    EXPECT_EQ(data->channelParams()->size(), 0u);
    ASSERT_EQ(data->startRanges()->size(), 1u);
    EXPECT_EQ(data->startRanges()->Get(0)->precacheOffset(), 0u);
    EXPECT_EQ(data->startRanges()->Get(0)->firstByte(), 0u);
    // The cached range covers the first 8192 frames: 8192 * 4 = 32768 bytes.
    EXPECT_EQ(data->startRanges()->Get(0)->endByte(), 32768u);

    EXPECT_EQ(pcm->GetDataLength(), 200000u);
    // The precache stores 32 bytes more than the range declares, and the next range would begin
    // after them.
    EXPECT_EQ(precache->GetDataLength(), 32768u + 32u);
    // Progress counts what goes into both files, so the total is 232800 bytes, more than the audio
    // alone.
    EXPECT_EQ(progressBytes, 200000 + 32768 + 32);
    EXPECT_TRUE(sample.GetAudioData()->HasFrames()); // loaded before, kept

    const auto* audio = reinterpret_cast<const char*>(frames.data());
    const juce::MemoryBlock pcmData = DataOf(*pcm);
    EXPECT_EQ(std::memcmp(pcmData.getData(), audio + 1000 * 4, 200000), 0);
    const juce::MemoryBlock precacheData = DataOf(*precache);
    // The 32 bytes after the range are the audio that follows it.
    EXPECT_EQ(std::memcmp(precacheData.getData(), audio + 1000 * 4, 32768 + 32), 0);
}

TEST_F(CompileTest, MonoSamplesLevelsAndTheTailPastTheEnd)
{
    struct Case
    {
        int left;
        int right;
        std::vector<float> levels;
    };
    // Trailing zero levels are dropped: none for 0 and 0, one value when just the left is set. A
    // right level alone still needs a left 0.0 before it to keep its position. Tenths become
    // percent, so -30 is stored as -3.0.
    const Case cases[] = {{0, 0, {}}, {50, 0, {5.0f}}, {0, -30, {0.0f, -3.0f}}, {-255, 0, {-25.5f}}};
    for (const Case& c : cases)
    {
        KeyZone::Ptr zone = ZoneFor("mono" + juce::String(document.GetNumKeyZones()) + ".aif", 1, 100);
        zone->leftLevelTenthsOfPercent = c.left;
        zone->rightLevelTenthsOfPercent = c.right;
    }
    const Corvane::Bank* bank = Compile();
    // Frames loaded for the compile only are freed again.
    EXPECT_FALSE(document.GetKeyZone(0)->GetSample().GetAudioData()->HasFrames());
    const auto* zones = bank->multiSamples()->Get(0)->keyZones();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto* levels = zones->Get(static_cast<flatbuffers::uoffset_t>(i))->levels();
        // A missing levels field leaves this empty, which is what the first case expects.
        std::vector<float> got;
        if (levels != nullptr)
            got.assign(levels->begin(), levels->end());
        EXPECT_EQ(got, cases[i].levels) << i;
        EXPECT_EQ(zones->Get(static_cast<flatbuffers::uoffset_t>(i))->sample()->index(), i);
    }
    document.category = juce::String();
    // A second builder is needed because the fixture's one is already finished. An empty category
    // adds no entry, so "User" stands alone.
    flatbuffers::FlatBufferBuilder other;
    int counter = 0;
    other.Finish(document.BuildCompiledZones(other, counter));
    const auto* categories = flatbuffers::GetRoot<Corvane::MultiSample>(other.GetBufferPointer())->categories();
    ASSERT_EQ(categories->size(), 1u);
    EXPECT_EQ(categories->Get(0)->str(), "User");

    // A mono sample leaves the channel count out; its range ends at the last frame, so
    // the 32 bytes after it are zeros.
    const Corvane::SampleData* data = bank->samples()->Get(1)->data_as_SampleData();
    // The accessor returns the default of 1 for an absent field, so it cannot tell absent from
    // stored. The raw table can: an offset of 0 means the field was not written.
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(data);
    EXPECT_EQ(table->GetOptionalFieldOffset(Corvane::SampleData::VT_CHANNELS), 0);
    EXPECT_NE(table->GetOptionalFieldOffset(Corvane::SampleData::VT_BYTESPERSAMPLE), 0);
    EXPECT_EQ(data->channels(), 1);
    // Each sample has 100 mono frames, or 200 bytes, so the second starts at 200 in the PCM file.
    // In the precache the first also has its 32 byte tail, which moves the second to 232.
    EXPECT_EQ(data->pcmOffset(), 200u);
    EXPECT_EQ(data->startRanges()->Get(0)->precacheOffset(), 232u);
    const juce::MemoryBlock precacheData = DataOf(*precache);
    ASSERT_EQ(precacheData.getSize(), 4u * 232u);
    // These are the 32 bytes after the first sample's 200 bytes of audio.
    for (int i = 200; i < 232; ++i)
        EXPECT_EQ(precacheData[i], 0) << i;
}

TEST_F(CompileTest, ZonesWithoutAudioAndBanksPastTheLimitAreRefused)
{
    ZoneFor("fine.wav", 1, 100);
    KeyZone::Ptr broken = document.CreateAndAddKeyZone();
    // The failed load leaves the zone in the document, and that is the state the compile has to
    // refuse.
    EXPECT_FALSE(broken->LoadSampleFile(folder.Child("missing.wav"), false));
    document.name = "Pads";
    int counter = 0;
    // Caught by hand and not with EXPECT_THROW, because the message is checked too. It has to name
    // the zone, counted from 1, and the multisample.
    try
    {
        document.BuildCompiledZones(builder, counter);
        FAIL() << "compiled a zone without audio";
    }
    catch (const CompileError& error)
    {
        EXPECT_NE(std::string(error.what()).find("key zone 2 of multisample 'Pads'"), std::string::npos)
            << error.what();
    }

    document.RemoveKeyZone(broken);
    // One below the limit, so the single remaining zone just fits and brings the counter to the
    // limit. The next call finds no room and throws.
    counter = kMaxBankSamples - 1;
    EXPECT_NO_THROW(document.BuildCompiledZones(builder, counter));
    EXPECT_EQ(counter, kMaxBankSamples);
    EXPECT_THROW(document.BuildCompiledZones(builder, counter), CompileError);

    // A file that changed since its description was read is not compiled.
    KeyZone::Ptr zone = document.GetKeyZone(0);
    TestAudio::AudioShape shorter;
    // The zone was described with 100 frames and its file now has 50, so the copy must fail
    // instead of storing a short sample.
    shorter.frames = 50;
    ASSERT_TRUE(TestAudio::WriteAudioFile(zone->GetSample().GetFilePath(), shorter));
    MonolithicPcmFile file(folder.Get().getFullPathName().toStdString(), "Bank", 2, 0, 0, 0);
    ASSERT_TRUE(file.WriteHeader(true));
    EXPECT_THROW(zone->GetSample().WriteCompiledSample(builder, file, file, 0, nullptr, {}), CompileError);
}

TEST_F(CompileTest, CancelStopsTheCopyButBuildsTheTables)
{
    // At four bytes a frame this is 400000 bytes of audio, enough for the copy to need more than
    // the three pieces allowed below.
    ZoneFor("long.wav", 2, 100000);
    MonolithicPcmFile file(folder.Get().getFullPathName().toStdString(), "Bank", 2, 0, 0, 0);
    MonolithicPcmFile cache(folder.Get().getFullPathName().toStdString(), "Bank", 2, 0, -2, 0);
    ASSERT_TRUE(file.WriteHeader(true));
    ASSERT_TRUE(cache.WriteHeader(true));
    std::atomic<bool> cancel{false};
    int pieces = 0;
    const auto table =
        document.GetKeyZone(0)->GetSample().WriteCompiledSample(builder, file, cache, 0, &cancel, [&](int64_t) {
            // The callback runs after a piece has been written, so setting the flag on the third
            // call keeps that piece and stops the copy before a fourth.
            if (++pieces == 3)
                cancel = true;
        });
    // A cancelled sample still yields a usable table offset, so the caller can go on building the
    // bank's tables without a special case.
    EXPECT_FALSE(table.IsNull());
    EXPECT_EQ(file.GetDataLength(), 3u * kCompileCopyPieceBytes);
    // The precache is still empty after the cancel, since its part of the copy had not begun.
    EXPECT_EQ(cache.GetDataLength(), 0u);
}
} // namespace Corvane::Common
