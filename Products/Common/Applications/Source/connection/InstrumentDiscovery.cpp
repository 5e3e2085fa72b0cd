/*
 * Keeps a flag for whether the DNS-SD service answers and reports changes of it to a callback.
 * Each browse start probes the service and a browse error may clear the flag; both meet in
 * SetServiceAvailable(), which leaves the callback to the message thread.
 */
#include "InstrumentDiscovery.h"

namespace Corvane::Common
{
namespace
{
// The probe is given up before its replies are processed, so there is nothing to do here.
void IgnoreBrowseReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                       const char*, void*)
{
}
} // namespace

InstrumentDiscovery::InstrumentDiscovery(const juce::StringArray& deviceNames, bool available, ServiceChanged onChange)
    : NetworkDiscovery(deviceNames), serviceAvailable(available), onServiceChanged(std::move(onChange))
{
}

InstrumentDiscovery::~InstrumentDiscovery()
{
    // No browse error may reach the updater once it goes, before the base stops the browse.
    browser->Stop();
    cancelPendingUpdate();
}

bool InstrumentDiscovery::IsServiceRunning()
{
    Bonjour::DnsSdInterface& dnsSd = Bonjour::GetDnsSd();
    DNSServiceRef probe = nullptr;
    const DNSServiceErrorType result = dnsSd.Browse(&probe, 0, 0, kServiceType, kDomain, &IgnoreBrowseReply, nullptr);
    // Success needs all three: no error, a reference and a valid socket. The reference is released
    // whatever the outcome, or each probe would leave a browse open.
    const bool running = result == kDNSServiceErr_NoError && probe != nullptr && dnsSd.RefSockFD(probe) >= 0;
    if (probe != nullptr)
        dnsSd.RefDeallocate(probe);
    return running;
}

void InstrumentDiscovery::OnBrowseStarted(Bonjour::ServiceBrowser* startedBrowser)
{
    NetworkDiscovery::OnBrowseStarted(startedBrowser);
    SetServiceAvailable(IsServiceRunning());
}

void InstrumentDiscovery::OnBrowseError(Bonjour::ServiceBrowser* failedBrowser, uint32_t interfaceIndex,
                                        DNSServiceErrorType errorCode)
{
    NetworkDiscovery::OnBrowseError(failedBrowser, interfaceIndex, errorCode);
    if (errorCode == Bonjour::kServiceNotRunning)
        SetServiceAvailable(false);
}

void InstrumentDiscovery::SetServiceAvailable(bool available)
{
    // The exchange compares and stores in one step, as two threads may call this. Changes that
    // come before the update runs are merged into one callback, which gets the latest value.
    if (serviceAvailable.exchange(available) != available)
        triggerAsyncUpdate();
}

void InstrumentDiscovery::handleAsyncUpdate()
{
    if (onServiceChanged)
        onServiceChanged(serviceAvailable.load());
}
} // namespace Corvane::Common
