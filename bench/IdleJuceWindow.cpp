// The floor under the application's cost at rest: a JUCE program with one window of the
// application's kind and size (a document window with the system's title bar, its content
// and menu bar 1300 x 884 px, kept inside the display as the application keeps its own)
// holding one plain component, and nothing else. bench/idle-application.sh runs it beside
// the application under the same display and reads its threads' processor time. Prints
// "shown WIDTHxHEIGHT" once the window is on the display.
//   IdleJuceWindow [--size WIDTHxHEIGHT]
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
class PlainComponent : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff1c1c1c)); }
};

class Window : public juce::DocumentWindow
{
public:
    Window(int width, int height)
        : juce::DocumentWindow("IdleJuceWindow", juce::Colours::black,
                               juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar(true);
        content.setSize(width, height);
        setContentNonOwned(&content, true);
        centreWithSize(getWidth(), getHeight());
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getBounds()))
            setBounds(getBounds()
                          .withSize(juce::jmin(getWidth(), display->userArea.getWidth()),
                                    juce::jmin(getHeight(), display->userArea.getHeight()))
                          .constrainedWithin(display->userArea));
        setVisible(true);
        std::printf("shown %dx%d\n", getWidth(), getHeight());
        std::fflush(stdout);
    }

    void closeButtonPressed() override { juce::JUCEApplicationBase::quit(); }

private:
    PlainComponent content;
};

class IdleJuceWindow : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "IdleJuceWindow"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        int width = 1300;
        int height = 884;
        const auto arguments = juce::StringArray::fromTokens(commandLine, true);
        const int at = arguments.indexOf("--size");
        if (at >= 0)
        {
            const juce::String size = arguments[at + 1];
            width = size.upToFirstOccurrenceOf("x", false, false).getIntValue();
            height = size.fromFirstOccurrenceOf("x", false, false).getIntValue();
        }
        if (width <= 0 || height <= 0)
        {
            std::fprintf(stderr, "usage: IdleJuceWindow [--size WIDTHxHEIGHT]\n");
            setApplicationReturnValue(2);
            quit();
            return;
        }
        window = std::make_unique<Window>(width, height);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<Window> window;
};
} // namespace

START_JUCE_APPLICATION(IdleJuceWindow)
