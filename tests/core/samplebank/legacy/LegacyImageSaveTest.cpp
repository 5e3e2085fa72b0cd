// The legacy image save: the precache file with its range offsets, and the metadata
// tables with the value of each field.

#include "CompiledBankFormat.h"
#include "LegacyImageSave.h"
#include "LegacyTestSupport.h"
#include "MonolithicPcmFile.h"
#include "SampleBankOstvari.h"
#include "SampleStartCache.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace Corvane
{
namespace
{
using namespace LegacyTesting;

constexpr uint16_t kBankNumber = 5;

class LegacySaveTest : public ::testing::Test
{
protected:
    // Declared before the bank, so the file-system root is already set when the bank is
    // constructed, and the folder is removed only after the bank is gone.
    TempRoot root;
    std::unique_ptr<SampleBankOstvari> bank = std::make_unique<SampleBankOstvari>(nullptr, kBankNumber);
    // Build fills this buffer, and the tables a test reads are pointers into it. They stay valid
    // until the next Build or the end of the test.
    std::vector<uint8_t> metadata;

    void ApplySample(int index, const SampleRecordShape& shape)
    {
        bank->ApplySampleRecord(index, shape.Bytes().data());
    }

    // Serialises the bank as it stands and returns a view into metadata, not a copy. EXPECT is
    // used because ASSERT needs a function returning void, so a buffer that fails verification is
    // reported and the test goes on.
    const Bank* Build()
    {
        metadata = BuildLegacyBankMetadata(*bank, kBankNumber);
        EXPECT_TRUE(VerifyBankBuffer(metadata.data(), metadata.size()));
        return GetBank(metadata.data());
    }

    std::string PrecachePath() const { return bank->GetPcmFilePath(SampleBankBase::kPrecacheFileIndex); }
};

TEST(LegacySaveOffsets, AdditionalStartOffsetsAreCut)
{
    struct Case
    {
        std::vector<uint32_t> offsets; // start offsets 1 to 6
        uint32_t end;
        std::vector<uint32_t> written;
    };
    // The expected lists show three rules. Trailing zeros go, but a zero between two offsets
    // stays, as in 5, 0, 7. A run of equal offsets at the end shrinks to one, so 200, 200, 200
    // becomes a single 200. Offsets are capped at end - 1 before that cut: with an end of 150,
    // both 200 and 300 become 149 and only one 149 remains.
    const Case cases[] = {
        {{100, 200, 200, 200, 0, 0}, 1000, {100, 200}},
        {{0, 0, 0, 0, 0, 0}, 1000, {}},
        {{5, 0, 7, 0, 0, 0}, 1000, {5, 0, 7}},
        {{100, 200, 300, 0, 0, 0}, 150, {100, 149}},
        {{9, 9, 9, 9, 9, 9}, 1000, {9}},
    };
    for (const Case& c : cases)
    {
        TempRoot root;
        SampleBankOstvari bank(nullptr, kBankNumber);
        bank.Resize(0, 0, 1);
        SampleRecordShape shape;
        shape.end = c.end;
        // Start offset 0 is not part of the list under test, so the six values go into start[1] to
        // start[6].
        for (size_t n = 0; n < 6; ++n)
            shape.start[n + 1] = c.offsets[n];
        bank.ApplySampleRecord(0, shape.Bytes().data());
        EXPECT_EQ(LegacyAdditionalStartOffsets(*bank.GetSampleOstvari(0)), c.written);
    }
}

TEST_F(LegacySaveTest, MultiSampleAndKeyZoneFields)
{
    bank->Resize(1, 2, 1);
    // Zones 0 and 1 belong to this multisample and its kind byte is 9, which must come back as the
    // mode. The side suffix "-R" must be gone from the written name.
    ASSERT_TRUE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(0, 2, 9, "Choir-R").data()));
    KeyZoneRecordShape zone;
    zone.topKey = 59;
    zone.channel = 2;
    zone.tuneCents = 3;
    zone.tuneTenths = 4;
    ASSERT_TRUE(bank->ApplyKeyZoneRecord(0, zone.Bytes().data()));
    // The same shape is reused, so the second zone keeps channel 2 and the tuning and differs only
    // in what is set here. Records hold no bottom key: it follows from the zone before, so a top
    // key of 59 makes this zone start at 60, and the first zone starts at 0.
    zone.topKey = 127;
    zone.levelB = 50;
    zone.parameters[2] = -50;
    ASSERT_TRUE(bank->ApplyKeyZoneRecord(1, zone.Bytes().data()));

    // This local hides the fixture's TempRoot of the same name for the rest of the test.
    const Bank* root = Build();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->bankNumber(), kBankNumber);
    EXPECT_EQ(root->vendorName()->str(), "Tavu");
    ASSERT_NE(root->name(), nullptr) << "the name is written even when empty";
    const MultiSample* multiSample = root->multiSamples()->Get(0);
    EXPECT_EQ(multiSample->name()->str(), "Choir");
    EXPECT_EQ(multiSample->mode(), 9);
    EXPECT_EQ(multiSample->author(), nullptr);
    EXPECT_EQ(multiSample->uuid(), nullptr);
    ASSERT_EQ(multiSample->keyZones()->size(), 2u);

    const KeyZone* first = multiSample->keyZones()->Get(0);
    EXPECT_EQ(first->bottomKey(), 0);
    EXPECT_EQ(first->topKey(), 59);
    EXPECT_EQ(first->sample()->channel(), 2);
    // The cents and the tenths are two record fields that end up in one float: 3 + 4 / 10 = 3.4.
    EXPECT_FLOAT_EQ(first->tuneCents(), 3.4f);
    ASSERT_NE(first->levels(), nullptr);
    EXPECT_EQ(first->levels()->size(), 0u) << "both levels 0";
    // The shape's parameter0 still has its default of 64 here, and the table must be left out all
    // the same.
    EXPECT_EQ(first->zoneParams(), nullptr) << "every zone parameter is 0";

    const KeyZone* second = multiSample->keyZones()->Get(1);
    EXPECT_EQ(second->bottomKey(), 60);
    // Level A is 0 but must stay as a placeholder, since the position in the vector tells A from
    // B. Only zeros at the end are dropped.
    ASSERT_EQ(second->levels()->size(), 2u);
    EXPECT_FLOAT_EQ(second->levels()->Get(0), 0.0f);
    EXPECT_FLOAT_EQ(second->levels()->Get(1), 50.5f);
    // parameters[2] is read as value3, so the table counts from one where the array counts from
    // zero. The raw -50 comes back as -50.5, so the written value is scaled and not the record's
    // byte.
    EXPECT_FLOAT_EQ(second->zoneParams()->value3(), -50.5f);
}

