#include "DeviceAnswerWatch.h"

namespace Corvane::Common
{
namespace
{
// A probe may wait for the host name's lookup as well as for its own timeout.
constexpr int kStopWaitMs = 10000;
} // namespace

DeviceAnswerWatch::DeviceAnswerWatch(juce::MessageListener& listenerToTell, const juce::String& hostToWatch,
                                     int portToWatch)
    : juce::Thread("Device Answer Watch"), listener(listenerToTell), host(hostToWatch), port(portToWatch)
{
    startThread();
}

DeviceAnswerWatch::~DeviceAnswerWatch()
{
    stopThread(kStopWaitMs);
}

void DeviceAnswerWatch::run()
{
    while (!threadShouldExit())
    {
        juce::StreamingSocket socket;
        if (socket.connect(host, port, kProbeTimeoutMs))
        {
            socket.close();
            // The listener's own reference is weak: a message for a listener gone is dropped.
            listener.postMessage(new AnsweredMessage(host));
            return;
        }
        wait(kProbeIntervalMs);
    }
}
} // namespace Corvane::Common
