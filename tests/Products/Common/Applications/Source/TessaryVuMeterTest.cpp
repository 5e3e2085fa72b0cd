#include "TessaryVuMeter.h"
#include "WidgetTestUtils.h"

#include <array>

using namespace Corvane::Common;
using WidgetTest::Paint;
using WidgetTest::Pixel;

namespace
{
struct MeterFixture : ::testing::Test
{
    void SetLevels(float left, float right)
    {
        processor.GetVolumeData()->left.store(left);
        processor.GetVolumeData()->right.store(right);
    }

    // The last x of the row whose pixel is drawn opaque (a level bar, not the faint track).
    static int LastOpaque(const juce::Image& image, int y)
    {
        int last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0xf0)
                last = x;
        return last;
    }

    TessaryAudioProcessor processor;
    TessaryVuMeter meter { processor };
};
} // namespace

TEST(TessaryVuMeterTest, BarLengthFollowsTheDecibelScale)
{
    struct Case
    {
        float level, expected;
    };
    const Case cases[] = {
        { 1.0f, 254.0f }, { 2.0f, 254.0f }, { 0.5f, (84.0f - 6.0206f) / 84.0f * 254.0f }, { 0.0f, 0.0f },
        { -1.0f, 0.0f },  { 1e-6f, 0.0f },  { 0.0631f, 254.0f * 60.0f / 84.0f }
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.expected, TessaryVuMeter::BarLength(c.level, 254), 0.1f) << c.level;
}

TEST_F(MeterFixture, BarsShowBothChannelsAtTheirLevels)
{
    SetLevels(1.0f, 0.5f);
    const auto image = Paint(meter, 270, 28);
    // Left bar at y 0 to 3 over the full 254 px; right bar at y 8 to 11 up to 236 px.
    EXPECT_EQ(261, LastOpaque(image, 1));
    EXPECT_EQ(8 + 236 - 1, LastOpaque(image, 9));
    EXPECT_EQ(-1, LastOpaque(image, 5));
    // The gradient runs along the bar: green at the left, orange at the right.
    const auto low = image.getPixelAt(10, 1), high = image.getPixelAt(258, 1);
    EXPECT_GT(low.getGreen(), low.getRed());
    EXPECT_GT(high.getRed(), high.getGreen());
    // The faint track shows where the right bar ends.
    EXPECT_GT(image.getPixelAt(250, 9).getAlpha(), 0);
    EXPECT_LT(image.getPixelAt(250, 9).getAlpha(), 0x30);

    SetLevels(0.0f, 0.0f);
    const auto silent = Paint(meter, 270, 28);
    EXPECT_EQ(-1, LastOpaque(silent, 1));
    EXPECT_EQ(-1, LastOpaque(silent, 9));
}

TEST_F(MeterFixture, ScaleTicksAndLabelsUnderTheBars)
{
    const auto image = Paint(meter, 270, 28);
    // Ticks from y 12 to 14 at every 6 dB: x 8 (-84 dB) and x 262 (0 dB).
    EXPECT_GT(image.getPixelAt(8, 12).getAlpha(), 0x40);
    EXPECT_GT(image.getPixelAt(261, 13).getAlpha() + image.getPixelAt(262, 13).getAlpha(), 0x40);
    EXPECT_EQ(0, image.getPixelAt(8, 6).getAlpha());
    // Labels in the 14 px below the ticks: "-84" under x 8, none between -84 and -48 ticks.
    EXPECT_TRUE(WidgetTest::AreaDiffersFrom(image, { 2, 14, 12, 14 }, 0));
    EXPECT_FALSE(WidgetTest::AreaDiffersFrom(image, { 40, 14, 40, 14 }, 0));
}

TEST_F(MeterFixture, TinyMetersStillDrawWhatFits)
{
    SetLevels(1.0f, 1.0f);
    const auto narrow = Paint(meter, 16, 28);
    EXPECT_EQ(-1, LastOpaque(narrow, 1));
    EXPECT_GT(narrow.getPixelAt(8, 12).getAlpha(), 0x40);

    const auto flat = Paint(meter, 100, 8);
    EXPECT_EQ(91, LastOpaque(flat, 1));
    EXPECT_EQ(91, LastOpaque(flat, 5));
}

namespace
{
// Counts the repaints that the meter asks for, which reach its cached image first.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++repaints;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

    int repaints = 0;
};

// Draws the meter as a window would, whole or only within the given area.
void Draw(TessaryVuMeter& meter, juce::Rectangle<int> area)
{
    juce::Image image(juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
    juce::Graphics g(image);
    g.reduceClipRegion(area);
    meter.paint(g);
}
} // namespace

