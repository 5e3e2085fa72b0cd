#pragma once

#include "KeptStoredFormObject.h"

#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"

namespace Corvane {

// The XY physics modulator of a performance ("Tumbra Physics"), a stored sound of its own kind.
class TumbraPhysics : public KeptStoredFormObject<TavuProtocolMessage::TumbraPhysics, ServerObject, 0>
{
public:
    static constexpr int32_t kNumOutputs = 4;

    TumbraPhysics(ServerObject* owner, int32_t ownerKind, bool physicsEnabled);
    ~TumbraPhysics() override;

    const int* GetDatabaseDataType() const override;
    ServerObject* GetOwner() const { return owner; }
    int32_t GetOwnerKind() const { return ownerKind; }
    bool HasPhysics() const { return physicsEnabled; }
    // " X", " Y", " R", " Theta".
    static const char* OutputName(int32_t output);

private:
    ServerObject* owner;
    int32_t ownerKind;
    bool physicsEnabled;
};

} // namespace Corvane
