/*
 * Keeps a kind's settings message as serialized bytes and parses them back on writing, without
 * looking at any field.
 */
#include "ModulatorOff.h"

#include <new>

#include <google/protobuf/message.h>

namespace Corvane {

ModulatorBaseSubRateParams* ModulatorOff::CreateSubRateParams(void* memory) const noexcept
{
    return new (memory) ModulatorBaseSubRateParams();
}

void ModulatorOff::WriteToKindMessage(google::protobuf::Message& message) const
{
    // With nothing kept, the caller gets an empty message instead of its earlier content.
    message.Clear();
    if (!keptSettings.empty())
        message.ParseFromString(keptSettings);
}

void ModulatorOff::ReadFromKindMessage(const google::protobuf::Message* message)
{
    // Cleared first, so a null message drops what an earlier read kept.
    keptSettings.clear();
    if (message != nullptr)
        message->SerializeToString(&keptSettings);
}

bool ModulatorOff::RecallDefaultSettings()
{
    keptSettings.clear();
    return true;
}

} // namespace Corvane
