#include "TumbraPhysics.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

TumbraPhysics::TumbraPhysics(ServerObject* physicsOwner, int32_t kind, bool enabled)
    : KeptStoredFormObject("Tumbra Physics"), owner(physicsOwner), ownerKind(kind), physicsEnabled(enabled)
{
}

TumbraPhysics::~TumbraPhysics()
{
    NotifyDeletedOnce();
}

const int* TumbraPhysics::GetDatabaseDataType() const
{
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_TUMBRA_PHYSICS, 0};
    return types;
}

const char* TumbraPhysics::OutputName(int32_t output)
{
    static const char* const names[kNumOutputs] = {" X", " Y", " R", " Theta"};
    return output >= 0 && output < kNumOutputs ? names[output] : "";
}

} // namespace Corvane
