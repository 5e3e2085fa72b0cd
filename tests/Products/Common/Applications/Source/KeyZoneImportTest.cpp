/*
 * Tests how key zones get their key ranges, by automatic mapping and by importing audio files. The
 * fixture hands one undo manager to both the document and the editor actions, so a test can seed
 * zones, run an action and undo it to see what the action grouped into one step. Tests that seed
 * zones and then look at undo clear the history in between, or the seeding itself would count.
 * Audio files go to a temporary folder, and warnings and file choosers are read back from the
 * context's recorded dialogs.
 */
#include "AutoKeyMap.h"
#include "MultiSampleEditorActions.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using KeyRanges = std::vector<std::pair<int, int>>;

class ImportTest : public ::testing::Test
{
protected:
    // A negative unityNote writes no metadata, which leaves the file name as the one place to find
    // a key. The helper returns a value, so it has to use EXPECT: gtest's ASSERT macros need a
    // void function.
    juce::File Audio(const juce::String& name, int unityNote = -1, int frames = 1000)
    {
        TestAudio::AudioShape audio;
        audio.frames = frames;
        if (unityNote >= 0)
            audio.metadata = TestAudio::UnityNote(unityNote);
        const juce::File file = folder.Child(name);
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        return file;
    }

    KeyZone::Ptr Zone(int bottom, int top, int original = 60)
    {
        KeyZone::Ptr zone = document.CreateAndAddKeyZone();
        // Neighbour adjustment is off while the keys are set, so a new zone can overlap earlier
        // ones without pushing them. The seeds that give several zones the range 10 to 20 depend
        // on this.
        document.SetAdjustNeighbours(false);
        zone->bottomKey = bottom;
        zone->topKey = top;
        zone->originalKey = original;
        document.SetAdjustNeighbours(true);
        return zone;
    }

    // Ranges come in document order, not key order, so expected lists follow the order in which
    // zones were added.
    KeyRanges Current() const
    {
        KeyRanges ranges;
        for (auto* zone : document.GetKeyZones())
            ranges.emplace_back(zone->bottomKey.get(), zone->topKey.get());
        return ranges;
    }

    // Declaration order matters: the context needs the folder's path, the document needs the undo
    // manager, and the actions need all three.
    TestAudio::TempFolder folder;
    TestContext context{folder.Get()};
    juce::UndoManager undo;
    MultiSample document{undo};
    MultiSampleEditorActions actions{context, document, undo};
};

} // namespace

TEST_F(ImportTest, AutoMapSharesTheDistanceBetweenOriginalKeys)
{
    struct Case
    {
        std::vector<int> keys;
        KeyRanges expected;
    };
    // Neighbouring zones meet at the midpoint of their original keys, rounded down, and the lower
    // zone keeps it: 36 and 48 meet at 42, 48 and 60 at 54. The outermost zones stretch to 0 and
    // 127. Equal keys take successive notes; with three zones on 60 the third sorts before the
    // second, so it gets 61 and the second gets 62 to 127.
    const Case cases[] = {
        {{60, 36, 48}, {{55, 127}, {0, 42}, {43, 54}}},
        {{60, 60, 60}, {{0, 60}, {62, 127}, {61, 61}}},
        {{0, 127}, {{0, 63}, {64, 127}}},
        {{40, 41}, {{0, 40}, {41, 127}}},
        {{77}, {{0, 127}}},
    };
    for (const Case& c : cases)
    {
        document.Clear({});
        for (int key : c.keys)
            Zone(10, 20, key);
        undo.clearUndoHistory();
        EXPECT_EQ(actions.AutoMapKeyZones(), static_cast<int>(c.keys.size()));
        EXPECT_EQ(Current(), c.expected);
        // A single undo has to bring back the seeded 10 to 20 on the whole set, so the mapping
        // must be one step.
        undo.undo();
        for (const auto& [bottom, top] : Current())
            EXPECT_EQ(std::make_pair(bottom, top), std::make_pair(10, 20));
    }
    EXPECT_TRUE(context.dialogs->warnings.empty());
}

TEST_F(ImportTest, AutoMapFailureRestoresEveryRangeAndWarns)
{
    // Equal keys take successive notes, so the second zone on 127 would have to start at 128, and
    // the mapping cannot finish.
    Zone(0, 10, 126);
    Zone(11, 20, 127);
    Zone(21, 30, 127);
    undo.clearUndoHistory();
    actions.AutoMapKeyZones();
    EXPECT_EQ(Current(), (KeyRanges{{0, 10}, {11, 20}, {21, 30}}));
    ASSERT_EQ(context.dialogs->warnings.size(), 1u);
    EXPECT_EQ(context.dialogs->warnings[0].title, "Auto Map Error");
    EXPECT_EQ(context.dialogs->warnings[0].message, "Auto Map failed to complete");
    // The failing path must also switch neighbour adjustment back on, or later edits would stop
    // moving adjacent zones.
    EXPECT_TRUE(document.GetAdjustNeighbours());
}

