// One JUCE GUI runtime for the application tests, with a private desktop. The application
// installs its own look-and-feel.
#include "DesktopTestSupport.h"
#include "XDisplayAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Starts the GUI runtime once before the first test and takes it down after the last. Without an X
// display, SetUp skips, which makes googletest run none of the tests.
class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const std::string missing = WidgetTest::WhyNoDisplay();
        if (!missing.empty())
        {
            // Set before GTEST_SKIP, which returns from SetUp at once; googletest still calls
            // TearDown after a skip, and there the flag stops the deletion of a desktop folder
            // that was never installed.
            skipped = true;
            GTEST_SKIP() << "no X display (" << missing << "): the application tests need one; run them under "
                         << "scripts/with-display, as scripts/test does";
        }
        DesktopTest::InstallPrivateDesktop();
        WidgetTest::IgnoreXErrorsOfVanishedWindows();
        WidgetTest::InternWindowManagerAtoms();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        if (skipped)
            return;
        // JUCE shuts down first, while the folder still exists.
        juce.reset();
        DesktopTest::Root().deleteRecursively();
    }

private:
    bool skipped = false;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Registered during static initialization, so before RUN_ALL_TESTS; googletest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
} // namespace
