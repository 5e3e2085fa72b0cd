/*
 * Announces one DNS-SD service instance or looks up its host, port and TXT record, and hands the
 * outcome to a delegate. Publish and Resolve each create a handler; its static callback gets the
 * reply on the "Bonjour" thread and passes it to the service while the two are still attached.
 * StopPublishing, which the destructor also runs, detaches and releases both handlers. Host, port
 * and TXT record are shared between threads under valuesMutex.
 */
#include "Service.h"

#include <arpa/inet.h>

#include <cstdio>

namespace Bonjour
{
namespace
{
Service::Delegate& DefaultDelegate()
{
    // Lives to the very end: services destroyed during static destruction still call it.
    static Service::Delegate* const shared = new Service::Delegate();
    return *shared;
}

// Building a std::string from a null pointer is undefined, so null becomes empty.
std::string Text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}
} // namespace

Service::Service(const std::string& domainToUse, const std::string& typeToUse, const std::string& nameToUse)
    : Service(domainToUse, typeToUse, nameToUse, 0)
{
}

Service::Service(const std::string& domainToUse, const std::string& typeToUse, const std::string& nameToUse,
                 uint16_t portToUse)
    : domain(domainToUse), name(nameToUse), type(typeToUse), port(portToUse), delegate(&DefaultDelegate())
{
}

Service::~Service()
{
    // A service still publishing or resolving calls its delegate from here, so the delegate must
    // outlive it or be replaced first.
    StopPublishing();
}

void Service::SetDelegate(Delegate* newDelegate)
{
    // Null selects the shared default, so callers of the delegate need no null check.
    delegate.store(newDelegate != nullptr ? newDelegate : &DefaultDelegate());
}

DNSServiceErrorType Service::Publish(DNSServiceFlags flags, bool reportMissingService)
{
    // A publisher stays set even when Register failed, so a new try, or announcing changed values,
    // needs StopPublishing first.
    if (publisher != nullptr)
        return kDNSServiceErr_NoError;

    std::string record, announcedHost;
    uint16_t announcedPort;
    {
        // Copied so that neither the DNS-SD call nor the delegate runs under this non-recursive
        // mutex.
        const std::lock_guard<std::mutex> valuesLock(valuesMutex);
        record = txtRecord;
        announcedHost = host;
        announcedPort = port;
    }
    if (record.size() > kMaxTXTRecordLength)
    {
        // Its length would be cut to 16 bits and a wrong record announced.
        delegate.load()->OnServicePublishError(this, kDNSServiceErr_BadParam);
        return kDNSServiceErr_BadParam;
    }

    auto* newPublisher = new Publisher(this);
    delegate.load()->OnServiceAboutToPublish(this);
    // The port goes out in network byte order: 8080 (0x1F90) is stored as the bytes 1F 90.
    const DNSServiceErrorType result = newPublisher->dnsSd.Register(
        &newPublisher->serviceRef, flags, 0, name.c_str(), type.c_str(), domain.c_str(), announcedHost.c_str(),
        htons(announcedPort), (uint16_t) record.size(), record.empty() ? nullptr : record.data(),
        &Publisher::RegisterCallback, newPublisher);
    // Start needs the reference that Register filled in; after a failure it registers nothing.
    // Retain raises the count to 1, which the Release in StopPublishing brings back to 0.
    newPublisher->Start(reportMissingService);
    newPublisher->Retain();
    publisher = newPublisher;
    return result;
}

void Service::Resolve(int /*timeoutMs*/)
{
    if (resolver != nullptr)
        return;
    // Cleared before the new operation exists, since its reply may arrive on the other thread
    // right after Start.
    resolved.store(false, std::memory_order_release);
    // A reply of an earlier resolve must not answer a wait for this one.
    resolveEvent.reset();
    auto* newResolver = new Resolver(this);
    newResolver->dnsSd.Resolve(&newResolver->serviceRef, 0, 0, name.c_str(), type.c_str(), domain.c_str(),
                               &Resolver::ResolveCallback, newResolver);
    newResolver->Start();
    newResolver->Retain();
    resolver = newResolver;
}

bool Service::ResolveAndWait(int timeoutMs)
{
    if (IsResolved())
        return true;
    Resolve(timeoutMs);
    // Not for the "Bonjour" thread, which would block the very reply it waits for. An error reply
    // does not set the event, so the wait goes on; after a timeout the resolve keeps running and
    // may still succeed.
    resolveEvent.tryWait(timeoutMs);
    return IsResolved();
}

