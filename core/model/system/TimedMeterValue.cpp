#include "TimedMeterValue.h"

#include "AudioThreadManager.h"
#include "EngineContext.h"
#include "ServerParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane {

TimedMeterValue::TimedMeterValue(const char* initialName, int32_t periodMs) : period(periodMs)
{
    Init(initialName, &NullParameterDescriptor, IntValue(0), 1);
}

TimedMeterValue::~TimedMeterValue()
{
    StopTimerAndWait();
    NotifyDeletedOnce();
}

void TimedMeterValue::StopTimerAndWait()
{
    StopTimer(timerContext != nullptr ? timerContext : GetContext(), true);
}

int32_t TimedMeterValue::GetMinimumAsInt() const
{
    const Value minimum = GetParameterDescriptor()->GetMinimumValue();
    return minimum.GetTag() == Value::kInt ? minimum.ToInt() : 0;
}

void TimedMeterValue::Start(bool throughEditPath)
{
    if (running.exchange(true, std::memory_order_acq_rel))
        return;
    accumulator.exchange(GetMinimumAsInt(), std::memory_order_relaxed);
    EngineContext* context = GetContext();
    timerContext = context;
    if (throughEditPath && context != nullptr) {
        // The context travels with the edit: a later start writes the member while the edit
        // of an earlier one may still wait on the edit thread.
        context->GetAudioThreadManager().PostEditTransaction(this, [this, context] { StartTimer(context, period); });
        return;
    }
    StartTimer(context, period);
}

void TimedMeterValue::Stop()
{
    running.store(false, std::memory_order_release);
}

int32_t TimedMeterValue::TakeAccumulatedValue()
{
    return accumulator.exchange(GetMinimumAsInt(), std::memory_order_relaxed);
}

void TimedMeterValue::timerCallback()
{
    if (running.load(std::memory_order_acquire)) {
        // Most ticks find what the last one published, and an equal value changes nothing.
        const Value sampled = IntValue(SampleValue());
        if (!ValuesEqual(sampled, GetValue()))
            SetValue(sampled, kChangeModeDirect);
    } else {
        StopTimer(timerContext, true);
        SetValue(IntValue(GetMinimumAsInt()), kChangeModeDirect);
    }
    accumulator.exchange(GetMinimumAsInt(), std::memory_order_relaxed);
}

} // namespace Corvane
