#include "SingleInstance.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

using Corvane::Common::SingleInstance;

namespace
{
juce::String UniqueName() { return "SingleInstanceTest" + juce::String(juce::Random::getSystemRandom().nextInt(1000000)); }
} // namespace

TEST(SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirst)
{
    const juce::String name = UniqueName();
    juce::StringArray received;
    SingleInstance first(name);
    EXPECT_FALSE(first.HandOverOrListen("first", [&received](const juce::String& line) { received.add(line); }));

    for (const juce::String& line : { juce::String("\"/tmp/a b/x.tavubank\""), juce::String(), juce::String::fromUTF8("/tmp/\xc3\xa9t\xc3\xa9.tavumultisample") })
    {
        SingleInstance later(name);
        EXPECT_TRUE(later.HandOverOrListen(line, [](const juce::String&) { ADD_FAILURE() << "a later start listened"; }));
    }
    ASSERT_TRUE(WidgetTest::PumpUntil([&received] { return received.size() == 3; }));
    EXPECT_EQ(juce::String("\"/tmp/a b/x.tavubank\""), received[0]);
    EXPECT_EQ(juce::String(), received[1]);
    EXPECT_EQ(juce::String::fromUTF8("/tmp/\xc3\xa9t\xc3\xa9.tavumultisample"), received[2]);
}

TEST(SingleInstanceTest, AfterTheFirstEndsTheNextStartListens)
{
    const juce::String name = UniqueName();
    {
        SingleInstance first(name);
        EXPECT_FALSE(first.HandOverOrListen({}, [](const juce::String&) {}));
    }
    // A socket file left by an instance that died is taken over too.
    const juce::File runtime(juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {}));
    runtime.getChildFile(name + ".instance").replaceWithText("stale");
    juce::StringArray received;
    SingleInstance second(name);
    EXPECT_FALSE(second.HandOverOrListen({}, [&received](const juce::String& line) { received.add(line); }));
    SingleInstance third(name);
    EXPECT_TRUE(third.HandOverOrListen("x", nullptr));
    ASSERT_TRUE(WidgetTest::PumpUntil([&received] { return received.size() == 1; }));
}

TEST(SingleInstanceTest, NothingIsDeliveredAfterTheInstanceIsGone)
{
    const juce::String name = UniqueName();
    bool called = false;
    {
        SingleInstance first(name);
        first.HandOverOrListen({}, [&called](const juce::String&) { called = true; });
        SingleInstance later(name);
        EXPECT_TRUE(later.HandOverOrListen("late", nullptr));
        // The delivery may already be posted; the first goes before it runs.
        juce::Thread::sleep(100);
    }
    WidgetTest::Pump(50);
    EXPECT_FALSE(called);
}
