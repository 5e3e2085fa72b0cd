// Multisample sets: the velocity gain of a zone, the layer list and its stored form, and
// the binding of a multisample zone to a sample bank built and registered here, with the
// start data it takes and gives back; and sets recalled from the sound database.

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "MultiSampleSet.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SampleBankBase.h"
#include "DynamicObjectPoolManager.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "SoundLibrary.h"
#include "TestBanks.h"
#include "TestEngine.h"
#include "ValueKinds.h"
#include "ZR3WaveSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Corvane {
namespace {

// The root of a set inside an engine context.
class SetRoot : public ServerObject
{
public:
    // Children reach the engine by way of the context given here. The root only borrows it, so
    // both fixtures declare the owner of the context ahead of the root, which makes it outlive the
    // root.
    explicit SetRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// Appends at the end, since the current layer count is the next free index. A new layer starts as
// a multisample zone, and the cast to a reference throws if it does not. The zone belongs to its
// layer, so the reference must not be used once that layer is deleted.
MultiSampleSetVelocityZone& AddMultiSampleLayer(MultiSampleSet& set)
{
    const int index = set.GetNumLayers();
    set.GetLayers().CreateChildObjects(index, 1, kChangeModeDirect);
    return dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(index)->GetZone());
}

// ---- velocity gain ----

struct GainCase
{
    const char* what;
    int32_t bottomFadeStart;
    int32_t bottomFadeRange;
    int32_t topFadeStart;
    int32_t topFadeRange;
    // 0 gives the straight fade and 1 the sine-shaped one.
    int32_t curve; // both ends
    int32_t level;
    int32_t velocity;
    float gain;
};

class VelocityGain : public ::testing::TestWithParam<GainCase>
{
};

// The zone stands alone, without a context or a multisample: the gain comes from its velocity
// range, its level and the levels passed in.
TEST_P(VelocityGain, FadesTimesLevel)
{
    const GainCase& c = GetParam();
    MultiSampleSetVelocityZone zone;
    SlopedDiscreteRange& range = zone.GetVelocityZone();
    range.GetTopFadeStart().SetValue(IntValue(c.topFadeStart), kChangeModeDirect);
    range.GetTopFadeRange().SetValue(IntValue(c.topFadeRange), kChangeModeDirect);
    range.GetBottomFadeStart().SetValue(IntValue(c.bottomFadeStart), kChangeModeDirect);
    range.GetBottomFadeRange().SetValue(IntValue(c.bottomFadeRange), kChangeModeDirect);
    range.GetBottomCurveType().SetValue(IntValue(c.curve), kChangeModeDirect);
    range.GetTopCurveType().SetValue(IntValue(c.curve), kChangeModeDirect);
    zone.GetLevel().SetValue(IntValue(c.level), kChangeModeDirect);
    // Key-zone levels of zero change nothing, so all four gains must equal the fade multiplied by
    // the level.
    const std::array<float, 4> gains = zone.GetVelocityGain(c.velocity, {0.0f, 0.0f, 0.0f, 0.0f});
    for (float g : gains)
        EXPECT_NEAR(g, c.gain, 1e-6f) << c.what;
}

// Scales a fade fraction from 0 to 1 onto a quarter sine, which keeps both ends fixed. The
// fraction 6/11 becomes sin(0.857), about 0.756.
const float kHalfPi = 1.5707964f;

// A fade range of n is spread over n + 1 steps, so the outermost velocity of a fade still sounds.
// For a bottom fade with start 40 and range 10, velocity 30 gives 1/11, 35 gives 6/11, 40 gives
// 11/11 and 29 gives 0. The top fade mirrors this: with start 100 and range 20, velocity 110 gives
// 11/21, 120 gives 1/21 and 121 gives 0. A range of 0 means no fade, even where the top fade start
// is 0 and the velocity is 64.
INSTANTIATE_TEST_SUITE_P(Cases, VelocityGain,
                         ::testing::Values(GainCase{"no fades", 0, 0, 0, 0, 0, 100, 64, 1.0f},
                                           GainCase{"level 50", 0, 0, 0, 0, 0, 50, 64, 0.5f},
                                           GainCase{"below the bottom fade", 40, 10, 0, 0, 0, 100, 29, 0.0f},
                                           GainCase{"bottom fade begins", 40, 10, 0, 0, 0, 100, 30, 1.0f / 11.0f},
                                           GainCase{"bottom fade middle", 40, 10, 0, 0, 0, 100, 35, 6.0f / 11.0f},
                                           GainCase{"bottom fade start", 40, 10, 0, 0, 0, 100, 40, 1.0f},
                                           GainCase{"past the bottom fade", 40, 10, 0, 0, 0, 100, 41, 1.0f},
                                           GainCase{"exponential bottom fade", 40, 10, 0, 0, 1, 100, 35,
                                                    std::sin(6.0f / 11.0f * kHalfPi)},
                                           GainCase{"top fade start", 0, 0, 100, 20, 0, 100, 100, 1.0f},
                                           GainCase{"top fade middle", 0, 0, 100, 20, 0, 100, 110, 11.0f / 21.0f},
                                           GainCase{"top fade end", 0, 0, 100, 20, 0, 100, 120, 1.0f / 21.0f},
                                           GainCase{"past the top fade", 0, 0, 100, 20, 0, 100, 121, 0.0f}));

TEST(VelocityZone, KeyZoneLevelsAndPlayability)
{
    MultiSampleSetVelocityZone zone;
    zone.GetLevel().SetValue(IntValue(80), kChangeModeDirect);
    // A key-zone level is an offset from 1 that multiplies the zone level: 0.8 × (1 + 0.1) is
    // 0.88, 0.8 × (1 − 0.1) is 0.72, and 0 leaves 0.8.
    const std::array<float, 4> gains = zone.GetVelocityGain(64, {0.1f, -0.1f, 0.0f, 0.0f});
    EXPECT_NEAR(gains[0], 0.88f, 1e-6f);
    EXPECT_NEAR(gains[1], 0.72f, 1e-6f);
    EXPECT_NEAR(gains[2], 0.8f, 1e-6f);

    WaveSequenceVelocityZone wave("Wave Sequence", 0);
    EXPECT_TRUE(wave.IsPlayableAtVelocity(64));
    // A level of 0 alone is enough to make a zone unplayable at a velocity it answered before.
    wave.GetLevel().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(wave.IsPlayableAtVelocity(64));
    // A bottom above the top plays nowhere.
    TavuProtocolMessage::MultiSampleSet_VelocityZone message;
    message.mutable_velocity_zone()->mutable_range()->mutable_min()->set_value(100);
    message.mutable_velocity_zone()->mutable_range()->mutable_max()->set_value(20);
    message.set_level_percent(100.0f);
    MultiSampleSetVelocityZone unbound;
    unbound.ReadFromMessage(message);
    EXPECT_FALSE(unbound.IsPlayableAtVelocity(20));
    EXPECT_FALSE(unbound.IsPlayableAtVelocity(100));
    // A multisample zone without a multisample plays nothing.
    MultiSampleSetVelocityZone empty;
    EXPECT_FALSE(empty.IsPlayableAtVelocity(64));
}

// ---- layers and stored form ----

TEST(MultiSampleSetLayers, NamesTypesAndTheLastNamedIndex)
{
    MultiSampleSet set("MultiSample Set");
    EXPECT_STREQ(set.GetLayers().GetName(), "Velocity Layers");
    EXPECT_EQ(TextOfValue(set.GetNameParameter().GetValue()), "Unnamed");
    // 3001 layers reach exactly one past the last index that has a name of its own, so both sides
    // of that limit are checked.
    set.GetLayers().CreateChildObjects(0, 3001, kChangeModeDirect);
    ASSERT_EQ(set.GetNumLayers(), 3001);
    EXPECT_STREQ(set.GetLayer(0)->GetName(), "0");
    EXPECT_STREQ(set.GetLayer(2999)->GetName(), "2999");
    EXPECT_STREQ(set.GetLayer(3000)->GetName(), ">2999");
    // The index stays exact where the name no longer tells layers apart, so layers that high must
    // be told apart by index.
    EXPECT_EQ(set.GetLayer(3000)->GetLayerIndex(), 3000);
    DynamicMultiSampleSetVelocityZone& layer = *set.GetLayer(0);
    EXPECT_EQ(layer.GetZoneType(), 0);
    EXPECT_NE(dynamic_cast<MultiSampleSetVelocityZone*>(layer.GetZone()), nullptr);
    EXPECT_STREQ(layer.GetZone()->GetName(), "Multisample Velocity Zone");
    EXPECT_EQ(TextOfValue(layer.GetNameParameter().GetValue()), "MultiSample Zone ");
    // Changing the type gives the layer a zone of another class and renames the layer, so a zone
    // pointer has to be fetched again with GetZone after this.
    layer.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_NE(dynamic_cast<WaveSequenceVelocityZone*>(layer.GetZone()), nullptr);
    EXPECT_STREQ(layer.GetZone()->GetName(), "Wave Sequence");
    EXPECT_EQ(TextOfValue(layer.GetNameParameter().GetValue()), "Wave Sequence Zone ");
}

TEST(MultiSampleSetStoredForm, WritesAndReadsLayersOfBothKinds)
{
    MultiSampleSet set("MultiSample Set");
    set.GetNameParameter().SetValue(TextValue("Pads"), kChangeModeDirect);
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    Poco::UUID uuid("01234567-89ab-4def-8123-456789abcdef");
    // This set hangs under no root and so has no bank to look in. The UUID is kept as a plain
    // value and written out all the same.
    zone.GetMultiSampleParameter().SetValue(UuidValue(uuid), kChangeModeDirect);
    zone.GetLevel().SetValue(IntValue(70), kChangeModeDirect);
    zone.GetDetune().SetValue(IntValue(-12), kChangeModeDirect);
    zone.GetVelocityZone().GetBottom().SetValue(IntValue(10), kChangeModeDirect);
    zone.GetChannelSelect().SetValue(IntValue(2), kChangeModeDirect);
    // Inserts a second layer at index 1, whose type is then changed, so that the message holds one
    // zone of each kind.
    set.GetLayers().CreateChildObjects(1, 1, kChangeModeDirect);
    set.GetLayer(1)->GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);

