// Linux: the DNS-SD client library is the mDNS daemon's compatibility library, opened with
// the dynamic loader. Another platform gets a file of its own beside this one.
#include "DnsSdLibrary.h"

#include <cstdlib>

#include <avahi-common/malloc.h>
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

// The compatibility library leaves fields of a new service reference unset and reads them
// when its daemon goes away: a resolve then calls the browse callback that an earlier
// reference left in that memory, or an address that never was one. So all it allocates
// comes zeroed.
void* ZeroedMalloc(size_t size)
{
    return std::calloc(1, size);
}
void Free(void* block)
{
    std::free(block);
}
void* Realloc(void* block, size_t size)
{
    return std::realloc(block, size);
}
void* Calloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}
const AvahiAllocator kZeroingAllocator { &ZeroedMalloc, &Free, &Realloc, &Calloc };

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

    // Kept mapped after dlclose: threads the library starts may outlive our handle.
    module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr)
        return;
    // Before the library's first allocation; the allocator is not copied.
    if (auto* setAllocator = Lookup<void (*)(const AvahiAllocator*)>(module, "avahi_set_allocator"))
        setAllocator(&kZeroingAllocator);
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
