#pragma once

#include "ProcessResultHandler.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Bonjour
{
// One DNS-SD service instance: found by a browse and resolved to host, port and TXT
// record, or built by its owner and published (registered) from this process.
class Service
{
public:
    // A TXT record's length travels as a 16-bit count.
    static constexpr size_t kMaxTXTRecordLength = 65535;

    // Callbacks of replies come on the "Bonjour" thread; about-to-publish and stopped
    // come on the thread that calls Publish, StopPublishing or the destructor.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void OnServiceAboutToPublish(Service* /*service*/) {}
        virtual void OnServicePublishError(Service* /*service*/, DNSServiceErrorType /*errorCode*/) {}
        virtual void OnServicePublished(Service* /*service*/) {}
        virtual void OnServiceResolveError(Service* /*service*/, uint32_t /*interfaceIndex*/,
                                           DNSServiceErrorType /*errorCode*/)
        {
        }
        virtual void OnServiceResolved(Service* /*service*/) {}
        virtual void OnServiceStopped(Service* /*service*/) {}
    };

    class Publisher;
    class Resolver;

    // A browsed instance: nothing known until it is resolved.
    Service(const std::string& domain, const std::string& type, const std::string& name);
    // A service of this process to publish on the given port.
    Service(const std::string& domain, const std::string& type, const std::string& name, uint16_t port);
    ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Null selects the shared do-nothing delegate.
    void SetDelegate(Delegate* newDelegate);
    Delegate* GetDelegate() const { return delegate.load(); }

    // Registers the service unless a registration runs. Answers the result of the DNS-SD
    // call; a TXT record too long for its 16-bit length is refused with
    // kDNSServiceErr_BadParam (also reported as a publish error) and nothing is sent. An
    // owner that tries again until the DNS-SD service is back asks for no report of its
    // absence.
    DNSServiceErrorType Publish(DNSServiceFlags flags, bool reportMissingService = true);
    // Starts resolving unless a resolve runs; it runs until answered or stopped, so the
    // time-out is not used. A later reply for the instance updates the values again.
    void Resolve(int timeoutMs);
    // True at once when resolved; else resolves and waits up to the time-out for the
    // reply. Never call it on the "Bonjour" thread: only that thread processes the reply.
    bool ResolveAndWait(int timeoutMs);
    // Ends the registration and the resolve.
    void StopPublishing();

    const std::string& GetDomain() const { return domain; }
    const std::string& GetName() const { return name; }
    const std::string& GetType() const { return type; }
    // Copies: a later resolve reply may rewrite the values on the "Bonjour" thread.
    std::string GetHost() const;
    uint16_t GetPort() const;
    std::string GetTXTRecord() const;
    bool IsResolved() const { return resolved.load(std::memory_order_acquire); }
    // Add replies minus remove replies received for this instance by its browser.
    int GetBrowseCount() const { return browseCount; }

    // What to announce when publishing; an empty host announces the machine's own.
    void SetHost(const std::string& newHost);
    void SetPort(uint16_t newPort);
    void SetTXTRecord(const std::string& newRecord);

    bool IsPublishing() const { return publisher != nullptr; }
    bool IsResolving() const { return resolver != nullptr; }

private:
    friend class ServiceBrowser;

    void OnResolveReply(uint32_t interfaceIndex, DNSServiceErrorType errorCode, const char* hostTarget,
                        uint16_t portInNetworkOrder, uint16_t txtLength, const unsigned char* txtRecord);
    void OnRegisterReply(DNSServiceErrorType errorCode);

    const std::string domain;
    const std::string name;
    const std::string type;

    mutable std::mutex valuesMutex; // guards host, port and TXT record
    std::string host;
    std::string txtRecord;
    uint16_t port = 0;

    std::atomic<Delegate*> delegate;
    std::atomic<bool> resolved { false };
    Poco::Event resolveEvent { Poco::Event::EVENT_AUTORESET };
    Publisher* publisher = nullptr;
    Resolver* resolver = nullptr;
    int browseCount = 0; // changed by the browser on the "Bonjour" thread
};

// The registration of a published service.
class Service::Publisher : public ProcessResultHandler
{
public:
    explicit Publisher(Service* owner) : service(owner) {}

private:
    friend class Service;
    static void RegisterCallback(DNSServiceRef serviceRef, DNSServiceFlags flags, DNSServiceErrorType errorCode,
                                 const char* name, const char* type, const char* domain, void* context);
    Service* service;
};

// The resolve of a browsed service.
class Service::Resolver : public ProcessResultHandler
{
public:
    explicit Resolver(Service* owner) : service(owner) {}

private:
    friend class Service;
    static void ResolveCallback(DNSServiceRef serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                DNSServiceErrorType errorCode, const char* fullName, const char* hostTarget,
                                uint16_t port, uint16_t txtLength, const unsigned char* txtRecord, void* context);
    Service* service;
};
} // namespace Bonjour
