// The PCM oscillator against a bank built here: key zones found for notes, start
// positions for the start-offset codes, Q26 increments from the pitch formulas computed
// here, gains and channel selection, start data taken through posted edits, streams for
// the frames the start cache does not hold, and no allocation on the audio side.

#include "AudioThreadManager.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "FixedExp2.h"
#include "PcmOsc.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "SoundingVoiceVector.h"
#include "StreamingManager.h"
#include "TestBanks.h"
#include "ValueKinds.h"
#include "Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvane {
namespace {

// Q26 increment of x semitones (16.16) as the formula gives it.
double IncrementOf(double semitones)
{
    // 67108864 is 2^26, so 0 semitones gives exactly one sample frame per output frame at equal
    // rates, and 12 semitones gives 134217728.
    return std::exp2(semitones / 12.0) * 67108864.0;
}

// Parent for the oscillator under test that answers context requests with the fixture's context.
// It keeps a plain pointer and does not own the context, so the context must outlive it.
class OscRoot : public ServerObject
{
public:
    explicit OscRoot(EngineContext* engineContext) : ServerObject(""), context(engineContext) {}
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// Four key zones over 0-31, 32-63, 64-95 and 96-127 of "Quad" (original keys 20, 48, 69
// and 110; the third tuned -12.5 cents), a stereo "Wide" multisample whose sample has
// channel levels, and a "Long" one whose 20000 frames outrun the start cache.
TestBanks::BankShape OscBank()
{
    TestBanks::BankShape shape;
    shape.bankNumber = 5;
    TestBanks::MultiSampleShape quad;
    quad.name = "Quad";
    quad.withUuid = false;
    quad.zones.clear();
    const uint8_t originals[4] = {20, 48, 69, 110};
    // Zone z takes sample z, so in "Quad" a zone index is also a sample index and the tests use
    // one number for both. z = 2 covers keys 64 to 95.
    for (int z = 0; z < 4; ++z) {
        TestBanks::ZoneShape zone;
        zone.sample = z;
        zone.bottomKey = uint8_t(z * 32);
        zone.topKey = uint8_t(z * 32 + 31);
        zone.originalKey = originals[z];
        quad.zones.push_back(zone);
    }
    // In semitones this is -0.125, which the expected pitches add for keys 64 to 95.
    quad.zones[2].tuneCents = -12.5f;
    // The sample of this zone is mono, so only the left value shows in a gain: +10 % becomes a
    // factor of 1.1.
    quad.zones[2].levels = {10.0f, -10.0f};
    TestBanks::MultiSampleShape wide;
    wide.name = "Wide";
    wide.withUuid = false;
    wide.zones = {TestBanks::ZoneShape{}};
    wide.zones[0].sample = 4;
    wide.zones[0].originalKey = 69;
    // A copy of "Wide" keeps its original key 69, so note 69 plays the long sample at its recorded
    // pitch.
    TestBanks::MultiSampleShape longOne = wide;
    longOne.name = "Long";
    longOne.zones[0].sample = 5;
    shape.multiSamples = {quad, wide, longOne};

    // The order of the pushes below fixes the sample numbers used by the zones above: 0 to 3 for
    // "Quad", 4 for the stereo sample, 5 for the long one.
    shape.samples.clear();
    for (int z = 0; z < 4; ++z) {
        TestBanks::SampleShape sample;
        sample.frames = 1000;
        sample.sampleRate = 48000;
        // With 1000 frames the loop runs from frame 400 to frame 999, which is 600 frames.
        sample.loopStart = 400;
        // Start-offset code 8 selects the first entry, frame 100, and code 7 the second, frame
        // 200.
        sample.startOffsets = {100, 200};
        shape.samples.push_back(sample);
    }
    // Reached through keys 32 to 63, so a test that needs a lane that ends plays note 40.
    shape.samples[1].oneShot = true;
    shape.samples[3].pitchOffset = 12.0f; // recorded an octave up
    // A start on keys 96 to 127 is refused because of this flag, so the pitch cases stay below key
    // 96.
    shape.samples[3].reverse = true;
    TestBanks::SampleShape stereo;
    stereo.channels = 2;
    stereo.frames = 1000;
    stereo.sampleRate = 48000;
    stereo.channelGains = {0.5f, 0.25f};
    TestBanks::SampleShape longSample;
    longSample.frames = 20000;
    longSample.sampleRate = 48000;
    // The loop starts beyond the 8192 frames of the start cache, so the loop has to come from the
    // stream alone.
    longSample.loopStart = 15000;
    shape.samples.push_back(stereo);
    shape.samples.push_back(longSample);
    return shape;
}

// The light context has no streaming manager; the full one (no server) has.
template <bool FullContext>
class PcmOscFixture : public ::testing::Test
{
protected:
    static std::unique_ptr<EngineContext> MakeContext(const std::string& root)
    {
        if (FullContext)
            return std::make_unique<EngineContext>(16, root, 0, 0, 2000.0, 2, false, false);
        return std::make_unique<EngineContext>(16);
    }

