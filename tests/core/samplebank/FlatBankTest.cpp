// Flat banks read from compiled banks written here with the flatbuffers builder and the
// monolithic PCM writer: every field read back, start caches from the precache and on
// demand, and the validation that keeps hostile metadata out.

#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "PrecacheMemoryPool.h"
#include "SampleBankFlat.h"
#include "SampleBankManager.h"
#include "TestBanks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace Corvane
{
namespace
{
using TestBanks::BankShape;
using TestBanks::MultiSampleShape;
using TestBanks::SampleShape;
using TestBanks::ZoneShape;

// Two multisamples over three samples: a mono one with a long start, a stereo one in
// PCM file 1, and a reference to the first.
BankShape RichBank()
{
    BankShape shape;
    shape.name = "Rich";
    MultiSampleShape piano;
    piano.name = "Piano";
    ZoneShape low;
    low.sample = 0;
    low.bottomKey = 0;
    low.topKey = 59;
    low.originalKey = 48;
    low.tuneCents = -12.55f;
    // Levels are written in percent and read back as factors, -25.5 as -0.255. With only one level
    // given, the right one reads as 0.
    low.levels = {-25.5f};
    low.channel = 1;
    low.fixedPitch = true;
    ZoneShape high;
    high.sample = 1;
    high.bottomKey = 60;
    high.topKey = 127;
    high.originalKey = 72;
    high.levels = {10.0f, -20.0f};
    high.withParameters = true;
    // Deliberately outside the accepted channels, to check that it reads back as 0.
    high.channel = 7;
    piano.zones = {low, high};
    piano.categories = {"User", "Keys"};
    MultiSampleShape strings;
    strings.name = "Strings";
    // Leaves the author out of the metadata, so that the reader's default name is what comes back.
    strings.author.reset();
    // Without a stored id the bank makes one from the user vendor, the multisample type and the
    // multisample's index, here 1.
    strings.withUuid = false;
    ZoneShape shared;
    shared.sample = 2;
    ZoneShape missing;
    missing.sample = 3; // one past the last sample
    strings.zones = {shared, missing};
    shape.multiSamples = {piano, strings};

    SampleShape mono;
    mono.frames = 10000;
    mono.loopStart = 500;
    mono.loopTuneCents = 5.55f;
    mono.oneShot = true;
    SampleShape stereo;
    stereo.channels = 2;
    stereo.frames = 3000;
    stereo.pcmFile = 1;
    stereo.boost = true;
    // Given in semitones and read back in steps of 1/65536 semitone: 12 * 65536 = 786432.
    stereo.pitchOffset = 12.0f;
    stereo.channelGains = {0.5f, 0.0f};
    SampleShape reference;
    reference.referenceTo = 0;
    // The reference plays only part of its target: 4000 of the 10000 frames, so its end reads as
    // 3999.
    reference.lengthOverride = 4000;
    shape.samples = {mono, stereo, reference};
    return shape;
}

std::vector<uint8_t> ReadPcm(SampleDataSourceBase& source, int64_t firstFrame, int64_t frames)
{
    // A frame holds one value for each channel, so the 16-bit stereo sample has 2 * 2 = 4 bytes
    // per frame.
    const int64_t bytesPerFrame = int64_t(source.GetBytesPerSample()) * source.GetNumChannels();
    std::vector<uint8_t> bytes(static_cast<size_t>(frames * bytesPerFrame));
    // The position is built up from the outside in: the chunk within the file, its header, the
    // sample's data within the chunk, then the frame. Leaving out any part would read another
    // sample's bytes or the header.
    const int64_t offset = source.GetPcmChunkOffset(source.GetPcmFileIndex()) + source.GetPcmHeaderSize()
                           + source.GetDataOffset() + firstFrame * bytesPerFrame;
    // pread takes the offset as an argument and leaves the descriptor's own position alone, so
    // reads of the same file do not disturb each other.
    const ssize_t read =
        ::pread(source.GetBank()->GetPcmFileDescriptor(source.GetPcmFileIndex()), bytes.data(), bytes.size(), offset);
    EXPECT_EQ(read, static_cast<ssize_t>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> Bytes(const uint8_t* data, size_t count)
{
    // Null gives an empty vector, so that a missing block shows up as a failed comparison and not
    // as a crash.
    return data != nullptr ? std::vector<uint8_t>(data, data + count) : std::vector<uint8_t>();
}

class FlatBankTest : public ::testing::Test
{
protected:
    std::unique_ptr<SampleBankFlat> Open(const BankShape& shape)
    {
        // Writes the bank and opens it without installing it, which leaves the precache unloaded.
        // The paths stay in built, so a test can damage the files afterwards; the returned bank
        // belongs to the caller.
        built = TestBanks::WriteFolderBank(folder.Path(), shape);
        return manager.OpenBankFile(built.metadataFile);
    }

    // Declared first and thus destroyed last, after the context that works with files in it.
    TestBanks::TempFolder folder;
    EngineContext context{16};
    // This reference and the next point into the context, so they have to follow it.
    SampleBankManager& manager = *context.GetSampleBankManager();
    PrecacheMemoryPool& pool = *context.GetPrecacheMemoryPool();
    TestBanks::BuiltBank built;
};
} // namespace

TEST_F(FlatBankTest, EveryFieldReadsBackAsWritten)
{
    const BankShape shape = RichBank();
    std::unique_ptr<SampleBankFlat> bank = Open(shape);
    ASSERT_NE(bank, nullptr);

    EXPECT_EQ(bank->GetName(), "Rich");
    EXPECT_EQ(bank->GetBankId(), ObjectId(kVendorUser, kDataTypeSample, 0, kBankIndex));
    // The key carries the vendor code in its upper half and the bank number in the lower 16 bits;
    // the number is 0 here.
    EXPECT_EQ(bank->GetBankKey(), 2u << 16);
    EXPECT_FALSE(bank->IsFactoryBank());
    EXPECT_FALSE(bank->IsMonolithic());
    EXPECT_EQ(bank->GetVendorName(), "");
    ASSERT_EQ(bank->GetNumMultiSamples(), 2);
    ASSERT_EQ(bank->GetNumSamples(), 3);
    // An index outside the bank, past the end or negative, yields null.
    EXPECT_EQ(bank->GetMultiSample(2), nullptr);
    EXPECT_EQ(bank->GetSample(-1), nullptr);
    // The samples use PCM files 0 and 1, hence two slots.
    EXPECT_EQ(bank->GetPcmFileSlotCount(), 2u);
    EXPECT_FALSE(bank->HasOnlyMakerMultiSampleIds());

    MultiSampleBase* piano = bank->GetMultiSample(0);
    EXPECT_EQ(piano->GetName(), "Piano");
    EXPECT_EQ(piano->GetAuthor(), "Ann");
    EXPECT_EQ(piano->GetTexts(), (std::vector<std::string>{"User", "Keys"}));
    EXPECT_EQ(ObjectId(piano->GetUuid()).GetBytes()[0], 0xA0);
    EXPECT_EQ(ObjectId(piano->GetUuid()).GetBytes()[15], 0xAF);
    ASSERT_EQ(piano->GetNumKeyZones(), 2);

    MultiSampleKeyZoneBase* low = piano->GetKeyZone(0);
    EXPECT_EQ(low->GetBottomKey(), 0);
    EXPECT_EQ(low->GetTopKey(), 59);
    EXPECT_EQ(low->GetOriginalKey(), 48);
    EXPECT_TRUE(low->IsFixedPitch());
    EXPECT_EQ(low->GetTune(), -126); // -125.5 tenths, halves away from zero
    EXPECT_FLOAT_EQ(low->GetLevels().left, -0.255f);
    EXPECT_FLOAT_EQ(low->GetLevels().right, 0.0f);
    EXPECT_EQ(low->GetChannel(), 1);
    EXPECT_FALSE(low->HasParameters());
    EXPECT_EQ(low->GetParameter3(), 0);
    EXPECT_EQ(low->GetSample(), bank->GetSample(0));

    MultiSampleKeyZoneBase* high = piano->GetKeyZone(1);
    EXPECT_FLOAT_EQ(high->GetLevels().left, 0.1f);
    EXPECT_FLOAT_EQ(high->GetLevels().right, -0.2f);
    EXPECT_EQ(high->GetChannel(), 0) << "channels above 2 read as both";
    EXPECT_TRUE(high->HasParameters());
    const int parameters[] = {high->GetParameter0(), high->GetParameter1(), high->GetParameter2(),
                              high->GetParameter3(), high->GetParameter4(), high->GetParameter5(),
                              high->GetParameter6()};
    EXPECT_EQ(std::vector<int>(std::begin(parameters), std::end(parameters)),
              (std::vector<int>{1, 3, -3, 3, 4, -1, 7}));

    MultiSampleBase* strings = bank->GetMultiSample(1);
    EXPECT_EQ(strings->GetAuthor(), "Tavu");
    EXPECT_EQ(ObjectId(strings->GetUuid()), ObjectId(kVendorUser, kDataTypeMultiSample, 0, 1));
    // A zone that names a sample the bank does not have is kept, with a null sample. Code that
    // walks the zones has to check for it.
    EXPECT_EQ(strings->GetKeyZone(1)->GetSample(), nullptr);
    EXPECT_EQ(strings->GetKeyZone(2), nullptr);

    SampleBase* mono = bank->GetSample(0);
    EXPECT_FALSE(mono->IsReference());
    // Ends are inclusive: 10000 frames end at 9999.
    EXPECT_EQ(mono->GetEnd(), 9999);
    EXPECT_EQ(mono->GetLoopStart(), 500);
    // 5.55 cents are 55.5 tenths and read as 55, so the loop tune is not rounded away from zero
    // the way a zone's tune is.
    EXPECT_EQ(mono->GetLoopTune(), 55);
    EXPECT_TRUE(mono->IsOneShot());
    EXPECT_FALSE(mono->IsBoost12dB());
    EXPECT_EQ(mono->GetReverseEnd(), 9999);
    EXPECT_EQ(mono->GetReverseStart(), 0);
    // The sample has no start offsets, so each code reads as 0, and so do codes outside the valid
    // ones.
    for (int n : {-1, 0, 3, 8, 9})
        EXPECT_EQ(mono->GetStartOffset(n), 0) << n;
    EXPECT_EQ(mono->GetDecoderState(0, 0).a, 0);

    SampleDataSourceBase* monoData = mono->GetDataSource();
    EXPECT_EQ(monoData->GetPcmFileIndex(), 0);
    EXPECT_EQ(monoData->GetDataOffset(), 0u);
    EXPECT_EQ(monoData->GetNumFrames(), 10000u);
    EXPECT_EQ(monoData->GetNumChannels(), 1);
    EXPECT_EQ(monoData->GetBytesPerSample(), 2);
    EXPECT_EQ(monoData->GetSampleRate(), 44100u);
    EXPECT_EQ(monoData->GetPitchOffset(), 0);
    EXPECT_EQ(monoData->GetPcmHeaderSize(), 64);
    EXPECT_FALSE(monoData->IsEncoded());
    EXPECT_FLOAT_EQ(monoData->GetChannelGain(0), 1.0f);

    SampleBase* stereo = bank->GetSample(1);
    EXPECT_TRUE(stereo->IsBoost12dB());
    SampleDataSourceBase* stereoData = stereo->GetDataSource();
    EXPECT_EQ(stereoData->GetPcmFileIndex(), 1);
    EXPECT_EQ(stereoData->GetNumChannels(), 2);
    EXPECT_EQ(stereoData->GetPitchOffset(), 786432);
    EXPECT_FLOAT_EQ(stereoData->GetChannelGain(0), 0.5f);
    EXPECT_FLOAT_EQ(stereoData->GetChannelGain(1), 0.0f);
    // Gains were written for two channels; a channel beyond them reads as 1, which leaves the
    // signal unchanged.
    EXPECT_FLOAT_EQ(stereoData->GetChannelGain(2), 1.0f);
    EXPECT_EQ(stereoData->GetDecoderPair(0).c0, 0);

    SampleBase* reference = bank->GetSample(2);
    EXPECT_TRUE(reference->IsReference());
    // The very same object, not a copy: a reference shares its target's data source, and with it
    // the start caches.
    EXPECT_EQ(reference->GetDataSource(), monoData);
    EXPECT_EQ(reference->GetEnd(), 3999);

    // The PCM frames of every sample, read where the data source says they lie.
    EXPECT_EQ(ReadPcm(*monoData, 0, 10000), TestBanks::ExpectedFrames(shape, 0, 0, 10000));
    EXPECT_EQ(ReadPcm(*stereoData, 0, 3000), TestBanks::ExpectedFrames(shape, 1, 0, 3000));
    EXPECT_EQ(bank->GetPcmFilePath(1), built.pcmFiles[1]);
    EXPECT_EQ(bank->GetPcmFilePath(SampleBankBase::kPrecacheFileIndex), built.precacheFile);
}

// A multisample's start-offset count is the most offsets any of its zones' samples has, each
// counted in the order the offsets come (code 8, code 7, then 1..6) up to the first it lacks.
TEST_F(FlatBankTest, AMultisampleCountsTheStartOffsetsOfItsSamples)
{
    struct Case
    {
        std::vector<std::vector<uint32_t>> zoneOffsets; // per key zone, its sample's offsets
        int expected;
    };
    // Counting stops at the first zero. In 100, 200, 0, 400 the third is missing, so the count is
    // 2 and the 400 is not reached; 0, 200 counts as 0. The last case has zones with 1, 3 and 0
    // offsets and takes the largest, 3.
    const Case cases[] = {
        {{{}}, 0},
        {{{100}}, 1},
        {{{0, 200}}, 0},
        {{{100, 200, 300, 400}}, 4},
        {{{100, 200, 0, 400}}, 2},
        {{{100, 200, 300, 400, 500, 600, 700, 800}}, 8},
        {{{100}, {100, 200, 300}, {}}, 3},
    };
    BankShape shape;
    // The shape starts out with contents of its own. They are cleared so that multisample m
    // belongs to case m.
    shape.multiSamples.clear();
    shape.samples.clear();
    for (const Case& c : cases)
    {
        MultiSampleShape multiSample;
        multiSample.zones.clear();
        for (const std::vector<uint32_t>& offsets : c.zoneOffsets)
        {
            ZoneShape zone;
            // The size before the push is the index the new sample will get, so this has to run
            // before push_back.
            zone.sample = static_cast<int>(shape.samples.size());
            multiSample.zones.push_back(zone);
            SampleShape sample;
            sample.startOffsets = offsets;
            shape.samples.push_back(sample);
        }
        shape.multiSamples.push_back(multiSample);
    }
    std::unique_ptr<SampleBankFlat> bank = Open(shape);
    ASSERT_NE(bank, nullptr);
    // Stops the test on a mismatch, as the loop below uses the bank's count to index cases.
    ASSERT_EQ(bank->GetNumMultiSamples(), static_cast<int>(std::size(cases)));
    for (int m = 0; m < bank->GetNumMultiSamples(); ++m)
        EXPECT_EQ(bank->GetMultiSample(m)->GetStartOffsetCount(), cases[m].expected) << "multisample " << m;
}

TEST_F(FlatBankTest, BankWithoutVendorNameHasUnknownVendor)
{
    BankShape shape;
    shape.vendorName.reset();
    shape.bankNumber = 0x10005; // only the low 16 bits count
    std::unique_ptr<SampleBankFlat> bank = Open(shape);
    ASSERT_NE(bank, nullptr);
    // A missing vendor name gives vendor code 255, and 0x10005 cut to 16 bits leaves 5.
    EXPECT_EQ(bank->GetBankKey(), (255u << 16) | 5u);
    EXPECT_TRUE(bank->IsFactoryBank());
}

TEST(SamplePitch, OffsetOfASampleRate)
{
    // The offset is 12 * log2(rate / 48000) semitones in steps of 1/65536. Twice the rate is one
    // octave, 12 * 65536 = 786432, and half the rate is the same with a minus sign.
    EXPECT_EQ(GetPitchOffsetForRate(24000), -786432);
    EXPECT_EQ(GetPitchOffsetForRate(48000), 0);
    EXPECT_EQ(GetPitchOffsetForRate(96000), 786432);
}

TEST_F(FlatBankTest, PreloadedStartCachesHoldTheFirstFramesOfEverySample)
{
    const BankShape shape = RichBank();
    built = TestBanks::WriteFolderBank(folder.Path(), shape);
    const ObjectId id = shape.BankId();
    // Unlike opening a bank file alone, installing also loads the precache, so the start caches
    // checked below hold data from the beginning.
    ASSERT_TRUE(manager.InstallBankFromFolder(folder.Path(), id));
    SampleBankBase* bank = manager.FindBank(id.ToUuid());
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(bank->IsPrecacheLoaded());
    EXPECT_TRUE(bank->IsPcmFileOpen(0));
    EXPECT_TRUE(bank->IsPcmFileOpen(1));

    struct Expect
    {
        int sample;
        int frames;
    };
    // A start cache takes at most 8192 frames here: sample 0 has 10000 and is cut, sample 1 fits
    // whole with its 3000.
    for (const Expect& e : {Expect{0, 8192}, Expect{1, 3000}})
    {
        SCOPED_TRACE(e.sample);
        SampleDataSourceBase* source = bank->GetSample(e.sample)->GetDataSource();
        ASSERT_EQ(source->GetNumStartCaches(), 1u);
        EXPECT_FALSE(source->GetStartCache(0)->IsOnDemand());
        EXPECT_TRUE(source->IsStartCacheLoaded(0, false));
        int32_t frames = 0;
        const uint8_t* data = source->GetStartCacheData(0, frames, false);
        // The frame count comes back through the reference argument and tells how many frames may
        // be read from the returned pointer.
        EXPECT_EQ(frames, e.frames);
        EXPECT_EQ(Bytes(data, static_cast<size_t>(frames) * source->GetNumChannels() * 2),
                  TestBanks::ExpectedFrames(shape, e.sample, 0, e.frames));
        // From a later frame on: the rest of the block.
        data = source->GetStartCacheData(100, frames, false);
        // Asking from frame 100 on leaves 8192 - 100 = 8092 frames for the first sample and 2900
        // for the second.
        EXPECT_EQ(frames, e.frames - 100);
        EXPECT_EQ(Bytes(data, 10 * source->GetNumChannels() * 2u), TestBanks::ExpectedFrames(shape, e.sample, 100, 10));
        EXPECT_EQ(source->GetStartCacheData(0, frames, true), nullptr);
    }

    // The byte at the range's end belongs to the block, the one after it does not.
    SampleDataSourceBase* mono = bank->GetSample(0)->GetDataSource();
    // Frame 8192 starts at byte 8192 * 2 = 16384, the last byte the range covers; frame 8193
    // starts at 16386 and misses it.
    EXPECT_NE(mono->FindStartCacheBlock(8192, false), nullptr);
    EXPECT_EQ(mono->FindStartCacheBlock(8193, false), nullptr);
    // The reference plays its target's start data.
    EXPECT_EQ(bank->GetSample(2)->GetDataSource()->FindStartCacheBlock(0, false), mono->GetStartCache(0));
    // Preloaded blocks stay: their last user's release purges nothing.
    ASSERT_TRUE(mono->AcquireStartCacheBlock(0, false, kLoadModeNow, nullptr));
    mono->ReleaseStartCacheBlock(0, false, true);
    EXPECT_TRUE(mono->IsStartCacheLoaded(0, false));
    // The preload keeps a use of its own. The user's acquire and release go on top of that one, so
    // the count does not fall to 0 even with discard asked for.
    EXPECT_EQ(mono->GetStartCache(0)->GetUseCount(), 1);
}

TEST_F(FlatBankTest, OnDemandStartCachesLoadFromThePcmFiles)
{
    const BankShape shape = RichBank();
    std::unique_ptr<SampleBankFlat> bank = Open(shape);
    ASSERT_NE(bank, nullptr);
    // Nothing has loaded the precache, so the blocks are on demand and read from the PCM files.
    EXPECT_FALSE(bank->UsesPrecache());
    SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
    ASSERT_EQ(source->GetNumStartCaches(), 1u);
    SampleStartCache* block = source->GetStartCache(0);
    EXPECT_TRUE(block->IsOnDemand());
    // In bytes, with the byte at the range's end included: 8192 * 2 + 1 = 16385.
    EXPECT_EQ(block->GetSizeUnits(), 8192 * 2 + 1);
    EXPECT_FALSE(source->IsStartCacheLoaded(0, false));
    // Starts at -1 so that the 0 written for a block without data can be told from an untouched
    // variable.
    int32_t frames = -1;
    EXPECT_EQ(source->GetStartCacheData(0, frames, false), nullptr);
    EXPECT_EQ(frames, 0);

    const int32_t freeBefore = pool.GetFreeBytes();
    const std::atomic<bool> notCancelled{false};
    // Load reads the data and returns the resulting state, but does not store it. Whoever calls it
    // has to pass the result to SetLoadState, or the block does not count as loaded.
    block->SetLoadState(block->Load(notCancelled));
    ASSERT_TRUE(source->IsStartCacheLoaded(0, false));
    // More than the 16384 bytes of frames must be gone, since the block's range has one byte more.
    EXPECT_LT(pool.GetFreeBytes(), freeBefore - 8192 * 2);
    const uint8_t* data = source->GetStartCacheData(0, frames, false);
    EXPECT_EQ(frames, 8192);
    // Reads 32 bytes, or 16 frames, beyond the reported 8192: the block carries the PCM data that
    // follows, so a reader running slightly past the end still gets the right frames.
    EXPECT_EQ(Bytes(data, 8192 * 2 + 32), TestBanks::ExpectedFrames(shape, 0, 0, 8192 + 16));

    // Used, it is out of the purge list; the last release parks it with its data.
    DynamicObjectPoolManager& manager = *context.GetDynamicObjectPoolManager();
    EXPECT_TRUE(source->AcquireStartCacheBlock(10, false, kLoadModeNow, nullptr));
    EXPECT_EQ(block->GetUseCount(), 1);
    // The block ends near frame 8192, so nothing covers frame 9000. A failed acquire takes no use
    // and needs no release.
    EXPECT_FALSE(source->AcquireStartCacheBlock(9000, false, kLoadModeNow, nullptr));
    source->ReleaseStartCacheBlock(10, false, false);
    EXPECT_EQ(block->GetUseCount(), 0);
    EXPECT_TRUE(manager.IsInPurgeList(block));
    EXPECT_TRUE(source->IsStartCacheLoaded(0, false));
    // One release too many: the count stays at 0.
    source->ReleaseStartCacheBlock(10, false, false);
    EXPECT_EQ(block->GetUseCount(), 0);

    // Purged, its memory goes back to the pool.
    EXPECT_TRUE(manager.PurgePool(nullptr));
    EXPECT_FALSE(manager.IsInPurgeList(block));
    EXPECT_EQ(block->GetLoadState(), kLoadStateUnloaded);
    EXPECT_EQ(block->GetData(), nullptr);
    // Back to exactly the earlier figure, which shows that the purge returned the whole
    // allocation.
    EXPECT_EQ(pool.GetFreeBytes(), freeBefore);

    // Released with discard, a block is purged at once.
    block->SetLoadState(block->Load(notCancelled));
    ASSERT_TRUE(source->AcquireStartCacheBlock(0, false, kLoadModeNow, nullptr));
    source->ReleaseStartCacheBlock(0, false, true);
    EXPECT_EQ(block->GetData(), nullptr);
    EXPECT_FALSE(manager.IsInPurgeList(block));
    EXPECT_EQ(pool.GetFreeBytes(), freeBefore);

    // A block that ends at its file's data end reads what follows as far as the file
    // goes, zeros after that.
    SampleDataSourceBase* stereo = bank->GetSample(1)->GetDataSource();
    SampleStartCache* last = stereo->GetStartCache(0);
    // Keeps the 64-byte header, the 3000 * 4 = 12000 bytes of frames and 10 bytes more. The read
    // past the frames therefore finds 10 bytes in the file, and from offset 12010 on the block
    // must hold zeros.
    ASSERT_EQ(::truncate(built.pcmFiles[1].c_str(), 64 + 12000 + 10), 0);
    // The result is checked before the state is set by hand, so a failed load cannot pass for a
    // loaded one.
    EXPECT_EQ(last->Load(notCancelled), kLoadStateLoaded);
    last->SetLoadState(kLoadStateLoaded);
    const uint8_t* stereoData = stereo->GetStartCacheData(0, frames, false);
    EXPECT_EQ(frames, 3000);
    EXPECT_EQ(Bytes(stereoData, 3000 * 4u), TestBanks::ExpectedFrames(shape, 1, 0, 3000));
    EXPECT_EQ(Bytes(stereoData + 12010, 23), std::vector<uint8_t>(23, 0));
}

TEST_F(FlatBankTest, OnDemandLoadsThatCannotComplete)
{
    std::unique_ptr<SampleBankFlat> bank = Open(RichBank());
    ASSERT_NE(bank, nullptr);
    SampleStartCache* block = bank->GetSample(0)->GetDataSource()->GetStartCache(0);
    const int32_t freeBefore = pool.GetFreeBytes();

    // Set before the load starts, so the load has to notice it and end without keeping any memory.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(block->Load(cancelled), kLoadStateCancelled);
    EXPECT_EQ(pool.GetFreeBytes(), freeBefore);

    std::vector<void*> taken;
    // Fills the pool until at most 16000 bytes are free, fewer than the 16385 the block needs. It
    // starts with pieces of 4 MiB and halves the size whenever one does not fit, which also uses
    // up the smaller gaps.
    for (size_t piece = 1 << 22; piece >= 64 && pool.GetFreeBytes() > 16000;)
    {
        void* memory = nullptr;
        if (int64_t(piece) < pool.GetFreeBytes())
            memory = pool.Allocate(piece, 1);
        if (memory != nullptr)
            taken.push_back(memory);
        else
            piece /= 2;
    }
    const std::atomic<bool> notCancelled{false};
    EXPECT_EQ(block->Load(notCancelled), kLoadStateOutOfMemory);
    // Has to happen before the next load, which would otherwise fail for lack of memory and not
    // for the missing file. The final comparison with freeBefore needs it as well.
    for (void* memory : taken)
        pool.Free(memory);

    // An unlinked file can still be read through a descriptor that is already open. The expected
    // read error thus depends on the two failed loads above not having left this file open.
    ASSERT_EQ(::unlink(built.pcmFiles[0].c_str()), 0);
    EXPECT_EQ(block->Load(notCancelled), kLoadStateReadError);
    EXPECT_EQ(block->GetData(), nullptr);
    EXPECT_EQ(pool.GetFreeBytes(), freeBefore);
}

namespace
{
// Loads every requested object at once on the calling thread.
class ImmediateLoader : public PoolObjectLoader
{
public:
    // Goes through the loading state to the final one before it returns, so a test can check the
    // data right after the call that asked for it, without waiting for a thread.
    void RequestLoad(PoolObject* object, int32_t mode) override
    {
        modes.push_back(mode);
        const std::atomic<bool> cancel{false};
        object->SetLoadState(kLoadStateLoading);
        object->SetLoadState(object->Load(cancel));
    }
    void RemoveRequest(PoolObject* object, bool) override
    {
        // No thread comes back to the object later, so an unload left pending is carried out here.
        if (object->IsUnloadPending())
        {
            object->SetUnloadPending(false);
            object->UnloadIfUnused();
        }
    }
    void CancelLoad(PoolObject*) override {}
    std::thread::id GetLoaderThreadId() const override { return std::thread::id(); }
    PoolObject* GetLoadingObject() const override { return nullptr; }
    std::vector<int32_t> modes;
};
} // namespace

TEST_F(FlatBankTest, StartCachesAskTheLoader)
{
    ImmediateLoader loader;
    context.SetPoolObjectLoader(&loader);
    std::unique_ptr<SampleBankFlat> bank = Open(RichBank());
    ASSERT_NE(bank, nullptr);
    SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
    SampleStartCache* block = source->GetStartCache(0);

    // Prefetching loads the block without taking a use, so it ends up loaded and parked at once,
    // where a purge may still drop it.
    source->PrefetchStartCacheBlock(0, false);
    EXPECT_EQ(loader.modes, std::vector<int32_t>{kLoadModeQueueOnly});
    EXPECT_TRUE(source->IsStartCacheLoaded(0, false));
    EXPECT_TRUE(context.GetDynamicObjectPoolManager()->IsInPurgeList(block));

    // Loaded already: acquiring asks for nothing.
    ASSERT_TRUE(source->AcquireStartCacheBlock(0, false, kLoadModeNow, nullptr));
    EXPECT_EQ(loader.modes.size(), 1u);
    // Discarding drops the data, so the next acquire has to ask the loader again, this time in the
    // acquire's own mode.
    source->ReleaseStartCacheBlock(0, false, true);
    EXPECT_FALSE(source->IsStartCacheLoaded(0, false));
    ASSERT_TRUE(source->AcquireStartCacheBlock(0, false, kLoadModeNow, nullptr));
    EXPECT_EQ(loader.modes, (std::vector<int32_t>{kLoadModeQueueOnly, kLoadModeNow}));
    EXPECT_TRUE(source->IsStartCacheLoaded(0, false));
    source->ReleaseStartCacheBlock(0, false, false);

    // The bank goes while the loader is still set, so that its blocks can reach it during their
    // release. Then the pointer is cleared, because the loader is local and the context outlives
    // it.
    bank.reset();
    context.SetPoolObjectLoader(nullptr);
}

TEST_F(FlatBankTest, PlannedStartRangesAreCutAndMerged)
{
    std::unique_ptr<SampleBankFlat> bank = Open(RichBank());
    ASSERT_NE(bank, nullptr);
    SampleDataSourceBase* stereo = bank->GetSample(1)->GetDataSource();
    ASSERT_EQ(stereo->GetNumStartCaches(), 1u);

    // Frames 0..2999 are cached already: a range inside widens nothing new.
    stereo->AddStartCacheRange(2000, 2500, false, false);
    EXPECT_EQ(stereo->GetNumStartCaches(), 1u);
    // Frames 0 to 99 lie inside the cached range too, so the changed flag adds no block either.
    stereo->AddStartCacheRange(0, 99, true, false);
    EXPECT_EQ(stereo->GetNumStartCaches(), 1u);

    // A separate range of 10000 frames is cut to 8192.
    SampleDataSourceBase* mono = bank->GetSample(0)->GetDataSource();
    mono->AddStartCacheRange(9000, 18999, false, false);
    ASSERT_EQ(mono->GetNumStartCaches(), 2u);
    // Block ranges are in bytes, two per mono frame: frame 9000 starts at byte 18000. The cut
    // range ends at (9000 + 8192) * 2 - 1 = 34383.
    EXPECT_EQ(mono->GetStartCache(1)->GetFirst(), 18000u);
    EXPECT_EQ(mono->GetStartCache(1)->GetLast(), (9000u + 8192u) * 2u - 1u);
    // With the last flag set the range is not cut. It overlaps the block made above and widens it
    // to 19000 * 2 - 1 = 37999 instead of adding a third.
    mono->AddStartCacheRange(9000, 18999, false, true);
    EXPECT_EQ(mono->GetStartCache(1)->GetLast(), 19000u * 2u - 1u);
}

namespace
{
// One way to spoil a bank that is otherwise valid. The first function alters the shape before the
// bank is written, the second the files afterwards; either may be null and is then skipped.
struct RefusedBank
{
    const char* what;
    std::function<void(BankShape&)> change;
    std::function<void(const TestBanks::BuiltBank&)> damage;
};

void WriteLittleEndian32(const std::string& path, long offset, uint32_t value)
{
    std::vector<uint8_t> bytes = TestBanks::ReadFile(path);
    // Ends only this helper, not the calling test, and leaves the file unchanged when the four
    // bytes do not fit.
    ASSERT_GE(bytes.size(), static_cast<size_t>(offset) + 4);
    // Lowest byte first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(offset) + i] = static_cast<uint8_t>(value >> (8 * i));
    TestBanks::WriteFile(path, bytes);
}

// Each entry changes the rich bank, where sample 2 refers to sample 0. The limits are missed by
// the least possible amount: 3001 frames where sample 1 has 3000, 10001 for a reference to 10000,
// and byte 20001 where 10000 mono frames fill 20000.
const RefusedBank kRefusedBanks[] = {
    {"a reference to itself", [](BankShape& s) { s.samples[2].referenceTo = 2; }, nullptr},
    {"a reference chain",
     [](BankShape& s) {
         // Becomes sample 3 and refers to 2, which itself refers to 0. Every index is valid, so
         // only the rule that a reference must point at real data can refuse it.
         SampleShape chained;
         chained.referenceTo = 2;
         s.samples.push_back(chained);
     },
     nullptr},
    {"a reference past the samples", [](BankShape& s) { s.samples[2].referenceTo = 3; }, nullptr},
    {"a reference to a sample without data",
     [](BankShape& s) {
         // Appended as sample 3, the index the reference is then turned to.
         SampleShape empty;
         empty.noData = true;
         s.samples.push_back(empty);
         s.samples[2].referenceTo = 3;
     },
     nullptr},
    {"no bytes per sample", [](BankShape& s) { s.samples[1].bytesPerSampleOverride = 0; }, nullptr},
    {"a start range that ends before it starts",
     [](BankShape& s) {
         s.samples[0].firstByteOverride = 100;
         s.samples[0].endByteOverride = 50;
     },
     nullptr},
    {"frames past the PCM data", [](BankShape& s) { s.samples[1].lengthOverride = 3001; }, nullptr},
    {"a loop start past the frames", [](BankShape& s) { s.samples[0].loopStart = uint32_t(s.samples[0].frames) + 1; },
     nullptr},
    {"a reference longer than its data", [](BankShape& s) { s.samples[2].lengthOverride = 10001; }, nullptr},
    {"a start range past the PCM data", [](BankShape& s) { s.samples[0].endByteOverride = 20001; }, nullptr},
    {"no multisample", [](BankShape& s) { s.multiSamples.clear(); }, nullptr},
    {"no sample", [](BankShape& s) { s.samples.clear(); }, nullptr},
    {"a missing PCM file below the highest one", [](BankShape& s) { s.samples[1].pcmFile = 2; },
     [](const TestBanks::BuiltBank& b) { ASSERT_EQ(::unlink(b.pcmFiles[1].c_str()), 0); }},
    {"a PCM data size beyond its file", nullptr,
     [](const TestBanks::BuiltBank& b) { WriteLittleEndian32(b.pcmFiles[0], 60, 0x7FFFFFF0); }},
    {"metadata that does not verify", nullptr,
     [](const TestBanks::BuiltBank& b) {
         // Starts from the bytes as they were written and drops the last 40, so the file is a real
         // bank cut short.
         std::vector<uint8_t> bytes = b.metadata;
         bytes.resize(bytes.size() - 40);
         TestBanks::WriteFile(b.metadataFile, bytes);
     }},
    {"metadata with a size prefix", nullptr,
     [](const TestBanks::BuiltBank& b) {
         std::vector<uint8_t> bytes = b.metadata;
         const auto size = static_cast<uint32_t>(bytes.size());
         // Puts the length in front, lowest byte first. The metadata behind it is intact, so the
         // refusal is due to the prefix alone.
         bytes.insert(bytes.begin(), {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)});
         TestBanks::WriteFile(b.metadataFile, bytes);
     }},
};
} // namespace

TEST(FlatBankValidation, HostileBanksAreRefused)
{
    for (const RefusedBank& c : kRefusedBanks)
    {
        SCOPED_TRACE(c.what);
        // A folder and a context for each case, so that nothing left by one bank can decide the
        // result for the next.
        TestBanks::TempFolder folder;
        EngineContext context(16);
        BankShape shape = RichBank();
        if (c.change)
            c.change(shape);
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.Path(), shape);
        if (c.damage)
            c.damage(built);
        SampleBankManager& manager = *context.GetSampleBankManager();
        // The same bank is tried through all three ways in, and each has to refuse it. The empty
        // key list then shows that the failed attempts registered nothing.
        EXPECT_EQ(manager.OpenBankFile(built.metadataFile), nullptr);
        EXPECT_FALSE(manager.OpenBankMetadataFile(built.metadataFile));
        EXPECT_FALSE(manager.InstallBankFromFolder(folder.Path(), shape.BankId()));
        EXPECT_TRUE(manager.GetBankKeys().empty());
    }
}

TEST(FlatBankValidation, PrecacheThatDoesNotHoldItsRangesIsNotLoaded)
{
    struct Case
    {
        const char* what;
        std::function<void(BankShape&)> change;
        std::function<void(const TestBanks::BuiltBank&)> damage;
    };
    // The first case moves a block's offset far beyond the precache data, the second makes the
    // file's size field claim more than the file holds.
    const Case cases[] = {
        {"a block past the precache", [](BankShape& s) { s.samples[1].precacheOffsetOverride = 1000000; }, nullptr},
        {"a precache size beyond its file", nullptr,
         [](const TestBanks::BuiltBank& b) { WriteLittleEndian32(b.precacheFile, 60, 0x7FFFFFF0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestBanks::TempFolder folder;
        EngineContext context(16);
        BankShape shape = RichBank();
        if (c.change)
            c.change(shape);
        const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.Path(), shape);
        if (c.damage)
            c.damage(built);
        SampleBankManager& manager = *context.GetSampleBankManager();
        std::unique_ptr<SampleBankFlat> bank = manager.OpenBankFile(built.metadataFile);
        // The metadata and the PCM files are intact, so opening works; only loading the precache
        // may fail.
        ASSERT_NE(bank, nullptr) << "the bank itself is sound";
        // Taken after the bank is open, so the comparison below covers just what LoadPrecache
        // allocates and gives back.
        const int32_t free = context.GetPrecacheMemoryPool()->GetFreeBytes();
        const std::atomic<bool> notCancelled{false};
        EXPECT_FALSE(bank->LoadPrecache(nullptr, notCancelled));
        EXPECT_FALSE(bank->IsPrecacheLoaded());
        EXPECT_EQ(context.GetPrecacheMemoryPool()->GetFreeBytes(), free);
        // Installing includes the precache, so it fails as a whole even though the bank could be
        // opened.
        EXPECT_FALSE(manager.InstallBankFromFolder(folder.Path(), shape.BankId()));
    }
}

TEST_F(FlatBankTest, CancelledPrecacheLoadGivesItsMemoryBack)
{
    std::unique_ptr<SampleBankFlat> bank = Open(RichBank());
    ASSERT_NE(bank, nullptr);
    const int32_t free = pool.GetFreeBytes();
    const std::atomic<bool> cancelled{true};
    EXPECT_FALSE(bank->LoadPrecache(nullptr, cancelled));
    EXPECT_FALSE(bank->IsPrecacheLoaded());
    EXPECT_EQ(pool.GetFreeBytes(), free);
    const std::atomic<bool> notCancelled{false};
    // The cancelled attempt leaves the bank usable: the same object loads its precache on the
    // second try.
    EXPECT_TRUE(bank->LoadPrecache(nullptr, notCancelled));
    EXPECT_LT(pool.GetFreeBytes(), free);
    // The bank owns the precache memory, and destroying it returns all of it to the pool.
    bank.reset();
    EXPECT_EQ(pool.GetFreeBytes(), free);
}
} // namespace Corvane
