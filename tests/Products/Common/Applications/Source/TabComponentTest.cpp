/*
 * Paints a two-tab TabComponent off screen and checks it by geometry and sampled pixels. The
 * fixture builds and lays out the tabs, one test paints the whole component, and another calls the
 * look-and-feel on single buttons to compare text colours. The last test needs no painting: it
 * checks how the text area is split with an extra component.
 */
#include "TabComponent.h"
#include "WidgetTestUtils.h"

using Corvane::Common::TabComponent;
using WidgetTest::Paint;
using WidgetTest::Pixel;

namespace
{
struct TabFixture : ::testing::Test
{
    TabFixture()
    {
        // The final true hands the new Component to the tabs, which delete it.
        tabs.addTab("Audio/MIDI", juce::Colour(0xff333333), new juce::Component(), true);
        tabs.addTab("A very long tab name that cannot fit", juce::Colour(0xff333333), new juce::Component(), true);
        tabs.setCurrentTabIndex(0);
        tabs.setBounds(0, 0, 400, 200);
    }

    TabComponent tabs { juce::Justification::centredLeft };
};

// Brightest text pixel of the area: the tab text colour where it is drawn solid.
juce::uint8 BrightestRed(const juce::Image& image, juce::Rectangle<int> area)
{
    // Works because the text is lighter than the tab behind it; an empty area gives 0.
    juce::uint8 brightest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            brightest = juce::jmax(brightest, image.getPixelAt(x, y).getRed());
    return brightest;
}
} // namespace

TEST_F(TabFixture, TabsAreFixedWidthWithATrimmedRightEnd)
{
    EXPECT_EQ(30, tabs.getTabBarDepth());
    auto& bar = tabs.getTabbedButtonBar();
    // Must stop the test on failure, since the lines below dereference both buttons.
    ASSERT_EQ(2, bar.getNumTabs());
    EXPECT_NE(nullptr, dynamic_cast<TabComponent::TabButton*>(bar.getTabButton(0)));
    EXPECT_EQ(100, bar.getTabButton(0)->getWidth());
    EXPECT_EQ(100, bar.getTabButton(1)->getWidth());

    const auto image = Paint(tabs, 400, 200);
    const int secondLeft = bar.getTabButton(1)->getX();
    EXPECT_ARGB(0xff333333, Pixel(image, 2, 2));
    EXPECT_NE(0xff333333u, Pixel(image, 95, 2));
    EXPECT_NE(0xff262626u, Pixel(image, 95, 2));
    // Both tabs were added with 0xff333333, so the darker shade comes from being behind the front
    // tab.
    EXPECT_ARGB(0xff262626, Pixel(image, secondLeft + 2, 2));
    EXPECT_ARGB(0xff262626, Pixel(image, secondLeft + 91, 2));
    EXPECT_NE(0xff262626u, Pixel(image, secondLeft + 93, 2));
    // The long name is cut at the text rectangle (7 px in, 7 px before the trim).
    EXPECT_FALSE(WidgetTest::AreaDiffersFrom(image, { secondLeft + 85, 0, 7, 30 }, 0xff262626));
}

TEST_F(TabFixture, TextColourDependsOnFrontTabAndMouse)
{
    auto& lookAndFeel = tabs.GetTabLookAndFeel();
    auto& bar = tabs.getTabbedButtonBar();
    struct Case
    {
        int tab;
        bool mouseOver;
        juce::uint8 red;
    };
    // Under the mouse both tabs share 0xd9; otherwise the front tab is brighter.
    const Case cases[] = { { 0, false, 0xe3 }, { 1, false, 0x6c }, { 0, true, 0xd9 }, { 1, true, 0xd9 } };
    for (const auto& c : cases)
    {
        auto* button = bar.getTabButton(c.tab);
        juce::Image image(juce::Image::ARGB, button->getWidth(), button->getHeight(), true);
        {
            // The inner scope destroys the Graphics before the pixels are read, so pending drawing
            // has reached the image.
            juce::Graphics g(image);
            lookAndFeel.drawTabButton(*button, g, c.mouseOver, false);
        }
        EXPECT_EQ(c.red, BrightestRed(image, { 7, 0, 60, 30 })) << c.tab << " " << c.mouseOver;
    }
}

TEST(TabLookAndFeelTest, ExtraComponentTakesItsWidthFromTheTextArea)
{
    TabComponent::TabLookAndFeel lookAndFeel(juce::Justification::centred);
    lookAndFeel.extraComponentWidth = 20;
    juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
    juce::TabBarButton button("Tab", bar);
    juce::Component extra;
    juce::Rectangle<int> textArea(10, 0, 80, 30);
    // Narrows textArea in place as well as returning the bounds.
    const auto bounds = lookAndFeel.getTabButtonExtraComponentBounds(button, textArea, extra);
    // The component spans 14 to 34, leaving 90 - 34 = 56 px for text.
    EXPECT_EQ(juce::Rectangle<int>(14, 0, 20, 30), bounds);
    EXPECT_EQ(juce::Rectangle<int>(34, 0, 56, 30), textArea);
}
