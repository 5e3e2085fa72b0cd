#pragma once

#include "KeptStoredFormObject.h"

#include "Bank/LayerRotate.pb.h"

namespace Corvane {

// The rotation of a performance's instrument tracks from note to note. Off until its
// settings say otherwise.
class LayerRotate : public KeptStoredFormObject<TavuProtocolMessage::LayerRotate, ServerObject, 0>
{
public:
    LayerRotate(ServerObject* owner, const char* name);
    ~LayerRotate() override;

    ServerObject* GetOwner() const { return owner; }
    bool IsEnabled() const { return GetKeptMessage().enable().value(); }

private:
    ServerObject* owner;
};

} // namespace Corvane
