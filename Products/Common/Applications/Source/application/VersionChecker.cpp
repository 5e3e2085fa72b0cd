#include "VersionChecker.h"

#include "ApplicationContext.h"
#include "VersionNumbers.h"

namespace Corvane::Common
{
namespace
{
constexpr const char* kErrorDetail = "error";
}

VersionChecker::VersionChecker(ApplicationContext& contextToUse, bool reportAll, const juce::String& skipped,
                               NewVersionCallback callback)
    : juce::Thread("VersionChecker"), context(contextToUse), reportAllResults(reportAll), skippedVersion(skipped),
      onNewVersion(std::move(callback)), applicationName(contextToUse.GetApplicationName()),
      runningVersion(contextToUse.GetApplicationVersion()), feedUrl(GetFeedUrl())
{
}

VersionChecker::~VersionChecker() { Stop(-1); }

void VersionChecker::Stop(int timeoutMs)
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock(streamLock);
        if (stream != nullptr)
            stream->cancel();
    }
    stopThread(timeoutMs);
}

juce::URL VersionChecker::GetFeedUrl() const
{
    // Read on the GUI thread when the checker is made; the thread never touches settings.
    const juce::String address = context.GetUserSettings()
                                     .getValue(SettingKeys::kUpdateServerAddress, SettingKeys::kUpdateServerAddressDefault)
                                     .trimCharactersAtEnd("/");
    return juce::URL(address + kFeedPath).withParameter("c", context.GetProductName());
}

VersionChecker::FeedResult VersionChecker::EvaluateFeed(const juce::String& feedText,
                                                        const juce::String& applicationName,
                                                        const juce::String& runningVersion,
                                                        const juce::String& skippedVersion)
{
    FeedResult result;
    const auto root = juce::XmlDocument::parse(feedText);
    const auto* channel = root != nullptr ? root->getChildByName("channel") : nullptr;
    if (channel == nullptr)
        return result;
    for (const auto* item = channel->getChildByName("item"); item != nullptr; item = item->getNextElementWithTagName("item"))
    {
        const auto* title = item->getChildByName("title");
        const auto* category = item->getChildByName("category");
        if ((title != nullptr ? title->getAllSubText() : juce::String()) != applicationName
            || (category != nullptr ? category->getAllSubText() : juce::String()) != kPlatformCategory)
            continue;

        result.kind = FeedResult::upToDate;
        const auto* enclosure = item->getChildByName("enclosure");
        if (enclosure == nullptr)
            return result;
        const juce::String version = enclosure->getStringAttribute("sparkle:version");
        const juce::String url = enclosure->getStringAttribute("url");
        if (CompareVersionNumbers(version, runningVersion) <= 0 || version == skippedVersion)
            return result;
        // A download is offered only from where it cannot be changed on the way.
        if (!url.startsWithIgnoreCase("https://"))
        {
            result.kind = FeedResult::failure;
            return result;
        }
        result = { FeedResult::newVersion, version, url };
        return result;
    }
    return result;
}

void VersionChecker::run()
{
    juce::WebInputStream request(feedUrl, false);
    request.withConnectionTimeout(kConnectTimeoutMs);
    {
        const std::lock_guard<std::mutex> lock(streamLock);
        if (threadShouldExit())
            return;
        stream = &request;
    }
    juce::String answer;
    if (request.connect(nullptr) && !request.isError() && request.getStatusCode() / 100 == 2)
        answer = request.readEntireStreamAsString();
    {
        const std::lock_guard<std::mutex> lock(streamLock);
        stream = nullptr;
    }
    if (threadShouldExit())
        return;

    const auto result = EvaluateFeed(answer, applicationName, runningVersion, skippedVersion);
    if (result.kind == FeedResult::newVersion)
        postMessage(new UpdateMessage(result.version, result.url));
    else if (reportAllResults)
        postMessage(new UpdateMessage({}, result.kind == FeedResult::failure ? kErrorDetail : ""));
}

void VersionChecker::handleMessage(const juce::Message& message)
{
    const auto* update = dynamic_cast<const UpdateMessage*>(&message);
    if (update == nullptr)
        return;
    if (update->version.isNotEmpty())
    {
        if (onNewVersion)
            onNewVersion(update->version, update->detail);
    }
    else if (update->detail != kErrorDetail)
    {
        context.GetDialogs().ShowMessageBox(UserDialogs::Icon::info, "You are up to date!",
                                            "This is the latest version of " + applicationName + ".");
    }
    else
    {
        context.GetDialogs().ShowMessageBox(UserDialogs::Icon::warning, "Error", "Unable to communicate with server.");
    }
}
} // namespace Corvane::Common