TEST_F(LegacySaveTest, ZoneParametersAreLeftOutWhenAllZero)
{
    bank->Resize(1, 1, 1);
    ASSERT_TRUE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(0, 1, 0, "Flat").data()));
    KeyZoneRecordShape zone;
    // A level is set while the zone parameters stay at their defaults, which shows that levels
    // alone do not bring the parameter table into being. The raw 99 must be written as 100.
    zone.levelA = 99;
    ASSERT_TRUE(bank->ApplyKeyZoneRecord(0, zone.Bytes().data()));
    const KeyZone* written = Build()->multiSamples()->Get(0)->keyZones()->Get(0);
    EXPECT_EQ(written->zoneParams(), nullptr);
    ASSERT_EQ(written->levels()->size(), 1u) << "level B is 0";
    EXPECT_FLOAT_EQ(written->levels()->Get(0), 100.0f);
}

TEST_F(LegacySaveTest, SampleTables)
{
    bank->Resize(0, 0, 3);
    SampleRecordShape coded;
    coded.rate = 44100;
    coded.flags = kLegacyCoded | kLegacyOneShot;
    coded.channels = 1;
    coded.bytesPerSample = 1;
    coded.end = 500;
    // Lies beyond the end of 500, so the saved start offset must be 499.
    coded.start[0] = 600; // at most end - 1
    coded.start[7] = 40;
    coded.start[8] = 40;
    // This gain is the one that must come out as a factor of exactly 1.0.
    coded.gain[0] = 0x20000000;
    coded.predictor[0][0] = 0x8000;
    coded.predictor[0][1] = 0x1234;
    coded.loopTuneCents = 2;
    coded.loopTuneTenths = 5;
    // Reverse playback is given a start of 70 behind its end of 60. The start must be pulled back
    // to 60, the end itself, and not to one less as for the normal start offset.
    coded.reverseStart = 70;
    coded.reverseEnd = 60;
    ApplySample(0, coded);
    SampleRecordShape plain;
    plain.channels = 2;
    plain.pcmFile = 0x102;
    plain.start[7] = 30;
    plain.start[8] = 40;
    ApplySample(1, plain);
    // Copies the coded shape, so only the channel count and the first gain differ. The second gain
    // was 0 already, and two channels must give two parameter entries.
    SampleRecordShape stereoCoded = coded;
    stereoCoded.channels = 2;
    stereoCoded.gain[0] = 0;
    stereoCoded.linked = 65535;
    ApplySample(2, stereoCoded);

    const Bank* root = Build();
    ASSERT_EQ(root->samples()->size(), 3u);
    const Sample* first = root->samples()->Get(0);
    // The union type is checked first because data_as_SampleData returns null for another type,
    // and the reads below would then dereference it.
    ASSERT_EQ(first->data_type(), SampleSource_SampleData);
    EXPECT_EQ(first->startOffset(), 499u);
    EXPECT_EQ(first->length(), 500u);
    EXPECT_EQ(first->startOffset7(), 0u) << "equal to start offset 8";
    EXPECT_EQ(first->startOffset8(), 40u);
    EXPECT_EQ(first->additionalStartOffsets(), nullptr);
    EXPECT_EQ(first->alternateLength(), 60u);
    EXPECT_EQ(first->alternateStart(), 60u);
    EXPECT_FLOAT_EQ(first->loopTuneCents(), 2.5f);
    EXPECT_TRUE(first->oneShot());
    ASSERT_NE(first->startOffsetData(), nullptr) << "always written";
    const SampleData* data = first->data_as_SampleData();
    EXPECT_EQ(data->coded(), 1);
    EXPECT_EQ(data->bytesPerSample(), 1);
    // The offset is the sample rate relative to 48000 Hz in semitones: 12 * log2(44100 / 48000) is
    // about -1.467. The plain sample below runs at 48000 and so gets 0.
    EXPECT_FLOAT_EQ(data->pitchOffset(), -1.4670715f);
    ASSERT_EQ(data->channelParams()->size(), 1u);
    EXPECT_FLOAT_EQ(data->channelParams()->Get(0)->factor(), 1.0f);
    EXPECT_EQ(data->channelParams()->Get(0)->pair()->Get(0), 0x8000u);
    EXPECT_EQ(data->channelParams()->Get(0)->pair()->Get(1), 0x1234u);
    EXPECT_EQ(data->spareRanges()->size(), 0u);

    const Sample* second = root->samples()->Get(1);
    // Start offset 7 differs from offset 8 here (30 against 40), so it is written as it is instead
    // of becoming 0.
    EXPECT_EQ(second->startOffset7(), 30u);
    EXPECT_EQ(second->startOffset8(), 40u);
    const SampleData* plainData = second->data_as_SampleData();
    EXPECT_EQ(plainData->pcmFile(), 2) << "the low 8 bits of the file index";
    EXPECT_EQ(plainData->coded(), 0);
    EXPECT_EQ(plainData->pitchOffset(), 0.0f);
    // A sample that is not coded still gets the vector, but with no entries, although it has two
    // channels.
    ASSERT_NE(plainData->channelParams(), nullptr);
    EXPECT_EQ(plainData->channelParams()->size(), 0u);

    const SampleData* stereoData = root->samples()->Get(2)->data_as_SampleData();
    ASSERT_EQ(stereoData->channelParams()->size(), 2u);
    EXPECT_EQ(stereoData->channelParams()->Get(0)->factor(), 0.0f) << "a gain of 0 leaves the factor out";
}

