#include "NetworkDiscovery.h"

#include <algorithm>

namespace Corvane
{
class NetworkDiscovery::BrowseRetry : public juce::Timer
{
public:
    explicit BrowseRetry(NetworkDiscovery& owner) : discovery(owner) {}

    void timerCallback() override
    {
        stopTimer();
        discovery.BrowseAgainIfLost();
    }

private:
    NetworkDiscovery& discovery;
};

NetworkDiscovery::NetworkDiscovery(const juce::StringArray& names)
    : browser(std::make_unique<Bonjour::ServiceBrowser>()), deviceNames(names),
      browseRetry(std::make_unique<BrowseRetry>(*this))
{
    browser->SetDelegate(this);
    StartBrowse(true);
}

NetworkDiscovery::~NetworkDiscovery()
{
    // No browse reply reaches us once this returns.
    browser->Stop();
    {
        const juce::ScopedLock scopedLock(GetLock());
        foundServices.clear();
        reportedServices.clear();
    }
    deviceNames.clear();
    // Each service still resolving reports stopped, which touches nothing here.
    browser.reset();
    stopTimer();
    browseRetry->stopTimer();
}

void NetworkDiscovery::StartBrowse(bool reportMissingService)
{
    browseLost.Starting();
    browseLost.Started(browser->Browse(kServiceType, kDomain, reportMissingService));
    if (browseLost.IsLost())
        browseRetry->startTimer(kBrowseRetryMs);
}

void NetworkDiscovery::BrowseAgainIfLost()
{
    if (!browseLost.IsLost())
        return;
    // Starting over deletes the services found: no reply of the dropped browse may reach
    // the lists from here on, and they must not hold those services any more.
    browser->Stop();
    bool dropped = false;
    {
        const juce::ScopedLock scopedLock(GetLock());
        dropped = !foundServices.isEmpty();
        foundServices.clear();
        reportedServices.clear();
    }
    StartBrowse(false);
    // As if they were lost; the new browse finds again those that are still there.
    if (dropped)
        startTimer(kReportDelayMs);
}

void NetworkDiscovery::GetDeviceNames(std::vector<ListedDevice>& deviceNameList) const
{
    const juce::ScopedLock scopedLock(GetLock());
    deviceNameList.clear();
    for (auto* service : reportedServices)
    {
        ListedDevice entry { juce::String::fromUTF8(service->GetName().c_str()),
                             juce::String::fromUTF8(service->GetHost().c_str()), service->GetPort() };
        if (entry.name.isEmpty() || entry.host.isEmpty())
            continue;
        // After any equal name, so equal names keep their report order.
        const auto position =
            std::upper_bound(deviceNameList.begin(), deviceNameList.end(), entry,
                             [](const ListedDevice& a, const ListedDevice& b) { return a.name.compare(b.name) < 0; });
        deviceNameList.insert(position, std::move(entry));
    }
}

int NetworkDiscovery::GetNumFoundDevices() const
{
    const juce::ScopedLock scopedLock(GetLock());
    return (int) reportedServices.size();
}

void NetworkDiscovery::OnServiceFound(Bonjour::ServiceBrowser*, Bonjour::Service* service, bool)
{
    service->SetDelegate(this);
    service->Resolve(kResolveTimeoutMs);
    {
        const juce::ScopedLock scopedLock(GetLock());
        foundServices.add(service);
    }
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::OnServiceLost(Bonjour::ServiceBrowser*, Bonjour::Service* service, bool)
{
    {
        const juce::ScopedLock scopedLock(GetLock());
        foundServices.removeAllInstancesOf(service);
        // The browser deletes the service when this returns, before the next report.
        reportedServices.erase(std::remove(reportedServices.begin(), reportedServices.end(), service),
                               reportedServices.end());
    }
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::OnBrowseError(Bonjour::ServiceBrowser*, uint32_t, DNSServiceErrorType errorCode)
{
    browseLost.OnError(errorCode);
    if (browseLost.IsLost())
        browseRetry->startTimer(kBrowseRetryMs);
}

void NetworkDiscovery::OnServiceResolveError(Bonjour::Service*, uint32_t, DNSServiceErrorType)
{
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::OnServiceResolved(Bonjour::Service*)
{
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::timerCallback()
{
    const juce::ScopedLock scopedLock(GetLock());
    stopTimer();
    reportedServices.clear();
    int32_t numUnresolved = 0;
    for (auto* service : foundServices)
    {
        if (!service->IsResolved())
        {
            ++numUnresolved;
            continue;
        }
        const auto name = juce::String::fromUTF8(service->GetName().c_str());
        // One entry per instrument, however many device names its name begins with.
        const bool supported = std::any_of(deviceNames.begin(), deviceNames.end(),
                                           [&name](const juce::String& device) { return name.startsWith(device); });
        if (supported)
            reportedServices.push_back(service);
    }
    if (delegate != nullptr)
        delegate->DevicesChanged(reportedServices, numUnresolved);
}
} // namespace Corvane
