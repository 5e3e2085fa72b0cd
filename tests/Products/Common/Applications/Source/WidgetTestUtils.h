#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace WidgetTest
{
// Paints a component (and its children) at the given size into an opaque-free image.
inline juce::Image Paint(juce::Component& component, int width, int height)
{
    component.setBounds(0, 0, width, height);
    juce::Image image(juce::Image::ARGB, juce::jmax(width, 1), juce::jmax(height, 1), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

inline juce::uint32 Pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

// True when some pixel of the area has exactly this colour.
inline bool AreaHasColour(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (Pixel(image, x, y) == argb)
                return true;
    return false;
}

// True when the pixel differs clearly from the given background (anti-aliased text included).
inline bool AreaDiffersFrom(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 background)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (Pixel(image, x, y) != background)
                return true;
    return false;
}
} // namespace WidgetTest

#define EXPECT_ARGB(expected, actual)                                            \
    EXPECT_EQ(juce::String::toHexString((juce::uint32)(expected)).toStdString(), \
              juce::String::toHexString((juce::uint32)(actual)).toStdString())

namespace WidgetTest
{
// Lets asynchronous notifications (value listeners, editor commands) arrive.
inline void Pump(int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Lets messages arrive until done() holds: a timer or a chain of asynchronous calls may be
// late on a loaded machine. False when the deadline passes first.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline juce::MouseEvent Mouse(juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                              bool dragged = false, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, downPosition, now, clicks, dragged);
}
} // namespace WidgetTest
