/*
 * Fetches the update feed on a worker thread, decides from its text whether a newer release is
 * offered, and brings the outcome to the GUI thread as a message. run downloads a bounded answer,
 * EvaluateFeed lets FeedMarkup vet the raw text before it is parsed, and handleMessage calls the
 * callback or shows a box. Settings are read when the checker is built, so the worker needs no
 * context. Both threads use the stream pointer under streamLock, which lets Stop cancel a request
 * under way.
 */
#include "VersionChecker.h"

#include "ApplicationContext.h"
#include "VersionNumbers.h"

#include <cstring>
#include <vector>

namespace Corvane::Common
{
namespace
{
constexpr const char* kErrorDetail = "error";

// Deeper than any feed nests; the parser takes stack for every level.
constexpr int kMaxFeedDepth = 64;

// Whether the feed is plain markup in UTF-8 that the parser reads to its end within the
// depth: elements with names and quoted attributes, text, comments, character data, and
// processing instructions only before the document element; entities are the named and
// numbered ones. The parser never ends on text after a processing instruction inside an
// element, it recurses once per level, it steps over the end of text that is not UTF-8,
// and a document type could define entities that bring in markup.
class FeedMarkup
{
public:
    // Unpacks the feed into code points so that the scan can index and look ahead by character.
    // Invalid UTF-8 leaves text empty, and IsPlain then refuses it.
    explicit FeedMarkup(const juce::String& feed)
        : utf8(juce::CharPointer_UTF8::isValidString(feed.toRawUTF8(), (int) std::strlen(feed.toRawUTF8())))
    {
        for (auto p = feed.getCharPointer(); utf8 && !p.isEmpty();)
            text.push_back(p.getAndAdvance());
    }

