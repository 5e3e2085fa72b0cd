#include "PanOutput.h"

#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

PanOutput::PanOutput(const char* name, bool randomPanFlag) : StorableServerObject(name), withRandomPan(randomPanFlag)
{
    AddParameter(&level, "Level", &PanOutputLevelDescriptor, IntValue(0), 1);
    if (withRandomPan)
        AddParameter(&randomPan, "Random Pan", &BoolModulatableDescriptor, IntValue(0), 1);
    else
        randomPan.Init("Random Pan", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&pan, "Pan", &PanModulatableDescriptor, IntValue(0), 1);
    AddParameter(&mute, "Mute", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&solo, "Solo", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

PanOutput::~PanOutput()
{
    NotifyDeletedOnce();
}

void PanOutput::WriteToMessage(TavuProtocolMessage::PanOutput& message) const
{
    if (withRandomPan)
        BoolParameter::WriteToMessage(randomPan, *message.mutable_pan()->mutable_random());
    FloatParameter::WriteToMessage(pan, *message.mutable_pan()->mutable_pan_signed_percent());
    FloatParameter::WriteToMessage(level, *message.mutable_level_db());
    BoolParameter::WriteToMessage(mute, *message.mutable_mute());
    BoolParameter::WriteToMessage(solo, *message.mutable_solo());
}

void PanOutput::ReadFromMessage(const TavuProtocolMessage::PanOutput& message)
{
    if (withRandomPan)
        BoolParameter::ReadFromMessage(randomPan, message.pan().random());
    FloatParameter::ReadFromMessage(pan, message.pan().pan_signed_percent());
    FloatParameter::ReadFromMessage(level, message.level_db());
    BoolParameter::ReadFromMessage(mute, message.mute());
    BoolParameter::ReadFromMessage(solo, message.solo());
}

} // namespace Corvane
