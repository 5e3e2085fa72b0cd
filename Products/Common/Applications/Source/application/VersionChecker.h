#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace juce
{
class WebInputStream;
}

namespace Corvane::Common
{
class ApplicationContext;

// Asks the update feed whether a newer release of the application exists for this
// platform. The feed is read on the checker's own thread; the answer comes back to the
// GUI thread: a newer version goes to onNewVersion, and when the user started the check,
// "up to date" and failures are shown in a message box.
class VersionChecker : public juce::Thread, public juce::MessageListener
{
public:
    using NewVersionCallback = std::function<void(const juce::String& version, const juce::String& url)>;

    static constexpr const char* kFeedPath = "/softwareupdate/api/v1_0_0_0/products/index.ashx";
    // The feed's category of the builds for this platform.
    static constexpr const char* kPlatformCategory = "Linux";
    static constexpr int kConnectTimeoutMs = 10000;
    // A feed is a few kilobytes: a longer answer is taken for a failure, not read on.
    static constexpr int kMaxFeedBytes = 1 << 20;

    // The answer of one check, as the GUI thread receives it.
    class UpdateMessage : public juce::Message
    {
    public:
        UpdateMessage(const juce::String& versionToReport, const juce::String& detailToReport)
            : version(versionToReport), detail(detailToReport)
        {
        }

        const juce::String version;
        // The download address of an offered version, "error" for a failure, empty when
        // up to date.
        const juce::String detail;
    };

    // The outcome of reading a feed.
    struct FeedResult
    {
        enum Kind
        {
            failure,
            upToDate,
            newVersion
        };
        Kind kind = failure;
        juce::String version;
        juce::String url;
    };

    VersionChecker(ApplicationContext& context, bool reportAllResults, const juce::String& skippedVersion,
                   NewVersionCallback onNewVersion);
    ~VersionChecker() override;

    // Asks the thread to end, breaks off a request under way and waits up to the time
    // given before the thread is killed.
    void Stop(int timeoutMs);

    // The feed address that the settings name.
    juce::URL GetFeedUrl() const;

    // What a feed says for this application: its first item titled with the application
    // name and in this platform's category decides. Only a strictly higher version that is
    // not the skipped one, with a download address over https, is offered.
    static FeedResult EvaluateFeed(const juce::String& feedText, const juce::String& applicationName,
                                   const juce::String& runningVersion, const juce::String& skippedVersion);

    void run() override;
    void handleMessage(const juce::Message& message) override;

private:
    ApplicationContext& context;
    const bool reportAllResults;
    const juce::String skippedVersion;
    const NewVersionCallback onNewVersion;
    const juce::String applicationName;
    const juce::String runningVersion;
    const juce::URL feedUrl;

    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr;
};
} // namespace Corvane::Common
