#pragma once

// Types and constants only: the entry points are looked up at run time (DnsSdLibrary.h).
#include <dns_sd.h>

namespace Bonjour
{
// What the library answers when the machine's DNS-SD service is not running; calls answer
// it as well when the library itself or one of its entry points is missing.
constexpr DNSServiceErrorType kServiceNotRunning = kDNSServiceErr_Unknown;

// The DNS-SD entry points the wrappers call. The process runs on the system library's;
// tests install their own to play the service's side.
class DnsSdInterface
{
public:
    virtual ~DnsSdInterface() = default;

    virtual DNSServiceErrorType Browse(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char* type, const char* domain, DNSServiceBrowseReply callBack,
                                       void* context) = 0;
    virtual DNSServiceErrorType Resolve(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char* name, const char* type, const char* domain,
                                        DNSServiceResolveReply callBack, void* context) = 0;
    // The port travels in network byte order.
    virtual DNSServiceErrorType Register(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         const char* name, const char* type, const char* domain, const char* host,
                                         uint16_t port, uint16_t txtLength, const void* txtRecord,
                                         DNSServiceRegisterReply callBack, void* context) = 0;
    // -1 when there is no socket.
    virtual int RefSockFD(DNSServiceRef serviceRef) = 0;
    virtual DNSServiceErrorType ProcessResult(DNSServiceRef serviceRef) = 0;
    virtual void RefDeallocate(DNSServiceRef serviceRef) = 0;
};

// The entry points that new operations use: the system library's unless others are set.
DnsSdInterface& GetDnsSd();
// Sets the entry points for operations started from now on (null: the system library's);
// returns the earlier ones. Running operations keep the entry points that started them.
DnsSdInterface* SetDnsSd(DnsSdInterface* entryPoints);
} // namespace Bonjour