    TavuProtocolMessage::MultiSampleSet message;
    set.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Pads");
    ASSERT_EQ(message.velocity_zone_size(), 2);
    const auto& stored = message.velocity_zone(0);
    ASSERT_TRUE(stored.has_multisample_reference());
    // The message carries the UUID as its 16 raw bytes, not as text, so the expected string is
    // built with copyTo.
    std::string bytes(16, '\0');
    uuid.copyTo(&bytes[0]);
    EXPECT_EQ(stored.multisample_reference().uuid(), bytes);
    EXPECT_EQ(stored.multisample_reference().channel_select(),
              TavuProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
    // Level and detune are whole numbers in the parameters but floats in the message.
    EXPECT_EQ(stored.level_percent(), 70.0f);
    EXPECT_EQ(stored.detune_cents(), -12.0f);
    EXPECT_EQ(stored.velocity_zone().range().min().value(), 10);
    // A wave sequence layer is recognised by the presence of this part of the message.
    EXPECT_TRUE(message.velocity_zone(1).has_wave_sequencer());

    // Stored offsets are kept even where no multisample offers them yet.
    message.mutable_velocity_zone(0)->set_sample_start_offset(1);
    message.mutable_velocity_zone(0)->set_alternate_sample_start_offset(12);
    // This zone names neither a multisample nor a wave sequencer. It must read as a multisample
    // zone with a null UUID instead of being dropped, which is why three layers are expected
    // below.
    TavuProtocolMessage::MultiSampleSet_VelocityZone* bare = message.add_velocity_zone();
    bare->set_level_percent(100.0f);
    MultiSampleSet read("MultiSample Set");
    read.ReadFromMessage(message);
    ASSERT_EQ(read.GetNumLayers(), 3);
    EXPECT_EQ(TextOfValue(read.GetNameParameter().GetValue()), "Pads");
    auto* readZone = dynamic_cast<MultiSampleSetVelocityZone*>(read.GetLayer(0)->GetZone());
    ASSERT_NE(readZone, nullptr);
    EXPECT_EQ(readZone->GetMultiSampleParameter().GetStoredValue(), uuid);
    EXPECT_EQ(readZone->GetChannelSelect().GetStoredValue(), 2);
    // Code 1 reads as offset 7, and code 12 as additional offset 3, since 12 − 9 is 3.
    EXPECT_EQ(readZone->GetStartOffset(), 7);
    EXPECT_EQ(readZone->GetAlternateStartOffset(), 3);
    EXPECT_EQ(readZone->GetLevel().GetStoredValue(), 70);
    EXPECT_EQ(read.GetLayer(1)->GetZoneType(), 1);
    EXPECT_EQ(read.GetLayer(2)->GetZoneType(), 0);
    auto* bareZone = dynamic_cast<MultiSampleSetVelocityZone*>(read.GetLayer(2)->GetZone());
    ASSERT_NE(bareZone, nullptr);
    EXPECT_TRUE(bareZone->GetMultiSampleParameter().GetStoredValue().isNull());

    TavuProtocolMessage::MultiSampleSet again;
    read.WriteToMessage(again);
    // Writing gives back the same codes, so a set whose multisamples cannot be found does not lose
    // its offsets by being read and saved.
    EXPECT_EQ(again.velocity_zone(0).sample_start_offset(), 1);
    EXPECT_EQ(again.velocity_zone(0).alternate_sample_start_offset(), 12);
}

// ---- binding to a bank ----

// A user bank of four multisamples: "Two Offsets" (a mono and a stereo sample with two
// start offsets each), "Mono" (one mono sample, no offsets), "Reverse" (a reverse sample)
// and "Five Offsets".
TestBanks::BankShape BindingBank()
{
    // Zones name their samples by position in the sample list at the end of this function, and the
    // tests name multisamples by position too. Inserting an entry in the middle of either list
    // shifts those indexes, so new entries belong at the end.
    TestBanks::BankShape shape;
    shape.name = "Binding";
    shape.bankNumber = 3;
    TestBanks::MultiSampleShape two;
    two.name = "Two Offsets";
    two.withUuid = false;
    // The two zones meet at keys 59 and 60 without overlapping. Binding to this multisample
    // therefore involves two samples, 0 and 1, which is what the start-data test counts.
    TestBanks::ZoneShape low;
    low.sample = 0;
    low.topKey = 59;
    TestBanks::ZoneShape high;
    high.sample = 1;
    high.bottomKey = 60;
    two.zones = {low, high};
    TestBanks::MultiSampleShape mono;
    mono.name = "Mono";
    mono.withUuid = false;
    mono.zones = {TestBanks::ZoneShape{}};
    mono.zones[0].sample = 2;
    // Copied from the mono multisample, so it keeps the single zone and changes only the name and
    // the sample. The one with five offsets is made the same way.
    TestBanks::MultiSampleShape reverse = mono;
    reverse.name = "Reverse";
    reverse.zones[0].sample = 3;
    TestBanks::MultiSampleShape five = mono;
    five.name = "Five Offsets";
    five.zones[0].sample = 4;
    shape.multiSamples = {two, mono, reverse, five};

    TestBanks::SampleShape first;
    // Long enough for the start offsets placed in it; the last sample needs the same length for
    // its offset at 500.
    first.frames = 2000;
    first.startOffsets = {100, 200};
    TestBanks::SampleShape stereo = first;
    stereo.channels = 2;
    TestBanks::SampleShape plain;
    TestBanks::SampleShape backwards;
    backwards.reverse = true;
    TestBanks::SampleShape many;
    many.frames = 2000;
    many.startOffsets = {100, 200, 300, 400, 500};
    // The order gives the indexes: 0 mono with offsets, 1 stereo with offsets, 2 plain, 3 reverse,
    // 4 with five offsets.
    shape.samples = {first, stereo, plain, backwards, many};
    return shape;
}

class ZoneBinding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bank has to be opened before it can be found, and the set needs the root above it to
        // reach the context, and with it the bank, when a zone binds.
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        root.AddChild(&set);
    }

    // The set is a member of the fixture and is destroyed before the root, as it is declared
    // later. Detaching it first keeps the root from holding a child that is gone.
    void TearDown() override { root.DetachChildren(0, root.GetNumChildren(), false); }

    // Goes through the bank pointer, so it must not be called between the removal of a bank and
    // the fetching of its successor.
    Poco::UUID MultiSampleUuid(int index) { return bank->GetMultiSample(index)->GetUuid(); }

    // The uses of the start-cache block of a sample's first frames.
    int32_t BlockUses(int sample)
    {
        return bank->GetSample(sample)->GetDataSource()->FindStartCacheBlock(0, false)->GetUseCount();
    }

    std::string SelectorText(MultiSampleSetVelocityZone& zone)
    {
        return zone.GetMultiSampleParameter().GetValueText(zone.GetMultiSampleParameter().GetValue());
    }

    TestBanks::TempFolder folder;
    EngineContext context{16};
    // Refers into the context, so it has to be declared after it.
    SampleBankManager& manager = *context.GetSampleBankManager();
    TestBanks::BankShape shape = BindingBank();
    // Belongs to the manager; removing the bank there leaves this pointer stale until it is
    // fetched again.
    SampleBankBase* bank = nullptr;
    SetRoot root{&context};
    MultiSampleSet set{"MultiSample Set"};
};

