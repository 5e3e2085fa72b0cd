// The legacy bank image: record conversion, key ranges, drum zones, linked samples, the
// start-cache plan and the decoder states at start offsets.

#include "CodedSample.h"
#include "LegacyTestSupport.h"
#include "SampleBankOstvari.h"
#include "SampleStartCache.h"

#include <gtest/gtest.h>

#include <memory>

namespace Corvane
{
namespace sample_bank_ostvari_test
{
namespace
{
using namespace LegacyTesting;

// Feeds hand-built legacy records to a bank and checks what the bank then reports. Most tests
// follow one path: Resize fixes the counts of multisamples, key zones and samples, record shapes
// are turned into bytes and applied by index, and the getters are read back. The fixture gives
// each test a fresh bank, so no state passes between tests. Decoder tests also write a PCM file of
// codes, because the states come from the sample data and not from the record. The first two tests
// need no bank and call the conversion functions directly.
constexpr uint16_t kBankNumber = 3;

class LegacyBankTest : public ::testing::Test
{
protected:
    // Declared before the bank, so it is built first and destroyed last. With the order reversed,
    // the bank would be created before the root existed and would outlive it.
    TempRoot root;
    std::unique_ptr<SampleBankOstvari> bank = std::make_unique<SampleBankOstvari>(nullptr, kBankNumber);

