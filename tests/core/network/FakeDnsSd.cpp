/*
 * Stands in for the DNS-SD library inside the process: each start becomes an Operation record
 * whose address doubles as the DNSServiceRef, and each reply is a closure run later with that
 * reference and its context. A start goes through Add, which gives the operation a socket pair;
 * Deliver and Queue append a closure and write one byte, so that the descriptor from RefSockFD
 * turns readable and ProcessResult can run the closure. One mutex guards the operation list, the
 * pending queues and the counters, and is released while hooks and callbacks run. Operations are
 * kept until the fake is destroyed, so their pointers outlast RefDeallocate.
 */
#include "FakeDnsSd.h"

#include "ProcessResultHandler.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace
{
// Bounds the whole wait of one Deliver, not each wake within it.
constexpr int kDeliveryWaitMs = 10000;

// Valid only for references handed out by Add, which are Operation addresses in disguise.
FakeDnsSd::Operation* FromRef(DNSServiceRef serviceRef)
{
    return reinterpret_cast<FakeDnsSd::Operation*>(serviceRef);
}
} // namespace

std::string CurrentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

FakeDnsSd::FakeDnsSd() = default;

FakeDnsSd::~FakeDnsSd()
{
    // Comes before the closes below, because the result thread may still use the read ends of live
    // operations. The wait is bounded and its result is not checked.
    WaitUntilAllDeallocated();
    for (auto& operation : operations)
    {
        if (operation->readSocket >= 0)
            close(operation->readSocket);
        if (operation->writeSocket >= 0)
            close(operation->writeSocket);
    }
}

std::vector<FakeDnsSd::Operation*> FakeDnsSd::GetOperations(Kind kind)
{
    // The mutex is not recursive, so neither this method nor Last and Find, which call it, may be
    // called with it held.
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<Operation*> found;
    for (auto& operation : operations)
        if (operation->kind == kind)
            found.push_back(operation.get());
    return found;
}

FakeDnsSd::Operation* FakeDnsSd::Last(Kind kind)
{
    // Includes deallocated operations, unlike Find: after a refused start this is still the
    // previous operation.
    auto found = GetOperations(kind);
    return found.empty() ? nullptr : found.back();
}

FakeDnsSd::Operation* FakeDnsSd::Find(Kind kind, const std::string& name)
{
    for (auto* operation : GetOperations(kind))
        if (operation->name == name && !operation->deallocated)
            return operation;
    return nullptr;
}

size_t FakeDnsSd::NumLive()
{
    const std::lock_guard<std::mutex> lock(mutex);
    size_t live = 0;
    for (auto& operation : operations)
        live += operation->deallocated ? 0 : 1;
    return live;
}

bool FakeDnsSd::WaitUntilAllDeallocated(int timeoutMs)
{
    // Released handlers are deleted in the result thread's next pass.
    if (auto* thread = Bonjour::ProcessResultHandler::HandlerThread::GetInstanceIfExists())
        thread->Wake();
    std::unique_lock<std::mutex> lock(mutex);
    // With no operations the predicate holds at once and the result is true.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (auto& operation : operations)
            if (!operation->deallocated)
                return false;
        return true;
    });
}

bool FakeDnsSd::Deliver(Operation* operation, std::function<void(DNSServiceRef, void*)> reply)
{
    // The reply's position among all replies ever queued, over all operations. If 4 were queued
    // before, the ticket is 5 and the wait ends once processed reaches 5.
    uint64_t ticket;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (operation == nullptr || operation->deallocated)
            return false;
        operation->pending.push_back(std::move(reply));
        ticket = ++queued;
        // One byte stands for one pending reply. Both are added under the lock, so ProcessResult
        // can't see the reply without its byte.
        const char byte = 1;
        if (write(operation->writeSocket, &byte, 1) != 1)
            return false;
    }
    Bonjour::ProcessResultHandler::HandlerThread::GetInstance().Wake();
    std::unique_lock<std::mutex> lock(mutex);
    // Replies are processed one per pass, in the order queued; keep waking until ours is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
    while (processed < ticket)
    {
        // The count is checked again after a timeout, so a reply processed right at the deadline
        // still succeeds.
        if (changed.wait_until(lock, deadline) == std::cv_status::timeout && processed < ticket)
            return false;
        if (processed < ticket)
        {
            // Released around the wake, since ProcessResult needs this mutex to make progress.
            lock.unlock();
            Bonjour::ProcessResultHandler::HandlerThread::GetInstance().Wake();
            lock.lock();
        }
    }
    return true;
}

