#include "ClassicVectorEG.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

ClassicVectorEG::ClassicVectorEG(ServerObject* egOwner, int32_t kind, int32_t egFlag)
    : KeptStoredFormObject("Vector EG"), owner(egOwner), ownerKind(kind), flag(egFlag)
{
}

ClassicVectorEG::~ClassicVectorEG()
{
    NotifyDeletedOnce();
}

const int* ClassicVectorEG::GetDatabaseDataType() const
{
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_CLASSIC_VECTOR_EG, 0};
    return types;
}

const char* ClassicVectorEG::OutputName(int32_t output)
{
    static const char* const names[kNumOutputs] = {" X+", " X-", " Y+", " Y-"};
    return output >= 0 && output < kNumOutputs ? names[output] : "";
}

} // namespace Corvane
