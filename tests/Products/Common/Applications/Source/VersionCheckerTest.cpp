/*
 * Tests the update check on two levels. The fixture tests run a VersionChecker thread against a
 * local HTTP server and look at what reaches the user: message boxes in context.dialogs and found
 * versions in offers. The feed tests pass text straight to VersionChecker::EvaluateFeed, with a
 * time limit. Both build their RSS text with Feed and Item and compare against an installed
 * "Tessary" 1.2.6, so a higher version for Linux is an offer.
 */
#include "HttpTestServer.h"
#include "TestDialogs.h"
#include "TestAudioFiles.h"
#include "VersionChecker.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace Corvane::Common;
using WidgetTest::PumpUntil;

namespace
{
// The items are inserted as they are, with no escaping and no check, which lets tests put padding
// or broken markup inside the channel.
juce::String Feed(const juce::String& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Updates</title>"
           + items + "</channel></rss>";
}

// The version and the download address are attributes of the enclosure, not text elements. Nothing
// is escaped, so an address with an ampersand has to be passed in already escaped.
juce::String Item(const juce::String& title, const juce::String& category, const juce::String& version,
                  const juce::String& url)
{
    return "<item><title>" + title + "</title><category>" + category + "</category><enclosure sparkle:version=\""
           + version + "\" url=\"" + url + "\"/></item>";
}

// An https address, because a feed with any other download is refused and would hide what a test
// is after.
const char* const kDownload = "https://downloads.tavu.example/Tessary-1.10.0.tar.gz";

class VersionCheckerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points the checker at the local server through the settings of this test's own folder.
        // This has to happen before a check is started.
        context.GetUserSettings().setValue(SettingKeys::kUpdateServerAddress, server.GetAddress());
        context.initialise("Tessary", "1.2.6");
    }

    // Runs one check to its end and lets its answer arrive.
    void Check(bool startedByUser, const juce::String& skipped = {})
    {
        // Replaces the checker of an earlier call. The offers list is not emptied, so it adds up
        // over all the checks of one test, each entry being the version, a space and the address.
        checker = std::make_unique<VersionChecker>(
            context, startedByUser, skipped,
            [this](const juce::String& version, const juce::String& url) { offers.add(version + " " + url); });
        checker->startThread();
        // A failed ASSERT here leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(PumpUntil([this] { return !checker->isThreadRunning(); }));
        // The thread may have ended while its answer still waits in the message queue, so the
        // queue is pumped once more.
        WidgetTest::Pump(50);
    }

    // Members are destroyed in reverse order, so the checker goes before the context, the folder
    // and the server that it works with.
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
    // Exactly one request is expected, and the ASSERT also guards the index used next.
    ASSERT_EQ(1, server.GetRequestLines().size());
    EXPECT_EQ(juce::String("GET /softwareupdate/api/v1_0_0_0/products/index.ashx?c=Tessary HTTP/1.1"),
              server.GetRequestLines()[0]);
}

TEST_F(VersionCheckerFixture, UpToDateIsShownOnlyWhenTheUserAsked)
{
    // The feed offers the installed version itself, which is not newer.
    server.SetResponse(200, Feed(Item("Tessary", "Linux", "1.2.6", kDownload)));
    Check(true);
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("You are up to date!"), context.dialogs->messages[0].title);
    EXPECT_EQ(juce::String("This is the latest version of Tessary."), context.dialogs->messages[0].message);
    EXPECT_EQ(UserDialogs::Icon::info, context.dialogs->messages[0].icon);

    // The count stays at the one box from the first check, so the automatic check has added none.
    Check(false);
    EXPECT_EQ(1u, context.dialogs->messages.size());
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(VersionCheckerFixture, FailuresShowTheErrorBoxWhenTheUserAsked)
{
    // Text that is no XML, a feed without items, an item for another platform and an item for
    // another product. The last two carry 9.0.0, so a checker that missed the mismatch would make
    // an offer instead of showing the error.
    const juce::String feeds[] = { "not xml at all", Feed(""), Feed(Item("Tessary", "Windows", "9.0.0", kDownload)),
                                   Feed(Item("Other", "Linux", "9.0.0", kDownload)) };
    for (const auto& feed : feeds)
    {
        // Each round must be judged by its own box.
        context.dialogs->messages.clear();
        server.SetResponse(200, feed);
        Check(true);
        ASSERT_EQ(1u, context.dialogs->messages.size()) << feed;
        EXPECT_EQ(juce::String("Error"), context.dialogs->messages[0].title);
        EXPECT_EQ(juce::String("Unable to communicate with server."), context.dialogs->messages[0].message);
        EXPECT_EQ(UserDialogs::Icon::warning, context.dialogs->messages[0].icon);
    }
    context.dialogs->messages.clear();
    // The body alone would be a valid offer, so it is the status 500 that has to make this a
    // failure.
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

TEST_F(VersionCheckerFixture, AnAnswerLongerThanAFeedCanBeIsAFailure)
{
    const juce::String item = Item("Tessary", "Linux", "1.10.0", kDownload);
    // The padding alone has kMaxFeedBytes characters, so the markup around it takes the answer
    // over the limit. Spaces between elements are valid XML, which leaves the length as the only
    // reason to fail.
    const juce::String padding = juce::String::repeatedString(" ", VersionChecker::kMaxFeedBytes);
    server.SetResponse(200, Feed(item + padding));
    Check(true);
    EXPECT_TRUE(offers.isEmpty());
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("Error"), context.dialogs->messages[0].title);

    context.dialogs->messages.clear();
    server.SetResponse(200, Feed(item));
    Check(true);
    EXPECT_EQ(1, offers.size()) << "the same feed without the padding is offered";
}

