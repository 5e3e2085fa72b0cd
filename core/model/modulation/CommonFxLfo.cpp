#include "CommonFxLfo.h"

namespace Corvane {

CommonFxLfo::CommonFxLfo() : KeptStoredFormObject("") {}

CommonFxLfo::~CommonFxLfo()
{
    NotifyDeletedOnce();
}

void CommonFxLfo::Init(int32_t lfoIndex, ModulationContext* context)
{
    index = lfoIndex;
    modulationContext = context;
    SetName(GetChildName(lfoIndex));
}

} // namespace Corvane
