#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>

namespace Corvane::Testing
{
// The system bus and mDNS daemon of one test, in a network namespace of their own
// (avahi-namespace.sh), held by the script until its input closes: nothing reaches the
// machine's network.
class AvahiNamespace
{
public:
    enum class State
    {
        ready,
        skip,
        fail
    };

    // The script's logs go to the folder, which must exist.
    explicit AvahiNamespace(const juce::File& folderToUse) : folder(folderToUse) {}
    ~AvahiNamespace();
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    // Starts the daemons; the message says why not, or holds the bus address when ready.
    State Start(std::string& message);
    // Stops the mDNS daemon and starts it again; false when it does not answer again.
    bool Restart() { return Command("restart", "RESTARTED"); }
    // One of the script's commands; false when it does not answer as it should.
    bool Command(const std::string& command, const std::string& answer);

    juce::String Log() const { return folder.getChildFile("avahi-daemon.log").loadFileAsString(); }

private:
    std::string ReadLine();

    juce::File folder;
    pid_t pid = 0;
    int toScript = -1, fromScript = -1;
};
} // namespace Corvane::Testing
