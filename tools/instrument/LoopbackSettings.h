#pragma once

#include "Parameter.h"
#include "ServerObject.h"

namespace Tessary::Instrument {

// The instrument's own settings below the server object, named after the product:
// "Memory Protect" keeps a client's bank transfer away from the user bank while it is on.
class LoopbackSettings : public Corvane::ServerObject
{
public:
    explicit LoopbackSettings(const char* productName);
    ~LoopbackSettings() override { NotifyDeletedOnce(); }

    Corvane::BoolParameter memoryProtect;
};

} // namespace Tessary::Instrument
