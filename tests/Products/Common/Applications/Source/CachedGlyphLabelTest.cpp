#include "CachedGlyphLabel.h"
#include "WidgetTestUtils.h"

using Corvane::Common::CachedGlyphLabel;
using WidgetTest::Paint;
using WidgetTest::Pixel;

namespace
{
constexpr juce::uint32 kBackground = 0xff202020;
constexpr juce::uint32 kText = 0xffff0000;
constexpr juce::uint32 kOutline = 0xff00ff00;

struct LabelFixture : ::testing::Test
{
    LabelFixture()
    {
        label.setColour(juce::Label::backgroundColourId, juce::Colour(kBackground));
        label.setColour(juce::Label::textColourId, juce::Colour(kText));
        label.setColour(juce::Label::outlineColourId, juce::Colour(kOutline));
    }

    CachedGlyphLabel label { "Caption", juce::Font(14.0f), juce::Justification::centredLeft };
};

bool HasReddish(const juce::Image& image, juce::Rectangle<int> area, juce::uint8 minimumRed)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getRed() >= minimumRed && image.getPixelAt(x, y).getGreen() < 0x40)
                return true;
    return false;
}
} // namespace

TEST_F(LabelFixture, PaintsCachedTextInsideBackgroundAndOutline)
{
    EXPECT_EQ(juce::String("Caption"), label.getName());
    const auto image = Paint(label, 100, 24);
    EXPECT_ARGB(kOutline, Pixel(image, 0, 0));
    EXPECT_ARGB(kOutline, Pixel(image, 99, 23));
    EXPECT_ARGB(kBackground, Pixel(image, 95, 12));
    EXPECT_TRUE(HasReddish(image, { 1, 1, 60, 22 }, 0xc0));
}

TEST_F(LabelFixture, EmptyTextOrTooSmallPaintsOnlyBackgroundAndOutline)
{
    label.setText({}, juce::sendNotificationSync);
    auto image = Paint(label, 100, 24);
    EXPECT_FALSE(HasReddish(image, image.getBounds(), 0x40));

    label.setText("Caption", juce::sendNotificationSync);
    label.setBorderSize({ 20, 60, 20, 60 });
    // Only a resize or a text change rebuilds the cached glyphs.
    image = Paint(label, 100, 24);
    EXPECT_TRUE(HasReddish(image, { 1, 1, 60, 22 }, 0xc0));
    label.setSize(1, 1);
    image = Paint(label, 100, 24);
    EXPECT_FALSE(HasReddish(image, image.getBounds(), 0x40));
    EXPECT_ARGB(kBackground, Pixel(image, 50, 12));
}

TEST_F(LabelFixture, ShortLabelStillGetsOneLine)
{
    const auto image = Paint(label, 100, 8);
    EXPECT_TRUE(HasReddish(image, { 1, 1, 60, 6 }, 0x60));
}

TEST_F(LabelFixture, DisabledLabelUsesTheDisabledTextColourAndADarkerOutline)
{
    label.setEnabled(false);
    EXPECT_ARGB(0xff686868, label.getTextColour().getARGB());
    EXPECT_ARGB(juce::Colour(kOutline).darker(0.4f).getARGB(), label.getOutlineColour().getARGB());
    EXPECT_ARGB(0xff00b600, label.getOutlineColour().getARGB());
    const auto image = Paint(label, 100, 24);
    EXPECT_ARGB(0xff00b600, Pixel(image, 0, 0));
    EXPECT_FALSE(HasReddish(image, image.getBounds(), 0x80));
}