// A silent or steady meter costs no drawing: a poll repaints only when a bar would change.
TEST_F(MeterFixture, APollRepaintsOnlyWhenABarWouldBeDrawnAnotherLength)
{
    meter.setBounds(0, 0, 270, 28);
    meter.setVisible(true);
    auto* counter = new RepaintCounter;
    meter.setCachedComponentImage(counter);
    counter->repaints = 0; // the image's arrival repaints
    const juce::Rectangle<int> whole(0, 0, 270, 28);

    // Never drawn: the first poll paints.
    meter.timerCallback();
    EXPECT_EQ(1, counter->repaints);
    Draw(meter, whole);
    meter.timerCallback();
    EXPECT_EQ(1, counter->repaints);

    struct Step
    {
        float left, right;
        bool repaints;
    };
    const Step steps[] = {
        { 0.5f, 0.25f, true },     // sound starts
        { 0.5f, 0.25f, false },    // steady
        { 0.5001f, 0.25f, false }, // a change smaller than a pixel
        { 0.5f, 0.5f, true },      // the right bar grows
        { 2.0f, 0.5f, true },      // clipped at the full length
        { 3.0f, 0.5f, false },     // still the full length
        { 0.0f, 0.0f, true },      // silence
        { 1e-9f, 0.0f, false },    // a decay below the scale
    };
    for (const Step& step : steps)
    {
        SetLevels(step.left, step.right);
        const int before = counter->repaints;
        meter.timerCallback();
        EXPECT_EQ(step.repaints ? before + 1 : before, counter->repaints) << step.left << " " << step.right;
        Draw(meter, whole);
    }

    // A paint of part of the meter leaves the rest of the bars to the next poll.
    SetLevels(0.5f, 0.5f);
    Draw(meter, { 0, 0, 100, 28 });
    const int before = counter->repaints;
    meter.timerCallback();
    EXPECT_EQ(before + 1, counter->repaints);
    Draw(meter, whole);
    meter.timerCallback();
    EXPECT_EQ(before + 1, counter->repaints);
}

TEST_F(MeterFixture, KeepsTheLevelRecordAlive)
{
    auto record = processor.GetVolumeData();
    EXPECT_GE(record.use_count(), 3);
    EXPECT_TRUE(meter.isTimerRunning());
    EXPECT_EQ(TessaryVuMeter::kPollIntervalMs, meter.getTimerInterval());
}

// The poll runs at its rate while a bar shows and stops once the meter shows silence; the
// display's refresh starts it again when a level rises.
TEST_F(MeterFixture, PollsOnlyWhileABarShows)
{
    meter.setBounds(0, 0, 270, 28);
    meter.setVisible(true);
    auto* counter = new RepaintCounter;
    meter.setCachedComponentImage(counter);
    const juce::Rectangle<int> whole(0, 0, 270, 28);

    // The first poll asks for the silent meter and stops.
    ASSERT_TRUE(meter.isTimerRunning());
    meter.timerCallback();
    EXPECT_FALSE(meter.isTimerRunning());
    Draw(meter, whole);
    // A decay below the scale is silence too.
    for (float left : { 0.0f, 1e-9f })
    {
        SetLevels(left, 0.0f);
        meter.WatchForSound();
        EXPECT_FALSE(meter.isTimerRunning()) << left;
    }

    // A voice starts: the poll runs again at its rate and the bars are asked for at once.
    SetLevels(0.5f, 0.25f);
    int before = counter->repaints;
    meter.WatchForSound();
    EXPECT_TRUE(meter.isTimerRunning());
    EXPECT_EQ(TessaryVuMeter::kPollIntervalMs, meter.getTimerInterval());
    EXPECT_EQ(before + 1, counter->repaints);
    Draw(meter, whole);

    // Steady sound, one channel alone, a refresh meanwhile: the poll goes on as it was.
    const std::array<float, 2> sounding[] = { { 0.5f, 0.25f }, { 0.5f, 0.25f }, { 0.0f, 0.25f }, { 0.01f, 0.0f } };
    for (const auto& levels : sounding)
    {
        SetLevels(levels[0], levels[1]);
        meter.timerCallback();
        meter.WatchForSound();
        Draw(meter, whole);
        EXPECT_TRUE(meter.isTimerRunning()) << levels[0] << " " << levels[1];
        EXPECT_EQ(TessaryVuMeter::kPollIntervalMs, meter.getTimerInterval());
    }

    // Silence: the bars are asked away, then the poll stops.
    SetLevels(0.0f, 0.0f);
    before = counter->repaints;
    meter.timerCallback();
    EXPECT_EQ(before + 1, counter->repaints);
    EXPECT_FALSE(meter.isTimerRunning());
}

// On the display the meter's own timer and the display's refreshes do it without help.
TEST_F(MeterFixture, OnTheDisplayThePollStopsAndRestartsByItself)
{
    meter.setBounds(0, 0, 270, 28);
    meter.addToDesktop(0);
    meter.setVisible(true);
    EXPECT_TRUE(WidgetTest::PumpUntil([this] { return !meter.isTimerRunning(); }));
    SetLevels(0.5f, 0.5f);
    EXPECT_TRUE(WidgetTest::PumpUntil([this] { return meter.isTimerRunning(); }));
    SetLevels(0.0f, 0.0f);
    EXPECT_TRUE(WidgetTest::PumpUntil([this] { return !meter.isTimerRunning(); }));
    meter.removeFromDesktop();
}
