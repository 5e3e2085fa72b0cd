// Insert effects and their groups: the wet/dry texts, the bypass effect object, naming and
// the stored form, a slot taken and given back in a running engine, the wait for a free
// slot, and the group's limits, numbering and sub-rate bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DynamicInsertEffect.h"
#include "EffectAlgorithmManager.h"
#include "EffectDescriptors.h"
#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"
#include "EngineContext.h"
#include "InsertEffectGroup.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace InsertEffectTests {

using Testing::TestEngine;

TEST(WetDryDescriptors, ShowDryWetAndBothSharesAndReadTheirTexts)
{
    EXPECT_EQ(WetDryBipolarDescriptor.GetMinimumInt(), -100);
    EXPECT_EQ(WetDryUnipolarDescriptor.GetMinimumInt(), 0);
    EXPECT_EQ(WetDryUnipolarDescriptor.GetMaximumInt(), 100);
    WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter text;
    // The wet share comes first and the dry share is 100 less its size, so -30 shows as -30:70
    // with the sign on the wet side only. Words replace the pair just at 0, 100 and -100; 99 still
    // shows as 99:1.
    const std::pair<int32_t, const char*> shown[] = {{0, "Dry"},    {100, "Wet"},    {-100, "-Wet"},
                                                     {30, "30:70"}, {-30, "-30:70"}, {99, "99:1"}};
    for (const auto& [value, expected] : shown)
        EXPECT_EQ(text.ValueToText(value), expected) << value;
    // Reading ignores case and outer spaces and takes the number before the colon. Text without a
    // number or a known word, the empty text included, gives 50.
    const std::pair<const char*, int32_t> read[] = {{" wet ", 100},  {"DRY", 0},   {"-Wet", -100}, {"42:58", 42},
                                                    {"-30:70", -30}, {"half", 50}, {"", 50}};
    for (const auto& [input, expected] : read)
        EXPECT_EQ(text.TextToValue(input), expected) << input;
}

TEST(EffectBypassObject, HasNoSwitchesAndIsFullyDry)
{
    EffectSlotConfiguration configuration(EffectAlgorithmManager::GetInstance()->GetAlgorithm(0), nullptr, nullptr,
                                          nullptr);
    EffectBypass bypass(configuration);
    EXPECT_EQ(bypass.GetNumChildren(), 0);
    EXPECT_FALSE(bypass.IsEnabled());
    EXPECT_FALSE(bypass.IsEnabledFor(nullptr));
    std::vector<std::string> texts;
    bypass.CollectTexts(texts);
    EXPECT_EQ(texts, std::vector<std::string>{"Off"});
    // The gains come in a float and an integer form, and both have to say the same. 0x7FFFFFFF is
    // the largest signed 32-bit value and stands for full gain beside 1.0f.
    BypassEffectAudioRateParams params;
    bypass.UpdateAudioRateParams(nullptr, &params);
    EXPECT_EQ(params.wetGainFloat, 0.0f);
    EXPECT_EQ(params.dryGainFloat, 1.0f);
    EXPECT_EQ(params.wetGain, 0);
    EXPECT_EQ(params.dryGain, 0x7FFFFFFF);
}

// An effect object with both switches, as an algorithm with a cost would make.
class SwitchedEffect : public EffectBase
{
public:
    explicit SwitchedEffect(const EffectSlotConfiguration& configuration)
        : EffectBase(configuration, kWetDryBipolar, -30, kFlagEnable | kFlagWetDry)
    {
    }
    // Called in the derived destructor, so it runs while the overrides and counters of this class
    // still exist.
    ~SwitchedEffect() override { NotifyDeletedOnce(); }
    void UpdateAudioRateParams(const ModulationSourceData*, EffectBaseAudioRateParams* params) override
    {
        // A stored percentage becomes a factor: the initial -30 gives -0.3, which the test reads
        // back from the slot state.
        params->wetGainFloat = float(GetWetDry().GetStoredValue()) * 0.01f;
        ++paramUpdates;
    }
    void UpdateDspNow() override { ++dspUpdates; }
    int paramUpdates = 0;
    int dspUpdates = 0;
};

