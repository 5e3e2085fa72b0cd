/*
 * Checks the shared JUCE look and feel by result: colours are looked up by id, widgets are painted
 * into images, and single pixels are compared with exact ARGB values. Some tests call the drawing
 * methods directly on a local CommonLookAndFeel. Others paint a real widget that is given no look
 * and feel here, so their expected values rest on the one in force when the test runs. The
 * embedded resource table is checked as well, for lookup, decoding and size. Tests share no state
 * in this code; each builds its own widgets and images.
 */
#include "BinaryData.h"
#include "CachedGlyphLabel.h"
#include "CommonColours.h"
#include "CommonLookAndFeel.h"
#include "TestAudioFiles.h"
#include "WidgetTestUtils.h"

using Corvane::Common::CommonColours;
using Corvane::Common::CommonLookAndFeel;
using WidgetTest::Paint;
using WidgetTest::Pixel;

TEST(CommonColoursTest, DerivedColoursFollowTheChannelArithmetic)
{
    EXPECT_ARGB(0xff2a7adb, CommonColours::highlightBright.getARGB());
    EXPECT_ARGB(0xff000000, CommonColours::black.getARGB());
    EXPECT_ARGB(0x00000000, CommonColours::transparent.getARGB());
    EXPECT_ARGB(0xff8f1300, CommonColours::markerColours[2].getARGB());

    // A look and feel fresh from its constructor must already hold these colours, because nothing
    // is set on it before the lookups.
    CommonLookAndFeel lookAndFeel;
    EXPECT_ARGB(0xff003c84, lookAndFeel.findColour(juce::Slider::trackColourId).getARGB());
    EXPECT_ARGB(0x8a000000, lookAndFeel.findColour(CommonLookAndFeel::dialogBackdropColourId).getARGB());
    EXPECT_ARGB(0xffd9d9d9, lookAndFeel.findColour(CommonLookAndFeel::dialogTitleTextColourId).getARGB());
    EXPECT_ARGB(0xffdf0505, lookAndFeel.findColour(41).getARGB());
}

TEST(CommonLookAndFeelTest, ResourceTableFindsOnlyExactNames)
{
    for (const char* name :
         { "iconArrowDown_png", "Ravuzurererizadar_azi", "TavuLogosmall_png", "TavuLogolarge_png", "Tessaryicon_png" })
    {
        // The lookup reports the size through this reference, and the image decoder needs it
        // together with the pointer.
        int size = 0;
        const char* data = BinaryData::getNamedResource(name, size);
        ASSERT_NE(nullptr, data) << name;
        EXPECT_TRUE(juce::ImageCache::getFromMemory(data, size).isValid()) << name;
    }
    const auto arrow =
        juce::ImageCache::getFromMemory(BinaryData::iconArrowDown_png, BinaryData::iconArrowDown_pngSize);
    EXPECT_EQ(32, arrow.getWidth());
    const auto logo =
        juce::ImageCache::getFromMemory(BinaryData::Ravuzurererizadar_azi, BinaryData::Ravuzurererizadar_aziSize);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 756, 193), logo.getBounds());
    // Size starts at 7 so that the 0 checked after a failed lookup proves the lookup wrote it. The
    // name differs from the real one in case alone, so matching is case-sensitive.
    int size = 7;
    EXPECT_EQ(nullptr, BinaryData::getNamedResource("iconarrowdown_png", size));
    EXPECT_EQ(0, size);
    size = 7;
    EXPECT_EQ(nullptr, BinaryData::getNamedResource("", size));
    EXPECT_EQ(0, size);
    EXPECT_EQ(nullptr, BinaryData::getNamedResource(nullptr, size));
    // Comparing the pointers shows that the table hands out the embedded array itself and no copy
    // of it.
    EXPECT_EQ(BinaryData::RobotoRegular_ttf, BinaryData::getNamedResource("RobotoRegular_ttf", size));
    EXPECT_EQ(BinaryData::RobotoRegular_ttfSize, size);
    // The font is the one the build embedded, whole.
    const juce::File font("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf");
    // This reads a font installed on the machine that runs the test. File::getSize gives 0 for a
    // missing file, so the test also fails where that font is not installed at this path.
    EXPECT_EQ(font.getSize(), (juce::int64) BinaryData::RobotoRegular_ttfSize);
    // The five images looked up above and the font make six, so a resource added to the build must
    // be counted here too.
    EXPECT_EQ(6, BinaryData::namedResourceListSize);
}

