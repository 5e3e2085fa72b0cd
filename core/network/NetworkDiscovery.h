#pragma once

#include "LostOperation.h"
#include "Service.h"
#include "ServiceBrowser.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{
// Finds instruments on the local network: browses for the instruments' service type,
// resolves every instance found, and 100 ms after the last change reports the resolved
// instances whose name begins with a supported device name. When the DNS-SD service drops
// the browse (its daemon stops or restarts) or is not there at the start, the discovery
// browses again, quietly, until the service takes it.
class NetworkDiscovery : public Bonjour::ServiceBrowser::Delegate, public Bonjour::Service::Delegate, public juce::Timer
{
public:
    static constexpr const char* kServiceType = "_tavu-synth._tcp";
    static constexpr const char* kDomain = "local.";
    static constexpr int kReportDelayMs = 100;
    // Passed to Resolve, which resolves until answered whatever it is given.
    static constexpr int kResolveTimeoutMs = 5000;
    // How often a browse that the DNS-SD service does not hold is tried again.
    static constexpr int kBrowseRetryMs = 1000;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        // On the GUI thread, with the discovery's lock held. The pointers are valid only
        // during the call.
        virtual void DevicesChanged(const std::vector<Bonjour::Service*>& /*services*/, int32_t /*numUnresolved*/) {}
    };

    // A reported instrument: its instance name, host name and the port it is announced on.
    struct ListedDevice
    {
        juce::String name;
        juce::String host;
        int port = 0;

        bool operator==(const ListedDevice& other) const
        {
            return name == other.name && host == other.host && port == other.port;
        }
    };

    explicit NetworkDiscovery(const juce::StringArray& deviceNames);
    ~NetworkDiscovery() override;

    // Not owned; may be null.
    void SetDelegate(Delegate* newDelegate) { delegate = newDelegate; }

    // The reported services with both a name and a host, sorted by name.
    void GetDeviceNames(std::vector<ListedDevice>& deviceNameList) const;

    // Guards the found and reported services; re-entrant.
    const juce::CriticalSection& GetLock() const { return foundServices.getLock(); }
    // The number of services in the last report, read under the lock.
    int GetNumFoundDevices() const;

    void OnServiceFound(Bonjour::ServiceBrowser* browser, Bonjour::Service* service, bool moreComing) override;
    void OnServiceLost(Bonjour::ServiceBrowser* browser, Bonjour::Service* service, bool moreComing) override;
    void OnBrowseError(Bonjour::ServiceBrowser* browser, uint32_t interfaceIndex,
                       DNSServiceErrorType errorCode) override;
    void OnServiceResolveError(Bonjour::Service* service, uint32_t interfaceIndex,
                               DNSServiceErrorType errorCode) override;
    void OnServiceResolved(Bonjour::Service* service) override;
    void timerCallback() override;

protected:
    std::unique_ptr<Bonjour::ServiceBrowser> browser;
    juce::Array<Bonjour::Service*, juce::CriticalSection> foundServices;
    std::vector<Bonjour::Service*> reportedServices;
    juce::StringArray deviceNames;
    Delegate* delegate = nullptr;

private:
    class BrowseRetry;

    void StartBrowse(bool reportMissingService);
    // On the GUI thread, from the retry timer.
    void BrowseAgainIfLost();

    Bonjour::LostOperation browseLost;
    std::unique_ptr<BrowseRetry> browseRetry;
};
} // namespace Corvane
