#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// A small HTTP server on 127.0.0.1 at a port the system picks: each request gets the
// status and body set last, and the request lines are kept.
class HttpTestServer : private juce::Thread
{
public:
    HttpTestServer();
    ~HttpTestServer() override;

    void SetResponse(int status, const juce::String& body);
    int GetPort() const { return port; }
    juce::String GetAddress() const { return "http://127.0.0.1:" + juce::String(port); }
    juce::StringArray GetRequestLines() const;

private:
    void run() override;

    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex lock;
    int status = 200;
    juce::String body;
    juce::StringArray requestLines;
};
