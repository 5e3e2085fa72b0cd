/*
 * Books a fixed mixer cost for the EQ while it is on and turns its parameters into filter
 * coefficients once per sub-rate block. Switching on is picked up by ProcessSubRate, which finds
 * the activation idle and calls RequestActivation; switching off arrives through
 * OnChildValueChanged, which keeps the cost booked for a fade-out. The activation state decides
 * whether coefficients go out at all, and the tracker behind it is changed under the cost mutex.
 */
#include "ThreeBandEQ.h"

#include <cmath>

#include "EffectDescriptors.h"
#include "EngineContext.h"
#include "SharedDescriptors.h"
#include "SystemCost.h"
#include "Track.h"
#include "ValueKinds.h"

#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"

namespace Corvane {

// The shelf frequencies are fixed for the life of the EQ, so their tangents are taken once here
// and not per block. The three gains share gainDescriptor, and with it one range that is symmetric
// around 0 dB.
ThreeBandEQ::ThreeBandEQ(const char* name, bool isTrackEq, Track* owner, bool modulatable, bool hasMidFrequency,
                         float lowShelfHz, float midFrequencyDefaultHz, float highShelfHz, float gainRangeDb)
    : ServerObject(name),
      lowShelfFactor(ThreeBandEQMath::LowShelfFactor(lowShelfHz)),
      highShelfFactor(ThreeBandEQMath::HighShelfFactor(highShelfHz)),
      midFrequencyDefault(int32_t(std::lround(midFrequencyDefaultHz))),
      gainDescriptor("3 Band EQ Gain", -gainRangeDb, gainRangeDb, modulatable),
      isTrackEq(isTrackEq),
      hasMidFrequency(hasMidFrequency),
      owner(owner)
{
    // The meters come first, so that they reach the engine context through the EQ.
    AddChild(&meters);
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&trim, "Trim", modulatable ? &EQTrimMajorRangeDescriptor : &EQTrimMajorRangeNonModDescriptor,
                 IntValue(0), 0);
    AddParameter(&lowGain, "Low Gain", &gainDescriptor, IntValue(0), 0);
    ParameterDescriptor* midDescriptor =
        modulatable ? &ThreeBandEQMidFrequencyModulatableDescriptor : &ThreeBandEQMidFrequencyDescriptor;
    // Without a mid frequency the parameter is initialised but not added to the EQ. It still holds
    // the default, because ProcessSubRate and WriteToMessage read it in either case.
    if (hasMidFrequency)
        AddParameter(&midFrequency, "Mid Freq", midDescriptor, IntValue(midFrequencyDefault), 0);
    else
        midFrequency.Init("Mid Freq", midDescriptor, IntValue(midFrequencyDefault), 0);
    AddParameter(&midGain, "Mid Gain", &gainDescriptor, IntValue(0), 0);
    AddParameter(&highGain, "High Gain", &gainDescriptor, IntValue(0), 0);
}

ThreeBandEQ::~ThreeBandEQ()
{
    // An EQ removed while it holds its cost gives it back rather than leaving it booked.
    if (tracker.GetState() != FixedCostAllocationTrackerBase::kStateNone) {
        // The tracker is released against the context recorded by RequestActivation, not against
        // GetContext().
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        tracker.Release(bookingContext);
    }
    NotifyDeletedOnce();
}

// Null while the EQ has no engine context; the callers hand the pointer on to the activation as it
// is.
const std::atomic<uint32_t>* ThreeBandEQ::BlockCounter() const
{
    EngineContext* context = GetContext();
    return context != nullptr ? context->GetBlockCounterPointer() : nullptr;
}

int32_t ThreeBandEQ::BlockNow() const
{
    const std::atomic<uint32_t>* counter = BlockCounter();
    return counter != nullptr ? int32_t(counter->load(std::memory_order_acquire)) : 0;
}

void ThreeBandEQ::WriteToMessage(TavuProtocolMessage::ThreeBandEQ& message) const
{
    BoolParameter::WriteToMessage(enable, *message.mutable_enable());
    FloatParameter::WriteToMessage(trim, *message.mutable_trim_db());
    FloatParameter::WriteToMessage(lowGain, *message.mutable_low_gain_db());
    FloatParameter::WriteToMessage(midFrequency, *message.mutable_mid_frequency_hz());
    FloatParameter::WriteToMessage(midGain, *message.mutable_mid_gain_db());
    FloatParameter::WriteToMessage(highGain, *message.mutable_high_gain_db());
}