    void SetUp() override
    {
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        // Each sample needs an open PCM file and a loaded start cache before a lane can start on
        // it. Loading runs here on the test's thread, so the data is there when SetUp returns.
        for (int s = 0; s < bank->GetNumSamples(); ++s) {
            ASSERT_GE(bank->GetPcmFileDescriptor(bank->GetSample(s)->GetDataSource()->GetPcmFileIndex()), 0);
            SampleStartCache* block = bank->GetSample(s)->GetDataSource()->GetStartCache(0);
            // Load only reports the resulting state; it takes effect through SetLoadState. The
            // cancel flag stays false for the whole test, so nothing asks the load to stop.
            block->SetLoadState(block->Load(notCancelled));
        }
        root.AddChild(&osc);
        // One thread plays both roles in these tests: it starts and stops lanes as the audio
        // thread, then applies the posted edits itself at a moment the test chooses.
        context.GetAudioThreadManager().SetAudioThread();
        for (int lane = 0; lane < 4; ++lane) {
            vector.noteA[size_t(lane)] = 60;
            vector.velocity[size_t(lane)] = 100;
        }
    }

    // The oscillator is a fixture member and not a heap object the root could own, so the root
    // lets go of it here, before either destructor runs.
    void TearDown() override { root.DetachChildren(0, root.GetNumChildren(), false); }

    MultiSampleSetVelocityZone& AddZone(int multiSample)
    {
        MultiSampleSet& set = osc.GetMultiSampleSet();
        // The new layer goes at the end, so the first call in a test makes layer 0 and the second
        // layer 1. A lane picks its layer by writing that number to state.zoneIndex.
        const int index = set.GetNumLayers();
        set.GetLayers().CreateChildObjects(index, 1, kChangeModeDirect);
        // The cast is to a reference, so a zone of another type throws std::bad_cast instead of
        // yielding a null pointer.
        auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(index)->GetZone());
        zone.GetMultiSampleParameter().SetValue(UuidValue(bank->GetMultiSample(multiSample)->GetUuid()),
                                                kChangeModeDirect);
        return zone;
    }

    // Plays the note on a lane of layer 0.
    bool Start(int lane, int note, float gain = 1.0f)
    {
        // The lane state has to be filled in before StartLane, which takes the layer from it.
        // Tests that play another layer set these fields themselves and call StartLane directly.
        state.zoneIndex[size_t(lane)] = 0;
        state.velocity[size_t(lane)] = 100;
        state.notePitch[size_t(lane)] = float(note);
        vector.noteA[size_t(lane)] = note;
        return osc.StartLane(LaneVoice(lane), state, render, float(note), gain);
    }

    Voice& LaneVoice(int lane) { return *vector.GetVoice(lane); }

