#pragma once

#include "Parameter.h"

namespace Corvane {

// An object-id parameter that stands for another object, looked up by id each time;
// queries about an id that no object has give the empty answer.
class ObjectAlias : public ObjectIdParameter
{
public:
    ServerObject* GetAliasedObject() const;
    void SetAliasedId(int64_t id) { StoreValue(Int64Value(id)); }

    Poco::UUID GetUuid() const override;
    int64_t GetRowId() const override;
    Poco::UUID GetCopiedFromUuid() const override;
    int64_t GetCopiedFromRowId() const override;
    int GetNumChildren() const override;
    Object* GetChild(int index) const override;
    ObjectReference MakeReference() override;
};

} // namespace Corvane
