// Linux: the DNS-SD client library is the mDNS daemon's compatibility library, opened with
// the dynamic loader. Another platform gets a file of its own beside this one.
#include "DnsSdLibrary.h"

#include <cstdlib>

#include <dlfcn.h>

namespace Bonjour
{
namespace
{
template <typename Function>
Function Lookup(void* module, const char* name)
{
    return reinterpret_cast<Function>(dlsym(module, name));
}

// Frees the process-wide library at exit, after everything that static destruction
// tears down has let its references go.
struct SystemLibraryUnloader
{
    ~SystemLibraryUnloader() { DnsSdLibrary::GetSystemLibrary().Unload(); }
};
} // namespace

DnsSdLibrary::DnsSdLibrary(const std::string& fileName)
{
    // The compatibility library warns on standard error at its first use unless told not to.
    setenv("AVAHI_COMPAT_NOWARN", "1", 1);

    module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return;
    browse = Lookup<BrowseFunction>(module, "DNSServiceBrowse");
    resolve = Lookup<ResolveFunction>(module, "DNSServiceResolve");
    registerService = Lookup<RegisterFunction>(module, "DNSServiceRegister");
    sockFD = Lookup<SockFDFunction>(module, "DNSServiceRefSockFD");
    processResult = Lookup<ProcessResultFunction>(module, "DNSServiceProcessResult");
    deallocate = Lookup<DeallocateFunction>(module, "DNSServiceRefDeallocate");
    // A library that lacks one entry point is treated as no library at all, so that a
    // reference is never made that could not be processed or freed.
    if (browse == nullptr || resolve == nullptr || registerService == nullptr || sockFD == nullptr
        || processResult == nullptr || deallocate == nullptr)
        Unload();
}

DnsSdLibrary::~DnsSdLibrary()
{
    Unload();
}

DnsSdLibrary& DnsSdLibrary::GetSystemLibrary()
{
    // Never destroyed: the "Bonjour" thread may still call it while the process exits.
    static DnsSdLibrary* const library = new DnsSdLibrary(kSystemLibraryName);
    return *library;
}

void DnsSdLibrary::Unload()
{
    if (module == nullptr || liveReferences.load() != 0)
        return;
    browse = nullptr;
    resolve = nullptr;
    registerService = nullptr;
    sockFD = nullptr;
    processResult = nullptr;
    deallocate = nullptr;
    dlclose(module);
    module = nullptr;
}

DNSServiceErrorType DnsSdLibrary::Started(DNSServiceErrorType result, DNSServiceRef* serviceRef)
{
    if (*serviceRef != nullptr)
        ++liveReferences;
    return result;
}

DNSServiceErrorType DnsSdLibrary::Browse(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                         const char* type, const char* domain, DNSServiceBrowseReply callBack,
                                         void* context)
{
    *serviceRef = nullptr;
    if (browse == nullptr)
        return kServiceNotRunning;
    return Started(browse(serviceRef, flags, interfaceIndex, type, domain, callBack, context), serviceRef);
}

DNSServiceErrorType DnsSdLibrary::Resolve(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                          const char* name, const char* type, const char* domain,
                                          DNSServiceResolveReply callBack, void* context)
{
    *serviceRef = nullptr;
    if (resolve == nullptr)
        return kServiceNotRunning;
    return Started(resolve(serviceRef, flags, interfaceIndex, name, type, domain, callBack, context), serviceRef);
}

DNSServiceErrorType DnsSdLibrary::Register(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                           const char* name, const char* type, const char* domain, const char* host,
                                           uint16_t port, uint16_t txtLength, const void* txtRecord,
                                           DNSServiceRegisterReply callBack, void* context)
{
    *serviceRef = nullptr;
    if (registerService == nullptr)
        return kServiceNotRunning;
    return Started(registerService(serviceRef, flags, interfaceIndex, name, type, domain, host, port, txtLength,
                                   txtRecord, callBack, context),
                   serviceRef);
}

int DnsSdLibrary::RefSockFD(DNSServiceRef serviceRef)
{
    if (sockFD == nullptr || serviceRef == nullptr)
        return -1;
    return sockFD(serviceRef);
}

DNSServiceErrorType DnsSdLibrary::ProcessResult(DNSServiceRef serviceRef)
{
    if (processResult == nullptr || serviceRef == nullptr)
        return kServiceNotRunning;
    return processResult(serviceRef);
}

void DnsSdLibrary::RefDeallocate(DNSServiceRef serviceRef)
{
    if (deallocate == nullptr || serviceRef == nullptr)
        return;
    deallocate(serviceRef);
    --liveReferences;
}

void LoadDnssdLibrary()
{
    static SystemLibraryUnloader unloader;
    DnsSdLibrary::GetSystemLibrary();
}

namespace
{
// The library is loaded with the rest of the process's static initialisation.
[[maybe_unused]] const bool systemLibraryLoaded = (LoadDnssdLibrary(), true);
} // namespace
} // namespace Bonjour