TEST(CommonLookAndFeelTest, TextButtonFillsFlatAndDarkensWhenDisabled)
{
    juce::TextButton button("Go");
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff808080));
    auto image = Paint(button, 60, 20);
    // Opposite corners are probed because a rounded corner, a border or a gradient would show
    // there first.
    EXPECT_ARGB(0xff808080, Pixel(image, 0, 0));
    EXPECT_ARGB(0xff808080, Pixel(image, 59, 19));
    button.setEnabled(false);
    image = Paint(button, 60, 20);
    // Disabling takes each channel from 0x80 (128) to 0x66 (102), about four fifths, and leaves
    // the alpha at full.
    EXPECT_ARGB(0xff666666, Pixel(image, 0, 0));
}

TEST(CommonLookAndFeelTest, ComboBoxArrowIsDrawnOnlyWithAVisibleArrowColour)
{
    juce::ComboBox box("Box");
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffff0000));
    auto image = Paint(box, 120, 24);
    EXPECT_ARGB(0xff1c1c1c, Pixel(image, 2, 2));
    // The 16-px arrow is centred 7 px from the right edge.
    const juce::Rectangle<int> arrowArea(120 - 7 - 8, 12 - 8, 16, 16);
    bool red = false;
    // The area runs from x 105 to 120 and from y 4 to 19. Column 120 is just past the 120 px
    // image, where getPixelAt returns transparent black and so cannot count as red. One clearly
    // red pixel is enough, which keeps the check independent of the arrow's exact shape and
    // smoothing.
    for (int y = arrowArea.getY(); y < arrowArea.getBottom(); ++y)
        for (int x = arrowArea.getX(); x < arrowArea.getRight(); ++x)
            red = red || image.getPixelAt(x, y).getRed() > 0x80;
    EXPECT_TRUE(red);
    // The part left of the arrow must stay the plain fill, with no border or stray arrow pixels in
    // it.
    EXPECT_FALSE(WidgetTest::AreaDiffersFrom(image, { 0, 0, 100, 24 }, 0xff1c1c1c));

    // With a fully transparent arrow colour the whole box has to be one flat colour, including the
    // place where the arrow was.
    box.setColour(juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    image = Paint(box, 120, 24);
    EXPECT_FALSE(WidgetTest::AreaDiffersFrom(image, image.getBounds(), 0xff1c1c1c));

    box.setEnabled(false);
    image = Paint(box, 120, 24);
    EXPECT_ARGB(0xff2d2d2d, Pixel(image, 2, 2));
}

TEST(CommonLookAndFeelTest, ComboBoxTextBoxIsACachedGlyphLabelBesideTheArrow)
{
    // A combo box asks its look and feel for the label while it is being constructed, so the right
    // look and feel has to be the default before this line. Setting one on the box afterwards
    // would be a different path.
    juce::ComboBox box("Box");
    box.setBounds(0, 0, 120, 24);
    ASSERT_EQ(1, box.getNumChildComponents());
    auto* label = dynamic_cast<ComboBoxLabel*>(box.getChildComponent(0));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(juce::String("ComboBoxCachedGlyphLabel"), label->getComponentID());
    // The label stops 14 px short of the 120 px box, twice the 7 px between the arrow's centre and
    // the right edge.
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 106, 24), label->getBounds());
    EXPECT_EQ(juce::BorderSize<int>(0, 4, 0, 2), label->getBorderSize());
}