TEST_F(ZoneBinding, TwoStartOffsetsOfferOffAndTheSpecialOffsets)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    ASSERT_EQ(zone.GetMultiSample(), bank->GetMultiSample(0));
    EXPECT_EQ(SelectorText(zone), "Two Offsets");
    StartOffsetParameterDescriptor& offsets = zone.GetStartOffsetDescriptor();
    // Two start offsets leave no additional ones: 7 and 8 are accepted and 1 is refused.
    EXPECT_TRUE(offsets.IsValidValue(IntValue(7)));
    EXPECT_TRUE(offsets.IsValidValue(IntValue(8)));
    EXPECT_FALSE(offsets.IsValidValue(IntValue(1)));
    EXPECT_TRUE(zone.GetStartOffsetParameter().IsEnabled());
    EXPECT_TRUE(zone.GetAlternateStartOffsetParameter().IsEnabled());
    EXPECT_TRUE(zone.GetChannelSelect().IsEnabled());
    EXPECT_FALSE(zone.HasReverseSample());
    EXPECT_TRUE(zone.IsPlayableAtVelocity(64));
    EXPECT_EQ(set.FindLayerForVelocity(64), 0);
    // The bank's start data is not preloaded: the zone and its set need start data.
    EXPECT_TRUE(zone.NeedsStartData());
    EXPECT_TRUE(set.NeedsStartData());

    // Reverse one-shot switches off both offset parameters and also makes the zone unplayable,
    // although the multisample is the same one that was playable just above.
    zone.GetReverseOneShot().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_FALSE(zone.GetStartOffsetParameter().IsEnabled());
    EXPECT_FALSE(zone.GetAlternateStartOffsetParameter().IsEnabled());
    EXPECT_FALSE(zone.IsPlayableAtVelocity(64));
}

