#pragma once

#include <cstdint>

#include "ArpeggiatorSlot.h"
#include "DynamicTypedObject.h"
#include "StorableServerObject.h"
#include "UndoableActions.h"

#include "Bank/Arpeggiator.pb.h"

namespace Corvane {

enum DynamicArpeggiatorType : int32_t
{
    kArpeggiatorOff = 0,
    kArpeggiatorStandard = 1,
};

using DynamicArpeggiatorHolder = DynamicTypedObject<ArpeggiatorSlotBase, DynamicArpeggiatorType, TypeChangeAction>;

// The typed arpeggiator holder of a performance or an instrument track ("Arpeggiator"):
// "Type" "Off" or "Standard". The owner's subclass answers the target's calls: where the
// generated notes go and whose channel state the arpeggiator follows.
class DynamicArpeggiator
    : public StorableServerObject<TavuProtocolMessage::DynamicArpeggiator, DynamicArpeggiatorHolder, 1>,
      public ArpeggiatorTarget
{
public:
    explicit DynamicArpeggiator(const char* name);
    ~DynamicArpeggiator() override;

    ArpeggiatorSlotBase* CreateObjectOfType(DynamicArpeggiatorType type) override;

    void WriteToMessage(TavuProtocolMessage::DynamicArpeggiator& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::DynamicArpeggiator& message) override;

    int32_t GetType() const { return typeParameter.GetStoredValue(); }
    bool IsStandard() const { return GetType() == kArpeggiatorStandard; }
    // "Standard" with "Enable" on.
    bool IsRunning() const;
    // The slot of type "Standard", else null.
    ArpeggiatorSlot* GetSlot() const;
    ArpeggiatorSlotBase* GetArpeggiator() const { return GetTypedObject(); }
    // Handed to each new slot: a slot made while it is set starts active.
    void SetStartActive(bool startActive) { this->startActive = startActive ? 1 : 0; }

private:
    uint8_t startActive = 0;
};

} // namespace Corvane
