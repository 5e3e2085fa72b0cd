#pragma once

#include <juce_events/juce_events.h>

#include <string>

namespace Corvane::Common
{
// Waits, on a thread of its own, for an instrument to answer again, and then tells the
// listener once. An instrument answers when its server's notifications reach us: it sends
// a ping every second. A port that takes connections proves nothing, since the system takes
// them for a server that is stopped or hangs. Watched are an instrument that was announced
// but did not answer, and one whose connection was lost. Either may come back with the very
// records of its announcement (restarted after a crash, announced before it listened, or
// never gone from DNS-SD because only the process stalled), which gives the discovery no new
// event, so without this nothing would try again.
class DeviceAnswerWatch : private juce::Thread
{
public:
    // Posted to the listener when the instrument answers.
    class AnsweredMessage : public juce::Message
    {
    public:
        explicit AnsweredMessage(const juce::String& answeredHost) : host(answeredHost) {}
        const juce::String host;
    };

    // Each look resolves the host again (its address may have changed) and listens this
    // long for a notification, which comes within a second of the server's answer.
    static constexpr int kListenMs = 3000;
    // The pause after a look that found no address or could not listen.
    static constexpr int kProbeIntervalMs = 1000;

    // requestPort: the instrument's request port; its notifications come on the next one.
    DeviceAnswerWatch(juce::MessageListener& listener, const juce::String& host, int requestPort);
    ~DeviceAnswerWatch() override;

    const juce::String& GetHost() const { return host; }

private:
    enum class Look
    {
        answered,
        silent,
        unreachable
    };

    void run() override;
    Look ListenOnce();
    // "tcp://address:port" of the notifications, or empty when the host does not resolve.
    std::string NotificationEndpoint() const;

    juce::MessageListener& listener;
    const juce::String host;
    const int notificationPort;
};
} // namespace Corvane::Common