TEST_F(ZoneBinding, MonoReverseAndMissingMultisamples)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    // Chosen before the mono multisample is bound, so the checks below show that the effective
    // selection falls back to 0 whatever was picked.
    zone.GetChannelSelect().SetValue(IntValue(2), kChangeModeDirect);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(1)), kChangeModeDirect);
    EXPECT_FALSE(zone.GetChannelSelect().IsEnabled());
    EXPECT_EQ(zone.GetEffectiveChannelSelect(), 0);
    EXPECT_FALSE(zone.IsStereoSelected());
    EXPECT_FALSE(zone.GetStartOffsetParameter().IsEnabled());
    EXPECT_FALSE(zone.GetStartOffsetDescriptor().IsValidValue(IntValue(8)));

    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(2)), kChangeModeDirect);
    EXPECT_TRUE(zone.HasReverseSample());
    EXPECT_FALSE(zone.IsPlayableAtVelocity(64));
    // −1 means that no layer answers the velocity: the only zone is bound but not playable.
    EXPECT_EQ(set.FindLayerForVelocity(64), -1);

    // An index past the bank's multisamples, and a bank that is not loaded.
    ObjectId past(MultiSampleUuid(0));
    // The bank has four multisamples, so the valid indexes are 0 to 3 and index 9 finds none.
    past.SetIndex(9);
    ObjectId otherBank(MultiSampleUuid(0));
    otherBank.SetBankNumber(40);
    // Both ids are well formed but lead nowhere. The zone was bound to the reverse multisample
    // before the first of them, so the checks also show that nothing of an earlier binding
    // lingers.
    for (const ObjectId& id : {past, otherBank}) {
        zone.GetMultiSampleParameter().SetValue(UuidValue(id.ToUuid()), kChangeModeDirect);
        EXPECT_EQ(zone.GetMultiSample(), nullptr);
        EXPECT_FALSE(zone.HasReverseSample());
        EXPECT_FALSE(zone.GetStartOffsetDescriptor().IsValidValue(IntValue(8)));
        EXPECT_EQ(SelectorText(zone), "(Missing multisample)");
    }
}