    // Bytes are made and applied in one expression, so the buffer behind the pointer need only
    // last for the call. No result is handed back: a record that did not apply shows only in what
    // a test reads afterwards.
    void ApplySample(int index, const SampleRecordShape& shape)
    {
        bank->ApplySampleRecord(index, shape.Bytes().data());
    }
};

TEST(LegacyRecords, PercentAndCentredScalings)
{
    struct Percent
    {
        int8_t value;
        float expected;
    };
    // The scale maps 99 to 100, but the result is rounded and not the plain quotient: 50 * 100 /
    // 99 is 50.505 and 50.5 is expected, 1 gives 1.0 and not 1.0101.
    for (const Percent& c :
         {Percent{99, 100.0f}, Percent{50, 50.5f}, Percent{0, 0.0f}, Percent{-99, -100.0f}, Percent{1, 1.0f}})
        EXPECT_FLOAT_EQ(LegacyPercent(c.value), c.expected) << int(c.value);
    struct Centred
    {
        uint8_t value;
        float expected;
    };
    // The two halves scale differently around 64. Below it the divisor is 64, so 32 gives -32 / 64
    // = -50 %; above it there are only 63 steps, so 127 gives 63 / 63 = 100 %.
    for (const Centred& c : {Centred{0, -100.0f}, Centred{64, 0.0f}, Centred{127, 100.0f}, Centred{32, -50.0f}})
        EXPECT_NEAR(LegacyCentred(c.value), c.expected, 1e-4) << int(c.value);
}

TEST(LegacyRecords, NameTrimming)
{
    struct Case
    {
        std::string raw;
        std::string trimmed;
    };
    // Trailing blanks, line ends, dashes and underscores go, and so does a channel suffix, but a
    // name that is nothing except the suffix stays. A tab inside the name is kept. The last case
    // passes its length because a plain literal would end at the NUL, which must survive trimming.
    const Case cases[] = {
        {"Piano-L               ", "Piano"},
        {"Piano-R", "Piano"},
        {"Bass__", "Bass"},
        {"Pad - ", "Pad"},
        {"-L", "-L"},
        {"Lead\tMono\r\n", "Lead\tMono"},
        {"      ", ""},
        {std::string("Organ\0", 6), std::string("Organ\0", 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimLegacyName(c.raw), c.trimmed) << c.raw;
}

TEST_F(LegacyBankTest, KeyZoneRecordsConvertAndGetContiguousRanges)
{
    bank->Resize(1, 3, 1);
    ASSERT_TRUE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(0, 3, 7, "Strings-L").data()));
    KeyZoneRecordShape zone;
    zone.channel = 9; // not 0, 1 or 2: the original channels
    zone.tuneCents = -12;
    zone.tuneTenths = -3;
    zone.levelA = 50;
    zone.levelB = -99;
    zone.parameter0 = 0;
    zone.parameters[0] = 99;
    zone.flags = 1;
    // Records carry only a top key. Each bottom key follows from the zone before it, so tops 40,
    // 80 and 127 must give bottoms 0, 41 and 81, with no gap or overlap.
    for (uint8_t top : {40, 80, 127})
    {
        zone.topKey = top;
        const int index = top == 40 ? 0 : top == 80 ? 1 : 2;
        ASSERT_TRUE(bank->ApplyKeyZoneRecord(index, zone.Bytes().data())) << index;
    }
    MultiSampleBase* multiSample = bank->GetMultiSample(0);
    EXPECT_EQ(multiSample->GetName(), "Strings");
    EXPECT_EQ(multiSample->GetAuthor(), "Tavu");
    EXPECT_EQ(multiSample->GetKindCode(), 7);
    EXPECT_EQ(multiSample->GetUuid(), ObjectId(0, kDataTypeMultiSample, kBankNumber, 0).ToUuid());
    ASSERT_EQ(multiSample->GetNumKeyZones(), 3);
    EXPECT_EQ(multiSample->GetKeyZone(0)->GetBottomKey(), 0);
    EXPECT_EQ(multiSample->GetKeyZone(1)->GetBottomKey(), 41);
    EXPECT_EQ(multiSample->GetKeyZone(2)->GetBottomKey(), 81);
    const MultiSampleKeyZoneBase* first = multiSample->GetKeyZone(0);
    // Cents and tenths combine into tenths of a cent, each with its own sign: -12 * 10 + -3 =
    // -123.
    EXPECT_EQ(first->GetTune(), -123);
    EXPECT_EQ(first->GetChannel(), 0);
    EXPECT_TRUE(first->IsFixedPitch());
    // Levels take the percent scaling and are then divided by 100: 50 becomes 50.5 and then 0.505,
    // -99 becomes -1.
    EXPECT_FLOAT_EQ(first->GetLevels().left, 0.505f);
    EXPECT_FLOAT_EQ(first->GetLevels().right, -1.0f);
    // Parameter 0 uses the centred scaling, where a raw 0 is -100; parameter 1 uses the percent
    // scaling, where 99 is 100.
    EXPECT_EQ(first->GetParameter0(), -100);
    EXPECT_EQ(first->GetParameter1(), 100);
    EXPECT_EQ(first->GetSample(), bank->GetSample(0));
}

TEST_F(LegacyBankTest, KeyZoneRecordsThatNameNothingFail)
{
    bank->Resize(1, 2, 1);
    KeyZoneRecordShape zone;
    EXPECT_FALSE(bank->ApplyKeyZoneRecord(0, zone.Bytes().data())) << "no multisample holds the zone yet";
    ASSERT_TRUE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(0, 2, 0, "Keys").data()));
    zone.sample = 1; // one past the samples: a zone without a sample
    EXPECT_TRUE(bank->ApplyKeyZoneRecord(0, zone.Bytes().data()));
    EXPECT_EQ(bank->GetMultiSample(0)->GetKeyZone(0)->GetSample(), nullptr);
    // With one sample, index 0 is real and 1 means none, so 2 is the first index that is refused.
    zone.sample = 2;
    EXPECT_FALSE(bank->ApplyKeyZoneRecord(1, zone.Bytes().data()));
    // The record asks for two zones from zone 1 on, which would end at zone 2, while the bank's
    // last is zone 1.
    EXPECT_FALSE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(1, 2, 0, "Keys").data()))
        << "zones 1 and 2 of a bank of two";
}

