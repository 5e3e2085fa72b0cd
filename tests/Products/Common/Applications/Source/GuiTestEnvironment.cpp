// One JUCE GUI runtime for the whole test program, with the application's
// look-and-feel as every component's default, as the application sets it up.
#include "CommonLookAndFeel.h"
#include "DesktopTestSupport.h"
#include "XDisplayAtoms.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Nothing a test opens reaches the machine's own desktop.
        DesktopTest::InstallPrivateDesktop();
        WidgetTest::InternWindowManagerAtoms();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<Corvane::Common::TessaryLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        lookAndFeel.reset();
        juce.reset();
        DesktopTest::Root().deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<Corvane::Common::TessaryLookAndFeel> lookAndFeel;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment);
} // namespace
