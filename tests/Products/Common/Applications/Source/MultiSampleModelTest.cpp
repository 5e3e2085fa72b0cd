/*
 * Tests the multisample document itself: its defaults, the rules that keep neighbouring key zones
 * apart, the modified flag, and the memory figures. Zones are edited through their properties, and
 * the model reacts to a change by moving a neighbour or clamping a loop start. The undo manager is
 * shared with the model, so the tests also see whether such a follow-up change is undone together
 * with the edit that caused it.
 */
#include "ModelIdentifiers.h"
#include "MultiSample.h"
#include "TestAudioFiles.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
class ModelTest : public ::testing::Test
{
protected:
    KeyZone::Ptr AddZone(int bottom, int top)
    {
        KeyZone::Ptr zone = model.CreateAndAddKeyZone();
        zone->bottomKey = bottom;
        zone->topKey = top;
        // Dropping the history keeps a later undo from taking back the zone's creation.
        undo.clearUndoHistory();
        return zone;
    }

    juce::UndoManager undo;
    MultiSample model{undo};
};
} // namespace

TEST_F(ModelTest, NewModelHasDefaultsAndRandomUuid)
{
    EXPECT_EQ(model.GetNumKeyZones(), 0);
    EXPECT_EQ(model.category.get(), "None");
    EXPECT_FALSE(model.IsModified());
    const auto& uuid = model.GetUuid();
    // A random UUID is version 4: the upper half of byte 6 holds 4, and the top two bits of byte 8
    // are binary 10.
    EXPECT_EQ(uuid[6] >> 4, 4);
    EXPECT_EQ(uuid[8] >> 6, 2);
    MultiSample other(undo);
    EXPECT_NE(other.GetUuid(), uuid);

    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    EXPECT_TRUE(model.IsModified());
    EXPECT_EQ(zone->originalKey.get(), 60);
    EXPECT_EQ(zone->topKey.get(), 127);
    EXPECT_TRUE(zone->GetSample().oneShot.get());
    EXPECT_EQ(model.GetState().getChild(0).getChild(0).getChild(0).getType(), ModelIds::Sample);
}

TEST_F(ModelTest, RaisingTopKeyPushesTheZoneAboveUnlessItIsOneKeyWide)
{
    KeyZone::Ptr low = AddZone(48, 59);
    KeyZone::Ptr high = AddZone(60, 72);
    KeyZone::Ptr single = AddZone(100, 100);

    // The new transaction holds the edit and the push it causes, so one undo restores both 59 and
    // 60.
    undo.beginNewTransaction();
    low->topKey = 65;
    EXPECT_EQ(high->bottomKey.get(), 66);

    undo.undo();
    EXPECT_EQ(low->topKey.get(), 59);
    EXPECT_EQ(high->bottomKey.get(), 60);

    low->topKey = 50; // lowering leaves a gap and moves nothing
    EXPECT_EQ(high->bottomKey.get(), 60);

    high->topKey = 99;
    // Pushing the zone above would move its bottom key to 101, past its top key of 100. It stays
    // put, and the model reports the overlap as invalid.
    high->topKey = 100; // the zone above is one key wide: the two overlap
    EXPECT_EQ(single->bottomKey.get(), 100);
    EXPECT_FALSE(model.AreKeyZonesValid());
}

TEST_F(ModelTest, LoweringBottomKeyPushesTheZoneBelow)
{
    KeyZone::Ptr low = AddZone(48, 59);
    KeyZone::Ptr high = AddZone(60, 72);
    high->bottomKey = 55;
    EXPECT_EQ(low->topKey.get(), 54);
    EXPECT_TRUE(model.AreKeyZonesValid());
}

TEST_F(ModelTest, ClampsEditedKeysToTheNeighbours)
{
    KeyZone::Ptr low = AddZone(48, 59);
    EXPECT_EQ(model.ClampTopKey(low.get(), 200), 127);
    KeyZone::Ptr high = AddZone(60, 72);
    // The zone above must keep at least one key: its top is 72, so this top key stops at 71. In
    // the other direction a top key stops at the zone's own bottom key, 48. Bottom keys mirror
    // this with 49 and 72.
    EXPECT_EQ(model.ClampTopKey(low.get(), 100), 71);
    EXPECT_EQ(model.ClampTopKey(low.get(), 10), 48);
    EXPECT_EQ(model.ClampBottomKey(high.get(), 10), 49);
    EXPECT_EQ(model.ClampBottomKey(high.get(), 90), 72);
    EXPECT_EQ(model.GetKeyZoneBelow(high.get()), low);
    EXPECT_EQ(model.GetKeyZoneAbove(low.get()), high);
    EXPECT_EQ(model.GetKeyZoneAbove(high.get()), nullptr);
    EXPECT_EQ(model.FindKeyZoneForKey(60), high);
    EXPECT_EQ(model.FindKeyZoneForKey(10), nullptr);
}