TEST_F(LegacyBankTest, DrumRecordFillsItsZoneAndMultiSample)
{
    // K = 10 zones, D = 2 drums: drum 1 takes zone 9 and the last multisample.
    bank->Resize(4, 10, 2);
    // Drums sit at the end of both lists: zone 10 - 2 + 1 = 9 and multisample 4 - 2 + 1 = 3.
    ASSERT_TRUE(bank->ApplyDrumSampleRecord(1, 2, DrumRecord(1, 5, "Snare").data()));
    MultiSampleBase* drum = bank->GetMultiSample(3);
    EXPECT_EQ(drum->GetName(), "Snare");
    EXPECT_EQ(drum->GetKindCode(), 5);
    ASSERT_EQ(drum->GetNumKeyZones(), 1);
    EXPECT_EQ(drum->GetKeyZone(0), bank->GetKeyZoneOstvari(9));
    const MultiSampleKeyZoneOstvari* zone = bank->GetKeyZoneOstvari(9);
    EXPECT_EQ(zone->GetTopKey(), 127);
    EXPECT_EQ(zone->GetOriginalKey(), 60);
    EXPECT_TRUE(zone->IsFixedPitch());
    EXPECT_EQ(zone->GetParameter0(), -100);
    EXPECT_EQ(zone->GetSample(), bank->GetSample(1));
    // Sample 3 lies beyond both the two samples and the one-past value 2, so the record fails.
    EXPECT_FALSE(bank->ApplyDrumSampleRecord(0, 2, DrumRecord(3, 0, "Kick").data()));
}

TEST_F(LegacyBankTest, StartCacheCoversTheWholeShortSample)
{
    struct Case
    {
        uint32_t end;
        uint32_t lastByte;
    };
    // 8193 frames after start offset 0 are cached whole; one more, and 8192 frames.
    for (const Case& c : {Case{8193 + 10, (8193 + 10) * 2 - 1}, Case{8194 + 10, 10 * 2 + 8192 * 2 - 1}})
    {
        bank->Resize(0, 0, 1);
        // Resizing to the same count keeps the sample, so the plan of the previous case is dropped
        // before the next one is counted.
        bank->GetSampleOstvari(0)->GetOwnSource().DropStartCaches();
        SampleRecordShape shape;
        shape.start[0] = 10;
        shape.end = c.end;
        ApplySample(0, shape);
        const SampleDataSourceBase* source = bank->GetSample(0)->GetDataSource();
        ASSERT_EQ(source->GetNumStartCaches(), 1u) << c.end;
        // Start offsets 1 to 8 are 0: their ranges join the one from frame 10.
        EXPECT_EQ(source->GetStartCache(0)->GetFirst(), 0u);
        EXPECT_EQ(source->GetStartCache(0)->GetLast(), c.lastByte) << c.end;
    }
}

TEST_F(LegacyBankTest, ReverseSamplesPlanNoStartCache)
{
    bank->Resize(0, 0, 1);
    SampleRecordShape shape;
    shape.flags = kLegacyReverse;
    ApplySample(0, shape);
    EXPECT_TRUE(bank->GetSample(0)->IsReverse());
    EXPECT_EQ(bank->GetSample(0)->GetDataSource()->GetNumStartCaches(), 0u);
}

