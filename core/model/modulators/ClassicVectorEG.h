#pragma once

#include "KeptStoredFormObject.h"

#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"

namespace Corvane {

// The vector envelope of a performance ("Vector EG"), a stored sound of its own kind.
class ClassicVectorEG : public KeptStoredFormObject<TavuProtocolMessage::ClassicVectorEG, ServerObject, 1>
{
public:
    static constexpr int32_t kNumOutputs = 4;

    ClassicVectorEG(ServerObject* owner, int32_t ownerKind, int32_t flag);
    ~ClassicVectorEG() override;

    const int* GetDatabaseDataType() const override;
    ServerObject* GetOwner() const { return owner; }
    int32_t GetOwnerKind() const { return ownerKind; }
    int32_t GetFlag() const { return flag; }
    // " X+", " X-", " Y+", " Y-".
    static const char* OutputName(int32_t output);

private:
    ServerObject* owner;
    int32_t ownerKind;
    int32_t flag;
};

} // namespace Corvane
