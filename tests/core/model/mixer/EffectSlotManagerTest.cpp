// Effect algorithms and effect slots: the registry with bypass ("Off") alone, the "Effect
// Type" descriptor over it, the slots sized for two performances with their allocation
// rules, and the bypass algorithm's processor.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "EffectAlgorithmManager.h"
#include "EffectDescriptors.h"
#include "EffectSlotManager.h"
#include "EngineContext.h"
#include "MixerDsp.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

// Sets the process-wide limits for one scope. The end puts back a default configuration, not the
// one found at the start, so two of these should not be nested. It has to be created before the
// slot manager or engine it is meant for, because the slots are sized when they are built.
class ScopedLimits
{
public:
    explicit ScopedLimits(int32_t performanceEffects)
    {
        // Starts from the defaults, so the number of performance effects is the one limit that
        // changes.
        SynthLimits::Configuration configuration;
        configuration.maxNumPerformanceEffects = performanceEffects;
        SynthLimits::SetConfiguration(configuration);
    }
    ~ScopedLimits() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

TEST(EffectAlgorithms, TheSystemRegistersBypassAsOff)
{
    const EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::GetInstance();
    ASSERT_EQ(algorithms.GetCount(), 1);
    const EffectAlgorithmBase* off = algorithms.GetAlgorithm(0);
    EXPECT_STREQ(off->GetName(), "Off");
    EXPECT_EQ(off->GetIndex(), 0);
    EXPECT_EQ(off->GetTypeId(), 0);
    EXPECT_EQ(off->GetUuid(), MakeEffectId(0));
    EXPECT_EQ(off->GetAudioRateParamsSize(), 48u);
    EXPECT_EQ(off->GetFixedMixerCost(), 0);
    EXPECT_EQ(off->GetDelayMemorySize(), 0u);
    EXPECT_EQ(off->GetGroupText(), nullptr);
    EXPECT_TRUE(off->ClearDspStorageFirst());
    EXPECT_TRUE(off->UsesDelayMemory());
    EXPECT_FALSE(algorithms.IsHidden(0));
    // Looking up by index is strict and throws just past the end, while looking up by uuid falls
    // back to the first algorithm. Callers holding a stored uuid therefore need no null check.
    EXPECT_THROW(algorithms.GetAlgorithm(1), std::out_of_range);
    EXPECT_EQ(algorithms.FindByUuid(MakeEffectId(42)), off) << "an unknown uuid answers the first algorithm";
}

TEST(EffectAlgorithms, TheBypassProcessorCopiesTheBlock)
{
    const EffectAlgorithmBase* off = EffectAlgorithmManager::GetInstance()->GetAlgorithm(0);
    // The processor is built inside storage that the caller provides, so the buffer has to be
    // aligned and large enough for it.
    alignas(16) unsigned char storage[EffectSlotProcessor::kProcessorStorageBytes];
    EffectDspBase* dsp = off->ConstructDsp(storage);
    float input[MixerDsp::kSamplesPerBlock];
    float output[MixerDsp::kSamplesPerBlock] = {};
    // A ramp from -0.5 in steps of 0.01 gives neighbouring samples different values, so shifted or
    // swapped samples would show in the exact comparison below.
    for (int i = 0; i < MixerDsp::kSamplesPerBlock; ++i)
        input[i] = float(i) * 0.01f - 0.5f;
    EffectSlotProcessor slot(0);
    // The bypass processor is called with a null context, so it has to manage without one.
    dsp->Process(nullptr, slot, input, output);
    for (int i = 0; i < MixerDsp::kSamplesPerBlock; ++i)
        ASSERT_EQ(output[i], input[i]) << i;
    // The object lives in the local buffer, so it is ended by an explicit destructor call;
    // deleting it would try to free memory that was never allocated for it.
    dsp->~EffectDspBase();
}

TEST(EffectAlgorithms, BypassParametersCopyIntoOtherStorage)
{
    const EffectAlgorithmBase* off = EffectAlgorithmManager::GetInstance()->GetAlgorithm(0);
    alignas(16) unsigned char first[EffectAlgorithmBase::kMaxAudioRateParamsSize];
    alignas(16) unsigned char second[EffectAlgorithmBase::kMaxAudioRateParamsSize];
    auto* params = static_cast<BypassEffectAudioRateParams*>(off->ConstructAudioRateParams(first));
    // The reported size is what storage is measured by, so the real structure must not be larger
    // than the 48 bytes the algorithm states.
    EXPECT_LE(sizeof(BypassEffectAudioRateParams), off->GetAudioRateParamsSize());
    params->wetGain = 12345;
    params->dryGainFloat = 0.5f;
    auto* copy = static_cast<BypassEffectAudioRateParams*>(params->CopyTo(second));
    // The returned pointer is the copy in the second buffer. An integer and a float field are
    // checked, with values set just above so that defaults cannot pass.
    EXPECT_EQ(copy->wetGain, 12345);
    EXPECT_EQ(copy->dryGainFloat, 0.5f);
}

TEST(EffectTypeDescriptor, OffersOffAloneOnAFreshSystem)
{
    const ParameterDescriptorEffectType& type = EffectTypeDescriptor;
    EXPECT_STREQ(type.GetName(), "Effect Type");
    EXPECT_EQ(type.GetParameterType(), ParameterDescriptor::kStringList);
    EXPECT_FALSE(type.IsRealTimeParameter());
    EXPECT_EQ(type.GetMinimumInt(), 0);
    // The range follows the registry: valid indexes run from 0 to the count less one, so with one
    // algorithm the minimum and maximum are both 0 and 1 is refused below.
    EXPECT_EQ(type.GetMaximumInt(), 0);
    std::vector<Value> values;
    type.GetValidValues(values);
    ASSERT_EQ(values.size(), 1u);
    std::string text;
    type.ConvertValueToText(text, values[0]);
    EXPECT_EQ(text, "Off");
    EXPECT_FALSE(type.IsValidValue(IntValue(1)));
}

struct EffectTypeStorageCase
{
    const char* name;
    Value stored;
    int32_t index;
};

class EffectTypeStorage : public ::testing::TestWithParam<EffectTypeStorageCase>
{
};

TEST_P(EffectTypeStorage, ReadsStoredUuidsBackAsIndexes)
{
    Value value;
    // Reading never fails on a bad value: an unregistered uuid, the null uuid and a value of
    // another kind all give index 0. The integer 3 is not taken as an index either.
    EffectTypeDescriptor.ConvertValueFromStorage(value, GetParam().stored);
    EXPECT_EQ(IntOfValue(value), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, EffectTypeStorage,
    ::testing::Values(EffectTypeStorageCase{"OffsUuid", UuidValue(MakeEffectId(0).ToUuid()), 0},
                      EffectTypeStorageCase{"UnregisteredUuidReadsAsOff", UuidValue(MakeEffectId(9).ToUuid()), 0},
                      EffectTypeStorageCase{"NullUuid", UuidValue(Poco::UUID::null()), 0},
                      EffectTypeStorageCase{"NotAUuid", IntValue(3), 0}),
    [](const ::testing::TestParamInfo<EffectTypeStorageCase>& info) { return std::string(info.param.name); });

TEST(EffectTypeDescriptorStorage, StoresTheAlgorithmsUuid)
{
    Value stored;
    EffectTypeDescriptor.ConvertValueToStorage(stored, IntValue(0));
    EXPECT_EQ(UuidOfValue(stored), MakeEffectId(0).ToUuid());
    // Calls the converter directly with an index beyond the registry. The value still holds the
    // uuid from the first conversion, so the null tag shows that it is overwritten and not left as
    // it was.
    ParameterDescriptorEffectType::StorageConverter::GetInstance().ToStorage(stored, &EffectTypeDescriptor,
                                                                             IntValue(5));
    EXPECT_EQ(stored.GetTag(), Value::kNull) << "no algorithm at the index";
    Value value;
    EffectTypeDescriptor.ConvertTextToValue(value, "Off");
    EXPECT_EQ(IntOfValue(value), 0);
    // The longest text on offer is "Off", hence 3.
    EXPECT_EQ(EffectTypeDescriptor.GetMaxTextLength(), 3);
}

struct SlotCountCase
{
    int32_t performanceEffects;
    int32_t slots;
};

class EffectSlotSizes : public ::testing::TestWithParam<SlotCountCase>
{
};

TEST_P(EffectSlotSizes, TwiceThePerformanceEffects)
{
    // Comes before the slot manager, which reads the limit while it is being constructed.
    ScopedLimits limits(GetParam().performanceEffects);
    EffectSlotManager slots;
    EXPECT_EQ(slots.GetSlotCount(), GetParam().slots);
    EXPECT_EQ(slots.GetNumRecords(), GetParam().slots);
    EXPECT_EQ(uintptr_t(&slots) % 64, 0u);
    // The last processor is the telling one: it is aligned to 64 bytes only if the start of the
    // array and the size of an element both are.
    EffectSlotProcessor& processor = slots.GetProcessor(GetParam().slots - 1);
    EXPECT_EQ(uintptr_t(&processor) % 64, 0u);
    EXPECT_EQ(processor.delayMemory.GetSize(), EffectSlotProcessor::kDelayMemoryBytes);
    // Counted in floats: 278528 is 136 steps of 2048, the step in which the memory is cleared.
    EXPECT_EQ(processor.delayMemoryFloats, 278528u);
    EXPECT_EQ(processor.tag, 255);
    EXPECT_STREQ(processor.GetStateName(), "Off");
    EXPECT_EQ(processor.algorithmIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, EffectSlotSizes,
                         ::testing::Values(SlotCountCase{68, 136}, SlotCountCase{10, 20}, SlotCountCase{14, 28}));

TEST(EffectSlots, TakenLowestFirstNotifyingUntilExhausted)
{
    EffectSlotManager slots;
    std::set<int32_t> taken;
    slots.AddReservation();
    EXPECT_EQ(slots.GetReservations(), 1);
    EXPECT_EQ(slots.TakeSlot(), 0);
    // Both taking and freeing a slot raise the changed flag, and it stays raised until it is
    // cleared, so the test clears it before looking again.
    EXPECT_TRUE(slots.IsChanged());
    EXPECT_EQ(slots.GetReservations(), 0) << "taking fills a reservation";
    slots.ClearChanged();
    for (int32_t i = 1; i < slots.GetSlotCount(); ++i)
        taken.insert(slots.TakeSlot());
    // A set drops repeats, so its size shows that no number was handed out twice. Slot 0 was taken
    // earlier, hence the one less.
    EXPECT_EQ(int32_t(taken.size()), slots.GetSlotCount() - 1);
    EXPECT_EQ(slots.TakeSlot(), -1);
    EXPECT_EQ(slots.GetReservations(), 0) << "never below 0";
    slots.ClearChanged();
    slots.FreeSlot(5);
    EXPECT_TRUE(slots.IsChanged());
    // The other slots are still in use, so the one just freed is the sole candidate.
    EXPECT_EQ(slots.TakeSlot(), 5);
}

TEST(EffectSlots, AStateRecordStartsWithBypassAndRebuildsOnlyOnAChange)
{
    EffectSlotManager slots;
    EffectSlotState& state = slots.GetState(0);
    EXPECT_EQ(state.stamp, 0);
    EXPECT_EQ(state.tag, 255);
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.generation, 0);
    EXPECT_EQ(state.algorithmIndex, 0);
    ASSERT_NE(state.params, nullptr);
    EffectBaseAudioRateParams* before = state.params;
    // A marker in the parameters: rebuilding them would lose the 77 even if the new object landed
    // at the same address.
    before->wetGain = 77;
    state.SelectAlgorithm(0);
    EXPECT_EQ(state.params, before);
    EXPECT_EQ(state.params->wetGain, 77) << "the same algorithm rebuilds nothing";
    state.SetEnabled(true);
    state.SetEnabled(true);
    state.SetEnabled(false);
    // The generation counts real changes: the first call switches on, the repeated one changes
    // nothing, and the last switches off, which makes two.
    EXPECT_EQ(state.generation, 2);
    EXPECT_THROW(state.SelectAlgorithm(1), std::out_of_range);
}

TEST(EffectSlots, ARequestBeyondTheFreeSlotsEndsATransitionFirst)
{
    // Set before the engine exists, because the engine's slot manager takes its size from it.
    ScopedLimits limits(1); // two slots
    Testing::TestEngine engine;
    EngineContext& context = engine.GetContext();
    EffectSlotManager& slots = *context.GetEffectSlotManager();
    ASSERT_EQ(slots.GetSlotCount(), 2);

    // Claims one effect slot and never reports that it is released, so it stays in its transition
    // until something kills it.
    struct OutgoingEffect : QmtStateMachine
    {
        using QmtStateMachine::QmtStateMachine;
        int32_t GetEffectSlotCount() const override { return 1; }
        bool IsReleased() const override { return false; }
    } outgoing(&context, 1);
    outgoing.Release();

    // Taken without a reservation, which leaves the reservations at 0, so the two counted at the
    // end come from the requests alone.
    slots.TakeSlot();
    slots.RequestSlot(&context);
    EXPECT_FALSE(outgoing.IsKilled()) << "one slot still free";
    // Now two requests wait for one free slot, so the outgoing machine is killed and its slot
    // counts as pending. One free and one pending slot cover the two reservations.
    slots.RequestSlot(&context);
    EXPECT_TRUE(outgoing.IsKilled()) << "two waiting for one slot";
    EXPECT_EQ(slots.GetPendingFree(), 1);
    EXPECT_EQ(slots.GetReservations(), 2);
}

} // namespace
} // namespace Corvane
