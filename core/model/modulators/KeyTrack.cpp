/*
 * Turns each voice's key into a modulation value with a curve that is zero at the middle key and
 * bends at the low and high keys. The three keys are kept in order on every store through
 * OrderedKey, which the evaluation relies on and which loading has to work around. StartVoiceLane
 * fills one lane when a voice starts, and ProcessSubRate then recomputes all four lanes from the
 * current keys. Both go through EvaluateKeyTrack, which reads only stored values.
 */
#include "KeyTrack.h"

#include <algorithm>
#include <new>

#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// The same limit in stored hundredths: 1200 is 12.00 and still finite, 1201 is not.
constexpr int32_t kFiniteSlope = 1200;
// Beyond +-12 per key a slope counts as infinite.
constexpr float kInfiniteSlope = 12.0f;

// Stored hundredths to units per key: -100 gives -1.0, and 1201 gives 12.01, which lies past
// kInfiniteSlope.
float Slope(const IntParameter& parameter)
{
    return float(parameter.GetStoredValue()) / 100.0f;
}
} // namespace

void KeyTrack::KeyParameter::StoreValue(const Value& value)
{
    // The value is limited before it is stored, so the parameter does not hold an out-of-order key
    // even briefly.
    IntParameter::StoreValue(IntValue(owner.OrderedKey(*this, IntOfValue(value))));
}

KeyTrack::KeyTrack() : StorableModulator("Key Track", 1)
{
    AddParameter(&lowSlope, "Low Slope", &KeyTrackSlopeDescriptor, IntValue(-100), 1);
    AddParameter(&lowKey, "Low Key", &NonModulatableStandardMidiKeyDescriptor, IntValue(36), 1);
    AddParameter(&lowMidSlope, "Low-Mid Slope", &KeyTrackSlopeDescriptor, IntValue(-100), 1);
    AddParameter(&midKey, "Mid Key", &NonModulatableStandardMidiKeyDescriptor, IntValue(60), 1);
    AddParameter(&midHighSlope, "Mid-High Slope", &KeyTrackSlopeDescriptor, IntValue(100), 1);
    AddParameter(&highKey, "High Key", &NonModulatableStandardMidiKeyDescriptor, IntValue(84), 1);
    AddParameter(&highSlope, "High Slope", &KeyTrackSlopeDescriptor, IntValue(100), 1);
    // Set last: while parameters are still being added, a neighbour may not have its default yet,
    // and limiting against it would spoil the defaults.
    built = true;
}

KeyTrack::~KeyTrack()
{
    NotifyDeletedOnce();
    // The parameters are members and are destroyed right after this body, before the base classes.
    // Taking them out of the child list first keeps the base from meeting dead objects.
    RemoveChildren(0, GetNumChildren(), false);
}

ModulatorBase* KeyTrack::Create(DynamicModulator&, int32_t, bool)
{
    return new KeyTrack();
}

// With keys 36, 60 and 84, a middle key of 30 becomes 36 and one of 90 becomes 84; a low key of 70
// or a high key of 50 becomes 60. Equal keys are allowed. The last return serves the high key, the
// one left after the two tests.
int32_t KeyTrack::OrderedKey(const KeyParameter& key, int32_t value) const
{
    if (!built)
        return value;
    if (&key == &lowKey)
        return std::min(value, midKey.GetStoredValue());
    if (&key == &midKey) {
        if (value < lowKey.GetStoredValue())
            return lowKey.GetStoredValue();
        return std::min(value, highKey.GetStoredValue());
    }
    return std::max(value, midKey.GetStoredValue());
}

void KeyTrack::OnChildValueChanged(Object* child, int changeMode)
{
    StorableModulator::OnChildValueChanged(child, changeMode);
    // An infinite inner slope makes the outer key and slope of its side meaningless.
    if (child == &lowMidSlope) {
        const int32_t v = lowMidSlope.GetStoredValue();
        // Both limits count as finite, in agreement with EvaluateKeyTrack, which returns -1 or 1
        // for a steeper inner slope without looking at the outer key and slope.
        const bool finite = v >= -kFiniteSlope && v <= kFiniteSlope;
        lowKey.SetEnabled(finite);
        lowSlope.SetEnabled(finite);
    } else if (child == &midHighSlope) {
        const int32_t v = midHighSlope.GetStoredValue();
        const bool finite = v >= -kFiniteSlope && v <= kFiniteSlope;
        highKey.SetEnabled(finite);
        highSlope.SetEnabled(finite);
    }
}

