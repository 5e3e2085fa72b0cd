#include "DeviceAnswerWatch.h"

#include "ZmqContext.h"

#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>
#include <zmq.hpp>

#include <chrono>

namespace Corvane::Common
{
namespace
{
// A look may wait for the host name's lookup as well as for its listening.
constexpr int kStopWaitMs = 10000;
// How often a look checks whether the watch is to end.
constexpr int kListenSliceMs = 100;
} // namespace

DeviceAnswerWatch::DeviceAnswerWatch(juce::MessageListener& listenerToTell, const juce::String& hostToWatch,
                                     int requestPort)
    : juce::Thread("Device Answer Watch"), listener(listenerToTell), host(hostToWatch),
      notificationPort(requestPort + 1)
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
        const Look look = ListenOnce();
        if (look == Look::answered)
        {
            // The listener's own reference is weak: a message for a listener gone is dropped.
            listener.postMessage(new AnsweredMessage(host));
            return;
        }
        if (look == Look::unreachable)
            wait(kProbeIntervalMs);
    }
}

DeviceAnswerWatch::Look DeviceAnswerWatch::ListenOnce()
{
    const std::string endpoint = NotificationEndpoint();
    if (endpoint.empty())
        return Look::unreachable;
    try
    {
        // A socket of its own for each look, so that a stalled handshake or an address
        // gone ends with it.
        zmq::socket_t socket(API::ZmqContext::GetInstance(), zmq::socket_type::sub);
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::ipv6, 1);
        socket.connect(endpoint);
        socket.set(zmq::sockopt::subscribe, "");
        for (int listened = 0; listened < kListenMs && !threadShouldExit(); listened += kListenSliceMs)
        {
            zmq::pollitem_t item { socket.handle(), 0, ZMQ_POLLIN, 0 };
            if (zmq::poll(&item, 1, std::chrono::milliseconds(kListenSliceMs)) > 0)
                return Look::answered;
        }
        return Look::silent;
    }
    catch (const zmq::error_t&)
    {
        return Look::unreachable;
    }
}

std::string DeviceAnswerWatch::NotificationEndpoint() const
{
    // As the client connects: DNS-SD reports host names with a final dot.
    std::string name = host.trimCharactersAtEnd(".").toStdString();
    if (name.empty())
        return {};
    try
    {
        const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(name);
        if (!entry.addresses().empty())
            name = entry.addresses().front().toString();
    }
    catch (const Poco::Exception&)
    {
        return {};
    }
    return "tcp://" + name + ":" + std::to_string(notificationPort);
}
} // namespace Corvane::Common