TEST_F(VersionCheckerFixture, AHigherVersionIsOfferedComparedByNumbers)
{
    // Compared as text, "1.10.0" would come before "1.2.6"; by numbers 10 is greater than 2. The
    // two items ahead of it have higher versions but the wrong product or platform and must be
    // passed over.
    server.SetResponse(200,
                       Feed(Item("Other", "Linux", "5.0.0", kDownload) + Item("Tessary", "Windows", "4.0.0", kDownload)
                            + Item("Tessary", "Linux", "1.10.0", kDownload)));
    Check(false);
    EXPECT_EQ(juce::StringArray(juce::String("1.10.0 ") + kDownload), offers);
    EXPECT_TRUE(context.dialogs->messages.empty());
}

TEST_F(VersionCheckerFixture, TheSkippedVersionCountsAsUpToDate)
{
    // The skipped 1.10.0 stands first, and the 2.0.0 behind it is not to be offered either: the
    // checker does not search on past a skipped version.
    server.SetResponse(
        200, Feed(Item("Tessary", "Linux", "1.10.0", kDownload) + Item("Tessary", "Linux", "2.0.0", kDownload)));
    Check(true, "1.10.0");
    EXPECT_TRUE(offers.isEmpty());
    ASSERT_EQ(1u, context.dialogs->messages.size());
    EXPECT_EQ(juce::String("You are up to date!"), context.dialogs->messages[0].title);
}

TEST_F(VersionCheckerFixture, ADownloadNotOverHttpsIsRefused)
{
    // The version is newer, yet the answer has to be the error box and not "up to date", so the
    // user learns that the check did not succeed.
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
        // Port 0 lets the system pick a free port. The socket closes at the end of the block, so
        // the check must start after it for the connection to fail.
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
    // The system completes connections to a listening socket even if nobody accepts them, so the
    // checker connects and then waits for a reply that does not come.
    ASSERT_TRUE(silent.createListener(0, "127.0.0.1"));
    context.GetUserSettings().setValue(SettingKeys::kUpdateServerAddress,
                                       "http://127.0.0.1:" + juce::String(silent.getBoundPort()));
    // Started as if by the user, when a failure would show a box; the empty list at the end shows
    // that a stopped check is not reported as one. No callback is needed, since no offer can
    // arrive.
    checker = std::make_unique<VersionChecker>(context, true, juce::String(), nullptr);
    checker->startThread();
    checker->Stop(5000);
    EXPECT_FALSE(checker->isThreadRunning());
    WidgetTest::Pump(30);
    EXPECT_TRUE(context.dialogs->messages.empty());
}

