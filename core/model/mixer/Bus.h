#pragma once

#include <string>

#include "MixerSignalSelector.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/Performance.pb.h"

namespace Corvane {

class BusList;

// A mix point of a performance that tracks send to and read from. Its number comes from
// its list's allocator and stays while the bus lives, so numbers need not follow the
// child order.
class Bus : public StorableServerObject<TavuProtocolMessage::Performance_Bus, ServerObject, 0>
{
public:
    Bus(const char* name, BusList* list);
    ~Bus() override;

    // 0 to 3, or -1 when the list had no free number.
    int32_t GetBusNumber() const { return busNumber; }
    StringParameter& GetNameParameter() { return nameParameter; }
    std::string GetNameText() const;
    // The selectors that currently select this bus.
    SignalUserList& GetUsers() { return users; }

    void WriteToMessage(TavuProtocolMessage::Performance_Bus& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Performance_Bus& message) override;

private:
    BusList* list;
    int32_t busNumber = -1;
    StringParameter nameParameter;
    SignalUserList users;
};

} // namespace Corvane
