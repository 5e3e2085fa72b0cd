#pragma once

#include "ProcessResultHandler.h"
#include "Service.h"

#include <memory>
#include <string>
#include <vector>

namespace Bonjour
{
// Browses for the instances of one service type in one domain and keeps one Service for
// each instance found.
class ServiceBrowser
{
public:
    // Found, lost and browse error come on the "Bonjour" thread; browse started and
    // stopped on the thread that calls Browse, Stop or the destructor.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void OnServiceFound(ServiceBrowser* /*browser*/, Service* /*service*/, bool /*moreComing*/) {}
        // The service is deleted right after this call: drop every pointer to it here.
        virtual void OnServiceLost(ServiceBrowser* /*browser*/, Service* /*service*/, bool /*moreComing*/) {}
        virtual void OnBrowseStarted(ServiceBrowser* /*browser*/) {}
        virtual void OnBrowseError(ServiceBrowser* /*browser*/, uint32_t /*interfaceIndex*/,
                                   DNSServiceErrorType /*errorCode*/)
        {
        }
        virtual void OnBrowseStopped(ServiceBrowser* /*browser*/) {}
    };

    class ServiceEnumerator;
    using ServiceList = std::vector<std::unique_ptr<Service>>;

    ServiceBrowser();
    virtual ~ServiceBrowser();

    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    // Null selects the shared do-nothing delegate.
    void SetDelegate(Delegate* newDelegate);

    // Starts over: the services of an earlier browse are deleted without being reported lost.
    // Answers the result of the DNS-SD call; an owner that tries again until the DNS-SD
    // service is back asks for no report of its absence.
    DNSServiceErrorType Browse(const std::string& type, const std::string& domain, bool reportMissingService = true);
    // Ends the browse; the services found stay.
    void Stop();
    bool IsBrowsing() const { return enumerator != nullptr; }

    // The found service with exactly these texts, or the end of the list.
    ServiceList::const_iterator FindService(const std::string& name, const std::string& type,
                                            const std::string& domain) const;
    // The found services in the order first reported; changed on the "Bonjour" thread.
    const ServiceList& GetServices() const { return services; }

    void OnBrowseReply(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType errorCode, const char* name,
                       const char* type, const char* domain);

private:
    // Clears the enumerator's back-pointer (waiting for a reply callback that is reaching
    // this browser right now) and lets it go.
    void EndEnumerator();
    void DeleteServices();

    Delegate* delegate;
    ServiceEnumerator* enumerator = nullptr;
    ServiceList services;
};

// The browse operation of a browser.
class ServiceBrowser::ServiceEnumerator : public ProcessResultHandler
{
public:
    explicit ServiceEnumerator(ServiceBrowser* owner) : browser(owner) {}

private:
    friend class ServiceBrowser;
    static void BrowseCallback(DNSServiceRef serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                               DNSServiceErrorType errorCode, const char* name, const char* type, const char* domain,
                               void* context);
    ServiceBrowser* browser;
};
} // namespace Bonjour
