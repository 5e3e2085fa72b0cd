#pragma once

#include "ServerObject.h"

namespace Corvane {

// A track of a performance whose contents can change type. The audio threads run its
// per-block preparation from their work lists.
class DynamicTrack : public ServerObject
{
public:
    using ServerObject::ServerObject;

    // Per-block preparation; runs on an audio thread inside the block.
    virtual void UpdateActivation() {}
};

} // namespace Corvane
