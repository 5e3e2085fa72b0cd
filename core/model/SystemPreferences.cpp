#include "SystemPreferences.h"

#include "MidiChannelParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {

SystemPreferences::SystemPreferences(EngineContext* engineContext)
    : ServerObject("System Preferences"), context(engineContext)
{
    AddParameter(&globalChannel, "Global Channel", &MidiChannelDescriptor, IntValue(0), 1);
}

SystemPreferences::~SystemPreferences()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