TEST_F(ImportTest, AutoMapAddsNoUndoStepWhenTheRangesAlreadyFit)
{
    // The midpoint of 0 and 127 is 63, so mapping arrives at the ranges the zones already have.
    Zone(0, 63, 0);
    Zone(64, 127, 127);
    undo.clearUndoHistory();
    actions.AutoMapKeyZones();
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ImportTest, InsertIndexPlacesEqualKeysAfterTheFirst)
{
    std::vector<KeyZone::Ptr> zones;
    // Equal keys do not keep the order they were added in. The four zones on 60 have indices 0, 1,
    // 2 and 5 and end up as 0, 2, 5, 1, between the zones on 10 and 90.
    for (int key : {60, 60, 60, 10, 90, 60})
    {
        zones.push_back(document.CreateKeyZone());
        zones.back()->originalKey = key;
    }
    const std::vector<KeyZone::Ptr> sorted = SortZonesByOriginalKey(zones);
    const std::vector<KeyZone::Ptr> expected = {zones[3], zones[0], zones[2], zones[5], zones[1], zones[4]};
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(OriginalKeyComparator(*zones[3], *zones[0]), -1);
    EXPECT_EQ(OriginalKeyComparator(*zones[0], *zones[1]), 0);
}

TEST_F(ImportTest, ImportIntoEmptyMultisampleMapsByDetectedKeys)
{
    // The names give keys 36, 48 and 60, so the midpoints 42 and 54 part the ranges.
    actions.ImportAudioFiles({Audio("Low C2.wav"), Audio("Mid C3.aif"), Audio("High C4.wav")});
    EXPECT_EQ(Current(), (KeyRanges{{0, 42}, {43, 54}, {55, 127}}));
    EXPECT_EQ(document.GetKeyZone(1)->originalKey.get(), 48);
    EXPECT_TRUE(document.GetKeyZone(0)->GetSample().GetAudioData()->HasFrames());
    EXPECT_NE(document.GetKeyZone(0)->color.get(), 0);
    EXPECT_TRUE(context.dialogs->warnings.empty());
    EXPECT_EQ(context.GetUserSettings().getValue(SettingKeys::kLastUsedWaveFileFolder), folder.Get().getFullPathName());

    // One undo step takes the whole import away; redo brings it back with its audio.
    EXPECT_EQ(undo.getUndoDescription(), "Add Key Zone");
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(document.GetNumKeyZones(), 0);
    EXPECT_TRUE(document.GetKeyZones().isEmpty());
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(Current(), (KeyRanges{{0, 42}, {43, 54}, {55, 127}}));
    EXPECT_TRUE(document.GetKeyZone(2)->GetSample().GetAudioData()->HasFrames());
}

TEST_F(ImportTest, ImportWithoutDetectedKeysPlansEvenlyThenMaps)
{
    KeyZonePlan plan;
    juce::StringArray invalid;
    const juce::Array<juce::File> files{Audio("one.wav"), Audio("two.wav"), Audio("six.wav")};
    // The last argument is the key the files are dropped on; -1 means there is none.
    ASSERT_TRUE(actions.PlanNewZones(plan, files, false, invalid, -1));
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[1].newZone->originalKey.get(), 63);
    // Three files share 128 keys, about 42.7 each, so the third starts at 85. The end of a
    // juce::Range is exclusive: 128 means up to key 127.
    EXPECT_EQ(plan.entries[2].keyRange, juce::Range<int>(85, 128));
    // Three files of 1000 frames at two bytes a frame.
    EXPECT_EQ(plan.totalSampleBytes, 3 * 1000 * 2);
    EXPECT_EQ(document.GetNumKeyZones(), 0);
    EXPECT_FALSE(undo.canUndo()); // planning leaves no undo steps

    KeyZonePlan single;
    ASSERT_TRUE(actions.PlanNewZones(single, {files[0]}, false, invalid, -1));
    EXPECT_EQ(single.entries[0].keyRange, juce::Range<int>(0, 128));
    // A lone file without a detected key gets 60, not the 64 in the middle of its range.
    EXPECT_EQ(single.entries[0].newZone->originalKey.get(), 60);
}

