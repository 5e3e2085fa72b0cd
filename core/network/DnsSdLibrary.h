#pragma once

#include "DnsSdInterface.h"

#include <atomic>
#include <string>

namespace Bonjour
{
// The machine's DNS-SD client library, loaded at run time so that the program starts and
// runs (finding nothing) where the library is not installed. Linux: the compatibility
// library of the mDNS daemon.
class DnsSdLibrary final : public DnsSdInterface
{
public:
    static constexpr const char* kSystemLibraryName = "libdns_sd.so.1";

    explicit DnsSdLibrary(const std::string& fileName);
    ~DnsSdLibrary() override;

    DnsSdLibrary(const DnsSdLibrary&) = delete;
    DnsSdLibrary& operator=(const DnsSdLibrary&) = delete;

    // The process-wide library, loaded during static initialisation.
    static DnsSdLibrary& GetSystemLibrary();

    // True when the library and all six entry points were found.
    bool IsLoaded() const { return module != nullptr; }
    // Service references handed out and not yet deallocated.
    int GetNumLiveReferences() const { return liveReferences.load(); }

    // Unloads the library unless a service reference is still alive: the library's own
    // threads would then run on in unmapped code.
    void Unload();

    DNSServiceErrorType Browse(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                               const char* type, const char* domain, DNSServiceBrowseReply callBack,
                               void* context) override;
    DNSServiceErrorType Resolve(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                const char* name, const char* type, const char* domain, DNSServiceResolveReply callBack,
                                void* context) override;
    DNSServiceErrorType Register(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                 const char* name, const char* type, const char* domain, const char* host,
                                 uint16_t port, uint16_t txtLength, const void* txtRecord,
                                 DNSServiceRegisterReply callBack, void* context) override;
    int RefSockFD(DNSServiceRef serviceRef) override;
    DNSServiceErrorType ProcessResult(DNSServiceRef serviceRef) override;
    void RefDeallocate(DNSServiceRef serviceRef) override;

private:
    using BrowseFunction = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                                   DNSServiceBrowseReply, void*);
    using ResolveFunction = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                                    const char*, DNSServiceResolveReply, void*);
    using RegisterFunction = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*,
                                                     const char*, const char*, const char*, uint16_t, uint16_t,
                                                     const void*, DNSServiceRegisterReply, void*);
    using SockFDFunction = int (*)(DNSServiceRef);
    using ProcessResultFunction = DNSServiceErrorType (*)(DNSServiceRef);
    using DeallocateFunction = void (*)(DNSServiceRef);

    // Counts a reference that a successful start handed out.
    DNSServiceErrorType Started(DNSServiceErrorType result, DNSServiceRef* serviceRef);

    void* module = nullptr;
    BrowseFunction browse = nullptr;
    ResolveFunction resolve = nullptr;
    RegisterFunction registerService = nullptr;
    SockFDFunction sockFD = nullptr;
    ProcessResultFunction processResult = nullptr;
    DeallocateFunction deallocate = nullptr;
    std::atomic<int> liveReferences { 0 };
};

// Loads the process-wide library (once); static initialisation calls it.
void LoadDnssdLibrary();
} // namespace Bonjour