TEST_F(LegacyBankTest, LinkedSamplesShareTheirTargetsData)
{
    bank->Resize(0, 0, 3);
    SampleRecordShape own;
    own.end = 100;
    ApplySample(0, own);
    SampleRecordShape linked;
    linked.end = 300;
    linked.reverseEnd = 400;
    linked.linked = 0;
    ApplySample(1, linked);
    EXPECT_TRUE(bank->GetSample(1)->IsReference());
    EXPECT_EQ(bank->GetSample(1)->GetDataSource(), bank->GetSample(0)->GetDataSource());
    // The larger of the link's two ends counts: 400 from reverseEnd, not 300, replaces the
    // target's own 100.
    EXPECT_EQ(bank->GetSample(0)->GetDataSource()->GetNumFrames(), 400u) << "the link's data end raises the target's";

    SampleRecordShape unknown;
    // None of these names another sample: 65535 and 3 are outside the three samples, and 2 is the
    // sample itself. Each must fall back to its own source.
    for (uint16_t link : {uint16_t(65535), uint16_t(3), uint16_t(2)})
    {
        unknown.linked = link;
        ApplySample(2, unknown);
        EXPECT_FALSE(bank->GetSample(2)->IsReference()) << link;
        EXPECT_EQ(bank->GetSample(2)->GetDataSource(), &bank->GetSampleOstvari(2)->GetOwnSource()) << link;
    }
}

TEST_F(LegacyBankTest, SampleRecordFieldsAndFlags)
{
    bank->Resize(0, 0, 1);
    SampleRecordShape shape;
    shape.rate = 44100;
    shape.loopTuneCents = -5;
    shape.loopTuneTenths = 7;
    shape.flags = kLegacyOneShot | kLegacyBoost12dB | kLegacyCacheWhole;
    shape.start[8] = 42;
    shape.loopStart = 12;
    shape.reverseStart = 90;
    shape.reverseEnd = 80;
    shape.gain[1] = 0x40000000;
    shape.predictor[1][0] = 0xC000;
    ApplySample(0, shape);
    const SampleBase* sample = bank->GetSample(0);
    // Same rule as for zone tuning, here with mixed signs: -5 * 10 + 7 = -43.
    EXPECT_EQ(sample->GetLoopTune(), -43);
    EXPECT_TRUE(sample->IsOneShot());
    EXPECT_TRUE(sample->IsBoost12dB());
    EXPECT_TRUE(sample->IsCachedWhole());
    EXPECT_FALSE(sample->IsReverse());
    EXPECT_EQ(sample->GetStartOffset(8), 42);
    EXPECT_EQ(sample->GetStartOffset(9), 0);
    EXPECT_EQ(sample->GetEnd(), 99);
    EXPECT_EQ(sample->GetLoopStart(), 12);
    EXPECT_EQ(sample->GetReverseEnd(), 80);
    // The reverse start of 90 lies past the reverse end of 80 and is limited to it.
    EXPECT_EQ(sample->GetReverseStart(), 80);
    const SampleDataSourceBase* source = bank->GetSampleOstvari(0)->GetDataSource();
    EXPECT_EQ(source->GetPitchOffset(), GetPitchOffsetForRate(44100));
    // The gain field holds the bits of a 32-bit float, and 0x40000000 is 2.0.
    EXPECT_FLOAT_EQ(source->GetChannelGain(1), 2.0f);
    EXPECT_FLOAT_EQ(source->GetChannelGain(0), 0.0f);
    // The coefficient is read as a signed 16-bit value: 0xC000 is 49152 - 65536 = -16384.
    EXPECT_EQ(source->GetDecoderPair(1).c0, -16384);
    EXPECT_EQ(source->GetPcmHeaderSize(), 64);
}

class LegacyDecoderStateTest : public LegacyBankTest
{
protected:
    // Coded frames of one or two channels in PCM file 0 of the bank.
    void WriteCodes(const std::vector<uint8_t>& codes) { WritePcmFile(bank->GetBankPath(), kBankNumber, 0, codes); }

    // One byte per sample means one code per channel and frame, so start offsets and ends count
    // codes of a channel directly.
    SampleRecordShape Coded(uint8_t channels, uint32_t end)
    {
        SampleRecordShape shape;
        shape.flags = kLegacyCoded;
        shape.channels = channels;
        shape.bytesPerSample = 1;
        shape.end = end;
        return shape;
    }
};

