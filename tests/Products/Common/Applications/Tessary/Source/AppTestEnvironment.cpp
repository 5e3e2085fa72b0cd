// One JUCE GUI runtime for the application tests, with a private desktop. The application
// installs its own look-and-feel.
#include "DesktopTestSupport.h"
#include "XDisplayAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class AppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        DesktopTest::InstallPrivateDesktop();
        WidgetTest::IgnoreXErrorsOfVanishedWindows();
        WidgetTest::InternWindowManagerAtoms();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();
        DesktopTest::Root().deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);
} // namespace
