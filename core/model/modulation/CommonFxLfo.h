#pragma once

#include <cstdint>

#include "KeptStoredFormObject.h"

#include "SubRate/Components/CommonFxLfo/CommonFxLfo.pb.h"

namespace Corvane {

class ModulationContext;

// One of the two effect LFOs of a performance ("0" and "1" of "Common Effect LFO").
class CommonFxLfo : public KeptStoredFormObject<TavuProtocolMessage::CommonFxLfo, ServerObject, 0>
{
public:
    CommonFxLfo();
    ~CommonFxLfo() override;

    void Init(int32_t lfoIndex, ModulationContext* context);
    void RecallDefaults() { ClearKeptMessage(); }

    int32_t GetIndex() const { return index; }
    ModulationContext* GetModulationContext() const override { return modulationContext; }

private:
    int32_t index = 0;
    ModulationContext* modulationContext = nullptr;
};

} // namespace Corvane
