/*
 * Gives a bus its number for life and stores its name; the number stays out of the message.
 */
#include "Bus.h"

#include "PerformanceSignalList.h"
#include "SharedDescriptors.h"

namespace Corvane {

Bus::Bus(const char* name, BusList* busList) : StorableServerObject(name), list(busList)
{
    nameParameter.Init("Name", &NameStringDescriptor, TextValue(""), 1);
    if (list != nullptr)
        busNumber = list->TakeBusNumber();
    AddChild(&nameParameter);
}

Bus::~Bus()
{
    // Users go first, so no selector still holds this bus when its number becomes free for
    // another.
    users.DetachUsers();
    if (list != nullptr)
        list->ReleaseBusNumber(busNumber);
    NotifyDeletedOnce();
}

std::string Bus::GetNameText() const
{
    return TextOfValue(nameParameter.GetValue());
}

void Bus::WriteToMessage(TavuProtocolMessage::Performance_Bus& message) const
{
    StringParameter::WriteToMessage(nameParameter, *message.mutable_name());
}

void Bus::ReadFromMessage(const TavuProtocolMessage::Performance_Bus& message)
{
    StringParameter::ReadFromMessage(nameParameter, message.name());
}

} // namespace Corvane
