/*
 * Checks key ranges with a fade at either end, and the vector functions for sine, cosine and
 * logarithm. In the range tests a change to one end or fade moves the values linked to it, and the
 * results must survive undo, messages and copying before they are turned into gains. The fixture's
 * zone hangs below a root with its own undo manager; direct changes prepare a state, and an
 * undoable one is recorded there. The vector tests compare single lanes with known values within a
 * tolerance.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "DiscreteRange.h"
#include "ObjectTreeFixture.h"
#include "Parameter/DiscreteRange.pb.h"
#include "Parameter/SlopedDiscreteRange.pb.h"
#include "UndoManager.h"
#include "ValueKinds.h"
#include "VectorFunctions.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {
namespace {

// A root with a history of its own and active in the engine, so that mode 0 records.
class HistoryRoot : public TestTree::Root
{
public:
    explicit HistoryRoot(EngineContext* context) : Root(context), manager(1000, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return true; }
    // Mutable because the const getter above hands out a pointer through which the history is
    // changed.
    mutable UndoManager manager;
};

// The zones share these two descriptors. Init takes pointers to non-const, hence the casts at its
// calls, but the objects are const, so nothing may write through those pointers.
const IntegerParameterDescriptor keys("Keys", 0, 127, true, false);
const IntegerParameterDescriptor fades("Fades", 0, 127, false, false);

// A zone "Zone" below the root: keys 20..30 unless a test sets others.
class RangeTest : public ::testing::Test
{
protected:
    RangeTest() : root(&context), directory(root), zone("Zone")
    {
        context.SetObjectDirectory(&directory);
        zone.Init("Bottom Key", "Top Key", const_cast<IntegerParameterDescriptor*>(&keys), "Bottom Fade Range",
                  "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
                  const_cast<IntegerParameterDescriptor*>(&fades), false,
                  const_cast<IntegerParameterDescriptor*>(&keys));
        root.AddChild(&zone);
        SetRange(20, 30);
    }
    // The context is declared before the directory and so outlives it; the pointer has to be
    // cleared while both still exist.
    ~RangeTest() override { context.SetObjectDirectory(nullptr); }

    void SetRange(int32_t bottom, int32_t top)
    {
        // The top opens to 127 first because the ends cannot cross. Going from 20..30 straight to
        // 40..50, the new bottom would be stopped at the old top of 30.
        zone.GetTop().SetValue(IntValue(127), kChangeModeDirect);
        zone.GetBottom().SetValue(IntValue(bottom), kChangeModeDirect);
        zone.GetTop().SetValue(IntValue(top), kChangeModeDirect);
    }

    static int32_t Of(IntParameter& parameter) { return parameter.GetStoredValue(); }

    // The order of these members matters: the root takes the context's address and the directory
    // refers to the root, so each must be built after what it uses.
    EngineContext context;
    HistoryRoot root;
    TestTree::Directory directory;
    SlopedDiscreteRange zone;
};

TEST_F(RangeTest, TheChildrenComeInTheirOrderWithTheEndsAtTheRange)
{
    // The order is fixed, since the round-trip test further down pairs the children of two zones
    // by index.
    const char* names[] = {"Bottom Key",        "Top Key",        "Bottom Fade Range", "Top Fade Range",
                           "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type"};
    ASSERT_EQ(zone.GetNumChildren(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(zone.GetChild(i)->GetName(), names[i]);
    EXPECT_FALSE(zone.GetBottomFadeStart().IsEnabled()) << "without fade-start mode the starts are derived";
    SlopedDiscreteRange fresh("Fresh");
    fresh.Init("B", "T", const_cast<IntegerParameterDescriptor*>(&keys), "BF", "TF", "BS", "TS", "BC", "TC",
               const_cast<IntegerParameterDescriptor*>(&fades), true, const_cast<IntegerParameterDescriptor*>(&keys));
    EXPECT_EQ(fresh.GetBottomValue(), 0);
    EXPECT_EQ(fresh.GetTopValue(), 127);
    EXPECT_TRUE(fresh.IsAtDefaults());
    EXPECT_TRUE(fresh.GetTopFadeStart().IsEnabled());
}

TEST_F(RangeTest, EndsNeverCross)
{
    SetRange(20, 60);
    // The bottom stops at 60, which leaves a range of one key. The top then cannot go down at all,
    // so the range is set again before the top is tried against a bottom of 20.
    zone.GetBottom().SetValue(IntValue(80), kChangeModeDirect);
    EXPECT_EQ(zone.GetBottomValue(), 60);
    zone.GetTop().SetValue(IntValue(10), kChangeModeDirect);
    EXPECT_EQ(zone.GetTopValue(), 60) << "the top may not go below the bottom, now 60";
    SetRange(20, 60);
    zone.GetTop().SetValue(IntValue(10), kChangeModeDirect);
    EXPECT_EQ(zone.GetTopValue(), 20);
}

TEST_F(RangeTest, FadesStayWithinTheRangeAndNeverOverlap)
{
    // The range 20..30 leaves 10 keys for both fades together, so 15 is cut to 10.
    zone.GetBottomFadeRange().SetValue(IntValue(15), kChangeModeDirect);
    EXPECT_EQ(Of(zone.GetBottomFadeRange()), 10);
    zone.GetBottomFadeRange().SetValue(IntValue(0), kChangeModeDirect);
    zone.GetTopFadeRange().SetValue(IntValue(4), kChangeModeDirect);
    // 8 and 4 exceed the 10 keys. The fade just set keeps its 8 and the other shrinks to 2, so
    // both starts meet at 20 + 8 = 30 - 2 = 28.
    zone.GetBottomFadeRange().SetValue(IntValue(8), kChangeModeDirect);
    EXPECT_EQ(Of(zone.GetTopFadeRange()), 2);
    EXPECT_EQ(Of(zone.GetBottomFadeStart()), 28);
    EXPECT_EQ(Of(zone.GetTopFadeStart()), 28);
    // A narrower range takes from the top fade first when the bottom moves.
    zone.GetBottom().SetValue(IntValue(25), kChangeModeDirect);
    // From 25 to 30 there are 5 keys left. The top fade gives up its 2, and the bottom fade still
    // has to shrink from 8 to 5, which puts its start at 25 + 5 = 30.
    EXPECT_EQ(Of(zone.GetTopFadeRange()), 0);
    EXPECT_EQ(Of(zone.GetBottomFadeRange()), 5);
    EXPECT_EQ(Of(zone.GetBottomFadeStart()), 30);
    EXPECT_EQ(Of(zone.GetTopFadeStart()), 30);
}

TEST_F(RangeTest, UndoOfOneEndRestoresTheFadesItMoved)
{
    zone.GetTopFadeRange().SetValue(IntValue(4), kChangeModeDirect);
    zone.GetBottomFadeRange().SetValue(IntValue(6), kChangeModeDirect);
    // With the history empty, the single Undo below can concern nothing but the change of the
    // bottom. Fades of 6 and 4 fill 20..30 completely, so a bottom of 24 leaves 6 keys and takes
    // the whole top fade. One undo has to bring back the end, both fades and both starts.
    root.manager.ClearUndoHistory();
    zone.GetBottom().SetValue(IntValue(24), kChangeModeUndoable);
    ASSERT_EQ(zone.GetBottomValue(), 24);
    ASSERT_EQ(Of(zone.GetTopFadeRange()), 0);
    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(zone.GetBottomValue(), 20);
    EXPECT_EQ(Of(zone.GetTopFadeRange()), 4);
    EXPECT_EQ(Of(zone.GetBottomFadeRange()), 6);
    EXPECT_EQ(Of(zone.GetBottomFadeStart()), 26);
    EXPECT_EQ(Of(zone.GetTopFadeStart()), 26);
    EXPECT_TRUE(zone.IsLinkingEnabled());
    ASSERT_TRUE(root.manager.Redo());
    EXPECT_EQ(zone.GetBottomValue(), 24);
    EXPECT_EQ(Of(zone.GetTopFadeRange()), 0);
}

TEST_F(RangeTest, AMessageWithoutAnEndResetsItAndDropsItsModulations)
{
    ASSERT_EQ(zone.GetTop().CreateChildObjects(0, 1, kChangeModeDirect), 1);
    TavuProtocolMessage::DiscreteRange message;
    // 40 lies above the old top of 30, so it arrives only if that top does not limit it while the
    // message is read. The message has no upper end, so the top returns to 127 and loses the child
    // made above.
    message.mutable_min()->set_value(40);
    zone.ReadFromRangeMessage(message);
    EXPECT_EQ(zone.GetBottomValue(), 40);
    EXPECT_EQ(zone.GetTopValue(), 127);
    EXPECT_EQ(zone.GetTop().GetNumChildren(), 0);
    EXPECT_TRUE(zone.IsLinkingEnabled());

    zone.ReadFromRangeMessage(TavuProtocolMessage::DiscreteRange::default_instance());
    EXPECT_EQ(zone.GetBottomValue(), 0);
}

TEST_F(RangeTest, TheStoredFormRoundTripsAllEightValues)
{
    SetRange(30, 90);
    zone.GetBottomFadeRange().SetValue(IntValue(5), kChangeModeDirect);
    zone.GetTopFadeRange().SetValue(IntValue(7), kChangeModeDirect);
    // Curve value 1 is written as CURVE_EXPONENTIAL; in the gain test below the same value yields
    // a sine curve.
    zone.GetTopCurveType().SetValue(IntValue(1), kChangeModeDirect);
    TavuProtocolMessage::SlopedDiscreteRange message;
    zone.WriteToMessage(message);
    EXPECT_EQ(message.range().min().value(), 30);
    EXPECT_EQ(message.max_slope().value(), 7);
    EXPECT_EQ(message.max_curve_type().value(), TavuProtocolMessage::SlopedDiscreteRange_Curve_CURVE_EXPONENTIAL);
    // The start is written too, although it is derived here: 30 + 5 = 35.
    EXPECT_EQ(message.min_slope_start().value(), 35);

    SlopedDiscreteRange copy("Copy");
    copy.Init("B", "T", const_cast<IntegerParameterDescriptor*>(&keys), "BF", "TF", "BS", "TS", "BC", "TC",
              const_cast<IntegerParameterDescriptor*>(&fades), false, const_cast<IntegerParameterDescriptor*>(&keys));
    copy.ReadFromMessage(message);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(ValuesEqual(copy.GetChild(i)->GetValue(), zone.GetChild(i)->GetValue())) << i;
    // Going back to the defaults first makes sure that the 90 and 7 below come from CopyValuesFrom
    // and not from the message.
    copy.ResetToDefaults();
    EXPECT_TRUE(copy.IsAtDefaults());
    copy.CopyValuesFrom(zone);
    EXPECT_EQ(copy.GetTopValue(), 90);
    EXPECT_EQ(Of(copy.GetTopFadeRange()), 7);
}

struct GainCase
{
    int32_t value;
    float gain;
};

TEST_F(RangeTest, FadeGainsOfLinearAndSineCurves)
{
    SetRange(36, 72);
    zone.GetBottomFadeRange().SetValue(IntValue(3), kChangeModeDirect);
    // A fade of 3 rises in 3 + 1 steps, so the end key itself still sounds: 36 gives 1/4, 37 gives
    // 2/4 and 39 reaches 1. Keys outside the range give 0.
    const GainCase linear[] = {{35, 0.0f}, {36, 0.25f}, {37, 0.5f}, {39, 1.0f}, {50, 1.0f}, {72, 1.0f}, {73, 0.0f}};
    for (const GainCase& c : linear)
        EXPECT_FLOAT_EQ(zone.GetFadeGain(c.value), c.gain) << c.value;

    zone.GetBottomFadeRange().SetValue(IntValue(1), kChangeModeDirect);
    zone.GetBottomCurveType().SetValue(IntValue(1), kChangeModeDirect);
    // A fade of 1 puts key 36 halfway, at 1/2, and the sine curve turns that into the sine of 45
    // degrees.
    EXPECT_NEAR(zone.GetFadeGain(36), 0.70710677f, 1e-6f);
    EXPECT_FLOAT_EQ(zone.GetFadeGain(36), std::sin(0.5f * 1.5707964f));

    zone.GetTopFadeRange().SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_FLOAT_EQ(zone.GetFadeGain(72), 0.25f);
    EXPECT_FLOAT_EQ(zone.GetFadeGain(69), 1.0f);
}

TEST(FadeStartRangeTest, FadesStartWhereTheirChildrenSay)
{
    SlopedDiscreteRange zone("Zone");
    zone.Init("B", "T", const_cast<IntegerParameterDescriptor*>(&keys), "BF", "TF", "BS", "TS", "BC", "TC",
              const_cast<IntegerParameterDescriptor*>(&fades), true, const_cast<IntegerParameterDescriptor*>(&keys));
    zone.GetBottomFadeStart().SetValue(IntValue(40), kChangeModeDirect);
    zone.GetBottomFadeRange().SetValue(IntValue(3), kChangeModeDirect);
    zone.GetTopFadeStart().SetValue(IntValue(100), kChangeModeDirect);
    zone.GetTopFadeRange().SetValue(IntValue(1), kChangeModeDirect);
    // Here the fades run outwards from their starts. Below 40 the gain falls in quarters, with 1/4
    // at 37 and 0 at 36; above 100 a fade of 1 gives 1/2 at 101 and 0 at 102.
    const GainCase cases[] = {{36, 0.0f}, {37, 0.25f}, {40, 1.0f},  {41, 1.0f},
                              {99, 1.0f}, {100, 1.0f}, {101, 0.5f}, {102, 0.0f}};
    for (const GainCase& c : cases)
        EXPECT_FLOAT_EQ(zone.GetFadeGain(c.value), c.gain) << c.value;
    EXPECT_EQ(zone.GetBottomFadeStart().GetStoredValue(), 40) << "starts are not derived in this mode";
}

struct LaneCase
{
    float x;
    float sine;
    float cosine;
};

TEST(VectorFunctionsTest, QuarterTurnsFollowSineAndCosine)
{
    // x counts quarter turns, so 0.5 is 45 degrees and 4 a full turn. The negative and larger
    // inputs check that angles beyond the first quarter are folded back correctly.
    const LaneCase cases[] = {{0.0f, 0.0f, 1.0f},   {0.5f, 0.70721f, 0.70721f}, {1.0f, 1.0f, 0.0f},
                              {2.0f, 0.0f, -1.0f},  {3.0f, -1.0f, 0.0f},        {-0.5f, -0.70721f, 0.70721f},
                              {-1.0f, -1.0f, 0.0f}, {4.0f, 0.0f, 1.0f}};
    for (const LaneCase& c : cases) {
        const FourLanes x = {c.x, c.x, c.x, c.x};
        EXPECT_NEAR(SinQuarterTurnsVector(x)[2], c.sine, 2e-4f) << c.x;
        EXPECT_NEAR(CosQuarterTurnsVector(x)[1], c.cosine, 2e-4f) << c.x;
    }
    // Exactly the polynomial: the pan law's centre is 0.7072174, not 1/sqrt(2).
    EXPECT_FLOAT_EQ(SinQuarterTurnsVector({0.5f, 0.0f, 0.0f, 0.0f})[0], 0.70721745f);
}

TEST(VectorFunctionsTest, LogarithmsFromExponentAndMantissa)
{
    const FourLanes x = {1.0f, 2.0f, 10.0f, 0.001f};
    const FourLanes ln = LnVector(x);
    const FourLanes log2 = Log2Vector(x);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(ln[i], std::log(x[i]), 2e-3f) << x[i];
        EXPECT_NEAR(log2[i], std::log2(x[i]), 3e-3f) << x[i];
    }
    EXPECT_FLOAT_EQ(LnVector({1.0f, 1.0f, 1.0f, 1.0f})[0], 0.0f);
    // Zero and negative inputs are raised to the smallest normal float, so the result is about
    // -87.3 instead of minus infinity or NaN.
    const FourLanes floor = LnVector({0.0f, -5.0f, 1.0f, 1.0f});
    EXPECT_NEAR(floor[0], std::log(1.17549435e-38f), 2e-3f) << "0 reads as the smallest normal";
    EXPECT_FLOAT_EQ(floor[0], floor[1]);
}

} // namespace
} // namespace Corvane
