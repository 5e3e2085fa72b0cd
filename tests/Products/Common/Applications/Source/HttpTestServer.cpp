/*
 * Answers HTTP requests one after another on a background thread. The test's thread sets the
 * answer and reads the request lines while run serves connections, so a mutex guards what they
 * share.
 */
#include "HttpTestServer.h"

#include <memory>

namespace
{
constexpr int kReadTimeoutMs = 2000;
}

HttpTestServer::HttpTestServer() : juce::Thread("HttpTestServer")
{
    // The port is settled before the thread starts and not changed later, so it is read without
    // the lock; it stays 0 if listening fails.
    if (listener.createListener(0, "127.0.0.1"))
        port = listener.getBoundPort();
    startThread();
}

HttpTestServer::~HttpTestServer()
{
    signalThreadShouldExit();
    // Closing the listener ends the wait for a connection, so that run can return before
    // stopThread gives up.
    listener.close();
    stopThread(5000);
}

void HttpTestServer::SetResponse(int newStatus, const juce::String& newBody)
{
    const std::lock_guard<std::mutex> guard(lock);
    status = newStatus;
    body = newBody;
}

juce::StringArray HttpTestServer::GetRequestLines() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return requestLines;
}

void HttpTestServer::run()
{
    while (!threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> peer(listener.waitForNextConnection());
        if (peer == nullptr)
            return;
        // The request head ends with an empty line; the feed request has no body.
        juce::String head;
        char c = 0;
        // The timeout applies to each byte, not to the whole head. A head cut short is still
        // recorded and answered.
        while (!head.endsWith("\r\n\r\n") && peer->waitUntilReady(true, kReadTimeoutMs) == 1
               && peer->read(&c, 1, true) == 1)
            head += c;
        int responseStatus = 0;
        juce::String responseBody;
        {
            // Copied under the lock and sent outside it, so a slow client does not hold up the
            // test.
            const std::lock_guard<std::mutex> guard(lock);
            requestLines.add(head.upToFirstOccurrenceOf("\r\n", false, false));
            responseStatus = status;
            responseBody = body;
        }
        const auto bytes = responseBody.toStdString();
        const juce::String response =
            "HTTP/1.1 " + juce::String(responseStatus) + " Status\r\nContent-Type: application/xml\r\n"
            + "Content-Length: " + juce::String((int) bytes.size()) + "\r\nConnection: close\r\n\r\n";
        const auto header = response.toStdString();
        peer->write(header.data(), (int) header.size());
        peer->write(bytes.data(), (int) bytes.size());
        peer->close();
    }
}
