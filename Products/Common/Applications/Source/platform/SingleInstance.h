#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace Corvane::Common
{
// One running instance per user and application name: the first start listens, a later
// start hands its command line to the first and ends, once told whether the first brought
// its window to the front.
class SingleInstance
{
public:
    // Called on the message thread of the running instance with a later start's command
    // line.
    using Handler = std::function<void(const juce::String& commandLine)>;
    // Called there right after the handler; answers whether the window came to the front.
    using BringToFront = std::function<bool()>;

    explicit SingleInstance(const juce::String& applicationName);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another instance runs and took the command line: this start should end.
    // Otherwise this instance becomes the one that listens (when it can; a failure leaves
    // the program running on its own).
    bool HandOverOrListen(const juce::String& commandLine, Handler handler, BringToFront bringToFront = {});
    // After a handover: waits up to timeoutMs for the running instance's answer; false when
    // it could not bring its window to the front or did not say.
    bool WaitUntilBroughtToFront(int timeoutMs);

    class Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace Corvane::Common
