#pragma once

#include "DeletedAtShutdown.h"
#include "DnsSdInterface.h"
#include "Thread.h"

#include <Poco/Event.h>

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Bonjour
{
// Holds one DNS-SD operation (its service reference and socket). Every reply of the
// process is processed on the one thread "Bonjour", which is also the only place where a
// handler whose owner let it go is deleted, so a reference is never freed while a reply
// for it is being processed.
class ProcessResultHandler
{
public:
    class HandlerThread;

    ProcessResultHandler();
    virtual ~ProcessResultHandler();

    ProcessResultHandler(const ProcessResultHandler&) = delete;
    ProcessResultHandler& operator=(const ProcessResultHandler&) = delete;

    // Called right after the DNS-SD call that fills the service reference: registers the
    // handler with the result thread. False (with a line on standard error unless told
    // otherwise) when there is no DNS-SD service; the operation then never produces a reply.
    bool Start(bool reportMissingService = true);
    // Takes the handler off the result thread; owners end an operation by Release.
    void Stop();
    // The count is plain: each handler has exactly one reference, its owner's.
    void Retain();
    // The last release hands the handler to the result thread for deletion (or deletes
    // it at once when that thread is not running).
    void Release();

    DNSServiceRef GetServiceRef() const { return serviceRef; }
    int GetSocket() const;

protected:
    // The entry points that start, process and free this operation.
    DnsSdInterface& dnsSd;
    // Filled by the DNS-SD call that starts the operation; null while none or when it failed.
    DNSServiceRef serviceRef = nullptr;
    // Held by a reply callback while it reaches the owner, and by the owner while it
    // clears the back-pointer, so an owner never goes away under a running callback.
    // Recursive: an owner may be deleted from within its own callback.
    std::recursive_mutex ownerMutex;

private:
    friend class HandlerThread;

    int socket = -1;
    bool toDelete = false; // guarded by the thread's list mutex
    int referenceCount = 0;
};

// The process-wide result thread "Bonjour": polls the sockets of the registered handlers
// and processes the replies that wait on them.
class ProcessResultHandler::HandlerThread : public Corvane::Thread, public Corvane::DeletedAtShutdown
{
public:
    static constexpr int kWaitMs = 1000;
    // After a pass that processed a reply the thread watches the sockets this long for
    // the next one: a library that hands over one message a call (the compatibility
    // library of the mDNS daemon does, one message of its bus) would otherwise deliver a
    // backlog at one reply a second, and a steady stream of messages never.
    static constexpr int kFollowUpWaitMs = 100;
    static constexpr int kPriority = 5;

    // Creates and starts the thread on first use; safe to call from several threads.
    static HandlerThread& GetInstance();
    // The thread if it exists, else null.
    static HandlerThread* GetInstanceIfExists();
    ~HandlerThread() override;

    // Handlers listed now, including those waiting to be deleted.
    size_t GetNumHandlers();
    // Starts a pass now rather than after the wait.
    void Wake();
    // How often the thread has waited for a wake-up because its last pass processed
    // nothing.
    uint64_t GetNumIdleWaits() const { return idleWaits.load(); }

protected:
    void run() override;

private:
    friend class ProcessResultHandler;
    HandlerThread();

    // Appends unless listed; the caller holds the list mutex.
    void AddLocked(ProcessResultHandler* handler);
    // Until a listed socket has bytes waiting or the follow-up wait ends; true at once
    // when a wake-up has come.
    bool WaitForNextReply();

    std::vector<ProcessResultHandler*> handlers;
    std::mutex listMutex;
    Poco::Event wakeEvent { Poco::Event::EVENT_AUTORESET };
    std::atomic<uint64_t> idleWaits { 0 };
    // The thread's own: the sockets WaitForNextReply watches.
    std::vector<pollfd> watched;
};
} // namespace Bonjour
