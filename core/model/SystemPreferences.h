#pragma once

#include <cstdint>

#include "Parameter.h"
#include "ServerObject.h"

namespace Corvane {

class EngineContext;

// The instrument-wide settings of one engine. The engine creates it with its context and
// keeps it for its whole life; the object needs no parent to reach that context.
class SystemPreferences : public ServerObject
{
public:
    explicit SystemPreferences(EngineContext* context);
    ~SystemPreferences() override;

    EngineContext* GetContext() const override { return context; }

    // "Global Channel": the channel of the instrument as a whole, 0 to 15.
    IntParameter& GetGlobalChannel() { return globalChannel; }
    int32_t GetGlobalChannelValue() const { return globalChannel.GetStoredValue(); }

private:
    EngineContext* context;
    IntParameter globalChannel;
};

} // namespace Corvane