TEST_F(LegacySaveTest, LinkedSamplesAreReferences)
{
    bank->Resize(0, 0, 2);
    ApplySample(0, SampleRecordShape());
    SampleRecordShape linked;
    // A linked index other than the default 65535 makes the sample a reference to that sample, in
    // place of data of its own.
    linked.linked = 0;
    ApplySample(1, linked);
    const Sample* written = Build()->samples()->Get(1);
    ASSERT_EQ(written->data_type(), SampleSource_SampleRef);
    EXPECT_EQ(written->data_as_SampleRef()->index(), 0);
}

TEST_F(LegacySaveTest, PrecacheHoldsEachRangeAndThirtyTwoBytesMore)
{
    // Sample 0: frames 0 to 999 of 16-bit mono, bytes 0 to 1999. Sample 1: 10 frames from
    // byte 4000, the last bytes of the file.
    std::vector<uint8_t> data(4020);
    // The byte values count up and wrap at 256, so data copied from a wrong offset is unlikely to
    // compare equal. The last 20 bytes are all nonzero and cannot be mistaken for the zero tail
    // checked below.
    std::iota(data.begin(), data.end(), uint8_t(1));
    WritePcmFile(bank->GetBankPath(), kBankNumber, 0, data);
    bank->Resize(0, 0, 2);
    SampleRecordShape first;
    first.end = 1000;
    ApplySample(0, first);
    SampleRecordShape second;
    second.end = 10;
    second.pcmOffset = 4000;
    ApplySample(1, second);

    // The precache file is written before the tables are built, and the tables must then carry the
    // places its ranges were given.
    ASSERT_TRUE(WriteLegacyPrecacheFile(*bank, "Bank"));
    const Bank* root = Build();
    const auto* firstRanges = root->samples()->Get(0)->data_as_SampleData()->startRanges();
    const auto* secondRanges = root->samples()->Get(1)->data_as_SampleData()->startRanges();
    ASSERT_EQ(firstRanges->size(), 1u);
    ASSERT_EQ(secondRanges->size(), 1u);
    EXPECT_EQ(firstRanges->Get(0)->precacheOffset(), 0u);
    EXPECT_EQ(firstRanges->Get(0)->firstByte(), 0u);
    // endByte is inclusive and leaves out the 32 extra bytes: 1000 frames of 2 bytes end at byte
    // 1999.
    EXPECT_EQ(firstRanges->Get(0)->endByte(), 1999u);
    // The first range takes 2000 bytes and its tail 32, so the second one starts at 2032.
    // firstByte, in contrast, counts within the PCM file, hence 4000.
    EXPECT_EQ(secondRanges->Get(0)->precacheOffset(), 2032u);
    EXPECT_EQ(secondRanges->Get(0)->firstByte(), 4000u);

    EXPECT_EQ(SampleBankBase::ReadMonolithicPcmDataSize(PrecachePath()), 2032u + 20u + 32u);
    const std::vector<uint8_t> precache = ReadWholeFile(PrecachePath());
    // Guards the iterators below, which reach up to 64 + 2084. The data begins 64 bytes into the
    // file, and 2084 is 2032 + 20 + 32.
    ASSERT_GE(precache.size(), 64u + 2084u);
    // The comparison runs over 2032 bytes and not 2000, because the first tail is real PCM data,
    // the bytes that follow the range in the file.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 2032, precache.begin() + 64));
    EXPECT_TRUE(std::equal(data.begin() + 4000, data.end(), precache.begin() + 64 + 2032));
    EXPECT_EQ(std::count(precache.begin() + 64 + 2052, precache.begin() + 64 + 2084, 0), 32)
        << "past the end of the PCM data the tail is zeros";
}

