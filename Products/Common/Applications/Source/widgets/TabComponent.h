#pragma once

#include "CommonLookAndFeel.h"

#include <memory>

namespace Corvane::Common
{
// The application layer's tabbed panel: flat dark tabs of one fixed width along the top.
class TabComponent : public juce::TabbedComponent
{
public:
    class TabLookAndFeel : public CommonLookAndFeel
    {
    public:
        explicit TabLookAndFeel(juce::Justification textJustification);

        int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
        juce::Rectangle<int> getTabButtonExtraComponentBounds(const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                              juce::Component& extraComponent) override;
        void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

        int fontHeight = 14;
        int tabWidth = 100;
        juce::Justification textJustification;
        int rightTrim = 8;
        int extraComponentWidth = 0;
    };

    class TabButton : public juce::TabBarButton
    {
    public:
        TabButton(const juce::String& name, juce::TabbedButtonBar& bar);
    };

    explicit TabComponent(juce::Justification textJustification);
    ~TabComponent() override;

    TabLookAndFeel& GetTabLookAndFeel() { return *tabLookAndFeel; }

protected:
    juce::TabBarButton* createTabButton(const juce::String& tabName, int tabIndex) override;

private:
    std::unique_ptr<TabLookAndFeel> tabLookAndFeel;
};
} // namespace Corvane::Common
