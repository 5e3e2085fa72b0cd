// The stored forms of the three envelope kinds through their slot (written, read into a
// fresh slot and written again), and the readings of messages that lack parts.
#include <string>

#include <gtest/gtest.h>

#include "AnalogAdsr.h"
#include "EnvelopeParameterDescriptors.h"
#include "EnvelopeSlotFixture.h"
#include "GeneralEG.h"
#include "ValueKinds.h"

#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Corvane {
namespace {

class EnvelopeStoredFormsTest : public Testing::EnvelopeSlotFixture
{
protected:
    void SetUp() override
    {
        EnvelopeSlotFixture::SetUp();
        ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    }
    DynamicVoiceModulator& Fresh() { return *list.GetTypedSlot(1); }

    // Every numeric parameter below the object at two thirds of its range.
    static void Fill(ServerObject& object)
    {
        for (int i = 0; i < object.GetNumChildren(); ++i) {
            ServerObject* child = object.GetServerChild(i);
            if (dynamic_cast<ParameterBase*>(child) == nullptr) {
                Fill(*child);
                continue;
            }
            const ParameterDescriptor* descriptor = child->GetParameterDescriptor();
            if (descriptor->GetParameterType() != ParameterDescriptor::kNumericInt
                && descriptor->GetParameterType() != ParameterDescriptor::kStringList)
                continue;
            const int32_t low = descriptor->GetMinimumInt();
            const int32_t high = descriptor->GetMaximumInt();
            int32_t value = low + (high - low) * 2 / 3;
            if (value == IntOfValue(child->GetValue()))
                value = low;
            child->SetValue(IntValue(value), kChangeModeDirect);
        }
    }
};

TEST_F(EnvelopeStoredFormsTest, EachKindReadsBackWhatItWrote)
{
    struct Case
    {
        int32_t kind;
        int fieldNumber;
        bool filled;
    };
    for (const Case& c : {Case{2, 20, false}, Case{2, 20, true}, Case{3, 21, false}, Case{3, 21, true},
                          Case{4, 23, false}, Case{4, 23, true}}) {
        SetKind(0);
        Fresh().GetTypeParameter().SetValue(IntValue(0), kChangeModeDirect);
        SetKind(c.kind);
        if (c.filled)
            Fill(*Slot().GetModulator());
        TavuProtocolMessage::Modulator written;
        Slot().WriteToMessage(written);
        EXPECT_EQ(int(written.modulator_type_case()), c.fieldNumber) << c.kind;

        Fresh().ReadFromMessage(written);
        ASSERT_EQ(Fresh().GetKind(), c.kind);
        TavuProtocolMessage::Modulator again;
        Fresh().WriteToMessage(again);
        // The fresh slot keeps its own name.
        again.set_name(written.name());
        EXPECT_EQ(again.SerializeAsString(), written.SerializeAsString()) << c.kind << (c.filled ? " filled" : "");

        if (c.filled) {
            TavuProtocolMessage::Modulator defaults;
            SetKind(0);
            SetKind(c.kind);
            Slot().WriteToMessage(defaults);
            defaults.set_name(written.name());
            EXPECT_NE(defaults.SerializeAsString(), written.SerializeAsString()) << "the fill shows";
        }
    }
}

TEST_F(EnvelopeStoredFormsTest, AnEgMessageWithTwoStagesClearsTheOthersAndOneWithoutTriggerResetsIt)
{
    SetKind(2);
    auto& eg = Modulator<GeneralEG>();
    eg.GetTrigger().GetThresholdParameter().SetValue(IntValue(20), kChangeModeDirect);
    TavuProtocolMessage::EG message;
    eg.WriteToMessage(message);
    message.mutable_stage()->DeleteSubrange(2, 2);
    message.clear_trigger();
    message.mutable_stage(1)->mutable_time_seconds()->set_value(0.5f);

    eg.GetSlopeTime().SetValue(IntValue(99), kChangeModeDirect);
    eg.GetReleaseLevel().SetValue(IntValue(40), kChangeModeDirect);
    eg.ReadFromMessage(message);
    EXPECT_EQ(eg.GetDecayTime().GetStoredValue(), 375);
    for (IntParameter* parameter :
         {static_cast<IntParameter*>(&eg.GetSlopeTime()), &eg.GetSlopeCurve(), &eg.GetSustainLevel(),
          static_cast<IntParameter*>(&eg.GetReleaseTime()), &eg.GetReleaseCurve(), &eg.GetReleaseLevel()})
        EXPECT_EQ(parameter->GetStoredValue(), 0) << parameter->GetName();
    EXPECT_EQ(eg.GetTrigger().GetThresholdParameter().GetStoredValue(), 0) << "read from an empty trigger";
    EXPECT_EQ(eg.GetTrigger().GetTriggerAtNoteOn()->GetStoredValue(), 0);
}

TEST_F(EnvelopeStoredFormsTest, AnAdsrMessageWithoutTriggerKeepsTheTriggersReset)
{
    SetKind(3);
    auto& adsr = Modulator<AdsrEG>();
    adsr.GetTrigger().GetThresholdParameter().SetValue(IntValue(20), kChangeModeDirect);
    TavuProtocolMessage::ADSR message;
    message.mutable_attack_time_secs()->set_value(0.2f);
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetAttackTime().GetStoredValue(), 150);
    EXPECT_EQ(adsr.GetTrigger().GetThresholdParameter().GetStoredValue(), ModulatorTrigger::kDefaultThreshold);
    EXPECT_EQ(adsr.GetTrigger().GetTriggerAtNoteOn()->GetStoredValue(), 1);
    EXPECT_EQ(adsr.GetSustainLevel().GetStoredValue(), 0) << "an absent field reads as an empty one";
    EXPECT_EQ(adsr.GetBreakLevel().GetStoredValue(), 50) << "hidden parameters keep their reset";
}

TEST_F(EnvelopeStoredFormsTest, AnAnalogMessageWithoutStartFromStartsFromTheCurrentValue)
{
    SetKind(4);
    auto& adsr = Modulator<AnalogAdsr>();
    adsr.GetStartFrom().SetValue(IntValue(ParameterDescriptorEGStartFrom::kZero), kChangeModeDirect);
    TavuProtocolMessage::ADSR message;
    message.mutable_hold_time_secs()->set_value(0.25f);
    message.mutable_attack_curve()->set_value(4.5f);
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetStartFrom().GetStoredValue(), ParameterDescriptorEGStartFrom::kCurrentValue);
    EXPECT_EQ(adsr.GetHoldTime().GetStoredValue(), 250);
    EXPECT_EQ(adsr.GetAttackCurve().GetStoredValue(), 45);

    message.mutable_start_from()->set_value(0);
    adsr.ReadFromMessage(message);
    EXPECT_EQ(adsr.GetStartFrom().GetStoredValue(), ParameterDescriptorEGStartFrom::kZero);
}

} // namespace
} // namespace Corvane