TEST(CommonLookAndFeelTest, TooltipStaysInsideTheParentArea)
{
    CommonLookAndFeel lookAndFeel;
    const juce::Rectangle<int> parent(0, 0, 800, 600);
    // With room on all sides the tip starts at the pointer's x and 16 px below its y, hence 116.
    const auto free = lookAndFeel.getTooltipBounds("Tip", { 100, 100 }, parent);
    EXPECT_EQ(100, free.getX());
    EXPECT_EQ(116, free.getY());

    const auto nearRight = lookAndFeel.getTooltipBounds("Tip", { 795, 100 }, parent);
    // At x 795 the tip would run past 800, so it is moved left until its right edge touches the
    // parent's. The equal width shows it is shifted, not squeezed.
    EXPECT_EQ(800, nearRight.getRight());
    EXPECT_EQ(free.getWidth(), nearRight.getWidth());

    const auto nearBottom = lookAndFeel.getTooltipBounds("Tip", { 100, 590 }, parent);
    // The bottom edge lands at 572, which is 18 px above the pointer's y of 590, so the tip does
    // not cover the pointer.
    EXPECT_EQ(600 - 28, nearBottom.getBottom());
}

TEST(CommonLookAndFeelTest, TableCellsAlignByValueKind)
{
    CommonLookAndFeel lookAndFeel;
    struct Case
    {
        juce::var value;
        bool expectLeft, expectRight;
    };
    // An empty value must leave both probed ends blank, text must mark the left end alone and a
    // number the right end alone.
    const Case cases[] = { { juce::var(), false, false },
                           { juce::var("Text"), true, false },
                           { juce::var(42), false, true } };
    for (const auto& c : cases)
    {
        // The image starts cleared, so any pixel that differs from 0 was drawn by the cell. The
        // probes cover the outer 60 px on each side and leave the middle 80 px unchecked.
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        lookAndFeel.drawTableCell(g, 0, 0, "Column", 200, 20, false, c.value);
        EXPECT_EQ(c.expectLeft, WidgetTest::AreaDiffersFrom(image, { 0, 0, 60, 20 }, 0)) << c.value.toString();
        EXPECT_EQ(c.expectRight, WidgetTest::AreaDiffersFrom(image, { 140, 0, 60, 20 }, 0)) << c.value.toString();
    }
}

TEST(CommonLookAndFeelTest, RowBackgroundsAlternateAndResizerBarShowsOnlyUnderTheMouse)
{
    CommonLookAndFeel lookAndFeel;
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    {
        // Each Graphics gets its own block so that it is destroyed, and its drawing complete,
        // before the pixel is read. The row fills are opaque, so no clearing is needed between
        // them.
        juce::Graphics g(image);
        lookAndFeel.drawTableRowBackground(g, 2, 10, 10, false);
    }
    EXPECT_ARGB(0xff1b1b1b, Pixel(image, 5, 5));
    {
        juce::Graphics g(image);
        lookAndFeel.drawTableRowBackground(g, 3, 10, 10, false);
    }
    EXPECT_ARGB(0xff242424, Pixel(image, 5, 5));
    {
        juce::Graphics g(image);
        lookAndFeel.drawTableRowBackground(g, 3, 10, 10, true);
    }
    EXPECT_ARGB(0xff0060d4, Pixel(image, 5, 5));

    // Clearing is essential here: the selected row left 0xff0060d4 behind, the very colour
    // expected of the hovered bar. Without it the idle bar, which draws nothing, would seem to be
    // painted.
    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        lookAndFeel.drawStretchableLayoutResizerBar(g, 10, 10, true, false, false);
    }
    EXPECT_ARGB(0, Pixel(image, 5, 5));
    {
        juce::Graphics g(image);
        lookAndFeel.drawStretchableLayoutResizerBar(g, 10, 10, true, true, false);
    }
    EXPECT_ARGB(0xff0060d4, Pixel(image, 5, 5));
}

