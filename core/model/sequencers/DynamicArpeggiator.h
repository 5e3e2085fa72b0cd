#pragma once

#include "KeptStoredFormObject.h"

#include "Bank/Arpeggiator.pb.h"

namespace Corvane {

// The typed arpeggiator holder of a performance or an instrument track ("Arpeggiator").
class DynamicArpeggiator : public KeptStoredFormObject<TavuProtocolMessage::DynamicArpeggiator, ServerObject, 1>
{
public:
    explicit DynamicArpeggiator(const char* name);
    ~DynamicArpeggiator() override;

    // "Standard" when the stored form holds an arpeggiator, else "Off".
    bool IsStandard() const { return GetKeptMessage().has_arpeggiator_standard(); }
};

} // namespace Corvane