void Service::StopPublishing()
{
    if (publisher == nullptr && resolver == nullptr)
        return;
    // Waits for a reply callback that is reaching this service right now.
    if (publisher != nullptr)
    {
        // The lock's scope must end before Release, which can delete the handler and this mutex
        // with it.
        const std::lock_guard<std::recursive_mutex> ownerLock(publisher->ownerMutex);
        publisher->service = nullptr;
    }
    if (resolver != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> ownerLock(resolver->ownerMutex);
        resolver->service = nullptr;
    }
    if (publisher != nullptr)
        publisher->Release();
    if (resolver != nullptr)
        resolver->Release();
    publisher = nullptr;
    resolver = nullptr;
    // One report covers both operations. The resolved flag and values stay as they were.
    delegate.load()->OnServiceStopped(this);
}

std::string Service::GetHost() const
{
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    return host;
}

uint16_t Service::GetPort() const
{
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    return port;
}

std::string Service::GetTXTRecord() const
{
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    return txtRecord;
}

void Service::SetHost(const std::string& newHost)
{
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    host = newHost;
}

void Service::SetPort(uint16_t newPort)
{
    // A running announcement keeps its old port; Publish reads this only when it starts.
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    port = newPort;
}

void Service::SetTXTRecord(const std::string& newRecord)
{
    const std::lock_guard<std::mutex> valuesLock(valuesMutex);
    txtRecord = newRecord;
}

void Service::OnResolveReply(uint32_t interfaceIndex, DNSServiceErrorType errorCode, const char* hostTarget,
                             uint16_t portInNetworkOrder, uint16_t txtLength, const unsigned char* txtBytes)
{
    // An error keeps the earlier values and flag, and the resolver stays in place for a later
    // reply.
    if (errorCode != kDNSServiceErr_NoError)
    {
        delegate.load()->OnServiceResolveError(this, interfaceIndex, errorCode);
        std::printf("DNSServiceResolve Error #%d\n", (int) errorCode);
        return;
    }
    {
        const std::lock_guard<std::mutex> valuesLock(valuesMutex);
        host = Text(hostTarget);
        port = ntohs(portInNetworkOrder);
        // TXT data is binary and may contain zero bytes, so its length decides, not a terminator.
        txtRecord =
            txtBytes != nullptr ? std::string(reinterpret_cast<const char*>(txtBytes), txtLength) : std::string();
    }
    // Values first, then the flag, then the event: whoever sees the flag sees the values.
    resolved.store(true, std::memory_order_release);
    resolveEvent.set();
    // Called without valuesMutex, so the delegate can use the getters. Nothing touches the service
    // afterwards, as the delegate may delete it.
    delegate.load()->OnServiceResolved(this);
}

void Service::OnRegisterReply(DNSServiceErrorType errorCode)
{
    if (errorCode == kDNSServiceErr_NoError)
        delegate.load()->OnServicePublished(this);
    else
        delegate.load()->OnServicePublishError(this, errorCode);
}

void Service::Publisher::RegisterCallback(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType errorCode, const char*,
                                          const char*, const char*, void* context)
{
    // The context is the handler, not the service, so it stays valid after the service has gone.
    auto* self = static_cast<Publisher*>(context);
    const std::lock_guard<std::recursive_mutex> ownerLock(self->ownerMutex);
    if (self->service != nullptr)
        self->service->OnRegisterReply(errorCode);
}

void Service::Resolver::ResolveCallback(DNSServiceRef, DNSServiceFlags, uint32_t interfaceIndex,
                                        DNSServiceErrorType errorCode, const char*, const char* hostTarget,
                                        uint16_t port, uint16_t txtLength, const unsigned char* txtRecord,
                                        void* context)
{
    auto* self = static_cast<Resolver*>(context);
    // Held through the delegate call: StopPublishing on another thread waits here, while one made
    // from within the callback passes.
    const std::lock_guard<std::recursive_mutex> ownerLock(self->ownerMutex);
    if (self->service != nullptr)
        self->service->OnResolveReply(interfaceIndex, errorCode, hostTarget, port, txtLength, txtRecord);
}
} // namespace Bonjour