// The list of the file dialogs: the selected row stands out from the list as a selected
// table row does, its name in white.
TEST(CommonLookAndFeelTest, FileListSelectsInTheHighlightColours)
{
    // Declared before the browser and so destroyed after it, which keeps the folder object alive
    // while the browser's thread may still read from it.
    TestAudio::TempFolder folder;
    const juce::File chosen = folder.Child("Chosen.txt");
    ASSERT_TRUE(chosen.replaceWithText("x"));
    ASSERT_TRUE(folder.Child("Other.txt").replaceWithText("y"));
    juce::FileBrowserComponent browser(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, chosen, nullptr, nullptr);
    browser.setSize(400, 300);
    // The folder is read on the browser's own thread.
    ASSERT_TRUE(WidgetTest::PumpUntil([&] { return browser.getHighlightedFile() == chosen; }));
    auto* list = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(list->getSelectedRows().size(), 1);
    const int row = list->getSelectedRows()[0];
    const auto image = Paint(*list, list->getWidth(), list->getHeight());
    const auto rowArea = list->getRowPosition(row, true);
    // The folder holds two files, so the rows are 0 and 1, and 1 - row is the one that is not
    // selected.
    const auto otherArea = list->getRowPosition(1 - row, true);
    // Right of the name, where only the row's background is.
    EXPECT_ARGB(CommonColours::highlight.getARGB(), Pixel(image, rowArea.getRight() - 20, rowArea.getCentreY()));
    EXPECT_ARGB(0xff1b1b1b, Pixel(image, otherArea.getRight() - 20, otherArea.getCentreY()));
    CommonLookAndFeel lookAndFeel;
    EXPECT_ARGB(0xffffffff,
                lookAndFeel.findColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId).getARGB());
}

TEST(CommonLookAndFeelTest, ScrollBarThumbsOfBothVariants)
{
    juce::ScrollBar bar(true);
    bar.setRangeLimits(0.0, 100.0);
    // Showing 0 to 50 of 100 puts the thumb on the upper half of the 200 px bar, so y 50 falls on
    // the thumb and y 150 below it.
    bar.setCurrentRange(0.0, 50.0);
    auto image = Paint(bar, 12, 200);
    // The common bar has no track: only the thumb, 2 px in from each side.
    EXPECT_ARGB(0, Pixel(image, 1, 50));
    EXPECT_ARGB(0xff484848, Pixel(image, 5, 50));
    EXPECT_ARGB(0, Pixel(image, 5, 150));

    ScrollBarLookAndFeel wide;
    EXPECT_EQ(12, wide.getDefaultScrollbarWidth());
    bar.setLookAndFeel(&wide);
    image = Paint(bar, 12, 200);
    // This variant paints a track: it shows below the thumb and also beside it at x 1.
    EXPECT_ARGB(0xff1d1d1d, Pixel(image, 0, 150));
    EXPECT_ARGB(0xff1d1d1d, Pixel(image, 1, 50));
    EXPECT_ARGB(0xff484848, Pixel(image, 6, 50));
    // The look and feel was declared after the bar and is destroyed first, so the bar must let go
    // of it before the scope ends.
    bar.setLookAndFeel(nullptr);
}

TEST(CommonLookAndFeelTest, ComponentOutlineAndPopupBackground)
{
    CommonLookAndFeel lookAndFeel;
    juce::Component component;
    component.setSize(20, 10);
    juce::Image image(juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g(image);
        lookAndFeel.drawComponentOutline(g, component);
    }
    EXPECT_ARGB(0xffd48600, Pixel(image, 0, 0));
    EXPECT_ARGB(0xffd48600, Pixel(image, 19, 9));
    EXPECT_ARGB(0, Pixel(image, 5, 5));
    {
        juce::Graphics g(image);
        // Drawn over the outline without clearing, because the background is opaque. Going inwards
        // from the left edge at mid height, the pixels are an outer line, a lighter inner line and
        // then the fill.
        lookAndFeel.drawPopupMenuBackground(g, 20, 10);
    }
    EXPECT_ARGB(0xff060606, Pixel(image, 0, 5));
    EXPECT_ARGB(0xff555555, Pixel(image, 1, 5));
    EXPECT_ARGB(0xff4a4a4a, Pixel(image, 5, 5));
}