TEST_F(ZoneBinding, OffsetsTheNewMultisampleDoesNotOfferGoBackToOff)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(3)), kChangeModeDirect);
    // Five start offsets less the two special ones leave three additional ones, so offset 3 is the
    // highest additional one that can be chosen here.
    EXPECT_EQ(zone.GetStartOffsetDescriptor().GetAdditionalCount(), 3);
    zone.GetStartOffsetParameter().SetValue(IntValue(3), kChangeModeDirect);
    zone.GetAlternateStartOffsetParameter().SetValue(IntValue(7), kChangeModeDirect);
    ASSERT_EQ(zone.GetStartOffset(), 3);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    // The new multisample has two start offsets, so 3 is no longer offered and becomes 0, while 7
    // is still offered and stays.
    EXPECT_EQ(zone.GetStartOffset(), 0);
    EXPECT_EQ(zone.GetAlternateStartOffset(), 7);
}

TEST_F(ZoneBinding, StartDataIsTakenAndGivenBackPerSample)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    // The counts below are absolute, so they hold only if nothing else uses the block at the
    // start.
    ASSERT_EQ(BlockUses(0), 0);

    // Equal offsets: one reference per sample.
    zone.AcquireStartData(nullptr, false);
    // This counts acquisitions by the zone, not samples: one acquisition has taken a reference on
    // the blocks of both samples.
    EXPECT_EQ(zone.GetStartDataAcquisitions(), 1);
    EXPECT_EQ(BlockUses(0), 1);
    EXPECT_EQ(BlockUses(1), 1);
    zone.ReleaseStartData();
    EXPECT_EQ(BlockUses(0), 0);
    EXPECT_EQ(zone.GetStartDataAcquisitions(), 0);
    zone.ReleaseStartData(); // nothing held: nothing given back
    EXPECT_EQ(BlockUses(0), 0);

    // Different offsets take one reference each (both lie in the first block).
    zone.GetAlternateStartOffsetParameter().SetValue(IntValue(8), kChangeModeDirect);
    zone.AcquireStartData(nullptr, false);
    EXPECT_EQ(BlockUses(0), 2);
    // A change of an offset gives back what was taken for the old values first.
    zone.GetStartOffsetParameter().SetValue(IntValue(7), kChangeModeDirect);
    // The zone does not take start data for the new value on its own here, as no active patch owns
    // it. The count of acquisitions returns to 0 while the multisample stays bound.
    EXPECT_EQ(BlockUses(0), 0);
    EXPECT_EQ(BlockUses(1), 0);
    EXPECT_EQ(zone.GetStartDataAcquisitions(), 0);
    EXPECT_EQ(zone.GetMultiSample(), bank->GetMultiSample(0));

    // Deleting the zone gives back what it holds.
    zone.AcquireStartData(nullptr, false);
    // The offsets are now 7 and 8. They still differ, so the block is referenced twice again.
    EXPECT_EQ(BlockUses(0), 2);
    // The zone is destroyed here, so the reference to it must not be used any more; only the
    // bank's blocks and the set are looked at afterwards.
    set.GetLayers().DeleteChildObjects(0, 1, kChangeModeDirect);
    EXPECT_EQ(BlockUses(0), 0);
    // A set without layers has nothing to load.
    EXPECT_FALSE(set.NeedsStartData());
}