namespace
{
// Reads the feed on a thread of its own, so that a read that never ends fails the test
// rather than holding it; the thread is then left to the end of the program.
std::optional<VersionChecker::FeedResult> EvaluateWithin(const juce::String& feed, const juce::String& skipped = {})
{
    // Owned jointly by the caller and the thread. If the wait runs out, this function returns
    // while the thread goes on, so neither may rely on the other's stack; feed and skipped are
    // copied into the thread for the same reason.
    struct Shared
    {
        std::mutex lock;
        std::condition_variable done;
        std::optional<VersionChecker::FeedResult> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, feed, skipped] {
        // Evaluated before the lock is taken. The waiting side needs the mutex again even when its
        // time is up, so a read without end under the lock would hold the test after all.
        auto result = VersionChecker::EvaluateFeed(feed, "Tessary", "1.2.6", skipped);
        const std::lock_guard<std::mutex> guard(shared->lock);
        shared->result = result;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(shared->lock);
    // The predicate covers a result that was stored before the wait began, as well as wake-ups
    // without cause. After 20 seconds without a result the optional comes back empty, which the
    // tests take as a read that did not end.
    shared->done.wait_for(guard, std::chrono::seconds(20), [&shared] { return shared->result.has_value(); });
    return shared->result;
}

// A valid offer placed in the broken feeds below: a reader that overlooks the damage would answer
// newVersion, so failure can come only from noticing it.
const juce::String kOffer = Item("Tessary", "Linux", "2.0.0", kDownload);
} // namespace

TEST(VersionCheckerFeedTest, WhatFeedsHoldIsRead)
{
    // Collects what a valid feed may contain: a line break before the declaration, a stylesheet
    // instruction, comments, both kinds of quotes, spaces around an equals sign, and CDATA whose
    // tags must not count as elements. In the address, &amp; becomes an ampersand and &#x32; the
    // digit 2, so the query reads a=1&b=2.
    const juce::String feed =
        "\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?xml-stylesheet href=\"feed.xsl\"?>\n"
        "<!-- the products -->\n"
        "<rss version='2.0' xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
        " <channel><title>Updates &amp; news</title><!-- newest first -->\n"
        "  <item><title>Tessary</title><category>Linux</category>\n"
        "   <description><![CDATA[<p>Fixes <b>everything</b>.</p>]]></description>\n"
        "   <sparkle:releaseNotesLink>https://tavu.example/notes?v=2&amp;l=en</sparkle:releaseNotesLink>\n"
        "   <pubDate>Mon, 01 Jan 2024 10:00:00 +0000</pubDate>\n"
        "   <enclosure sparkle:version=\"2.0.0\" length = \"12345\" type=\"application/gzip\"\n"
        "              url=\"https://downloads.tavu.example/Tessary-2.0.0.tar.gz?a=1&amp;b=&#x32;\" />\n"
        "  </item>\n"
        " </channel>\n"
        "</rss>\n";
    const auto result = EvaluateWithin(feed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(VersionChecker::FeedResult::newVersion, result->kind);
    EXPECT_EQ(juce::String("2.0.0"), result->version);
    EXPECT_EQ(juce::String("https://downloads.tavu.example/Tessary-2.0.0.tar.gz?a=1&b=2"), result->url);
}

TEST(VersionCheckerFeedTest, TextAfterAnInstructionInsideTheFeedIsAFailure)
{
    const auto result = EvaluateWithin(Feed(kOffer + "<?note after the items?>the end"));
    // An empty optional means that the time ran out, which is told apart here from a feed that was
    // read and rejected.
    ASSERT_TRUE(result.has_value()) << "the feed was read without end";
    EXPECT_EQ(VersionChecker::FeedResult::failure, result->kind);
}

TEST(VersionCheckerFeedTest, AFeedNestedDeeperThanAnyFeedIsAFailure)
{
    // 200000 open tags would exhaust the stack of a reader that calls itself for each level, so
    // the depth has to be limited before that.
    const auto result = EvaluateWithin(Feed(kOffer + juce::String::repeatedString("<a>", 200000)));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(VersionChecker::FeedResult::failure, result->kind);

    // As deep as feeds go is read.
    const juce::String deep = "<description>" + juce::String::repeatedString("<p>", 40)
                              + juce::String::repeatedString("</p>", 40) + "</description>";
    // The nested paragraphs go inside the item, ahead of its title, so the reader has to come back
    // out of 40 levels and still find the offer.
    const auto read =
        EvaluateWithin(Feed(Item("Tessary", "Linux", "2.0.0", kDownload).replace("<item>", "<item>" + deep)));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(VersionChecker::FeedResult::newVersion, read->kind);
}

TEST(VersionCheckerFeedTest, AFeedWithADocumentTypeIsAFailure)
{
    // Its entities could bring in markup that the feed does not show.
    const juce::String feed = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY more \"<b>x</b>\">]>"
                              "<rss><channel>"
                              + kOffer + "<title>&more;</title></channel></rss>";
    // The feed also holds a complete offer, so the document type alone must be enough to reject
    // it.
    const auto result = EvaluateWithin(feed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(VersionChecker::FeedResult::failure, result->kind);
}

TEST(VersionCheckerFeedTest, TextThatIsNotUtf8IsAFailure)
{
    // The check's answers become UTF-8 text; other text holding bytes that are not UTF-8
    // would be read past its end.
    const std::string bytes = (Feed(kOffer + "<title>").toStdString() + "\xc3x") + "</title></channel></rss>";
    const auto result = EvaluateWithin(juce::String::fromUTF8(bytes.data(), (int) bytes.size()));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(VersionChecker::FeedResult::failure, result->kind);
}
