#include "TabComponent.h"

namespace Corvane::Common
{
namespace
{
const juce::Colour kFrontTab { 0xff333333 };
const juce::Colour kBackTab { 0xff262626 };
const juce::Colour kTabText { 0xffd9d9d9 };
constexpr int kTabBarDepth = 30;
} // namespace

TabComponent::TabLookAndFeel::TabLookAndFeel(juce::Justification justification) : textJustification(justification)
{
}

int TabComponent::TabLookAndFeel::getTabButtonBestWidth(juce::TabBarButton&, int)
{
    return tabWidth;
}

juce::Rectangle<int> TabComponent::TabLookAndFeel::getTabButtonExtraComponentBounds(const juce::TabBarButton&,
                                                                                    juce::Rectangle<int>& textArea,
                                                                                    juce::Component&)
{
    textArea.removeFromLeft(juce::jmin(textArea.getWidth(), 4));
    const juce::Rectangle<int> extra(textArea.getX(), textArea.getY(),
                                     juce::jmin(textArea.getWidth(), extraComponentWidth), textArea.getHeight());
    textArea.removeFromLeft(extra.getWidth());
    return extra;
}

void TabComponent::TabLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool)
{
    auto area = button.getActiveArea();
    area.setWidth(area.getWidth() - juce::jmin(area.getWidth(), rightTrim));
    const bool front = button.getToggleState();
    g.setColour(front ? kFrontTab : kBackTab);
    g.fillRect(area);

    if (isMouseOver)
        g.setColour(kTabText);
    else
        g.setColour(front ? kTabText.brighter(0.4f) : kTabText.darker(1.0f));
    g.setFont(juce::Font((float) fontHeight));
    const int e = juce::jmin(area.getWidth(), extraComponentWidth + 4);
    const juce::Rectangle<int> textArea(area.getX() + 7 + e, area.getY(), juce::jmax(area.getWidth() - e - 14, 0),
                                        juce::jmax(area.getHeight(), 0));
    g.drawText(button.getButtonText(), textArea, textJustification, false);
}

void TabComponent::TabLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

TabComponent::TabButton::TabButton(const juce::String& name, juce::TabbedButtonBar& bar) : juce::TabBarButton(name, bar)
{
}

TabComponent::TabComponent(juce::Justification textJustification)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop),
      tabLookAndFeel(std::make_unique<TabLookAndFeel>(textJustification))
{
    setLookAndFeel(tabLookAndFeel.get());
    setTabBarDepth(kTabBarDepth);
    setOutline(0);
}

TabComponent::~TabComponent()
{
    setLookAndFeel(nullptr);
    // The tab buttons refer to the look-and-feel; clear them before it goes.
    clearTabs();
}

juce::TabBarButton* TabComponent::createTabButton(const juce::String& tabName, int)
{
    return new TabButton(tabName, getTabbedButtonBar());
}
} // namespace Corvane::Common