TEST(EffectBaseObject, RegistersItsSwitchesByFlagsAndCountsEnableChangesIntoTheGeneration)
{
    EffectSlotConfiguration configuration(EffectAlgorithmManager::GetInstance()->GetAlgorithm(0), nullptr, nullptr,
                                          nullptr);
    SwitchedEffect effect(configuration);
    // The two flags passed by the constructor make two children. ASSERT is used because the lines
    // below index them.
    ASSERT_EQ(effect.GetNumChildren(), 2);
    EXPECT_STREQ(effect.GetServerChild(0)->GetName(), "Enable");
    EXPECT_STREQ(effect.GetServerChild(1)->GetName(), "Wet/Dry");
    EXPECT_EQ(effect.GetWetDry().GetParameterDescriptor(), &WetDryBipolarDescriptor);
    EXPECT_EQ(effect.GetWetDry().GetStoredValue(), -30);
    EXPECT_TRUE(effect.IsEnabled());

    EffectSlotState state;
    auto record = std::make_unique<EffectSlotProcessor>(0);
    // Taken before the first update, so the checks count changes from here and do not depend on
    // the starting value.
    const int32_t generation = state.generation;
    // The first update turns the slot state on, which is a change and raises the generation by
    // one. The last argument tells whether the effect is active.
    effect.UpdateSlot(nullptr, state, *record, true);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.generation, generation + 1);
    EXPECT_EQ(effect.paramUpdates, 1);
    EXPECT_EQ(effect.dspUpdates, 1);
    EXPECT_FLOAT_EQ(state.params->wetGainFloat, -0.3f);
    effect.UpdateSlot(nullptr, state, *record, true);
    EXPECT_EQ(state.generation, generation + 1) << "unchanged: no new generation";
    // Not active (its cost not booked): the slot state goes off.
    effect.UpdateSlot(nullptr, state, *record, false);
    EXPECT_FALSE(state.enabled);
    // Two switches of the enabled state, on and off, make two steps in three updates. The repeated
    // call in between adds none.
    EXPECT_EQ(state.generation, generation + 2);
    EXPECT_EQ(effect.dspUpdates, 2);

    // This writes the stored Enable value itself, so the effect reports off without another slot
    // update.
    effect.DisableSelf();
    EXPECT_EQ(effect.GetEnable().GetStoredValue(), 0);
    EXPECT_FALSE(effect.IsEnabled());
}

TEST(DynamicInsertEffectObject, IsNamedByItsNumberUntilRenamedAndReadsBack)
{
    DynamicInsertEffect effect;
    ASSERT_EQ(effect.GetNumChildren(), 3);
    EXPECT_STREQ(effect.GetServerChild(0)->GetName(), "Name");
    EXPECT_STREQ(effect.GetServerChild(1)->GetName(), "Type");
    EXPECT_STREQ(effect.GetServerChild(2)->GetName(), "Object");
    // A new effect has the type "Off", whose object is an EffectBypass and not a null pointer.
    EXPECT_NE(dynamic_cast<EffectBypass*>(effect.GetEffect()), nullptr);
    EXPECT_EQ(TextOfValue(effect.GetNameParameter().GetValue()), "Effect 1");
    // The number counts from 0 and the shown name from 1, so 2 gives "Effect 3".
    effect.SetEffectNumber(2);
    EXPECT_EQ(TextOfValue(effect.GetNameParameter().GetValue()), "Effect 3");
    // The old entry has to vanish: collecting the type texts replaces the list and does not append
    // to it.
    std::vector<std::string> texts{"stale"};
    effect.CollectTypeTexts(texts);
    EXPECT_EQ(texts, std::vector<std::string>{"Off"});
    EXPECT_EQ(*effect.GetDatabaseDataType(), 12);

    TavuProtocolMessage::Effect written;
    effect.WriteToMessage(written);
    // The generated name is stored as well, although nobody has set it.
    EXPECT_EQ(written.name(), "Effect 3");
    EXPECT_EQ(written.type_uuid(), MakeEffectId(0).ToBytes());

    effect.GetNameParameter().SetValue(TextValue("Room"), kChangeModeDirect);
    // Number 0 would give "Effect 1", but a name that was set no longer follows the number.
    effect.SetEffectNumber(0);
    EXPECT_EQ(TextOfValue(effect.GetNameParameter().GetValue()), "Room");
    // The message still holds "Effect 3" from the first write, so this write has to replace the
    // name.
    effect.WriteToMessage(written);
    DynamicInsertEffect read;
    read.ReadFromMessage(written);
    TavuProtocolMessage::Effect again;
    read.WriteToMessage(again);
    // Comparing the serialized bytes covers every field that was written, not just the name and
    // the type.
    EXPECT_EQ(written.SerializeAsString(), again.SerializeAsString());
    read.SetEffectNumber(5);
    EXPECT_EQ(TextOfValue(read.GetNameParameter().GetValue()), "Room") << "a stored name is the user's";

    // A type no algorithm has reads back as "Off".
    TavuProtocolMessage::Effect unknown;
    unknown.set_type_uuid(MakeEffectId(77).ToBytes());
    read.ReadFromMessage(unknown);
    EXPECT_EQ(read.GetTypeParameter().GetStoredValue(), 0);
}

