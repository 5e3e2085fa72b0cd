// One JUCE GUI runtime for the whole test program, with the application's
// look-and-feel as every component's default, as the application sets it up.
#include "CommonLookAndFeel.h"
#include "DesktopTestSupport.h"
#include "XDisplayAtoms.h"
#if TESSARY_TEST_PRIVATE_DISPLAY
#include "PrivateXServer.h"
#endif

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

namespace
{
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
#if TESSARY_TEST_PRIVATE_DISPLAY
        // The program types into its windows: no other program's windows on its display.
        if (!WidgetTest::StartPrivateXServer())
            std::cerr << "no X server of its own: the tests share the display\n";
#endif
        const std::string missing = WidgetTest::WhyNoDisplay();
        if (!missing.empty())
        {
            skipped = true;
            GTEST_SKIP() << "no X display (" << missing << "): the GUI tests need one; run them under "
                         << "scripts/with-display, as scripts/test does";
        }
        // Nothing a test opens reaches the machine's own desktop.
        DesktopTest::InstallPrivateDesktop();
        WidgetTest::IgnoreXErrorsOfVanishedWindows();
        WidgetTest::InternWindowManagerAtoms();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<Corvane::Common::TessaryLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    }

    void TearDown() override
    {
        if (!skipped)
        {
            juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
            lookAndFeel.reset();
            juce.reset();
            DesktopTest::Root().deleteRecursively();
        }
#if TESSARY_TEST_PRIVATE_DISPLAY
        WidgetTest::StopPrivateXServer();
#endif
    }

private:
    bool skipped = false;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<Corvane::Common::TessaryLookAndFeel> lookAndFeel;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment);
} // namespace