bool FakeDnsSd::Queue(Operation* operation, std::function<void(DNSServiceRef, void*)> reply)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (operation == nullptr || operation->deallocated)
        return false;
    operation->pending.push_back(std::move(reply));
    // Counted like a delivered reply, so that later tickets stay in step: after ten calls here on
    // a new fake, the next Deliver gets ticket 11.
    ++queued;
    const char byte = 1;
    return write(operation->writeSocket, &byte, 1) == 1;
}

bool FakeDnsSd::DeliverBrowse(Operation* operation, DNSServiceFlags flags, const std::string& name,
                              DNSServiceErrorType errorCode, uint32_t interfaceIndex)
{
    if (operation == nullptr)
        return false;
    const std::string type = operation->type, domain = operation->domain;
    return Deliver(operation, [=](DNSServiceRef serviceRef, void* context) {
        operation->browseReply(serviceRef, flags, interfaceIndex, errorCode, name.c_str(), type.c_str(), domain.c_str(),
                               context);
    });
}

bool FakeDnsSd::DeliverResolve(Operation* operation, const std::string& host, uint16_t port,
                               const std::string& txtRecord, DNSServiceErrorType errorCode, uint32_t interfaceIndex)
{
    if (operation == nullptr)
        return false;
    // Plain joining without escapes: "Tavu strelline A", "_tavu-synth._tcp" and "local." give
    // "Tavu strelline A._tavu-synth._tcp.local.".
    const std::string fullName = operation->name + "." + operation->type + "." + operation->domain;
    return Deliver(operation, [=](DNSServiceRef serviceRef, void* context) {
        // Callers pass the port in host order, while the callback takes network order. The text
        // record's length must fit in 16 bits.
        operation->resolveReply(serviceRef, 0, interfaceIndex, errorCode, fullName.c_str(), host.c_str(), htons(port),
                                (uint16_t) txtRecord.size(), reinterpret_cast<const unsigned char*>(txtRecord.data()),
                                context);
    });
}

bool FakeDnsSd::DeliverRegister(Operation* operation, DNSServiceErrorType errorCode)
{
    if (operation == nullptr)
        return false;
    return Deliver(operation, [=](DNSServiceRef serviceRef, void* context) {
        operation->registerReply(serviceRef, 0, errorCode, operation->name.c_str(), operation->type.c_str(),
                                 operation->domain.c_str(), context);
    });
}

void FakeDnsSd::SetStartHook(std::function<void(Kind)> hook)
{
    const std::lock_guard<std::mutex> lock(mutex);
    startHook = std::move(hook);
}