    // Walks the text once from at, which is not rewound, so an object serves a single call. The
    // walk succeeds at the end of the document element and goes no further.
    bool IsPlain()
    {
        if (!utf8)
            return false;
        int depth = 0;
        bool inDocument = false;
        while (at < text.size())
        {
            if (text[at] != '<')
            {
                if (!inDocument && !IsSpace(text[at]))
                    return false;
                if (!SkipCharacter())
                    return false;
                continue;
            }
            if (Starts("<!--"))
            {
                // Stepping over the four opening characters first keeps their dashes from counting
                // as the end, so "<!-->" is still an open comment.
                if (!SkipPast("-->", 4))
                    return false;
            }
            else if (Starts("<![CDATA["))
            {
                if (!inDocument || !SkipPast("]]>", 9))
                    return false;
            }
            else if (Starts("<?"))
            {
                if (inDocument || !SkipPast("?>", 2))
                    return false;
            }
            else if (Starts("<!"))
            {
                // Comments and character data also begin with "<!", so they have to be tested
                // before this refusal, which is what stops a document type.
                return false;
            }
            else if (Starts("</"))
            {
                if (depth == 0)
                    return false;
                at += 2;
                if (!SkipName())
                    return false;
                SkipSpace();
                if (!Take('>'))
                    return false;
                if (--depth == 0)
                    return true;
            }
            else
            {
                ++at;
                bool opened = false;
                if (!SkipName() || !SkipAttributes(opened))
                    return false;
                if (!opened)
                {
                    if (depth == 0)
                        return true;
                    continue;
                }
                // The document element is level 1, so 64 nested levels pass and the 65th is
                // refused.
                if (++depth > kMaxFeedDepth)
                    return false;
                inDocument = true;
            }
        }
        // Text that runs out before the document element ends comes here, as does the empty answer
        // of a failed request.
        return false;
    }

private:
    static bool IsSpace(juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsLetterOrDigit(juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    static bool IsNameChar(juce::juce_wchar c)
    {
        return IsLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool Starts(const char* literal) const
    {
        for (size_t i = 0; literal[i] != 0; ++i)
            if (at + i >= text.size() || text[at + i] != (juce::juce_wchar) literal[i])
                return false;
        return true;
    }

    // Past the first end after the opening of the given length.
    bool SkipPast(const char* end, size_t opening)
    {
        for (at += opening; at < text.size(); ++at)
            if (Starts(end))
            {
                at += std::strlen(end);
                return true;
            }
        return false;
    }

    bool Take(juce::juce_wchar c)
    {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    }

    void SkipSpace()
    {
        while (at < text.size() && IsSpace(text[at]))
            ++at;
    }

    bool SkipName()
    {
        const size_t start = at;
        while (at < text.size() && IsNameChar(text[at]))
            ++at;
        return at > start;
    }

    // One character of text or an entity.
    bool SkipCharacter()
    {
        if (text[at] == '&')
            return SkipEntity();
        ++at;
        return true;
    }

    // &name; &#digits; or &#xhex; as the parser reads them.
    bool SkipEntity()
    {
        ++at;
        size_t digits = 0;
        // The hexadecimal form is tried first because Take('#') would consume the sign and leave
        // the x where a digit is expected. In "&#x41;" two digits are counted, then the semicolon
        // is taken.
        if (Starts("#x") || Starts("#X"))
        {
            at += 2;
            for (; at < text.size() && juce::CharacterFunctions::getHexDigitValue(text[at]) >= 0 && digits < 8; ++at)
                ++digits;
        }
        else if (Take('#'))
        {
            for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12; ++at)
                ++digits;
        }
        else
        {
            for (; at < text.size() && IsLetterOrDigit(text[at]); ++at)
                ++digits;
        }
        return digits > 0 && Take(';');
    }

    // The attributes of a start tag up to its end; opened when it has content.
    bool SkipAttributes(bool& opened)
    {
        for (;;)
        {
            SkipSpace();
            if (Starts("/>"))
            {
                at += 2;
                return true;
            }
            if (Take('>'))
            {
                opened = true;
                return true;
            }
            if (!SkipName())
                return false;
            SkipSpace();
            if (!Take('='))
                return false;
            SkipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            const juce::juce_wchar quote = text[at++];
            // The value ends at the same kind of quote that opened it, so the other kind is
            // ordinary text. The end of the text is tested before SkipCharacter, which reads a
            // character unchecked.
            while (!Take(quote))
                if (at >= text.size() || text[at] == '<' || !SkipCharacter())
                    return false;
        }
    }

    const bool utf8;
    std::vector<juce::juce_wchar> text;
    size_t at = 0;
};
} // namespace

// GetFeedUrl runs inside the initialiser list and uses context, which works because context is
// declared, and so initialised, first.
VersionChecker::VersionChecker(ApplicationContext& contextToUse, bool reportAll, const juce::String& skipped,
                               NewVersionCallback callback)
    : juce::Thread("VersionChecker"), context(contextToUse), reportAllResults(reportAll), skippedVersion(skipped),
      onNewVersion(std::move(callback)), applicationName(contextToUse.GetApplicationName()),
      runningVersion(contextToUse.GetApplicationVersion()), feedUrl(GetFeedUrl())
{
}

VersionChecker::~VersionChecker()
{
    // A negative timeout waits without limit, so the thread has left run before the members it
    // uses are destroyed.
    Stop(-1);
}

// The exit signal comes before the look at stream: a thread that has not yet published its request
// sees the signal in run and gives up, and one that has gets cancelled. The lock is released
// before the wait because run needs it to withdraw the pointer.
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
    const juce::String address =
        context.GetUserSettings()
            .getValue(SettingKeys::kUpdateServerAddress, SettingKeys::kUpdateServerAddressDefault)
            .trimCharactersAtEnd("/");
    // kFeedPath begins with a slash, hence the trimming of those that end the address.
    return juce::URL(address + kFeedPath).withParameter("c", context.GetProductName());
}

VersionChecker::FeedResult VersionChecker::EvaluateFeed(const juce::String& feedText,
                                                        const juce::String& applicationName,
                                                        const juce::String& runningVersion,
                                                        const juce::String& skippedVersion)
{
    FeedResult result;
    if (!FeedMarkup(feedText).IsPlain())
        return result;
    const auto root = juce::XmlDocument::parse(feedText);
    const auto* channel = root != nullptr ? root->getChildByName("channel") : nullptr;
    if (channel == nullptr)
        return result;
    for (const auto* item = channel->getChildByName("item"); item != nullptr;
         item = item->getNextElementWithTagName("item"))
    {
        const auto* title = item->getChildByName("title");
        const auto* category = item->getChildByName("category");
        if ((title != nullptr ? title->getAllSubText() : juce::String()) != applicationName
            || (category != nullptr ? category->getAllSubText() : juce::String()) != kPlatformCategory)
            continue;

        // From here the feed is known to list the application, so a missing enclosure means up to
        // date and not a failure.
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
    // Without an item for this application and platform the initial failure stands.
    return result;
}

namespace
{
// The whole answer, or nothing when it is longer than a feed can be.
juce::String ReadBoundedAnswer(juce::InputStream& in)
{
    juce::MemoryOutputStream bytes;
    char buffer[8192];
    for (;;)
    {
        const int read = in.read(buffer, int(sizeof(buffer)));
        if (read <= 0)
            break;
        // Tested before the write, so the collected bytes never exceed the limit; exactly
        // kMaxFeedBytes is still accepted. The empty text returned here ends as a failure in
        // EvaluateFeed.
        if (bytes.getDataSize() + size_t(read) > size_t(VersionChecker::kMaxFeedBytes))
            return {};
        bytes.write(buffer, size_t(read));
    }
    return bytes.toString();
}
} // namespace

void VersionChecker::run()
{
    juce::WebInputStream request(feedUrl, false);
    request.withConnectionTimeout(kConnectTimeoutMs);
    {
        const std::lock_guard<std::mutex> lock(streamLock);
        // Tested under the lock, so that a Stop signalled after this test finds the pointer
        // published and can cancel the request.
        if (threadShouldExit())
            return;
        stream = &request;
    }
    juce::String answer;
    // The integer division accepts 200 to 299; other outcomes leave the answer empty, which
    // EvaluateFeed turns into a failure.
    if (request.connect(nullptr) && !request.isError() && request.getStatusCode() / 100 == 2)
        answer = ReadBoundedAnswer(request);
    {
        const std::lock_guard<std::mutex> lock(streamLock);
        // request is a local object, so the pointer has to be withdrawn before it goes out of
        // scope, or Stop could cancel a destroyed stream.
        stream = nullptr;
    }
    // A cancelled request looks like a failed one; leaving here keeps it from being reported.
    if (threadShouldExit())
        return;

    const auto result = EvaluateFeed(answer, applicationName, runningVersion, skippedVersion);
    // A new version is posted whatever reportAllResults says. The other two outcomes carry an
    // empty version, and handleMessage tells them apart by the detail.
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
