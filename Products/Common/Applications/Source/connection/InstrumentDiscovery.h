#pragma once

#include "NetworkDiscovery.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Corvane::Common
{
// The application's discovery of instruments, which also tells whether the machine's
// DNS-SD service is there: a musician who starts the application from a launcher never
// sees what goes to standard error. The service is asked right before each start of the
// discovery's browse, the first and each retry, so that it answers as that browse will
// be; a browse that the service drops says that it went.
class InstrumentDiscovery : public NetworkDiscovery, private juce::AsyncUpdater
{
public:
    // Runs on the GUI thread whenever the answer changes.
    using ServiceChanged = std::function<void(bool available)>;

    // serviceAvailable: what IsServiceRunning answered just before; the browse that the
    // base starts here calls no override yet.
    InstrumentDiscovery(const juce::StringArray& deviceNames, bool serviceAvailable, ServiceChanged onChange);
    ~InstrumentDiscovery() override;

    // Whether the DNS-SD service takes a browse now; the browse goes at once.
    static bool IsServiceRunning();

    bool IsServiceAvailable() const { return serviceAvailable.load(); }

    // Bonjour::ServiceBrowser::Delegate: started on the GUI thread, errors on "Bonjour".
    void OnBrowseStarted(Bonjour::ServiceBrowser* browser) override;
    void OnBrowseError(Bonjour::ServiceBrowser* browser, uint32_t interfaceIndex,
                       DNSServiceErrorType errorCode) override;

private:
    void SetServiceAvailable(bool available);
    void handleAsyncUpdate() override;

    std::atomic<bool> serviceAvailable;
    const ServiceChanged onServiceChanged;
};
} // namespace Corvane::Common
