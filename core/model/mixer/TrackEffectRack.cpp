#include "TrackEffectRack.h"

namespace Corvane {

TrackEffectRack::TrackEffectRack(const char* name) : KeptStoredFormObject(name) {}

TrackEffectRack::~TrackEffectRack()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