// Adds up distance times slope, going outwards from the middle key, and divides by 60. With the
// default settings key 96 gives 24 * 1 + 12 * 1 = 36, so 0.6; key 48 gives 12 * -1, so -0.2.
// Distances count as positive on both sides, so a positive low slope raises the value towards the
// lower keys.
float KeyTrack::EvaluateKeyTrack(float x) const noexcept
{
    const float L = float(lowKey.GetStoredValue());
    const float M = float(midKey.GetStoredValue());
    const float H = float(highKey.GetStoredValue());
    // The middle key gives 0 even beside an infinite slope, where the next key already jumps to -1
    // or 1.
    if (x == M)
        return 0.0f;
    float c;
    if (x > M) {
        const float sMH = Slope(midHighSlope);
        if (sMH < -kInfiniteSlope)
            return -1.0f;
        if (sMH > kInfiniteSlope)
            return 1.0f;
        if (x <= H) {
            c = (x - M) * sMH;
        } else {
            const float sH = Slope(highSlope);
            if (sH < -kInfiniteSlope)
                return -1.0f;
            if (sH > kInfiniteSlope)
                return 1.0f;
            // The outer part starts from the value reached at the high key, so the curve has no
            // jump there when the slopes are finite.
            c = (H - M) * sMH + (x - H) * sH;
        }
    } else {
        const float sLM = Slope(lowMidSlope);
        if (sLM < -kInfiniteSlope)
            return -1.0f;
        if (sLM > kInfiniteSlope)
            return 1.0f;
        if (x >= L) {
            c = (M - x) * sLM;
        } else {
            const float sL = Slope(lowSlope);
            if (sL < -kInfiniteSlope)
                return -1.0f;
            if (sL > kInfiniteSlope)
                return 1.0f;
            // The mirror image of the upper side, measured downwards from the middle key and then
            // from the low key.
            c = (M - L) * sLM + (L - x) * sL;
        }
    }
    return std::clamp(c * 0.016666668f, -1.0f, 1.0f);
}

ModulatorBaseSubRateParams* KeyTrack::CreateSubRateParams(void* memory) const noexcept
{
    // Constructed in the caller's memory, which must be large enough and aligned for
    // KeyTrackSubRateParams; nothing is allocated here.
    return new (memory) KeyTrackSubRateParams();
}

void KeyTrack::Keys(const ModulationSourceData& vector, FourFloats& out) noexcept
{
    vector.GetTrackingKeys(out);
}

bool KeyTrack::StartVoiceLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                              int32_t lane) noexcept
{
    ModulatorBase::StartVoiceLane(vector, block, lane);
    FourFloats keys;
    Keys(vector, keys);
    // Writes this lane alone, so the voices in the other three lanes keep their values. The value
    // is present from the start, before the first ProcessSubRate.
    block.outputs[0].values[size_t(lane)] = EvaluateKeyTrack(keys[size_t(lane)]);
    block.outputs[0].steps[size_t(lane)] = 0.0f;
    return true;
}

void KeyTrack::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& block,
                              const FourInts& laneMask) noexcept
{
    FourFloats keys;
    Keys(vector, keys);
    for (size_t lane = 0; lane < 4; ++lane) {
        // Lanes outside the mask are set to 0 instead of keeping the value of a voice that has
        // ended.
        block.outputs[0].values[lane] = laneMask[lane] != 0 ? EvaluateKeyTrack(keys[lane]) : 0.0f;
        block.outputs[0].steps[lane] = 0.0f;
    }
}

void KeyTrack::WriteToMessage(TavuProtocolMessage::KeyTrack& message) const
{
    FloatParameter::WriteToMessage(lowSlope, *message.mutable_low_slope());
    IntParameter::WriteToMessage(lowKey, *message.mutable_low_key());
    FloatParameter::WriteToMessage(lowMidSlope, *message.mutable_low_mid_slope());
    IntParameter::WriteToMessage(midKey, *message.mutable_mid_key());
    FloatParameter::WriteToMessage(midHighSlope, *message.mutable_mid_high_slope());
    IntParameter::WriteToMessage(highKey, *message.mutable_high_key());
    FloatParameter::WriteToMessage(highSlope, *message.mutable_high_slope());
}

void KeyTrack::ReadFromMessage(const TavuProtocolMessage::KeyTrack& message)
{
    // Keys first, in an order that the key order cannot spoil: the key that the new middle
    // would otherwise stop at moves out of its way first.
    const int32_t newMid = message.mid_key().value();
    // Example: from 36, 60, 84 to 90, 100, 110, the high key moves to 110 first; otherwise the
    // middle key would stop at 84. Going down to 10, 20, 30, the low key moves first instead.
    if (lowKey.GetStoredValue() >= newMid)
        IntParameter::ReadFromMessage(lowKey, message.low_key());
    if (newMid >= highKey.GetStoredValue())
        IntParameter::ReadFromMessage(highKey, message.high_key());
    IntParameter::ReadFromMessage(midKey, message.mid_key());
    // Both outer keys are read now that the middle is final. For a key already moved above this
    // stores the same value again; a stored set that is out of order ends up limited to the middle
    // key.
    IntParameter::ReadFromMessage(lowKey, message.low_key());
    IntParameter::ReadFromMessage(highKey, message.high_key());
    FloatParameter::ReadFromMessage(lowSlope, message.low_slope());
    FloatParameter::ReadFromMessage(lowMidSlope, message.low_mid_slope());
    FloatParameter::ReadFromMessage(midHighSlope, message.mid_high_slope());
    FloatParameter::ReadFromMessage(highSlope, message.high_slope());
}

} // namespace Corvane