// A zone that binds while the patch that owns it may sound takes start data at once; a
// patch not yet admitted takes none until it is.
TEST_F(ZoneBinding, AZoneTakesStartDataWhenItBindsOnlyWhileItsPatchMaySound)
{
    struct Case
    {
        const char* name;
        // The two flags bring the patch into the expected state: activating with a wait leaves it
        // at kActivating, and activating without one takes it to kActive.
        bool activate;
        bool wait;
        int32_t state;
        int32_t acquisitions;
    };
    const Case cases[] = {
        {"inactive", false, false, ProgramPatchBase::kInactive, 0},
        {"activating", true, true, ProgramPatchBase::kActivating, 0},
        {"active", true, false, ProgramPatchBase::kActive, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no load state carries over from the one before.
        Program program("", &context, nullptr);
        ProgramPatchOff patch{nullptr, &program};
        MultiSampleSet owned{"MultiSample Set"};
        patch.AddChild(&owned);
        if (c.activate)
            patch.RequestActivation(0, c.wait);
        // Stops the test if the patch is not in the intended state before the zone binds, since
        // the counts below depend on it.
        ASSERT_EQ(patch.GetLoadState(), c.state);

        MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(owned);
        zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
        ASSERT_EQ(zone.GetMultiSample(), bank->GetMultiSample(0));
        // Only the active patch lets the zone take start data, once on binding. Both offsets are
        // equal, so the block of sample 0 has as many uses as the zone has acquisitions.
        EXPECT_EQ(zone.GetStartDataAcquisitions(), c.acquisitions);
        EXPECT_EQ(BlockUses(0), c.acquisitions);
        // A rebind after the bank came back binds again the same way.
        zone.ReleaseStartData();
        // The true asks for a rebind. What was held has been released just before, so a count of 1
        // here comes from the new binding alone.
        zone.AcquireStartData(nullptr, true);
        EXPECT_EQ(zone.GetStartDataAcquisitions(), c.acquisitions);

        zone.ReleaseStartData();
        EXPECT_EQ(BlockUses(0), 0);
        // The set was added last, so it is the last child. It is a local object and must leave the
        // patch before either is destroyed.
        patch.DetachChildren(patch.GetNumChildren() - 1, 1, false);
        if (c.activate)
            patch.Deactivate();
    }
}

TEST_F(ZoneBinding, ABankThatGoesIsLetGoAndARebindFindsItsSuccessor)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    ASSERT_NE(zone.GetMultiSample(), nullptr);
    zone.AcquireStartData(nullptr, false);
    // Copied while the bank still exists, because the bank pointer is stale after the removal and
    // the key is needed again to find the successor.
    const uint32_t key = bank->GetBankKey();
    // The zone lets go before the bank is deleted, giving nothing back to it.
    manager.RemoveBank(key);
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    EXPECT_FALSE(zone.IsPlayableAtVelocity(64));
    EXPECT_FALSE(zone.GetStartOffsetDescriptor().IsValidValue(IntValue(8)));

    TestBanks::TempFolder again;
    ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(again.Path(), shape).metadataFile));
    // The same shape is written to a new folder, so the successor answers to the same key. The
    // fixture's pointer has to be replaced before it is used again.
    bank = manager.GetBank(key);
    ASSERT_NE(bank, nullptr);
    // The manager announces a bank's going, not its coming: a rebind finds the new one.
    EXPECT_EQ(zone.GetMultiSample(), nullptr);
    zone.AcquireStartData(nullptr, true);
    // The zone kept its UUID through the loss of the bank, so the rebind needs no new value to
    // find the multisample.
    EXPECT_EQ(zone.GetMultiSample(), bank->GetMultiSample(0));
    EXPECT_TRUE(zone.IsPlayableAtVelocity(64));
    EXPECT_TRUE(zone.GetStartOffsetDescriptor().IsValidValue(IntValue(8)));
}

