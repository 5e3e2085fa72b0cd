#include "ProcessResultHandler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/ioctl.h>

namespace Bonjour
{
namespace
{
std::atomic<ProcessResultHandler::HandlerThread*> instance { nullptr };
// Only creation takes it; the destructor clears the pointer without it, so a thread
// being deleted at shut-down never waits on a first use elsewhere.
std::mutex creationMutex;

int BytesWaiting(int socket)
{
    int waiting = 0;
    if (socket < 0 || ioctl(socket, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}
} // namespace

ProcessResultHandler::ProcessResultHandler() : dnsSd(GetDnsSd())
{
}

ProcessResultHandler::~ProcessResultHandler()
{
    if (serviceRef != nullptr)
        dnsSd.RefDeallocate(serviceRef);
}

int ProcessResultHandler::GetSocket() const
{
    auto* thread = HandlerThread::GetInstanceIfExists();
    if (thread == nullptr)
        return socket;
    const std::lock_guard<std::mutex> listLock(thread->listMutex);
    return socket;
}

bool ProcessResultHandler::Start(bool reportMissingService)
{
    const int newSocket = serviceRef != nullptr ? dnsSd.RefSockFD(serviceRef) : -1;
    if (newSocket < 0)
    {
        if (reportMissingService)
            std::fputs("mDNS service is not available.\n", stderr);
        return false;
    }
    auto& thread = HandlerThread::GetInstance();
    const std::lock_guard<std::mutex> listLock(thread.listMutex);
    socket = newSocket;
    thread.AddLocked(this);
    toDelete = false;
    thread.Wake();
    return true;
}

void ProcessResultHandler::Stop()
{
    auto* thread = HandlerThread::GetInstanceIfExists();
    if (thread == nullptr)
    {
        socket = -1;
        return;
    }
    const std::lock_guard<std::mutex> listLock(thread->listMutex);
    if (socket == -1)
        return;
    std::replace(thread->handlers.begin(), thread->handlers.end(), this, (ProcessResultHandler*) nullptr);
    thread->Wake();
    socket = -1;
}

void ProcessResultHandler::Retain()
{
    ++referenceCount;
}

void ProcessResultHandler::Release()
{
    if (--referenceCount != 0)
        return;
    auto& thread = HandlerThread::GetInstance();
    {
        const std::lock_guard<std::mutex> listLock(thread.listMutex);
        if (thread.IsRunning())
        {
            toDelete = true;
            thread.AddLocked(this);
            thread.Wake();
            return;
        }
        // A thread that has ended (it is being destroyed) must not keep a dangling entry.
        std::replace(thread.handlers.begin(), thread.handlers.end(), this, (ProcessResultHandler*) nullptr);
    }
    delete this;
}

ProcessResultHandler::HandlerThread::HandlerThread() : Corvane::Thread("Bonjour")
{
}

ProcessResultHandler::HandlerThread& ProcessResultHandler::HandlerThread::GetInstance()
{
    if (auto* existing = instance.load(std::memory_order_acquire))
        return *existing;
    const std::lock_guard<std::mutex> creationLock(creationMutex);
    if (auto* existing = instance.load(std::memory_order_acquire))
        return *existing;
    auto* created = new HandlerThread();
    created->Start(kPriority, 2, -1);
    instance.store(created, std::memory_order_release);
    return *created;
}

ProcessResultHandler::HandlerThread* ProcessResultHandler::HandlerThread::GetInstanceIfExists()
{
    return instance.load(std::memory_order_acquire);
}

ProcessResultHandler::HandlerThread::~HandlerThread()
{
    SignalStop();
    Wake();
    auto* self = this;
    instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    Stop(kDefaultStopTimeoutMs);

    // Handlers whose owners have let them go have no one else to delete them. The others
    // still belong to their owners, whose last release reaches a new thread.
    std::vector<ProcessResultHandler*> released;
    {
        const std::lock_guard<std::mutex> listLock(listMutex);
        for (auto* handler : handlers)
            if (handler != nullptr && handler->toDelete)
                released.push_back(handler);
        handlers.clear();
    }
    for (auto* handler : released)
        delete handler;
}

size_t ProcessResultHandler::HandlerThread::GetNumHandlers()
{
    const std::lock_guard<std::mutex> listLock(listMutex);
    return (size_t) std::count_if(handlers.begin(), handlers.end(), [](auto* h) { return h != nullptr; });
}

void ProcessResultHandler::HandlerThread::AddLocked(ProcessResultHandler* handler)
{
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
        handlers.push_back(handler);
}

void ProcessResultHandler::HandlerThread::Wake()
{
    wakeEvent.set();
}

bool ProcessResultHandler::HandlerThread::WaitForNextReply()
{
    watched.clear();
    {
        const std::lock_guard<std::mutex> listLock(listMutex);
        // Only this thread deletes a listed handler, so these sockets stay open meanwhile.
        for (auto* handler : handlers)
            if (handler != nullptr && handler->socket >= 0)
                watched.push_back({ handler->socket, POLLIN, 0 });
    }
    // A handler started or released meanwhile needs the next pass now.
    if (wakeEvent.tryWait(0))
        return true;
    if (!watched.empty())
        poll(watched.data(), (nfds_t) watched.size(), kFollowUpWaitMs);
    return false;
}

void ProcessResultHandler::HandlerThread::run()
{
    bool afterWakeUp = false;
    while (!ShouldStop())
    {
        bool answered = false;
        std::unique_lock<std::mutex> listLock(listMutex);
        // Handlers registered during this pass wait for the next one.
        const size_t count = handlers.size();
        for (size_t i = 0; i < count; ++i)
        {
            auto* handler = handlers[i];
            if (handler == nullptr)
                continue;
            if (handler->toDelete)
            {
                handlers[i] = nullptr;
                listLock.unlock();
                delete handler;
                listLock.lock();
                continue;
            }
            if (BytesWaiting(handler->socket) <= 0)
                continue;
            auto& dnsSd = handler->dnsSd;
            const DNSServiceRef serviceRef = handler->serviceRef;
            listLock.unlock();
            // Reply callbacks may start, release or end operations: all take the list mutex.
            answered = dnsSd.ProcessResult(serviceRef) == kDNSServiceErr_NoError || answered;
            listLock.lock();
        }
        handlers.erase(std::remove(handlers.begin(), handlers.end(), nullptr), handlers.end());
        listLock.unlock();
        // Where one reply came, more often follow, and a new operation's first reply comes
        // soon after its start: look again as soon as one is there. A call that fails is
        // no reply, so a socket it leaves unread never keeps the thread busy.
        if (answered || afterWakeUp)
        {
            afterWakeUp = WaitForNextReply();
            continue;
        }
        ++idleWaits;
        afterWakeUp = wakeEvent.tryWait(kWaitMs);
    }
}
} // namespace Bonjour
