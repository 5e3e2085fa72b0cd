#pragma once

#include "ServerObject.h"

namespace Corvane {

class EngineContext;
class Performance;

// Holds the performance that is selected for playing, or none. Selecting performances
// comes with the performance pool; until then it holds none.
class PerformanceSelect : public ServerObject
{
public:
    PerformanceSelect(EngineContext* engineContext, const char* name) : ServerObject(name), context(engineContext) {}
    ~PerformanceSelect() override { NotifyDeletedOnce(); }

    EngineContext* GetContext() const override { return context; }
    Performance* GetPerformance() const { return performance; }

private:
    EngineContext* context;
    Performance* performance = nullptr;
};

} // namespace Corvane