TEST_F(ModelTest, ZoneValidity)
{
    EXPECT_TRUE(model.AreKeyZonesValid());
    KeyZone::Ptr a = AddZone(0, 10);
    KeyZone::Ptr b = AddZone(11, 20);
    EXPECT_TRUE(model.AreKeyZonesValid());
    // With adjustment on, setting the bottom key to 10 would shorten the first zone to 9 and hide
    // the overlap under test.
    model.SetAdjustNeighbours(false);
    b->bottomKey = 10;
    EXPECT_FALSE(model.AreKeyZonesValid());
    // Moving to 15 ends the overlap, so the next failure comes from the top key lying below the
    // bottom key.
    b->bottomKey = 15;
    b->topKey = 14;
    EXPECT_FALSE(model.AreKeyZonesValid());
}

TEST_F(ModelTest, SwitchingOneShotOffClampsTheLoopStart)
{
    Sample& sample = model.CreateAndAddKeyZone()->GetSample();
    sample.normalStartOffset = 100;
    sample.endOffset = 1000;
    // While one-shot is on, a loop start outside the limits is accepted. Switching it off pulls
    // the value into the range from the start offset, 100, to eight frames before the end offset,
    // 1000 - 8 = 992.
    sample.loopStartOffset = 10;
    sample.oneShot = false;
    EXPECT_EQ(sample.loopStartOffset.get(), 100);

    sample.oneShot = true;
    sample.loopStartOffset = 995;
    sample.oneShot = false;
    EXPECT_EQ(sample.loopStartOffset.get(), 992);
}

// Modified is whether the content differs from the saved one, whatever changed it.
TEST_F(ModelTest, ModifiedFollowsTheContentThroughUndoAndRedoAndClearResets)
{
    KeyZone::Ptr zone = AddZone(0, 10);
    // Adding the zone already changed the content, so the saved state has to be taken after it.
    model.MarkSaved();
    undo.beginNewTransaction();
    zone->tuneTenthsOfCents = 5;
    EXPECT_TRUE(model.IsModified());
    undo.undo();
    EXPECT_FALSE(model.IsModified());
    undo.redo();
    EXPECT_TRUE(model.IsModified());

    // Saved with the edit: undoing it leaves the file behind the document.
    model.MarkSaved();
    undo.undo();
    EXPECT_TRUE(model.IsModified());
    undo.redo();
    EXPECT_FALSE(model.IsModified());

    const auto oldUuid = model.GetUuid();
    model.name = "Piano";
    model.Clear("Me");
    EXPECT_EQ(model.GetNumKeyZones(), 0);
    EXPECT_TRUE(model.GetKeyZones().isEmpty());
    EXPECT_EQ(model.author.get(), "Me");
    EXPECT_EQ(model.category.get(), "");
    EXPECT_EQ(model.name.get(), "");
    // Clearing starts a new document, so it gets a fresh UUID and its emptied content counts as
    // saved.
    EXPECT_NE(model.GetUuid(), oldUuid);
    EXPECT_FALSE(model.IsModified());
    EXPECT_EQ(model.GetStorageSize(), 0);
}

TEST_F(ModelTest, PaletteColours)
{
    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    zone->SetPaletteColour(0);
    // The cast compares bit patterns, since opaque alpha sets the top bit of the 32-bit value.
    EXPECT_EQ(static_cast<juce::uint32>(zone->color.get()), 0xFF611988u);
    zone->SetPaletteColour(135);
    EXPECT_EQ(static_cast<juce::uint32>(zone->color.get()), 0xFF3B3942u);
}

TEST_F(ModelTest, MemoryUsageCountsPrecacheAndPcmAndSkipsZonesWithoutAudio)
{
    // The getters return stored figures, so an update must come first. An empty model then counts
    // 128 bytes of storage.
    model.UpdateMemoryUsage();
    EXPECT_EQ(model.GetRamSize(), 0);
    EXPECT_EQ(model.GetStorageSize(), 128);

    TestAudio::TempFolder folder;
    TestAudio::AudioShape audio;
    audio.frames = 10000;
    const juce::File file = folder.Child("mono.wav");
    ASSERT_TRUE(TestAudio::WriteAudioFile(file, audio));
    KeyZone::Ptr zone = model.CreateAndAddKeyZone();
    ASSERT_TRUE(zone->LoadSampleFile(file, false));
    // The end offset is the index of the last frame, not the frame count.
    EXPECT_EQ(zone->GetSample().endOffset.get(), 9999);

    // A zone whose audio file is missing has no audio data.
    KeyZone::Ptr missing = model.CreateAndAddKeyZone();
    EXPECT_FALSE(missing->LoadSampleFile(folder.Child("gone.wav"), false));
    EXPECT_EQ(missing->GetSample().GetAudioData(), nullptr);

    model.UpdateMemoryUsage();
    // Of the 10000 frames, 8192 count towards memory at two bytes each, plus 32 bytes: 16416.
    // Storage adds up to 128 for the model, 20000 for the frames, and 128 and 16416 more for the
    // zone. The zone without audio adds nothing to either.
    EXPECT_EQ(model.GetRamSize(), 32 + 8192 * 2);
    EXPECT_EQ(model.GetStorageSize(), 128 + 20000 + 128 + 16416);
}
} // namespace Corvane::Common
