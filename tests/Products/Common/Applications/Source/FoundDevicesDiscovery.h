/*
 * Fills the list of reported services with made-up entries, so that code reading the list can be
 * tested without a network search. This class owns the entries and the base list points at them,
 * so both change together under the base's lock.
 */
#pragma once

#include "ClientApplicationBase.h"
#include "NetworkDiscovery.h"
#include "Service.h"

#include <memory>
#include <string>
#include <vector>

// A discovery whose found-device list the test fills directly: resolved instruments on the
// application's port, and others on a port it does not reach.
class FoundDevicesDiscovery : public Corvane::NetworkDiscovery
{
public:
    FoundDevicesDiscovery() : NetworkDiscovery(juce::StringArray()) {}
    // Empties the base's list while the entries still exist; the member that owns them is
    // destroyed before the base.
    ~FoundDevicesDiscovery() override { SetFoundDevices(0, 0); }

    void SetFoundDevices(int reachable, int elsewhere)
    {
        const juce::ScopedLock scopedLock(GetLock());
        reportedServices.clear();
        services.clear();
        for (int i = 0; i < reachable + elsewhere; ++i)
        {
            services.push_back(std::make_unique<Bonjour::Service>("local.", "_tavu-synth._tcp",
                                                                  "Tavu strelline " + std::to_string(i)));
            services.back()->SetHost("127.0.0.2.");
            // SetFoundDevices(2, 1) gives entries 0 and 1 the application's port and entry 2 the
            // other one.
            services.back()->SetPort(i < reachable ? (uint16_t) Corvane::Common::ClientApplicationBase::kRequestPort
                                                   : kOtherPort);
            reportedServices.push_back(services.back().get());
        }
    }

private:
    static constexpr uint16_t kOtherPort = 50010;
    std::vector<std::unique_ptr<Bonjour::Service>> services;
};
