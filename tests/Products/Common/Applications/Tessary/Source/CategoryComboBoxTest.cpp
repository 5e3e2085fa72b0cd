/*
 * Checks the category box against a value tree property that its value converter refers to through
 * an undo manager. Tests act from either side, by picking or typing in the box or by changing the
 * tree, then compare the box with the stored string. Changes coming from the tree or from an undo
 * need the message loop pumped before the box is read.
 */
#include "CategoryComboBox.h"
#include "WidgetTestUtils.h"

using Corvane::Common::MultiSampleEditorComponent;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
struct CategoryFixture : ::testing::Test
{
    CategoryFixture()
    {
        // Set without the undo manager, so the history starts empty and the first undo step
        // belongs to the test's own pick.
        tree.setProperty("Category", juce::String(), nullptr);
        box.GetValueConverter().value.referTo(tree.getPropertyAsValue("Category", &undoManager));
    }

    void Type(const juce::String& letters)
    {
        // Each letter must be reported as handled, even one that leads to no matching item.
        for (auto c : letters)
            EXPECT_TRUE(box.keyPressed(juce::KeyPress((int) c)));
    }

    juce::String Stored() const { return tree["Category"].toString(); }

    // The box holds a pointer to the undo manager and its value refers to the tree, so both are
    // declared first and outlive it.
    juce::UndoManager undoManager;
    juce::ValueTree tree { "MultiSample" };
    MultiSampleEditorComponent::CategoryComboBox box { &undoManager };
};
} // namespace

TEST_F(CategoryFixture, ListsNoneThenTheSortedCategoriesWithoutUser)
{
    // The order ignores case: SFX/Hits stands between Seq/Attack and Snare, where a plain byte
    // comparison would put it before Seq/Attack.
    const char* expected[] = { "None",     "Ac Bass",     "Ac Guitar",  "Ac Piano",    "Attack",     "Bass",
                               "Bass FX",  "Bell/Mallet", "Brass",      "Brass Ens",   "Brass Solo", "Cymbal",
                               "Drum",     "E Bass",      "E Guitar",   "E Piano",     "Effects",    "Guitar FX",
                               "Hits",     "Keyboard",    "Keys",       "Kick",        "Lead",       "Organ",
                               "Pad",      "Perc",        "Percussion", "Pluck",       "Plucked",    "Seq/Attack",
                               "SFX/Hits", "Snare",       "String Ens", "String Solo", "Strings",    "Synth",
                               "Vocal",    "Waveform",    "Woodwind" };
    ASSERT_EQ(39, box.getNumItems());
    for (int i = 0; i < 39; ++i)
    {
        EXPECT_EQ(juce::String(expected[i]), box.getItemText(i));
        // Ids start at 1 because a combo box uses 0 for no selection.
        EXPECT_EQ(i + 1, box.getItemId(i));
    }
    EXPECT_EQ(juce::String("Category"), box.getName());
    // The empty stored category shows as the None item.
    EXPECT_EQ(1, box.getSelectedId());
}

TEST_F(CategoryFixture, PicksAreUndoableAndTheBoxFollowsTheDocument)
{
    box.setSelectedId(9, juce::sendNotificationSync);
    EXPECT_EQ(juce::String("Brass"), Stored());
    EXPECT_EQ(juce::String("Change Category"), undoManager.getUndoDescription());
    box.setSelectedId(1, juce::sendNotificationSync);
    // Picking None stores the word itself, not an empty string. The two undos below therefore pass
    // through Brass and end at the empty string, which also proves that each pick is its own
    // transaction.
    EXPECT_EQ(juce::String("None"), Stored());

    undoManager.undo();
    Pump();
    EXPECT_EQ(juce::String("Brass"), Stored());
    EXPECT_EQ(9, box.getSelectedId());
    undoManager.undo();
    Pump();
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_EQ(1, box.getSelectedId());
}

TEST_F(CategoryFixture, UnknownCategoryShowsAsTextWithNoItemSelected)
{
    tree.setProperty("Category", "Old Kind", nullptr);
    Pump();
    EXPECT_EQ(0, box.getSelectedId());
    EXPECT_EQ(juce::String("Old Kind"), box.getText());
    // Showing an unlisted category must not write anything back to the document.
    EXPECT_EQ(juce::String("Old Kind"), Stored());
}

TEST_F(CategoryFixture, TypeAheadSelectsTheFirstMatchingItem)
{
    struct Case
    {
        const char* letters;
        const char* expected;
    };
    const Case cases[] = { { "BRA", "Brass" }, { "SE", "Seq/Attack" },    { "SF", "SFX/Hits" },      { "E ", "E Bass" },
                           { "PERC", "Perc" }, { "PERCU", "Percussion" }, { "BELL/", "Bell/Mallet" } };
    for (const auto& c : cases)
    {
        // Ends the previous case's prefix by hand; otherwise SE would be added to the letters of
        // BRA.
        box.timerCallback();
        Type(c.letters);
        EXPECT_EQ(juce::String(c.expected), box.getText()) << c.letters;
        EXPECT_EQ(juce::String(c.expected), Stored()) << c.letters;
    }
}

TEST_F(CategoryFixture, PauseStartsANewPrefixAndModifiedKeysAreNotHandled)
{
    Type("B");
    EXPECT_EQ(juce::String("Bass"), box.getText());
    // The pause is the box's own timer running out, however late it fires.
    EXPECT_TRUE(box.isTimerRunning());
    ASSERT_TRUE(PumpUntil([this] { return !box.isTimerRunning(); }));
    Type("R");
    // No item starts with R, so Bass stays. Had the prefix survived the pause, BR would have
    // selected Brass.
    EXPECT_EQ(juce::String("Bass"), box.getText());

    EXPECT_FALSE(box.keyPressed(juce::KeyPress('B', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(box.keyPressed(juce::KeyPress('B', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(box.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    // Letters count only in upper case without modifiers, which is why the type-ahead cases are
    // written in capitals.
    EXPECT_FALSE(box.keyPressed(juce::KeyPress('b')));
}
