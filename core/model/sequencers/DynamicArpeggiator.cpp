/*
 * Holds either an inert slot or a working arpeggiator, depending on the type, and acts as the
 * target the working one sends its notes to. Loading sets the type first, because that decides
 * whether there is a slot to receive the settings.
 */
#include "DynamicArpeggiator.h"

#include "SequencerDescriptors.h"

namespace Corvane {

DynamicArpeggiator::DynamicArpeggiator(const char* name) : StorableServerObject(name)
{
    InitialiseTypedObject(&ArpeggiatorTypeDescriptor, kArpeggiatorOff);
}

DynamicArpeggiator::~DynamicArpeggiator()
{
    NotifyDeletedOnce();
    // The slot goes while the holder, its target, is still whole.
    DeleteTypedObject();
    RemoveChildren(IndexOfChild(&typeParameter), 1, false);
}

ArpeggiatorSlotBase* DynamicArpeggiator::CreateObjectOfType(DynamicArpeggiatorType type)
{
    // Any other type gets the base slot, whose operations do nothing and which lets the owner play
    // events as received.
    if (type == kArpeggiatorStandard)
        return new ArpeggiatorSlot(this, &startActive);
    return new ArpeggiatorSlotBase("Arpeggiator");
}

bool DynamicArpeggiator::IsRunning() const
{
    const ArpeggiatorSlot* slot = GetSlot();
    return slot != nullptr && slot->IsEnabled();
}

ArpeggiatorSlot* DynamicArpeggiator::GetSlot() const
{
    return IsStandard() ? dynamic_cast<ArpeggiatorSlot*>(GetTypedObject()) : nullptr;
}

void DynamicArpeggiator::WriteToMessage(TavuProtocolMessage::DynamicArpeggiator& message) const
{
    // With "Off" no member is set here, so a fresh message keeps type case 0, which reads back as
    // "Off".
    if (const ArpeggiatorSlot* slot = GetSlot())
        slot->WriteToMessage(*message.mutable_arpeggiator_standard());
}

void DynamicArpeggiator::ReadFromMessage(const TavuProtocolMessage::DynamicArpeggiator& message)
{
    typeParameter.SetValueFromStorage(IntValue(int32_t(message.arpeggiator_type_case())));
    if (ArpeggiatorSlot* slot = GetSlot()) {
        if (message.has_arpeggiator_standard())
            slot->ReadFromMessage(message.arpeggiator_standard());
        else
            slot->ReadFromMessage(TavuProtocolMessage::Arpeggiator::default_instance());
    }
}

} // namespace Corvane