class InsertEffectSlotTest : public ::testing::Test
{
protected:
    EffectSlotManager& Slots() { return *engine->GetEffectSlotManager(); }
    void Block(DynamicInsertEffect& effect, uint8_t& out)
    {
        // The pass writes the effect's slot number to out, or 255 while it has none. The block
        // counter moves on afterwards, so each call stands for one block.
        effect.ProcessSubRate(nullptr, out);
        engine->AdvanceBlockCounter();
    }

    // A fixture member outlives the effects local to a test body, so the slot manager is still
    // there when they are destroyed.
    TestEngine engine;
};

TEST_F(InsertEffectSlotTest, AnOffEffectTakesASlotBooksNothingAndPassesAudioThrough)
{
    DynamicInsertEffect effect(&engine.GetContext());
    // The argument is the tag that marks both the slot's state and its processor. With a slot
    // free, the request is granted at once, before any block has run.
    effect.RequestSlot(3);
    EXPECT_EQ(effect.GetSlotActivationState(), DelayedActivationBase::kActive);
    ASSERT_EQ(effect.GetSlot(), 0);
    EXPECT_TRUE(Slots().IsTaken(0));
    EXPECT_EQ(Slots().GetState(0).tag, 3);
    EXPECT_EQ(Slots().GetProcessor(0).tag, 3);
    uint8_t out = 0;
    for (int block = 0; block < 4; ++block)
        Block(effect, out);
    EXPECT_EQ(out, 0);
    // After four blocks the enablement is still idle: an effect of type "Off" holds a slot but
    // never asks for its cost.
    EXPECT_EQ(effect.GetEnablement().GetState(), DelayedActivationBase::kIdle);
    EXPECT_EQ(effect.GetCost().mixer, 0);
    EXPECT_FALSE(Slots().GetState(0).enabled);

    float input[128];
    float output[128];
    for (int i = 0; i < 128; ++i)
        input[i] = float(i) * 0.01f - 0.5f;
    // The samples are compared for exact equality from the first block on, so neither a fade nor a
    // gain may touch them.
    for (int block = 0; block < 3; ++block) {
        EffectSlotProcessing::ProcessSlot(Slots().GetProcessor(0), &engine.GetContext(), Slots().GetState(0), input,
                                          output);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(output[i], input[i]);
    }
    EXPECT_STREQ(Slots().GetProcessor(0).GetStateName(), "Off");
    // Equal generations show that the processor has caught up with the latest change in the slot
    // state.
    EXPECT_EQ(Slots().GetProcessor(0).settledGeneration, Slots().GetState(0).generation);

    // Giving the slot back resets the effect's slot number and both tags to 255. The next pass
    // then writes 255, so out no longer names slot 0.
    effect.DeactivateSlot();
    EXPECT_FALSE(Slots().IsTaken(0));
    EXPECT_EQ(effect.GetSlot(), 255);
    EXPECT_EQ(Slots().GetState(0).tag, 255);
    EXPECT_EQ(Slots().GetProcessor(0).tag, 255);
    Block(effect, out);
    EXPECT_EQ(out, 255);
}

TEST_F(InsertEffectSlotTest, WithEverySlotTakenARequestWaitsUntilOneIsFree)
{
    std::vector<int32_t> taken;
    // Takes every slot directly from the manager, with no effect behind them, so the request below
    // finds none free.
    for (int32_t slot = 0; slot < Slots().GetSlotCount(); ++slot)
        taken.push_back(Slots().TakeSlot());
    DynamicInsertEffect effect(&engine.GetContext());
    effect.RequestSlot(1);
    // The request is kept and not refused: it stays pending and holds a reservation until a slot
    // turns up.
    EXPECT_EQ(effect.GetSlotActivationState(), DelayedActivationBase::kActivationPending);
    EXPECT_TRUE(effect.IsReserved());
    uint8_t out = 0;
    Block(effect, out);
    EXPECT_EQ(out, 255);
    // Freeing a slot does not hand it over by itself. The effect's next pass picks it up and
    // already writes its number, 5, to out.
    Slots().FreeSlot(taken[5]);
    Block(effect, out);
    EXPECT_EQ(effect.GetSlotActivationState(), DelayedActivationBase::kActive);
    EXPECT_EQ(effect.GetSlot(), 5);
    EXPECT_FALSE(effect.IsReserved());
    EXPECT_EQ(out, 5);
    effect.DeactivateSlot();
    // The reservation ended when the slot was granted, so giving the slot back must leave the
    // count at 0.
    EXPECT_EQ(Slots().GetReservations(), 0);
}

