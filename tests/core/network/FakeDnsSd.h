#pragma once

#include "DnsSdInterface.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Plays the DNS-SD service for the wrappers: records every operation they start and
// delivers the replies a test asks for on the real result thread, as the library would.
class FakeDnsSd : public Bonjour::DnsSdInterface
{
public:
    enum class Kind
    {
        browse,
        resolve,
        publish
    };

    struct Operation
    {
        Kind kind;
        DNSServiceFlags flags = 0;
        uint32_t interfaceIndex = 0;
        std::string name, type, domain, host, txtRecord;
        bool txtPointerNull = false;
        uint16_t portInNetworkOrder = 0;
        DNSServiceBrowseReply browseReply = nullptr;
        DNSServiceResolveReply resolveReply = nullptr;
        DNSServiceRegisterReply registerReply = nullptr;
        void* context = nullptr;
        int readSocket = -1, writeSocket = -1;
        std::deque<std::function<void(DNSServiceRef, void*)>> pending;
        // Set on the result thread while tests poll it: once it reads true, the thread's
        // name below is written.
        std::atomic<bool> deallocated { false };
        std::string deallocatingThread;
    };

    FakeDnsSd();
    // Waits (bounded) until every operation handed out has been deallocated.
    ~FakeDnsSd() override;

    // False: every start fails as it does when the machine's service is not running.
    void SetServiceRunning(bool running) { serviceRunning = running; }
    // The starts refused so far because the service was not running.
    int NumRefusedStarts() const { return refusedStarts.load(); }
    // Runs at each start of an operation, on the thread that starts it, before the service
    // answers the start: a test holds a start open there. Null: none.
    void SetStartHook(std::function<void(Kind)> hook);

    // The operations started so far, oldest first (stable pointers).
    std::vector<Operation*> GetOperations(Kind kind);
    Operation* Last(Kind kind);
    Operation* Find(Kind kind, const std::string& name);
    size_t NumLive();
    // Waits until every operation has been deallocated; false when the wait runs out.
    bool WaitUntilAllDeallocated(int timeoutMs = 10000);

    // Each queues a reply for the operation and waits until the result thread has
    // processed it; false when it was not processed within the wait.
    bool DeliverBrowse(Operation* operation, DNSServiceFlags flags, const std::string& name,
                       DNSServiceErrorType errorCode = kDNSServiceErr_NoError, uint32_t interfaceIndex = 1);
    bool DeliverResolve(Operation* operation, const std::string& host, uint16_t port, const std::string& txtRecord,
                        DNSServiceErrorType errorCode = kDNSServiceErr_NoError, uint32_t interfaceIndex = 1);
    bool DeliverRegister(Operation* operation, DNSServiceErrorType errorCode);
    // Queues any reply; the function runs on the result thread with the operation's
    // reference and context.
    bool Deliver(Operation* operation, std::function<void(DNSServiceRef, void*)> reply);
    // Queues a reply as the service sends one: without waking the result thread or waiting
    // for it, which finds the reply when it next looks. False when the operation is gone.
    bool Queue(Operation* operation, std::function<void(DNSServiceRef, void*)> reply);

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
    DNSServiceErrorType Add(std::unique_ptr<Operation> operation, DNSServiceRef* serviceRef);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Operation>> operations;
    uint64_t queued = 0, processed = 0;
    std::atomic<bool> serviceRunning { true };
    std::atomic<int> refusedStarts { 0 };
    std::function<void(Kind)> startHook;
};

// Installs a fake for the lifetime of a test and puts the earlier entry points back.
class ScopedFakeDnsSd
{
public:
    ScopedFakeDnsSd();
    ~ScopedFakeDnsSd();
    FakeDnsSd& operator*() { return *fake; }
    FakeDnsSd* operator->() { return fake.get(); }

private:
    std::unique_ptr<FakeDnsSd> fake;
    Bonjour::DnsSdInterface* earlier;
};

// The name of the calling thread as the system knows it.
std::string CurrentThreadName();