DNSServiceErrorType FakeDnsSd::Add(std::unique_ptr<Operation> operation, DNSServiceRef* serviceRef)
{
    *serviceRef = nullptr;
    std::function<void(Kind)> hook;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Copied so that the hook runs without the lock: it may block, or call back into the fake,
        // without stalling other threads.
        hook = startHook;
    }
    if (hook)
        hook(operation->kind);
    // Read after the hook, so a hook that switches the service off makes this very start fail. A
    // refused operation is destroyed unrecorded and the reference stays null.
    if (!serviceRunning)
    {
        ++refusedStarts;
        return Bonjour::kServiceNotRunning;
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return kDNSServiceErr_NoMemory;
    operation->readSocket = sockets[0];
    operation->writeSocket = sockets[1];
    // Moving the unique_ptr into the list leaves the operation at the same address, so the
    // reference stays good.
    const std::lock_guard<std::mutex> lock(mutex);
    *serviceRef = reinterpret_cast<DNSServiceRef>(operation.get());
    operations.push_back(std::move(operation));
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType FakeDnsSd::Browse(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      const char* type, const char* domain, DNSServiceBrowseReply callBack,
                                      void* context)
{
    auto operation = std::make_unique<Operation>();
    operation->kind = Kind::browse;
    operation->flags = flags;
    operation->interfaceIndex = interfaceIndex;
    operation->type = type;
    operation->domain = domain;
    operation->browseReply = callBack;
    operation->context = context;
    return Add(std::move(operation), serviceRef);
}

DNSServiceErrorType FakeDnsSd::Resolve(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char* name, const char* type, const char* domain,
                                       DNSServiceResolveReply callBack, void* context)
{
    auto operation = std::make_unique<Operation>();
    operation->kind = Kind::resolve;
    operation->flags = flags;
    operation->interfaceIndex = interfaceIndex;
    operation->name = name;
    operation->type = type;
    operation->domain = domain;
    operation->resolveReply = callBack;
    operation->context = context;
    return Add(std::move(operation), serviceRef);
}

DNSServiceErrorType FakeDnsSd::Register(DNSServiceRef* serviceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                        const char* name, const char* type, const char* domain, const char* host,
                                        uint16_t port, uint16_t txtLength, const void* txtRecord,
                                        DNSServiceRegisterReply callBack, void* context)
{
    auto operation = std::make_unique<Operation>();
    operation->kind = Kind::publish;
    operation->flags = flags;
    operation->interfaceIndex = interfaceIndex;
    operation->name = name;
    operation->type = type;
    operation->domain = domain;
    // Keeps a null host apart from an empty one.
    operation->host = host != nullptr ? host : "(null)";
    operation->portInNetworkOrder = port;
    operation->txtPointerNull = txtRecord == nullptr;
    // Copied by length, as a text record may contain zero bytes.
    if (txtRecord != nullptr)
        operation->txtRecord.assign(static_cast<const char*>(txtRecord), txtLength);
    operation->registerReply = callBack;
    operation->context = context;
    return Add(std::move(operation), serviceRef);
}

int FakeDnsSd::RefSockFD(DNSServiceRef serviceRef)
{
    return serviceRef != nullptr ? FromRef(serviceRef)->readSocket : -1;
}

DNSServiceErrorType FakeDnsSd::ProcessResult(DNSServiceRef serviceRef)
{
    auto* operation = FromRef(serviceRef);
    std::function<void(DNSServiceRef, void*)> reply;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        char byte;
        // The queue is tested first: read would block with the lock held if no byte had been
        // written.
        if (operation->pending.empty() || read(operation->readSocket, &byte, 1) != 1)
            return kDNSServiceErr_Unknown;
        reply = std::move(operation->pending.front());
        operation->pending.pop_front();
    }
    // Runs unlocked because the callback may start or deallocate operations, which takes the
    // mutex. The operation survives even its own deallocation here.
    reply(serviceRef, operation->context);
    // Notified under the lock: a waiting test may destroy the fake as soon as it sees this.
    const std::lock_guard<std::mutex> lock(mutex);
    // Counted only after the callback returns, so its effects are complete when Deliver sees the
    // count.
    ++processed;
    changed.notify_all();
    return kDNSServiceErr_NoError;
}

void FakeDnsSd::RefDeallocate(DNSServiceRef serviceRef)
{
    auto* operation = FromRef(serviceRef);
    const std::lock_guard<std::mutex> lock(mutex);
    operation->deallocatingThread = CurrentThreadName();
    operation->deallocated = true;
    // Replies still queued are never delivered, as with a freed reference.
    processed += operation->pending.size();
    operation->pending.clear();
    changed.notify_all();
}

// The fake is declared before the earlier pointer, so it exists by the time it is installed.
ScopedFakeDnsSd::ScopedFakeDnsSd() : fake(std::make_unique<FakeDnsSd>()), earlier(Bonjour::SetDnsSd(fake.get()))
{
}

ScopedFakeDnsSd::~ScopedFakeDnsSd()
{
    // Restored first, so the installed pointer never refers to a destroyed fake.
    Bonjour::SetDnsSd(earlier);
    fake.reset();
}
