#include "ServiceBrowser.h"

namespace Bonjour
{
namespace service_browser
{
namespace
{
ServiceBrowser::Delegate& DefaultDelegate()
{
    static ServiceBrowser::Delegate* const shared = new ServiceBrowser::Delegate();
    return *shared;
}

std::string Text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}
} // namespace
} // namespace service_browser

ServiceBrowser::ServiceBrowser() : delegate(&service_browser::DefaultDelegate())
{
}

ServiceBrowser::~ServiceBrowser()
{
    Stop();
    DeleteServices();
}

void ServiceBrowser::SetDelegate(Delegate* newDelegate)
{
    delegate = newDelegate != nullptr ? newDelegate : &service_browser::DefaultDelegate();
}

DNSServiceErrorType ServiceBrowser::Browse(const std::string& type, const std::string& domain,
                                           bool reportMissingService)
{
    // Replies of the earlier browse are cut off before its services go, so none of them
    // can reach a list that is being emptied or add a stale service to the new one.
    ServiceEnumerator* earlier = enumerator;
    if (earlier != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> ownerLock(earlier->ownerMutex);
        earlier->browser = nullptr;
    }
    DeleteServices();

    auto* newEnumerator = new ServiceEnumerator(this);
    delegate->OnBrowseStarted(this);
    const DNSServiceErrorType result =
        newEnumerator->dnsSd.Browse(&newEnumerator->serviceRef, 0, 0, type.c_str(), domain.c_str(),
                                    &ServiceEnumerator::BrowseCallback, newEnumerator);
    newEnumerator->Start(reportMissingService);
    newEnumerator->Retain();
    enumerator = newEnumerator;
    if (earlier != nullptr)
        earlier->Release();
    return result;
}

void ServiceBrowser::Stop()
{
    if (enumerator == nullptr)
        return;
    EndEnumerator();
    delegate->OnBrowseStopped(this);
}

void ServiceBrowser::EndEnumerator()
{
    {
        const std::lock_guard<std::recursive_mutex> ownerLock(enumerator->ownerMutex);
        enumerator->browser = nullptr;
    }
    enumerator->Release();
    enumerator = nullptr;
}

void ServiceBrowser::DeleteServices()
{
    // Each one that was resolving reports stopped to its own delegate.
    ServiceList doomed;
    doomed.swap(services);
    doomed.clear();
}

ServiceBrowser::ServiceList::const_iterator ServiceBrowser::FindService(const std::string& name,
                                                                        const std::string& type,
                                                                        const std::string& domain) const
{
    for (auto it = services.begin(); it != services.end(); ++it)
        if ((*it)->GetName() == name && (*it)->GetType() == type && (*it)->GetDomain() == domain)
            return it;
    return services.end();
}

void ServiceBrowser::OnBrowseReply(DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType errorCode,
                                   const char* name, const char* type, const char* domain)
{
    if (errorCode != kDNSServiceErr_NoError)
    {
        delegate->OnBrowseError(this, interfaceIndex, errorCode);
        return;
    }

    const std::string instanceName = service_browser::Text(name), serviceType = service_browser::Text(type),
                      serviceDomain = service_browser::Text(domain);
    const bool moreComing = (flags & kDNSServiceFlagsMoreComing) != 0;
    auto found = FindService(instanceName, serviceType, serviceDomain);
    const bool created = found == services.end();
    if (created)
    {
        services.push_back(std::make_unique<Service>(serviceDomain, serviceType, instanceName));
        found = services.end() - 1;
    }
    Service* service = found->get();

    if ((flags & kDNSServiceFlagsAdd) != 0)
    {
        ++service->browseCount;
        if (created)
            delegate->OnServiceFound(this, service, moreComing);
        return;
    }

    if (--service->browseCount > 0)
        return;
    delegate->OnServiceLost(this, service, moreComing);
    // The delegate may have changed the list; look the service up again.
    for (auto it = services.begin(); it != services.end(); ++it)
    {
        if (it->get() == service)
        {
            std::unique_ptr<Service> lost = std::move(*it);
            services.erase(it);
            lost.reset(); // ends its resolve
            break;
        }
    }
}

void ServiceBrowser::ServiceEnumerator::BrowseCallback(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                       DNSServiceErrorType errorCode, const char* name,
                                                       const char* type, const char* domain, void* context)
{
    auto* self = static_cast<ServiceEnumerator*>(context);
    const std::lock_guard<std::recursive_mutex> ownerLock(self->ownerMutex);
    if (self->browser != nullptr)
        self->browser->OnBrowseReply(flags, interfaceIndex, errorCode, name, type, domain);
}
} // namespace Bonjour
