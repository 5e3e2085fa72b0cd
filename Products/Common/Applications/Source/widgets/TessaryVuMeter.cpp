#include "TessaryVuMeter.h"

#include "CommonColours.h"

#include <cmath>

namespace Corvane::Common
{
namespace
{
constexpr float kFloorDb = -84.0f;
constexpr int kMeterInset = 8;
constexpr int kBarAreaHeight = 12;
constexpr int kBarHeight = 4;
constexpr int kTickStepDb = 6;
constexpr std::array<int, 2> kSilent { 0, 0 };
const juce::Colour kLowColour { 0xff18b17a };
const juce::Colour kHighColour { 0xffd86919 };

bool IsLabelledTick(int db)
{
    return db == -84 || db == -48 || db == -24 || db == -12 || db == -6 || db == 0;
}
} // namespace

TessaryVuMeter::TessaryVuMeter(const TessaryAudioProcessor& processor) : volumeData(processor.GetVolumeData())
{
    startTimer(kPollIntervalMs);
}

TessaryVuMeter::~TessaryVuMeter()
{
    stopTimer();
}

void TessaryVuMeter::timerCallback()
{
    const std::array<int, 2> pixels = BarPixels();
    if (pixels != drawnPixels)
        repaint();
    // Silence drawn, or asked for: nothing changes until a level rises.
    if (pixels == kSilent)
        stopTimer();
}

void TessaryVuMeter::WatchForSound()
{
    if (isTimerRunning() || BarPixels() == kSilent)
        return;
    startTimer(kPollIntervalMs);
    timerCallback();
}

std::array<int, 2> TessaryVuMeter::BarPixels() const
{
    const int l = juce::jmax(getWidth() - 2 * kMeterInset, 0);
    const float left = volumeData != nullptr ? volumeData->left.load() : 0.0f;
    const float right = volumeData != nullptr ? volumeData->right.load() : 0.0f;
    return { juce::roundToInt(BarLength(left, l)), juce::roundToInt(BarLength(right, l)) };
}

float TessaryVuMeter::BarLength(float level, int barLength)
{
    float db = kFloorDb;
    if (level > 0.0f)
        db = juce::jlimit(kFloorDb, 0.0f, juce::jmax(20.0f * std::log10(level), -100.0f));
    return juce::jmax((db - kFloorDb) * (float) barLength / -kFloorDb, 0.0f);
}

void TessaryVuMeter::paint(juce::Graphics& g)
{
    const int h = juce::jmax(getHeight(), 0);
    const int l = juce::jmax(getWidth() - 2 * kMeterInset, 0);
    const int bh = juce::jmin(h, kBarAreaHeight);
    const int rest = h - bh;

    const std::array<int, 2> pixels = BarPixels();
    // A paint of part of the meter leaves the rest of the bars as they were: the next poll
    // then paints them whole.
    drawnPixels = g.getClipBounds().contains(getLocalBounds()) ? pixels : std::array<int, 2> { -1, -1 };
    const int barTops[2] = { 0, bh - kBarHeight };

    g.setColour(CommonColours::white.withAlpha((juce::uint8) 26));
    for (int top : barTops)
        g.fillRoundedRectangle(juce::Rectangle<int>(kMeterInset, top, l, kBarHeight).toFloat(), 1.0f);

    // The colour depends on the position along the bar, not on the level.
    g.setGradientFill(juce::ColourGradient(kLowColour, 0.0f, 0.0f, kHighColour, (float) l, 0.0f, false));
    for (int channel = 0; channel < 2; ++channel)
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(kMeterInset, barTops[channel], pixels[(size_t) channel], kBarHeight);
        g.fillRoundedRectangle(juce::Rectangle<int>(kMeterInset, barTops[channel], l, kBarHeight).toFloat(), 1.0f);
    }

    g.setColour(CommonColours::text);
    g.setFont(g.getCurrentFont().withHeight(10.0f));
    const int tickLength = juce::jmin(rest, 2);
    for (int db = (int) kFloorDb; db <= 0; db += kTickStepDb)
    {
        const float x = (float) (db - (int) kFloorDb) * (float) l / -kFloorDb + (float) kMeterInset;
        g.drawLine(x, (float) bh, x, (float) (bh + tickLength), 1.0f);
        if (IsLabelledTick(db))
            // One line, narrowed rather than cut when "-84" is wider than its 12 px.
            g.drawFittedText(juce::String(db), (int) std::trunc(x - 6.0f), bh + tickLength, 12, rest - tickLength,
                             juce::Justification::centred, 1, 0.5f);
    }
}
} // namespace Corvane::Common
