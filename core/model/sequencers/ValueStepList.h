#pragma once

#include "ObjectGroups.h"
#include "SequenceControl.h"

namespace Corvane {

// The step list of a value lane: at most 64 steps of one class, named by position.
template <typename Step>
class ValueStepList : public DynamicSizeObjectGroup<Step, 64>, public SequenceControlledStepList
{
public:
    explicit ValueStepList(ServerObject* = nullptr) : DynamicSizeObjectGroup<Step, 64>("Step List") {}
    ~ValueStepList() override { this->NotifyDeletedOnce(); }

    ServerObject* GetStepGroup() const noexcept override { return const_cast<ValueStepList*>(this); }
    Step* GetTypedStep(int32_t index) const { return static_cast<Step*>(GetStep(index)); }
};

} // namespace Corvane
