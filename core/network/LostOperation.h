#pragma once

#include "DnsSdInterface.h"

#include <atomic>

namespace Bonjour
{
// Tells an owner that the DNS-SD service no longer holds its operation (a browse or a
// registration), so that it starts the operation again until the service takes it. The
// service ends every running operation with kServiceNotRunning when the mDNS daemon stops
// or restarts, and refuses every start the same way while it is away; nothing is answered
// once it is back. Other errors, a name that another instrument holds among them, leave
// the operation where it is. The owner asks its later starts for no report of the
// service's absence.
class LostOperation
{
public:
    // Just before the DNS-SD call, so that an error reply of the new operation is not
    // overwritten.
    void Starting() { lost.store(false); }
    // The result of the DNS-SD call that started it.
    void Started(DNSServiceErrorType result) { OnError(result); }
    // An error reply of the running operation, on the "Bonjour" thread.
    void OnError(DNSServiceErrorType errorCode)
    {
        if (errorCode == kServiceNotRunning)
            lost.store(true);
    }
    bool IsLost() const { return lost.load(); }

private:
    std::atomic<bool> lost { false };
};
} // namespace Bonjour
