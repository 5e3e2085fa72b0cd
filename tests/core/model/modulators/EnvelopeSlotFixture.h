#pragma once

// A voice modulator slot of a test's own voice context, set to one envelope kind, whose
// lanes run on the four-lane test vector one tick per call.
#include <gtest/gtest.h>

#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationFixture.h"
#include "ModulationSourceSelector.h"
#include "ModulatorBase.h"

namespace Corvane::Testing {

class EnvelopeSlotFixture : public ::testing::Test
{
protected:
    class Owner : public ServerObject, public ModulationContext
    {
    public:
        explicit Owner(EngineContext* engine)
            : ServerObject(""), ModulationContext(engine, nullptr, "Envelope Test Source", "Envelope Test Target")
        {
        }
        Object* GetOwnerObject() const override { return const_cast<Owner*>(this); }
        bool IsVoiceContext() const override { return true; }
        ModulationSource* FindLocalSource(int32_t id) const override
        {
            return id == 707 && list != nullptr ? list->GetSlot(0) : nullptr;
        }
        VoiceModulatorList* list = nullptr;
    };

    void SetUp() override
    {
        owner.list = &list;
        owner.AddChild(&list);
        ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        // A slot runs only while some selector reads it.
        selector.AttachTo(owner, "Selector");
        selector.SetValue(IntValue(707), kChangeModeDirect);
    }
    void TearDown() override
    {
        list.DeleteAllChildObjects();
        owner.RemoveChildren(0, owner.GetNumChildren(), false);
    }

    DynamicVoiceModulator& Slot() { return *list.GetTypedSlot(0); }
    void SetKind(int32_t kind) { Slot().GetTypeParameter().SetValue(IntValue(kind), kChangeModeDirect); }
    template <typename Kind>
    Kind& Modulator()
    {
        auto* kind = dynamic_cast<Kind*>(Slot().GetModulator());
        EXPECT_NE(kind, nullptr);
        return *kind;
    }
    Voice& Start(int32_t lane, int32_t note = 60)
    {
        Voice& voice = vector.StartLane(lane, note, 100);
        Slot().StartVoice(voice);
        return voice;
    }
    void Release(int32_t lane)
    {
        vector.ReleaseLane(lane, 64);
        Slot().ReleaseVoice(*vector.GetVoice(lane));
    }
    void Retrigger(int32_t lane) { Slot().OnNoteOn(*vector.GetVoice(lane), false); }
    void Tick(int32_t ticks = 1)
    {
        SoundingVoiceVector* vectors[] = {&vector};
        for (int32_t i = 0; i < ticks; ++i)
            Slot().ProcessVoices(vectors, 1);
    }
    const ModulatorBaseSubRateParams& Block() { return *Slot().GetSubRateParams(&vector); }
    float Out(int32_t lane) { return Block().outputs[0].values[size_t(lane)]; }
    float StepOut(int32_t lane) { return Block().outputs[0].steps[size_t(lane)]; }

    EngineContext engine;
    Owner owner{&engine};
    VoiceModulatorList list{&owner, 128, "Voice", 707};
    TestVoiceVector vector{&engine};
    ModulationSourceSelector selector{&owner, -1};
};

} // namespace Corvane::Testing
