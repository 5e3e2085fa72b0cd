#pragma once

#include <cstdint>

#include "Parameter.h"
#include "ServerObject.h"

namespace Corvane {

class EngineContext;
class Performance;

// "Current Performance" of the object server: its "Select" names the database row of the
// performance to play. Selecting makes the pool provide that performance, loaded, and
// hangs it here as "Object" so that clients can edit it.
class PerformanceSelect : public ServerObject, public Object::Listener
{
public:
    PerformanceSelect(EngineContext* engineContext, const char* name);
    ~PerformanceSelect() override;

    EngineContext* GetContext() const override { return context; }
    Performance* GetPerformance() const { return performance; }
    DatabaseIdParameter& GetSelect() { return select; }

    void OnChildValueChanged(Object* child, int changeMode) override;
    // At once: the performance of the row becomes current.
    void SelectRowId(int64_t rowId);
    // Under the context write lock; null removes the current one.
    void SetCurrent(Performance* next);

    // Object::Listener: the current performance went, or moved to another row.
    void ObjectDeleted(Object* object) override;
    void ObjectDatabaseIdChanged(Object* object) override;

private:
    void ApplySelection(int64_t rowId);

    EngineContext* context;
    DatabaseIdParameter select;
    Performance* performance = nullptr;
    int64_t requestedRowId = -1;
    bool applying = false;
};

} // namespace Corvane
