#include "AboutComponent.h"

#include "BinaryData.h"

namespace Corvane::Common
{
namespace
{
constexpr int kMargin = 10;
constexpr int kRowHeight = 20;

juce::String ApplicationName()
{
    auto* application = juce::JUCEApplicationBase::getInstance();
    return application != nullptr ? application->getApplicationName() : juce::String();
}

juce::String ApplicationVersion()
{
    auto* application = juce::JUCEApplicationBase::getInstance();
    return application != nullptr ? application->getApplicationVersion() : juce::String();
}
} // namespace

AboutComponent::AboutComponent(const juce::String& logoResourceName)
    : noticeLabel("Notice", juce::String::fromUTF8("\xc2\xa9 Tavu. All rights reserved.")),
      versionLabel("Version", "Version: " + ApplicationVersion())
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource(logoResourceName.toRawUTF8(), size))
        logo = juce::ImageCache::getFromMemory(data, size);
    noticeLabel.setJustificationType(juce::Justification::left);
    versionLabel.setJustificationType(juce::Justification::right);
    addAndMakeVisible(noticeLabel);
    addAndMakeVisible(versionLabel);
}

void AboutComponent::resized()
{
    const int iw = juce::jmax(getWidth() - 2 * kMargin, 0);
    const int ih = juce::jmax(getHeight() - 2 * kMargin, 0);
    const int rh = juce::jmin(ih, kRowHeight);
    const int c = juce::jmin(iw, (int) (iw * 0.5));
    noticeLabel.setBounds(kMargin, ih - rh + kMargin, c, rh);
    versionLabel.setBounds(kMargin + c, ih - rh + kMargin, iw - c, rh);
}

void AboutComponent::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4c4c4c), 0.0f, 0.0f, juce::Colour(0xff1f1f1f), (float) w,
                                           (float) h, false));
    g.fillAll();
    if (!logo.isValid())
        return;
    const int lw = logo.getWidth() / 2, lh = logo.getHeight() / 2;
    g.drawImage(logo, juce::Rectangle<int>((w - lw) / 2, (h - lh) / 2, lw, lh).toFloat(),
                juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop);
}

juce::DialogWindow* ShowAboutBox(AboutComponent& about)
{
    about.setSize(600, 400);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "About " + ApplicationName();
    options.dialogBackgroundColour = juce::Colour(0xff262626);
    options.content.setNonOwned(&about);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}
} // namespace Corvane::Common