// Calls the samples directly, without a zone, so the references counted are those of a single
// sample.
TEST_F(ZoneBinding, SamplesChooseTheirStartPositions)
{
    struct Case
    {
        const char* what;
        int sample;
        int startOffset;
        int alternate;
        bool reverseOneShot;
        bool answer;
        int32_t uses; // of the first block while held
    };
    const Case cases[] = {
        {"one offset", 0, 0, 0, false, true, 1},
        {"two offsets in one block", 0, 8, 7, false, true, 2},
        {"a reverse sample has no block", 3, 0, 0, false, false, 0},
        {"reverse one-shot has no block", 0, 0, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SampleBase& sample = *bank->GetSample(c.sample);
        // The answer tells whether start data was taken. Offsets 8 and 7 differ and take two
        // references on the one block, while equal offsets take one.
        EXPECT_EQ(sample.AcquireStartData(&context, c.startOffset, c.alternate, c.reverseOneShot, nullptr), c.answer)
            << c.what;
        EXPECT_EQ(BlockUses(c.sample), c.uses) << c.what;
        // Repeats the choices made when acquiring, so the same references are given back. In the
        // last two cases nothing was taken, and the release must leave the count at 0 instead of
        // going below it.
        sample.ReleaseStartData(&context, c.startOffset, c.alternate, c.reverseOneShot, false);
        EXPECT_EQ(BlockUses(c.sample), 0) << c.what;
    }
}

TEST_F(ZoneBinding, ASuggestedValuePrefetchesStartData)
{
    MultiSampleSetVelocityZone& zone = AddMultiSampleLayer(set);
    zone.GetMultiSampleParameter().SetValue(UuidValue(MultiSampleUuid(0)), kChangeModeDirect);
    SampleStartCache* block = bank->GetSample(0)->GetDataSource()->FindStartCacheBlock(0, false);
    // Checked beforehand, so that finding the block in the purge list afterwards can only come
    // from the suggestion.
    ASSERT_FALSE(context.GetDynamicObjectPoolManager()->IsInPurgeList(block));
    zone.GetStartOffsetParameter().SuggestValue(IntValue(8));
    // Queued for loading without a reference, and purgeable.
    EXPECT_EQ(block->GetUseCount(), 0);
    EXPECT_TRUE(context.GetDynamicObjectPoolManager()->IsInPurgeList(block));
}

TEST_F(ZoneBinding, ReadingAStoredZoneBindsIt)
{
    TavuProtocolMessage::MultiSampleSet message;
    TavuProtocolMessage::MultiSampleSet_VelocityZone& stored = *message.add_velocity_zone();
    std::string bytes(16, '\0');
    MultiSampleUuid(0).copyTo(&bytes[0]);
    stored.mutable_multisample_reference()->set_uuid(bytes);
    stored.mutable_multisample_reference()->set_channel_select(
        TavuProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT);
    // Code 2 stands for offset 8, which a multisample with two start offsets does offer, so it
    // survives the binding. Code 14 is 14 − 9 = 5 and goes back to 0.
    stored.set_sample_start_offset(2);
    stored.set_alternate_sample_start_offset(14); // the 5th additional offset: not offered
    stored.set_level_percent(100.0f);
    // The bank is already open and the set already has its context, so reading binds at once and
    // checks the offsets. A set read outside a context keeps such offsets instead.
    set.ReadFromMessage(message);
    auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(set.GetLayer(0)->GetZone());
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetMultiSample(), bank->GetMultiSample(0));
    EXPECT_EQ(zone->GetStartOffset(), 8);
    EXPECT_EQ(zone->GetAlternateStartOffset(), 0);
    EXPECT_EQ(zone->GetEffectiveChannelSelect(), 1);
    EXPECT_TRUE(set.NeedsStartData());
}

} // namespace
} // namespace Corvane

// ---- recall from the sound database ----

