#include "ObjectAlias.h"

namespace Corvane {

ServerObject* ObjectAlias::GetAliasedObject() const
{
    const int64_t id = GetStoredValue();
    if (id == 0)
        return nullptr;
    auto registryLock = ObjectMapLock();
    return CurrentObjectMap::GetInstance()->FindObject(id);
}

Poco::UUID ObjectAlias::GetUuid() const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetUuid() : Poco::UUID::null();
}

int64_t ObjectAlias::GetRowId() const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetRowId() : 0;
}

Poco::UUID ObjectAlias::GetCopiedFromUuid() const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetCopiedFromUuid() : Poco::UUID::null();
}

int64_t ObjectAlias::GetCopiedFromRowId() const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetRowId() : 0;
}

int ObjectAlias::GetNumChildren() const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetNumChildren() : 0;
}

Object* ObjectAlias::GetChild(int index) const
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->GetChild(index) : nullptr;
}

ObjectReference ObjectAlias::MakeReference()
{
    ServerObject* object = GetAliasedObject();
    return object != nullptr ? object->MakeReference() : ObjectReference();
}

} // namespace Corvane
