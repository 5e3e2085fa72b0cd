#pragma once

#include <juce_events/juce_events.h>

namespace Corvane::Common
{
// Waits, on a thread of its own, for an instrument that was announced but did not answer
// to take connections on its request port, and then tells the listener once. An
// instrument that comes back with the very records of its stale announcement (restarted
// after a crash, or announced before it listened) gives the discovery no new event, so
// without this nothing would try again.
class DeviceAnswerWatch : private juce::Thread
{
public:
    // Posted to the listener when the port takes a connection.
    class AnsweredMessage : public juce::Message
    {
    public:
        explicit AnsweredMessage(const juce::String& answeredHost) : host(answeredHost) {}
        const juce::String host;
    };

    static constexpr int kProbeIntervalMs = 1000;
    static constexpr int kProbeTimeoutMs = 500;

    DeviceAnswerWatch(juce::MessageListener& listener, const juce::String& host, int port);
    ~DeviceAnswerWatch() override;

    const juce::String& GetHost() const { return host; }

private:
    void run() override;

    juce::MessageListener& listener;
    const juce::String host;
    const int port;
};
} // namespace Corvane::Common