void ThreeBandEQ::ReadFromMessage(const TavuProtocolMessage::ThreeBandEQ& message)
{
    BoolParameter::ReadFromMessage(enable, message.enable());
    FloatParameter::ReadFromMessage(trim, message.trim_db());
    FloatParameter::ReadFromMessage(lowGain, message.low_gain_db());
    // WriteToMessage stores a frequency for every EQ, but one without the parameter ignores it
    // here and stays at the default from its constructor.
    if (hasMidFrequency)
        FloatParameter::ReadFromMessage(midFrequency, message.mid_frequency_hz());
    FloatParameter::ReadFromMessage(midGain, message.mid_gain_db());
    FloatParameter::ReadFromMessage(highGain, message.high_gain_db());
}

void ThreeBandEQ::ResetToFlat()
{
    enable.SetValue(IntValue(0), kChangeModeDirect);
    trim.SetValue(IntValue(0), kChangeModeDirect);
    lowGain.SetValue(IntValue(0), kChangeModeDirect);
    midGain.SetValue(IntValue(0), kChangeModeDirect);
    highGain.SetValue(IntValue(0), kChangeModeDirect);
    if (hasMidFrequency)
        midFrequency.SetValue(IntValue(midFrequencyDefault), kChangeModeDirect);
    // Deletes what hangs below each listed parameter; midFrequency is left out on purpose of the
    // rule in the header. The casts give the braced list one element type, which mixed parameter
    // pointers would not have.
    for (ParameterBase* parameter : {static_cast<ParameterBase*>(&enable), static_cast<ParameterBase*>(&trim),
                                     static_cast<ParameterBase*>(&lowGain), static_cast<ParameterBase*>(&midGain),
                                     static_cast<ParameterBase*>(&highGain)})
        if (parameter->GetNumChildren() > 0)
            parameter->DeleteAllChildObjects();
}

// The enable parameter itself is not touched, so that an EQ that is off can still be switched on.
void ThreeBandEQ::UpdateParameterEnables()
{
    const bool on = enable.GetStoredValue() != 0;
    trim.SetEnabled(on);
    lowGain.SetEnabled(on);
    midGain.SetEnabled(on);
    highGain.SetEnabled(on);
    if (hasMidFrequency)
        midFrequency.SetEnabled(on);
}

// Handles just the enable parameter, and beyond the greying of the others just its switch to off.
// Switching on needs no step here, since the next ProcessSubRate sees an idle activation with
// enable set.
void ThreeBandEQ::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    if (child != &enable)
        return;
    UpdateParameterEnables();
    if (enable.GetStoredValue() != 0)
        return;
    // An activation that still waits is not cancelled but marked, to be undone once it has
    // happened. An active one keeps its cost through the delay, because the mixer goes on
    // filtering while it fades out: 18 blocks for a full crossfade.
    if (activation.GetState() == DelayedActivationBase::kActivationPending) {
        activation.SetDeactivateAfterActivation(true);
    } else if (activation.GetState() == DelayedActivationBase::kActive) {
        activation.SetState(DelayedActivationBase::kDeactivationPending);
        activation.SetDelay(BlockCounter(), DelayedActivationBase::kEqFadeOutBlocks);
    }
}

// Has three outcomes: the cost is refused, it is booked but exceeds what is available and
// activation waits, or it is booked and the EQ becomes active at once.
void ThreeBandEQ::RequestActivation()
{
    EngineContext* context = GetContext();
    bool booked = false;
    bool exceeded = false;
    {
        // The lock ends with this block, because activation.Activate() and Deactivate() below take
        // the same mutex themselves.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        booked = tracker.RequestAllocation(context, kFixedMixerCost, exceeded);
    }
    bookingContext = context;
    if (!booked) {
        // A track EQ takes its whole track down when refused. Any other EQ switches itself off,
        // which also stops ProcessSubRate from asking again in each block.
        if (isTrackEq) {
            if (owner != nullptr)
                owner->DisableTrack(kInsufficientCostReason);
        } else {
            enable.SetValue(IntValue(0), kChangeModeDirect);
        }
        return;
    }
    // While the activation is pending, ProcessSubRate reports the EQ as off, so the mixer passes
    // the signal through dry until the delay is over.
    if (exceeded) {
        activation.SetState(DelayedActivationBase::kActivationPending);
        activation.SetDelay(BlockCounter(), DelayedActivationBase::kExceededDelayBlocks);
        return;
    }
    activation.SetBlockCounter(BlockCounter());
    activation.SetState(DelayedActivationBase::kActive);
    activation.Activate();
    // Honours a switch-off that was marked while an activation was pending.
    if (activation.GetDeactivateAfterActivation())
        activation.Deactivate();
}