    // Use count of the sample's start data. It moves when posted edits are applied, not when a
    // lane starts or stops, so a test has to call ApplyPendingEdits before reading a new value.
    int32_t BlockUses(int sample) { return bank->GetSample(sample)->GetDataSource()->GetStartCache(0)->GetUseCount(); }

    const std::atomic<bool> notCancelled{false};
    TestBanks::TempFolder folder;
    // Members initialise in the order they are declared: the folder must exist before its path is
    // used here, and the context before the references to it and to its bank manager below.
    std::unique_ptr<EngineContext> ownedContext = MakeContext(folder.Path());
    EngineContext& context = *ownedContext;
    SampleBankManager& manager = *context.GetSampleBankManager();
    TestBanks::BankShape shape = OscBank();
    SampleBankBase* bank = nullptr;
    OscRoot root{&context};
    PcmOsc osc;
    SoundingVoiceVector vector{&context, 0};
    PcmOscLaneState state;
    PcmOscRenderState render;
};

using PcmOscTest = PcmOscFixture<false>;
using PcmOscStreamingTest = PcmOscFixture<true>;

TEST_F(PcmOscTest, KeyZonesFromTheGuessAndTheScans)
{
    MultiSampleBase* quad = bank->GetMultiSample(0);
    struct Case
    {
        int note;
        int zone; // -1: none
    };
    // Notes 31 and 32 lie on either side of a zone border, 0 and 127 at the ends of the key range,
    // and -1 and 128 just outside it, where no zone may be found.
    for (const Case& c :
         std::vector<Case>{{70, 2}, {127, 3}, {0, 0}, {31, 0}, {32, 1}, {63, 1}, {96, 3}, {-1, -1}, {128, -1}}) {
        MultiSampleKeyZoneBase* found = PcmOsc::FindKeyZone(quad, c.note);
        EXPECT_EQ(found, c.zone < 0 ? nullptr : quad->GetKeyZone(c.zone)) << c.note;
    }
    // A missing multisample is an ordinary result for a lookup, so it gives no zone instead of
    // being dereferenced.
    EXPECT_EQ(PcmOsc::FindKeyZone(nullptr, 60), nullptr);
}

TEST_F(PcmOscTest, IncrementsFollowKeyTuneDetuneAndRate)
{
    MultiSampleSetVelocityZone& zone = AddZone(0);
    struct Case
    {
        int note;
        int32_t detuneCents;
        double semitones; // from the key zone's original key, tune and the sample's rate
    };
    const Case cases[] = {
        {69, 0, 0.0},              // zone 2 at its original key
        {81, 0, 12.0},             // an octave up
        {64, 0, 64 - 69},          // zone 2's bottom key
        {70, 50, 1.0 + 0.5},       // detune in cents
        {40, 0, 40 - 48},          // zone 1, original key 48
        {10, -100, 10 - 20 - 1.0}, // zone 0
    };
    for (const Case& c : cases) {
        // Set before the start, because the increment checked below is the one the start computes.
        // For note 70 with 50 cents the total is 1 + 0.5 - 0.125 = 1.375 semitones.
        zone.GetDetune().SetValue(IntValue(c.detuneCents), kChangeModeDirect);
        ASSERT_TRUE(Start(0, c.note)) << c.note;
        // Zone 2's key zone is tuned -12.5 cents.
        const double tune = c.note >= 64 && c.note < 96 ? -0.125 : 0.0;
        // Comparing the ratio with 1 gives each pitch the same relative tolerance; 2e-5 is about
        // 0.035 cents.
        EXPECT_NEAR(render.increment[0] / IncrementOf(c.semitones + tune), 1.0, 2e-5) << c.note;
        // Both values agree after a start, so a lane does not glide from the increment of the note
        // it played before.
        EXPECT_EQ(render.previousIncrement[0], render.increment[0]);
        osc.StopLane(LaneVoice(0), state, render);
    }
}

// The slope of the increment per semitone of pitch modulation: ((r x P) >> 16) x 62021759
// / 2^30, then x 4, with r the Q24 ratio and P the pitch factor in 16.16. The division goes
// toward zero and the result saturates to 32 bits both ways.
TEST(PcmOscIncrement, TheSlopeFollowsThePitchFactorRoundedTowardZeroAndSaturated)
{
    // At note 69 and no offsets the ratio is 1.0: r = 2^24, so (r x P) >> 16 = 256 x P.
    auto expected = [](float pitchFactor) {
        const int64_t p = int64_t(pitchFactor * 65536.0f);
        // The product needs 64 bits: for a factor of 1000 it is about 1.04e18, still below the
        // limit of about 9.2e18. Integer division in C++ drops the fraction toward zero, whereas a
        // right shift would round negative values down.
        const int64_t quotient = 256 * p * 62021759 / (int64_t(1) << 30);
        // The limit applies after the multiplication by 4. A factor of 1000 gives 969089984 x 4 =
        // 3876359936, which is above INT32_MAX and is clamped to it.
        return int32_t(std::clamp<int64_t>(quotient * 4, INT32_MIN, INT32_MAX));
    };
    // The pairs with opposite signs tell rounding toward zero from rounding down, and the factors
    // of 1000 reach both limits.
    const float factors[] = {0.0f, 1.0f, -1.0f, 0.37f, -0.37f, 1000.0f, -1000.0f};
    for (const float factor : factors) {
        PcmOscLaneState state;
        state.notePitch[0] = 69.0f;
        state.pitchFactor[0] = factor;
        const std::array<int32_t, 2> computed = PcmOsc::ComputeIncrement(state, 0, 0);
        // The pitch factor affects only the slope; the increment itself stays at 1.0 in Q26 for
        // every factor.
        EXPECT_EQ(computed[0], 1 << 26) << factor;
        EXPECT_EQ(computed[1], expected(factor)) << factor;
    }
    // -1.0: -969089.98..., toward zero -969089, not -969090.
    EXPECT_EQ(expected(-1.0f), -969089 * 4);
    // These last two checks test the helper above against fixed numbers, so a mistake in the
    // helper cannot pass by agreeing with itself.
    EXPECT_EQ(expected(-1000.0f), INT32_MIN);
}

TEST_F(PcmOscTest, AWaveSequenceStepRestartsTheLaneWithItsPitch)
{
    AddZone(0);
    ASSERT_TRUE(Start(0, 40));
    context.GetAudioThreadManager().ApplyPendingEdits();
    ASSERT_EQ(BlockUses(1), 1);
    WaveSequenceStep step;
    step.multiSample = bank->GetMultiSample(0);
    // The step adds 12 x 1 + 2 + 0.5 = 14.5 semitones to the pitch of the note.
    step.octave = 1;
    step.transpose = 2;
    step.tuneCents = 50.0f;
    step.startOffset = 8;
    state.notePitch[0] = 55.0f;
    // 55 + 12 + 2 + 0.5 plays key 69: zone 2, tuned -12.5 cents.
    ASSERT_TRUE(osc.StartLaneStep(LaneVoice(0), state, render, 55.0f, step));
    // The offset is kept in 16.16 fixed point: 14.5 x 65536 = 950272.
    EXPECT_EQ(state.stepPitch[0], int32_t(14.5 * 65536));
    // The sounding pitch is 69.5, less 0.125 for the zone's tune, so the sample plays 0.375
    // semitones above its original key.
    EXPECT_NEAR(render.increment[0] / IncrementOf(55 - 69 + 14.5 - 0.125), 1.0, 2e-5);
    EXPECT_EQ(state.startPosition[0], 100);
    // Restarting the lane posted both the return of sample 1 and the taking of sample 2, and this
    // one call settles both.
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(BlockUses(1), 0); // the previous sample's start data went back
    EXPECT_EQ(BlockUses(2), 1);
    step.reverse = true;
    // The refusal still ends what the lane was playing: its start data pointer is cleared and the
    // hold on sample 2 is given back, with nothing taken in its place.
    EXPECT_FALSE(osc.StartLaneStep(LaneVoice(0), state, render, 55.0f, step));
    EXPECT_EQ(render.startData[0], nullptr);
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(BlockUses(2), 0);
}

TEST_F(PcmOscTest, AFrequencyOffsetAddsTheSameIncrementAtEveryNote)
{
    AddZone(1); // original key 69 at 48 kHz
    std::vector<int32_t> without;
    for (int note : {57, 69, 93}) {
        ASSERT_TRUE(Start(0, note));
        without.push_back(render.increment[0]);
    }
    // The parameter stores tenths of a hertz.
    osc.GetFrequencyOffset().SetValue(IntValue(10), kChangeModeDirect); // 1.0 Hz
    // One hertz is measured against 440 Hz at key 69, so it adds 2^26 / 440, about 152520,
    // whatever the note. A pitch offset in cents would add twice as much an octave higher.
    const double added = 67108864.0 / 440.0;
    int i = 0;
    for (int note : {57, 69, 93}) {
        ASSERT_TRUE(Start(0, note));
        // The notes run in the same order as in the first loop, so i pairs each increment with its
        // earlier value. The tolerance of one unit covers rounding to an integer.
        EXPECT_NEAR(render.increment[0] - without[size_t(i++)], added, 1.0) << note;
    }
}

TEST_F(PcmOscTest, StartPositionsForTheStartOffsetCodes)
{
    MultiSampleSetVelocityZone& zone = AddZone(0);
    struct Case
    {
        int32_t startOffset;
        int32_t alternate;
        bool useAlternate;
        int64_t start;
    };
    // The flag decides which of the two codes counts. In the last case code 8 is set but the
    // alternate code 0 is chosen, so the start is frame 0 and not 100.
    const Case cases[] = {{0, 0, false, 0}, {8, 0, false, 100}, {7, 0, false, 200}, {0, 7, true, 200}, {8, 0, true, 0}};
    for (const Case& c : cases) {
        // All three parameters are written in every round, so no case inherits a value from the
        // one before.
        zone.GetStartOffsetParameter().SetValue(IntValue(c.startOffset), kChangeModeDirect);
        zone.GetAlternateStartOffsetParameter().SetValue(IntValue(c.alternate), kChangeModeDirect);
        osc.GetUseAlternateOffset().SetValue(IntValue(c.useAlternate ? 1 : 0), kChangeModeDirect);
        ASSERT_TRUE(Start(1, 70)); // zone 2: 1000 frames, loop from 400
        EXPECT_EQ(state.startPosition[1], c.start);
        // Positions in the render state count from the start position. With a start at 200 the
        // last frame is 799 and the loop starts at 200, while the loop length stays 600.
        EXPECT_EQ(render.end[1], 999 - c.start);
        EXPECT_EQ(render.loopStart[1], 400 - c.start);
        EXPECT_EQ(render.loopLength[1], 600);
        EXPECT_FALSE(render.oneShot[1]);
        EXPECT_EQ(render.stream[1], nullptr);
        // The start cache holds the whole sample from the start on.
        EXPECT_EQ(render.startFrames[1], 1000 - c.start);
        // Four mono frames of 16 bits are the 8 bytes compared below, so the data pointer must
        // already point at the start position.
        const std::vector<uint8_t> expected = TestBanks::ExpectedFrames(shape, 2, int(c.start), 4);
        EXPECT_EQ(std::vector<uint8_t>(render.startData[1], render.startData[1] + 8), expected);
        osc.StopLane(LaneVoice(1), state, render);
    }
    // A one-shot sample loops nowhere.
    ASSERT_TRUE(Start(0, 40));
    EXPECT_TRUE(render.oneShot[0]);
    EXPECT_EQ(render.loopLength[0], 0);
    EXPECT_EQ(render.loopPitchFactor[0], 1.0f);
}

TEST_F(PcmOscTest, GainsAndChannelSelection)
{
    MultiSampleSetVelocityZone& quad = AddZone(0);
    quad.GetLevel().SetValue(IntValue(80), kChangeModeDirect);
    ASSERT_TRUE(Start(0, 70, 0.5f));
    // Mono: the key zone's +10 % on the left, no right.
    EXPECT_NEAR(render.leftGain[0], 0.8f * 0.5f * 1.1f, 1e-6f);
    EXPECT_EQ(render.rightGain[0], 0.0f);
    EXPECT_FALSE(render.stereo[0]);

    MultiSampleSetVelocityZone& wide = AddZone(1);
    // The second AddZone made layer 1. Lane 2 is used so that the values of lane 0 stay untouched.
    state.zoneIndex[2] = 1;
    state.velocity[2] = 100;
    state.notePitch[2] = 69.0f;
    ASSERT_TRUE(osc.StartLane(LaneVoice(2), state, render, 69.0f, 1.0f));
    EXPECT_TRUE(render.stereo[2]);
    EXPECT_EQ(render.channelSelect[2], 0);
    EXPECT_EQ(render.leftGain[2], 1.0f);
    EXPECT_EQ(render.rightGain[2], 1.0f);
    // "Right": the right channel at the left gain in both outputs (uncoded data keeps
    // its levels).
    wide.GetChannelSelect().SetValue(IntValue(2), kChangeModeDirect);
    wide.GetLevel().SetValue(IntValue(50), kChangeModeDirect);
    ASSERT_TRUE(osc.StartLane(LaneVoice(2), state, render, 69.0f, 1.0f));
    EXPECT_FALSE(render.stereo[2]);
    EXPECT_EQ(render.channelSelect[2], 2);
    EXPECT_EQ(render.leftGain[2], 0.5f);
    EXPECT_EQ(render.rightGain[2], 0.5f);
    wide.GetLevel().SetValue(IntValue(100), kChangeModeDirect);
    // Changes the gains of a lane that keeps playing, without a new start: level 100 % x 0.25
    // gives 0.25, still on both outputs because the channel selection stands.
    osc.UpdateLaneGains(LaneVoice(2), state, render, 69.0f, wide.GetMultiSample(), 0.25f);
    EXPECT_EQ(render.leftGain[2], 0.25f);
    EXPECT_EQ(render.rightGain[2], 0.25f);
}

TEST_F(PcmOscTest, ReverseAndUnloadedStartsAreRefused)
{
    AddZone(0);
    EXPECT_FALSE(Start(0, 100)); // zone 3's sample is a reverse sample
    EXPECT_EQ(state.dataSource[0], nullptr);
    EXPECT_EQ(render.startData[0], nullptr);
    EXPECT_TRUE(Start(0, 70));
    // Without loaded start data the voice stays silent rather than waiting.
    SampleStartCache* block = bank->GetSample(2)->GetDataSource()->GetStartCache(0);
    // Data and load state are separate, so the test drops the data and then marks the block
    // unloaded. The state is what Load supplies again further down.
    block->Purge();
    block->SetLoadState(kLoadStateUnloaded);
    EXPECT_FALSE(Start(0, 70));
    EXPECT_FALSE(osc.IsLanePlaying(LaneVoice(0), state, render));
    block->SetLoadState(block->Load(notCancelled));
    EXPECT_TRUE(Start(0, 70));
    // A layer index past the layers plays nothing.
    state.zoneIndex[3] = 5;
    EXPECT_FALSE(osc.StartLane(LaneVoice(3), state, render, 70.0f, 1.0f));
}

TEST_F(PcmOscTest, StartDataIsTakenAndGivenBackThroughPostedEdits)
{
    MultiSampleSetVelocityZone& zone = AddZone(0);
    ASSERT_TRUE(zone.NeedsStartData());
    ASSERT_TRUE(Start(0, 70));
    // The lane records its hold at once, although the use count follows only when the edit is
    // applied.
    EXPECT_TRUE(state.startDataHeld[0]);
    EXPECT_EQ(BlockUses(2), 0); // not yet: the audio side only posts
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(BlockUses(2), 1);
    osc.StopLane(LaneVoice(0), state, render);
    EXPECT_EQ(state.dataSource[0], nullptr);
    context.GetAudioThreadManager().ApplyPendingEdits();
    EXPECT_EQ(BlockUses(2), 0);

    // The oscillator's own acquisition pairs up.
    osc.AcquireSampleData(nullptr, false);
    osc.AcquireSampleData(nullptr, false);
    // Two acquisitions by the same oscillator count as one use of the block, and the matching
    // releases bring it back to zero.
    EXPECT_EQ(BlockUses(2), 1);
    osc.ReleaseSampleData();
    osc.ReleaseSampleData();
    EXPECT_EQ(BlockUses(2), 0);
    EXPECT_FALSE(osc.IsSampleDataAcquired());
}

TEST_F(PcmOscStreamingTest, FramesBeyondTheStartCacheAreStreamed)
{
    StreamingManager& streaming = *context.GetStreamingManager();
    AddZone(2);
    state.zoneIndex[0] = 0;
    ASSERT_TRUE(Start(0, 69));
    StreamingBuffer* stream = render.stream[0];
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(render.startFrames[0], 8192);
    // The stream takes over at the first frame the cache does not hold. Its end frame is
    // inclusive, hence 19999 for 20000 frames.
    EXPECT_EQ(stream->GetStartFrame(), 8192);
    EXPECT_EQ(stream->GetEndFrame(), 19999);
    EXPECT_TRUE(stream->IsLooping());
    EXPECT_EQ(stream->GetLoopStartFrame(), 15000);
    // One service pass reads one piece of 8192 frames, which is the range compared below: frames
    // 8192 to 16383.
    ASSERT_TRUE(streaming.ServiceOnce());
    const std::vector<uint8_t> expected = TestBanks::ExpectedFrames(shape, 5, 8192, 8192);
    EXPECT_EQ(std::vector<uint8_t>(stream->GetData(), stream->GetData() + expected.size()), expected);

    // Playing past the start cache consumes what the stream gave.
    context.AdvanceBlockCounter();
    render.position[0] = 8192 + 100;
    EXPECT_TRUE(osc.IsLanePlaying(LaneVoice(0), state, render));
    // The lane stands 100 frames past the cache, and mono 16-bit frames take 2 bytes each, so 200
    // bytes of the ring are used up.
    EXPECT_EQ(stream->GetReadPosition(), 200);
    osc.StopLane(LaneVoice(0), state, render);
    // Stopping the lane closes its stream. No fill is running at that moment, so the buffer is
    // free at once.
    EXPECT_EQ(stream->GetState(), StreamingBuffer::kFree);
}

TEST_F(PcmOscTest, OneShotLanesEnd)
{
    AddZone(0);
    ASSERT_TRUE(Start(0, 40));
    context.AdvanceBlockCounter();
    // The sample has frames 0 to 999. A lane at 998 still plays, and reaching 999, the value of
    // its end, finishes it.
    render.position[0] = 998;
    EXPECT_TRUE(osc.IsLanePlaying(LaneVoice(0), state, render));
    render.position[0] = 999;
    EXPECT_TRUE(PcmOsc::IsLaneAtEnd(render, 0));
    Voice* voices[4] = {&LaneVoice(0), &LaneVoice(1), &LaneVoice(2), &LaneVoice(3)};
    ASSERT_TRUE(Start(1, 70));
    // The mask asks about lanes 0 and 1. Lane 0 has reached its end and lane 1 loops, so only bit
    // 1 comes back. Lanes 2 and 3 are passed but not asked about.
    EXPECT_EQ(osc.AreLanesPlaying(voices, state, render, 0x3), 0x2u);
}

TEST_F(PcmOscTest, TheAudioSideAllocatesNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    AddZone(0);
    AddZone(2);
    // One start, stop and edit pass runs before the window opens, so work done on first use is not
    // counted.
    ASSERT_TRUE(Start(0, 70));
    osc.StopLane(LaneVoice(0), state, render);
    context.GetAudioThreadManager().ApplyPendingEdits();
    {
        // The window covers just this block. The edits it posts are applied after it closes,
        // because applying them is not part of the audio side's work.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int round = 0; round < 4; ++round) {
            // Results are left unchecked inside the window, since a failing gtest assertion would
            // allocate its message and be counted as well.
            Start(0, 70);
            state.zoneIndex[1] = 1;
            state.velocity[1] = 100;
            state.notePitch[1] = 69.0f;
            osc.StartLane(LaneVoice(1), state, render, 69.0f, 1.0f);
            // The pitch moves after the start, so the playing check also runs for a lane whose
            // pitch is no longer the one it started with.
            state.notePitch[0] = 71.5f;
            osc.IsLanePlaying(LaneVoice(0), state, render);
            osc.IsLanePlaying(LaneVoice(1), state, render);
            osc.StopLane(LaneVoice(0), state, render);
            osc.StopLane(LaneVoice(1), state, render);
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    context.GetAudioThreadManager().ApplyPendingEdits();
}

TEST(PcmOscObject, FrequencyOffsetTaperAndStoredForm)
{
    const ParameterControlTaper* taper = PcmOsc::GetFrequencyOffsetDescriptor().GetControlTaper();
    ASSERT_NE(taper, nullptr);
    struct Point
    {
        float position;
        int32_t value;
    };
    // The curve mirrors around the centre and is finest there: the eighth above 0.5 spans 8 steps
    // of 0.1 Hz, while the last eighth spans 50.
    for (const Point& p : std::vector<Point>{{0.0f, -100},
                                             {0.125f, -50},
                                             {0.25f, -23},
                                             {0.375f, -8},
                                             {0.5f, 0},
                                             {0.625f, 8},
                                             {0.75f, 23},
                                             {0.875f, 50},
                                             {1.0f, 100}})
        EXPECT_NEAR(taper->ValueToPosition(IntValue(p.value)), p.position, 1e-4f) << p.value;

    PcmOsc osc;
    osc.GetFrequencyOffset().SetValue(IntValue(-35), kChangeModeDirect);
    osc.GetUseAlternateOffset().SetValue(IntValue(1), kChangeModeDirect);
    osc.GetMultiSampleSet().GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
    TavuProtocolMessage::PcmOsc message;
    osc.WriteToMessage(message);
    // The message holds hertz and the parameter tenths of a hertz: -35 is written as -3.5 and must
    // come back as -35.
    EXPECT_FLOAT_EQ(message.frequency_offset_hz().value(), -3.5f);
    EXPECT_TRUE(message.use_alternate_offset().value());
    EXPECT_EQ(message.multi_sample_set().velocity_zone_size(), 2);
    PcmOsc read;
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetFrequencyOffset().GetStoredValue(), -35);
    EXPECT_EQ(read.GetUseAlternateOffset().GetStoredValue(), 1);
    EXPECT_EQ(read.GetMultiSampleSet().GetNumLayers(), 2);
    // Fields absent from a message set the defaults again instead of keeping the old values, so
    // reading an empty message also removes the two layers.
    read.ReadFromMessage(TavuProtocolMessage::PcmOsc());
    EXPECT_EQ(read.GetFrequencyOffset().GetStoredValue(), 0);
    EXPECT_EQ(read.GetMultiSampleSet().GetNumLayers(), 0);
}

} // namespace
} // namespace Corvane