TEST_F(LegacySaveTest, BankWithoutSamplesHasAnEmptyPrecache)
{
    // Nothing was resized, so the bank has no samples. The save must still succeed and leave a
    // file whose header can be read and gives a data size of 0.
    ASSERT_TRUE(WriteLegacyPrecacheFile(*bank, "Empty"));
    ASSERT_TRUE(Poco::File(PrecachePath()).exists());
    EXPECT_EQ(SampleBankBase::ReadMonolithicPcmDataSize(PrecachePath()), 0u);
}

TEST_F(LegacySaveTest, RangesWhoseDataNeverArrivedFail)
{
    bank->Resize(0, 0, 1);
    SampleRecordShape shape;
    shape.end = 1000;
    ApplySample(0, shape);
    EXPECT_FALSE(WriteLegacyPrecacheFile(*bank, "Bank")) << "no PCM file";
    // The sample needs 1000 frames of 2 bytes, and the file now has 1000 bytes. Bytes missing from
    // the range itself make the save fail, whereas a missing 32-byte tail is only filled with
    // zeros.
    WritePcmFile(bank->GetBankPath(), kBankNumber, 0, std::vector<uint8_t>(1000));
    EXPECT_FALSE(WriteLegacyPrecacheFile(*bank, "Bank")) << "half the sample's bytes";
}
} // namespace
} // namespace Corvane
