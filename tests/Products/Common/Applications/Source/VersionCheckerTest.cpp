#include "HttpTestServer.h"
#include "TestDialogs.h"
#include "TestAudioFiles.h"
#include "VersionChecker.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvane::Common;
using WidgetTest::PumpUntil;

namespace
{
juce::String Feed(const juce::String& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Updates</title>"
           + items + "</channel></rss>";
}

juce::String Item(const juce::String& title, const juce::String& category, const juce::String& version,
                  const juce::String& url)
{
    return "<item><title>" + title + "</title><category>" + category + "</category><enclosure sparkle:version=\""
           + version + "\" url=\"" + url + "\"/></item>";
}

const char* const kDownload = "https://downloads.tavu.example/Tessary-1.10.0.tar.gz";

class VersionCheckerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context.GetUserSettings().setValue(SettingKeys::kUpdateServerAddress, server.GetAddress());
        context.initialise("Tessary", "1.2.6");
    }

    // Runs one check to its end and lets its answer arrive.
    void Check(bool startedByUser, const juce::String& skipped = {})
    {
        checker = std::make_unique<VersionChecker>(context, startedByUser, skipped,
                                                   [this](const juce::String& version, const juce::String& url) {
                                                       offers.add(version + " " + url);
                                                   });
        checker->startThread();
        ASSERT_TRUE(PumpUntil([this] { return !checker->isThreadRunning(); }));
        WidgetTest::Pump(50);
    }

    HttpTestServer server;
    TestAudio::TempFolder folder;
    TestContext context { folder.Get() };
    std::unique_ptr<VersionChecker> checker;
    juce::StringArray offers;
};
} // namespace

TEST_F(VersionCheckerFixture, AsksTheFeedOfTheProduct)
{
    server.SetResponse(200, Feed(Item("Tessary", "Linux", "1.2.6", kDownload)));
    Check(true);
    ASSERT_EQ(1, server.GetRequestLines().size());
    EXPECT_EQ(juce::String("GET /softwareupdate/api/v1_0_0_0/products/index.ashx?c=Tessary HTTP/1.1"),
              server.GetRequestLines()[0]);
}

TEST_F(VersionCheckerFixture, UpToDateIsShownOnlyWhenTheUserAsked)
{
    server.SetResponse(200, Feed(Item("Tessary", "Linux", "1.2.6", kDownload)));
    Check(true);
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("You are up to date!"), context.dialogs->messages[0].title);
    EXPECT_EQ(juce::String("This is the latest version of Tessary."), context.dialogs->messages[0].message);
    EXPECT_EQ(UserDialogs::Icon::info, context.dialogs->messages[0].icon);

    Check(false);
    EXPECT_EQ(1u, context.dialogs->messages.size());
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(VersionCheckerFixture, FailuresShowTheErrorBoxWhenTheUserAsked)
{
    const juce::String feeds[] = { "not xml at all", Feed(""), Feed(Item("Tessary", "Windows", "9.0.0", kDownload)),
                                   Feed(Item("Other", "Linux", "9.0.0", kDownload)) };
    for (const auto& feed : feeds)
    {
        context.dialogs->messages.clear();
        server.SetResponse(200, feed);
        Check(true);
        ASSERT_EQ(1u, context.dialogs->messages.size()) << feed;
        EXPECT_EQ(juce::String("Error"), context.dialogs->messages[0].title);
        EXPECT_EQ(juce::String("Unable to communicate with server."), context.dialogs->messages[0].message);
        EXPECT_EQ(UserDialogs::Icon::warning, context.dialogs->messages[0].icon);
    }
    context.dialogs->messages.clear();
    server.SetResponse(500, Feed(Item("Tessary", "Linux", "9.0.0", kDownload)));
    Check(true);
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("Error"), context.dialogs->messages[0].title);
    EXPECT_TRUE(offers.isEmpty());

    // The automatic check at start shows nothing.
    context.dialogs->messages.clear();
    server.SetResponse(200, "garbage");
    Check(false);
    EXPECT_TRUE(context.dialogs->messages.empty());
}

TEST_F(VersionCheckerFixture, AHigherVersionIsOfferedComparedByNumbers)
{
    server.SetResponse(200, Feed(Item("Other", "Linux", "5.0.0", kDownload) + Item("Tessary", "Windows", "4.0.0", kDownload)
                                 + Item("Tessary", "Linux", "1.10.0", kDownload)));
    Check(false);
    EXPECT_EQ(juce::StringArray(juce::String("1.10.0 ") + kDownload), offers);
    EXPECT_TRUE(context.dialogs->messages.empty());
}

TEST_F(VersionCheckerFixture, TheSkippedVersionCountsAsUpToDate)
{
    server.SetResponse(200, Feed(Item("Tessary", "Linux", "1.10.0", kDownload) + Item("Tessary", "Linux", "2.0.0", kDownload)));
    Check(true, "1.10.0");
    EXPECT_TRUE(offers.isEmpty());
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("You are up to date!"), context.dialogs->messages[0].title);
}

TEST_F(VersionCheckerFixture, ADownloadNotOverHttpsIsRefused)
{
    server.SetResponse(200, Feed(Item("Tessary", "Linux", "2.0.0", "http://downloads.tavu.example/Tessary.tar.gz")));
    Check(true);
    EXPECT_TRUE(offers.isEmpty());
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("Error"), context.dialogs->messages[0].title);
}

TEST_F(VersionCheckerFixture, AServerThatIsNotThereIsAFailure)
{
    const juce::String address = server.GetAddress();
    {
        // A port that was just free: nobody listens there any more.
        juce::StreamingSocket probe;
        ASSERT_TRUE(probe.createListener(0, "127.0.0.1"));
        context.GetUserSettings().setValue(SettingKeys::kUpdateServerAddress,
                                           "http://127.0.0.1:" + juce::String(probe.getBoundPort()));
    }
    Check(true);
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("Unable to communicate with server."), context.dialogs->messages[0].message);
}

TEST_F(VersionCheckerFixture, StopEndsACheckThatWaitsForTheServer)
{
    // A listener that never answers.
    juce::StreamingSocket silent;
    ASSERT_TRUE(silent.createListener(0, "127.0.0.1"));
    context.GetUserSettings().setValue(SettingKeys::kUpdateServerAddress,
                                       "http://127.0.0.1:" + juce::String(silent.getBoundPort()));
    checker = std::make_unique<VersionChecker>(context, true, juce::String(), nullptr);
    checker->startThread();
    checker->Stop(5000);
    EXPECT_FALSE(checker->isThreadRunning());
    WidgetTest::Pump(30);
    EXPECT_TRUE(context.dialogs->messages.empty());
}
