#pragma once

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationSourceSelector.h"

namespace Corvane::Testing {

// One voice modulator slot of a voice-level context, set to a kind and kept running by a
// selector on its output, over the four lanes of a test voice vector. The tick driver
// runs it; the lanes start as a voice model starts them.
class VoiceKindSlotFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kSlotSource = 707;
    // Random 3 and 4 of the lanes: per-lane inputs a test sets directly.
    static constexpr int32_t kRandom3 = 312;
    static constexpr int32_t kRandom4 = 313;

    class Owner : public ServerObject, public ModulationContext
    {
    public:
        explicit Owner(EngineContext* engine)
            : ServerObject(""), ModulationContext(engine, nullptr, "Kind Slot Source", "Kind Slot Target")
        {
        }
        Object* GetOwnerObject() const override { return const_cast<Owner*>(this); }
        bool IsVoiceContext() const override { return true; }
        ModulationSource* FindLocalSource(int32_t id) const override
        {
            return id >= 707 && id < 711 && list != nullptr ? list->GetSlot(0) : nullptr;
        }
        VoiceModulatorList* list = nullptr;
    };

    void SetUp() override
    {
        owner.list = &list;
        owner.AddChild(&list);
        ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        selector.AttachTo(owner, "Selector");
        driver.AddVoiceList(list, vector);
    }
    void TearDown() override
    {
        owner.RemoveChildren(owner.IndexOfChild(&selector), 1, false);
        list.DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }

    DynamicVoiceModulator& Slot() { return *list.GetTypedSlot(0); }
    template <typename Kind>
    Kind& SetKind(int32_t kind)
    {
        Slot().GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect);
        selector.SetValue(IntValue(kSlotSource), kChangeModeDirect);
        Kind* typed = dynamic_cast<Kind*>(Slot().GetModulator());
        EXPECT_NE(typed, nullptr);
        return *typed;
    }
    // Starts the lane's voice and the slot on it; random 3 of the lanes is then the test's
    // input again (a starting voice draws new random values).
    void StartLane(int32_t lane, int32_t note, int32_t velocity = 100)
    {
        Voice& voice = vector.StartLane(lane, note, velocity);
        vector.randomValues[2] = input;
        Slot().StartVoice(voice);
    }
    // The per-lane values that random 3 gives from now on.
    void SetInput(const FourFloats& values)
    {
        input = values;
        vector.randomValues[2] = values;
    }
    // Ticks, counting what they allocate; none may.
    void RunTicks(int32_t ticks)
    {
        {
            CountingAllocator::AudioThreadWindow window;
            driver.Run(ticks);
        }
        if (CountingAllocator::AreHooksInstalled()) {
            EXPECT_TRUE(StayedRealTime()) << "in the ticks";
        }
    }
    FourFloats Output()
    {
        FourFloats values;
        Slot().GetValue(values, &vector, 0);
        return values;
    }

    EngineContext engine;
    Owner owner{&engine};
    VoiceModulatorList list{&owner, 128, "Voice", kSlotSource};
    TestVoiceVector vector{&engine};
    ModulationSourceSelector selector{&owner, -1};
    ModulationTickDriver driver{engine, 120.0f};
    FourFloats input{};
};

} // namespace Corvane::Testing