TEST_F(ImportTest, ForcedFileNameDetectionIgnoresTheMetadata)
{
    context.GetUserSettings().setValue(SettingKeys::kForceUseFileNameForKeyDetection, true);
    // The name says A3, which is 57, while the metadata says 30. With the setting on the name
    // wins, with it off the metadata does.
    actions.ImportAudioFiles({Audio("Bell A3.wav", 30)});
    EXPECT_EQ(document.GetKeyZone(0)->originalKey.get(), 57);
    context.GetUserSettings().setValue(SettingKeys::kForceUseFileNameForKeyDetection, false);
    document.Clear({});
    actions.ImportAudioFiles({Audio("Bell A3.wav", 30)});
    EXPECT_EQ(document.GetKeyZone(0)->originalKey.get(), 30);
}

TEST_F(ImportTest, MenuImportFindsFreeKeysAboveExistingZones)
{
    Zone(0, 59);
    undo.clearUndoHistory();
    actions.ImportAudioFiles({Audio("x.wav")});
    // With no key detected, the new zone takes the twelve keys above the highest zone, 60 to 71,
    // and its original key is 60 + 6 = 66.
    EXPECT_EQ(Current(), (KeyRanges{{0, 59}, {60, 71}}));
    EXPECT_EQ(document.GetKeyZone(1)->originalKey.get(), 66);
    undo.undo();
    EXPECT_EQ(Current(), (KeyRanges{{0, 59}}));
}

TEST_F(ImportTest, ZonesNearTheTopNeverPassKey127)
{
    Zone(0, 119);
    actions.ImportAudioFiles({Audio("x.wav")});
    // Twelve keys from 120 would reach 131, so the zone is cut to the eight that are left.
    EXPECT_EQ(Current(), (KeyRanges{{0, 119}, {120, 127}}));
    EXPECT_TRUE(document.AreKeyZonesValid());
}

TEST_F(ImportTest, DropOnAZoneSplitsIt)
{
    Zone(48, 71);
    Zone(0, 10);
    undo.clearUndoHistory();
    KeyZonePlan plan;
    juce::StringArray invalid;
    ASSERT_TRUE(actions.PlanNewZones(plan, {Audio("a.wav"), Audio("b.wav")}, false, invalid, 60));
    actions.AddKeyZones(plan);
    // Key 60 lies in the zone 48 to 71. Its 24 keys are split among that zone and the two new
    // ones, eight each: the old zone keeps the lowest share, and the new zones go to the end of
    // the document.
    EXPECT_EQ(Current(), (KeyRanges{{48, 55}, {0, 10}, {56, 63}, {64, 71}}));
    undo.undo();
    EXPECT_EQ(Current(), (KeyRanges{{48, 71}, {0, 10}}));
}

TEST_F(ImportTest, FailuresAddNothingAndSayWhy)
{
    Zone(0, 127);
    undo.clearUndoHistory();
    actions.ImportAudioFiles({Audio("a.wav"), Audio("b.wav")});
    ASSERT_EQ(context.dialogs->warnings.size(), 1u);
    EXPECT_EQ(context.dialogs->warnings[0].title, "File Error");
    EXPECT_EQ(context.dialogs->warnings[0].message, "New zones will not fit");

    document.Clear({});
    undo.clearUndoHistory();
    const juce::File junk = folder.Child("junk.wav");
    junk.replaceWithText("not audio");
    // One unreadable file rejects the whole batch, the two good files included. Warnings pile up
    // over the test, so this one is at index 1.
    actions.ImportAudioFiles({Audio("a.wav"), junk, Audio("b.wav")});
    ASSERT_EQ(context.dialogs->warnings.size(), 2u);
    EXPECT_EQ(context.dialogs->warnings[1].message, "Invalid audio files: junk.wav");
    EXPECT_EQ(document.GetNumKeyZones(), 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(ImportTest, OnlyFilesUpTo128ZonesAreImported)
{
    // One-key zones on 0 to 126 leave room for a single zone, on key 127. The second file is
    // dropped, and planning for a full document returns false.
    for (int i = 0; i < 127; ++i)
        Zone(i, i);
    actions.ImportAudioFiles({Audio("a.wav"), Audio("b.wav")});
    EXPECT_EQ(document.GetNumKeyZones(), 128);
    EXPECT_EQ(document.GetKeyZone(127)->GetSample().GetFilePath(), folder.Child("a.wav"));
    KeyZonePlan plan;
    juce::StringArray invalid;
    EXPECT_FALSE(actions.PlanNewZones(plan, {Audio("c.wav")}, false, invalid, -1));
}

TEST_F(ImportTest, BrowseUsesTheChosenFiles)
{
    // The list prepared here is the answer the test dialog gives to the file chooser.
    context.dialogs->fileLists = {{Audio("Keys C4.wav")}};
    actions.BrowseAndImportAudioFiles();
    ASSERT_EQ(context.dialogs->choosers.size(), 1u);
    EXPECT_EQ(context.dialogs->choosers[0].title, "Select Audio File(s) For Import");
    EXPECT_EQ(document.GetNumKeyZones(), 1);
}
} // namespace Corvane::Common