TEST(InsertEffectGroupLimits, AdmitUpToTheRackLimitAndRenumberAfterADeletion)
{
    InsertEffectGroup group("Insert Effects", nullptr, InsertEffectContainerInfo::kKindTrackRack, true);
    EXPECT_EQ(group.GetMaxNumChildren(), 3);
    group.CreateChildObjects(-1, 2, kChangeModeDirect);
    // The answer is cut to the room left: five are asked for, but a limit of 3 with two present
    // leaves 1.
    EXPECT_EQ(group.GetNumCreatableChildren(5), 1);
    group.CreateChildObjects(-1, 1, kChangeModeDirect);
    EXPECT_EQ(group.GetNumCreatableChildren(1), 0);
    ASSERT_EQ(group.GetNumChildren(), 3);
    EXPECT_EQ(group.GetChildTypeName(), "TavuProtocolMessage.Effect");

    // The nonzero start values show which bytes get written, and the fourth stands just past the
    // limit as a guard.
    uint8_t bytes[4] = {1, 2, 3, 4};
    group.ProcessSubRate(nullptr, bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[3], 4) << "only the rack's limit is written";
    EXPECT_EQ(group.CountActiveEffects(), 0);

    // Renamed before the deletion, so that one surviving effect has a name of its own and the
    // other a generated one.
    group.GetEffect(2)->GetNameParameter().SetValue(TextValue("Kept"), kChangeModeDirect);
    // Removes the first effect, so the old 1 and 2 move to 0 and 1. Object name, effect number and
    // owner have to match the new places.
    group.DeleteChildObjects(0, 1, kChangeModeDirect);
    ASSERT_EQ(group.GetNumChildren(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(group.GetEffect(i)->GetName(), std::to_string(i));
        EXPECT_EQ(group.GetEffect(i)->GetEffectNumber(), i);
        EXPECT_EQ(group.GetEffect(i)->GetOwner(), &group);
    }
    // This effect was "Effect 2" before the deletion. Its generated name follows the new number,
    // while "Kept" stays.
    EXPECT_EQ(TextOfValue(group.GetEffect(0)->GetNameParameter().GetValue()), "Effect 1");
    EXPECT_EQ(TextOfValue(group.GetEffect(1)->GetNameParameter().GetValue()), "Kept");

    // The last place has no effect now. Its byte starts at 0, a valid slot number, so it has to be
    // overwritten with 255.
    uint8_t two[3] = {0, 0, 0};
    group.ProcessSubRate(nullptr, two);
    EXPECT_EQ(two[2], 255);
}

TEST(InsertEffectGroupLimits, EffectsOfAGroupTakeSlotsByTheGroupsStateAndAddUpTheirCost)
{
    // Declared before the group and so destroyed after it, which keeps the context valid for the
    // group's whole life.
    TestEngine engine;
    InsertEffectGroup group("Insert Effects", &engine.GetContext(), InsertEffectContainerInfo::kKindOutputRack, false);
    group.CreateChildObjects(-1, 2, kChangeModeDirect);
    // Setting the state makes the effects already in the group request slots, with 7 as the tag.
    // Both are active at once, in slots 0 and 1.
    group.SetEffectsState(7);
    EXPECT_EQ(group.GetEffectsState(), 7);
    EXPECT_EQ(group.CountActiveEffects(), 2);
    uint8_t bytes[3] = {};
    group.ProcessSubRate(nullptr, bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(engine->GetEffectSlotManager()->GetState(1).tag, 7);
    // A child inserted while a state is pending takes its slot at once.
    group.CreateChildObjects(-1, 1, kChangeModeDirect);
    // Position -1 appends, so the new effect is number 2. It takes the next free slot because
    // state 7 is still set.
    EXPECT_EQ(group.GetEffect(2)->GetSlot(), 2);
    EXPECT_EQ(group.GetTotalCost().mixer, 0);
    // Completing the changes clears the state to -1 and gives back all three slots, so none stays
    // in use.
    group.CompletePendingChanges();
    EXPECT_EQ(group.GetEffectsState(), -1);
    EXPECT_EQ(group.CountActiveEffects(), 0);
    EXPECT_EQ(engine->GetEffectSlotManager()->GetUsedCount(), 0);
}

} // namespace InsertEffectTests
} // namespace Corvane