TEST_F(LegacyDecoderStateTest, StatesAreTheTwoValuesBeforeEachStartOffset)
{
    // Channel 0 codes 1, 2, 3, 4, channel 1 codes 10, 20, 30, 40; no prediction.
    WriteCodes({1, 10, 2, 20, 3, 30, 4, 40});
    bank->Resize(0, 0, 1);
    SampleRecordShape shape = Coded(2, 4);
    shape.start[0] = 3;
    shape.start[7] = 2;
    ApplySample(0, shape);
    const SampleBase* sample = bank->GetSample(0);
    // State a is the value just before the offset and b the one before that. Offset 3 follows
    // frames 0 to 2, so a comes from code 3 and b from code 2. The channels interleave, so channel
    // 1 gets 30 and 20 from the same frames.
    EXPECT_EQ(sample->GetDecoderState(0, 0).a, ExpandCode(3));
    EXPECT_EQ(sample->GetDecoderState(0, 0).b, ExpandCode(2));
    EXPECT_EQ(sample->GetDecoderState(0, 1).a, ExpandCode(30));
    EXPECT_EQ(sample->GetDecoderState(0, 1).b, ExpandCode(20));
    EXPECT_EQ(sample->GetDecoderState(7, 0).a, ExpandCode(2));
    EXPECT_EQ(sample->GetDecoderState(7, 0).b, ExpandCode(1));
    // The raw decoder values are held in fixed point with 16 fractional bits, hence the factor
    // 65536.
    EXPECT_EQ(bank->GetSampleOstvari(0)->GetDecoderValues(7, 0)[0], ExpandCode(2) * 65536);
    EXPECT_EQ(sample->GetDecoderState(1, 0).a, 0) << "an offset of 0 has no state";
}

TEST_F(LegacyDecoderStateTest, StatesReadNoFurtherThanTheSamplesData)
{
    WriteCodes({5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    bank->Resize(0, 0, 1);
    SampleRecordShape shape = Coded(1, 10);
    shape.start[0] = 4;
    // Far past the file: only the sample's ten frames are read.
    shape.start[1] = 100000;
    ApplySample(0, shape);
    EXPECT_EQ(bank->GetSample(0)->GetDecoderState(0, 0).a, ExpandCode(8));
    EXPECT_EQ(bank->GetSample(0)->GetDecoderState(1, 0).a, 0);
}

TEST_F(LegacyDecoderStateTest, MissingDataLeavesTheStatesZero)
{
    WriteCodes({5, 6});
    bank->Resize(0, 0, 1);
    SampleRecordShape shape = Coded(1, 10);
    // Offset 4 needs frames 2 and 3, but the file ends after frame 1. The record still applies,
    // and the state stays zero instead of using the codes that are there.
    shape.start[0] = 4;
    ApplySample(0, shape);
    EXPECT_EQ(bank->GetSample(0)->GetDecoderState(0, 0).a, 0);
}

TEST_F(LegacyBankTest, ShrinkingLetsGoOfRemovedSamples)
{
    bank->Resize(1, 1, 2);
    ASSERT_TRUE(bank->ApplyMultiSampleRecord(0, MultiSampleRecord(0, 1, 0, "One").data()));
    KeyZoneRecordShape zone;
    zone.sample = 1;
    ASSERT_TRUE(bank->ApplyKeyZoneRecord(0, zone.Bytes().data()));
    SampleRecordShape linked;
    linked.linked = 1;
    ApplySample(0, linked);
    // Sample 1 goes while zone 0 and the link of sample 0 still refer to it. Both references must
    // be cleared, or they would point at a removed sample.
    bank->Resize(1, 1, 1);
    EXPECT_EQ(bank->GetKeyZoneOstvari(0)->GetSample(), nullptr);
    EXPECT_FALSE(bank->GetSample(0)->IsReference());
    EXPECT_EQ(bank->GetMultiSample(0)->GetName(), "One") << "what stays keeps its contents";
}
} // namespace
} // namespace sample_bank_ostvari_test
} // namespace Corvane
