/*
 * Joins the two preference parameters and the version object to the object tree, and turns value
 * notices from either parameter into a call of the owner's callback. Reading and writing the
 * settings message go through the same parameters, so a reader that wants no write request has to
 * set the suppress flag first.
 */
#include "SystemPreferences.h"

#include "MidiChannelParameterDescriptor.h"
#include "ServerParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr const char* kDefaultServerName = "Tavu";
}

SystemPreferences::SystemPreferences(EngineContext* engineContext)
    : StorableServerObject("System Preferences"), context(engineContext)
{
    AddParameter(&globalChannel, "Global Channel", &MidiChannelDescriptor, IntValue(0), 1);
    AddParameter(&serverName, "Server Name", &NullParameterDescriptor, TextValue(kDefaultServerName), 1);
    AddChild(&version);
    globalChannel.AddListener(this);
    serverName.AddListener(this);
}

SystemPreferences::~SystemPreferences()
{
    // Both registrations end before the members are destroyed, so no parameter keeps a pointer to
    // a dead listener.
    globalChannel.RemoveListener(this);
    serverName.RemoveListener(this);
    NotifyDeletedOnce();
}

std::string SystemPreferences::GetServerNameValue() const
{
    return serverName.GetValue().ToText();
}

void SystemPreferences::WriteToMessage(TavuProtocolMessage::SystemPreferences& message) const
{
    message.set_server_name(GetServerNameValue());
    IntParameter::WriteToMessage(globalChannel, *message.mutable_global_midi_channel());
}

void SystemPreferences::ReadFromMessage(const TavuProtocolMessage::SystemPreferences& message)
{
    // An unset text field reads as empty, so a message without a name keeps the current one.
    if (!message.server_name().empty())
        serverName.SetValue(TextValue(message.server_name()), kChangeModeDirect);
    if (message.has_global_midi_channel())
        IntParameter::ReadFromMessage(globalChannel, message.global_midi_channel());
}

void SystemPreferences::ObjectValueChanged(Object*, int)
{
    // Calling an empty std::function throws, hence the test: changes made before the owner sets a
    // callback pass silently.
    if (!suppressWrite && settingsChanged)
        settingsChanged();
}

} // namespace Corvane