namespace Corvane {
namespace {

class MultiSampleSetRecall : public ::testing::Test
{
protected:
    // Stores a record with only a type, a UUID and a name, and returns its row. The row id is
    // asked for directly after the insert, as a further insert would change the answer.
    int64_t InsertRecord(TavuProtocolMessage::SoundDatabase::DataType type, const Poco::UUID& uuid,
                         const std::string& name)
    {
        SoundLibrary::Record record;
        record.set_data_type(type);
        std::string bytes(16, '\0');
        uuid.copyTo(&bytes[0]);
        record.mutable_info()->set_uuid(bytes);
        record.mutable_info()->set_name(name);
        SoundLibrary* library = SoundLibrary::GetInstance();
        library->InsertOrReplaceRecord(record);
        return library->LastInsertRowId();
    }

    Testing::TestEngine engine;
    SetRoot root{&engine.GetContext()};
    MultiSampleSet set{"MultiSample Set"};
};

TEST_F(MultiSampleSetRecall, AMultisampleRecordBecomesAOneLayerSet)
{
    root.AddChild(&set);
    // Held for the rest of the test, so that the changes to the set and the database calls all
    // happen under the context's write lock.
    ContextWriteLock lock(&engine.GetContext());
    // Three layers to begin with, so that ending up with one shows that the copy replaces the
    // layers instead of adding to them.
    set.GetLayers().CreateChildObjects(0, 3, kChangeModeDirect);
    const Poco::UUID uuid("11111111-2222-4333-8444-555555555555");
    const int64_t row = InsertRecord(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE, uuid, "Choir");
    ASSERT_GT(row, 0);
    EXPECT_TRUE(set.CopyFromDatabase(row, kChangeModeDirect));
    ASSERT_EQ(set.GetNumLayers(), 1);
    EXPECT_STREQ(set.GetLayer(0)->GetName(), "0");
    auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(set.GetLayer(0)->GetZone());
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetMultiSampleParameter().GetStoredValue(), uuid);
    EXPECT_EQ(TextOfValue(set.GetNameParameter().GetValue()), "Choir");
    // The set remembers which row it was filled from.
    EXPECT_EQ(set.GetCopiedFromRowId(), row);

    // A sample record fails and changes nothing; other records and missing rows change
    // nothing and succeed.
    const int64_t sample = InsertRecord(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE,
                                        Poco::UUID("21111111-2222-4333-8444-555555555555"), "Breath");
    EXPECT_FALSE(set.CopyFromDatabase(sample, kChangeModeDirect));
    const int64_t program = InsertRecord(TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM,
                                         Poco::UUID("31111111-2222-4333-8444-555555555555"), "Lead");
    EXPECT_TRUE(set.CopyFromDatabase(program, kChangeModeDirect));
    // The program record was the last one inserted, so a row 1000 higher does not exist.
    EXPECT_TRUE(set.CopyFromDatabase(program + 1000, kChangeModeDirect));
    // Checked once after all three calls: neither the refused sample nor the two that succeeded
    // without effect touched the layers or the name.
    EXPECT_EQ(set.GetNumLayers(), 1);
    EXPECT_EQ(TextOfValue(set.GetNameParameter().GetValue()), "Choir");
    // A database UUID is shown by its record's name.
    UuidParameter& selector = zone->GetMultiSampleParameter();
    EXPECT_EQ(selector.GetValueText(selector.GetValue()), "Choir");
    // The set is a fixture member, so it has to leave the root before the two are destroyed.
    root.DetachChildren(0, root.GetNumChildren(), false);
}

TEST_F(MultiSampleSetRecall, AStoredSetComesBackWithItsLayers)
{
    root.AddChild(&set);
    ContextWriteLock lock(&engine.GetContext());
    set.GetNameParameter().SetValue(TextValue("Layers"), kChangeModeDirect);
    set.GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
    // One layer of each type, so the copy must bring back the type as well as the number of
    // layers.
    set.GetLayer(1)->GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    const int64_t row = set.WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    // A second set under the same root, so that nothing checked below can be left over from the
    // set that was written.
    MultiSampleSet copy("MultiSample Set");
    root.AddChild(&copy);
    EXPECT_TRUE(copy.CopyFromDatabase(row, kChangeModeDirect));
    EXPECT_EQ(copy.GetNumLayers(), 2);
    EXPECT_EQ(copy.GetLayer(1)->GetZoneType(), 1);
    EXPECT_EQ(TextOfValue(copy.GetNameParameter().GetValue()), "Layers");
    // Detaches both sets. The copy is local and would otherwise be destroyed while the root still
    // lists it.
    root.DetachChildren(0, root.GetNumChildren(), false);
}

} // namespace
} // namespace Corvane