// The meters start even when the EQ is off, since the mixer measures the bypassed signal too.
void ThreeBandEQ::Activate()
{
    if (enable.GetStoredValue() != 0)
        RequestActivation();
    meters.Start(true);
}

// Gives the cost back at once, without the fade-out delay that switching off by parameter gets.
// The mark is cleared as well, or it would undo the next activation.
void ThreeBandEQ::Deactivate()
{
    meters.Stop();
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        tracker.Release(GetContext());
    }
    activation.SetState(DelayedActivationBase::kIdle);
    activation.SetDeactivateAfterActivation(false);
}

// Does nothing when CanActivate has already committed the booking.
void ThreeBandEQ::ThreeBandEQDelayedActivation::Activate()
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (eq.tracker.GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
        eq.tracker.CommitAllocation(eq.GetContext());
}

// More than a query: it tries to commit the booking and answers whether that worked, so asking
// again later is a new attempt.
bool ThreeBandEQ::ThreeBandEQDelayedActivation::CanActivate() const
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (eq.tracker.GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
        eq.tracker.CommitAllocation(eq.GetContext());
    return eq.tracker.GetState() == FixedCostAllocationTrackerBase::kStateCommitted;
}

void ThreeBandEQ::ThreeBandEQDelayedActivation::Deactivate()
{
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        eq.tracker.Release(eq.GetContext());
    }
    SetState(kIdle);
    SetDeactivateAfterActivation(false);
}

// The order matters: the activation moves first, then the meters, and the coefficients follow only
// if the resulting state allows them.
void ThreeBandEQ::ProcessSubRate(const ModulationSourceData* voices, ThreeBandEQSettings& out,
                                 const ThreeBandEQState* meterSource)
{
    // Comes before the state is read, so a change made here already counts for this block.
    activation.Update();
    // Starts an EQ that was switched on while its rack was sounding. A track EQ asks only while
    // its owner is active.
    if (activation.GetState() == DelayedActivationBase::kIdle && enable.GetStoredValue() != 0)
        if (!isTrackEq || (owner != nullptr && owner->IsActive()))
            RequestActivation();
    // Placed ahead of the early returns, so the meters keep moving while the EQ is off.
    if (meterSource != nullptr)
        meters.Update(meterSource->inputPeak[0], meterSource->inputPeak[1], meterSource->outputPeak[0],
                      meterSource->outputPeak[1]);
    const int32_t state = activation.GetState();
    // A pending deactivation passes this test, so an EQ switched on again during its fade-out is
    // reported as enabled at once.
    if (state != DelayedActivationBase::kActive && state != DelayedActivationBase::kDeactivationPending) {
        out.enabled = 0;
        return;
    }
    out.enabled = enable.GetStoredValue() != 0 ? 1 : 0;
    // Only the flag changes on this path. The trim and coefficients of the previous block stay in
    // the record, and the mixer's fade-out still filters with them.
    if (out.enabled == 0)
        return;
    using namespace ThreeBandEQMath;
    out.trim = MinusInfinityGainDecibelParameterDescriptor::GainToLinear(trim, voices);
    // Gains are in tenths of a decibel: a value of 60 is 6 dB and becomes a factor of about 1.995.
    const Shelf low = LowShelf(lowShelfFactor, GainOfTenthsDb(float(lowGain.GetModulatedValue(voices)[0])));
    out.lowB0 = low.b0;
    out.lowB1 = low.b1;
    out.lowA1 = low.a1;
    const int32_t hz = midFrequency.GetModulatedValue(voices)[0];
    // The tangent and cosine are computed again only when the modulated frequency has changed. The
    // separate flag covers the first block, when cachedMidFrequency holds no computed frequency
    // yet.
    if (!midCacheValid || hz != cachedMidFrequency) {
        cachedMidFrequency = hz;
        cachedPrewarp = PeakingPrewarp(float(hz), 1.0f);
        midCacheValid = true;
    }
    const Peaking mid = PeakingCoefficients(cachedPrewarp, GainOfTenthsDb(float(midGain.GetModulatedValue(voices)[0])));
    out.midB0 = mid.b0;
    out.midB1 = mid.b1;
    out.midB2 = mid.b2;
    out.midA1 = mid.a1;
    out.midA2 = mid.a2;
    const Shelf high = HighShelf(highShelfFactor, GainOfTenthsDb(float(highGain.GetModulatedValue(voices)[0])));
    out.highB0 = high.b0;
    out.highB1 = high.b1;
    out.highA1 = high.a1;
}

} // namespace Corvane
