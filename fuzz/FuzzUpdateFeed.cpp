// The update feed as the version check receives it from the update server: the answer's
// bytes become text as the check reads them, and the feed decides for an application at
// a running version with a version the user skipped. The first byte picks the running and
// the skipped version, and with its top bit the rest is taken as text as it is (which need
// not be UTF-8) instead of as the check's answer.
// Whatever the feed holds, a new version is offered only when it is strictly higher than
// the running one, not the skipped one and downloaded over https; and the versions compare
// in one order whichever side they stand on.
#include "VersionChecker.h"
#include "VersionNumbers.h"

#include <cstdio>
#include <cstdlib>

using namespace Corvane::Common;

namespace {

void Require(bool condition, int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "Expectation of line %d failed\n", line);
    std::abort();
}

struct Versions
{
    const char* running;
    const char* skipped;
};

constexpr Versions kVersions[] = {
    {"1.2.6", ""}, {"1.2.6", "1.10.0"}, {"0", "1"}, {"1.10", "2.0.0.0"}, {"2147483647.1", "-1"}, {"", ""},
};

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

void RequireOrder(const juce::String& a, const juce::String& b)
{
    Require(Sign(CompareVersionNumbers(a, b)) == -Sign(CompareVersionNumbers(b, a)));
    Require(CompareVersionNumbers(a, a) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Versions& versions = kVersions[(data[0] & 0x7F) % std::size(kVersions)];
    juce::String feed;
    if ((data[0] & 0x80) != 0) {
        feed = juce::String::fromUTF8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    } else {
        // As the check reads the answer of its request.
        juce::MemoryInputStream answer(data + 1, size - 1, false);
        feed = answer.readEntireStreamAsString();
    }

    const auto result = VersionChecker::EvaluateFeed(feed, "Tessary", versions.running, versions.skipped);
    if (result.kind == VersionChecker::FeedResult::newVersion) {
        Require(result.url.startsWithIgnoreCase("https://"));
        Require(result.version != juce::String(versions.skipped));
        Require(CompareVersionNumbers(result.version, versions.running) > 0);
        RequireOrder(result.version, versions.running);
    } else {
        Require(result.version.isEmpty() && result.url.isEmpty());
    }
    // The answer's first line as a version against the running one (text that is not UTF-8
    // is no version: it would be read past its end).
    if ((data[0] & 0x80) == 0)
        RequireOrder(feed.upToFirstOccurrenceOf("\n", false, false), versions.running);
    return 0;
}
