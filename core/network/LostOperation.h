#pragma once

#include "DnsSdInterface.h"

#include <mutex>

namespace Bonjour
{
// Tells an owner that the DNS-SD service no longer holds its operation (a browse or a
// registration), so that it starts the operation again until the service takes it. The
// service ends every running operation with kServiceNotRunning when the mDNS daemon stops
// or restarts, and refuses every start the same way while it is away; nothing is answered
// once it is back. Other errors, a name that another instrument holds among them, leave
// the operation where it is. The owner asks its later starts for no report of the
// service's absence.
//
// A new try leaves the answer of the last one in place until the service has answered it:
// a reader on another thread never sees a try under way as taken.
class LostOperation
{
public:
    // Just before the DNS-SD call.
    void Starting()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lostSinceStart = false;
    }
    // The result of the DNS-SD call that started it. An error reply of the new operation
    // may come before it, on the "Bonjour" thread, and is not overwritten.
    void Started(DNSServiceErrorType result)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lost = lostSinceStart || result == kServiceNotRunning;
    }
    // An error reply of the running operation, on the "Bonjour" thread.
    void OnError(DNSServiceErrorType errorCode)
    {
        if (errorCode != kServiceNotRunning)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        lost = true;
        lostSinceStart = true;
    }
    bool IsLost() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lost;
    }

private:
    mutable std::mutex mutex;
    bool lost = false;
    bool lostSinceStart = false;
};
} // namespace Bonjour
