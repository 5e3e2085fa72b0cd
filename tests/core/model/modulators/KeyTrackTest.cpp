// The key track and note table kinds: their value per played note on the four lanes,
// the key order and enablement of the key track, and both stored forms.
#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "KeyTrack.h"
#include "ModulatorKinds.h"
#include "NoteTable.h"
#include "VoiceKindSlotFixture.h"

namespace Corvane {
namespace {

// The curve: c / 60, clamped, c the sum of slope x keys over the segments; slopes beyond
// +-12 per key are infinite.
double Expected(double x, int L, int M, int H, int sL, int sLM, int sMH, int sH)
{
    auto infinite = [](int s) { return s < -1200 ? -1.0 : s > 1200 ? 1.0 : 0.0; };
    double c = 0.0;
    if (x > M) {
        if (infinite(sMH) != 0.0)
            return infinite(sMH);
        if (x <= H) {
            c = (x - M) * sMH / 100.0;
        } else {
            if (infinite(sH) != 0.0)
                return infinite(sH);
            c = (H - M) * sMH / 100.0 + (x - H) * sH / 100.0;
        }
    } else if (x < M) {
        if (infinite(sLM) != 0.0)
            return infinite(sLM);
        if (x >= L) {
            c = (M - x) * sLM / 100.0;
        } else {
            if (infinite(sL) != 0.0)
                return infinite(sL);
            c = (M - L) * sLM / 100.0 + (L - x) * sL / 100.0;
        }
    }
    return std::clamp(c / 60.0, -1.0, 1.0);
}

class KeyTrackTest : public Testing::VoiceKindSlotFixture
{
protected:
    static void Set(IntParameter& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
};

TEST_F(KeyTrackTest, EachLaneFollowsItsKeyThroughTheCurve)
{
    struct Case
    {
        int L, M, H, sL, sLM, sMH, sH;
        std::array<int32_t, 4> notes;
    };
    const Case cases[] = {
        // The defaults: (x - 60) / 60 over the whole keyboard, clamped.
        {36, 60, 84, -100, -100, 100, 100, {0, 60, 90, 127}}, {36, 60, 84, -100, -100, 100, 100, {12, 36, 59, 84}},
        {36, 60, 84, -100, -100, 50, 200, {96, 84, 61, 100}}, {24, 48, 100, 300, -250, 25, -1201, {10, 30, 101, 127}},
        {40, 64, 80, -1201, 400, 1201, 0, {0, 39, 50, 65}},   {40, 64, 80, 0, 1201, -1201, 1201, {63, 64, 65, 127}},
    };
    auto& keyTrack = SetKind<KeyTrack>(KeyTrack::kKind);
    EXPECT_EQ(keyTrack.GetSourceCategory(), ModulationSource::kCategoryKeyTrack);
    EXPECT_EQ(keyTrack.GetFixedCost(), 1000);
    for (const Case& c : cases) {
        Set(keyTrack.GetHighKey(), 127);
        Set(keyTrack.GetLowKey(), 0);
        Set(keyTrack.GetMidKey(), c.M);
        Set(keyTrack.GetLowKey(), c.L);
        Set(keyTrack.GetHighKey(), c.H);
        Set(keyTrack.GetLowSlope(), c.sL);
        Set(keyTrack.GetLowMidSlope(), c.sLM);
        Set(keyTrack.GetMidHighSlope(), c.sMH);
        Set(keyTrack.GetHighSlope(), c.sH);
        for (int32_t lane = 0; lane < 4; ++lane)
            StartLane(lane, c.notes[size_t(lane)]);
        // At the start already, then per tick.
        for (int pass = 0; pass < 2; ++pass) {
            const FourFloats out = Output();
            for (size_t lane = 0; lane < 4; ++lane)
                EXPECT_NEAR(out[lane], Expected(c.notes[lane], c.L, c.M, c.H, c.sL, c.sLM, c.sMH, c.sH), 1e-6)
                    << "mid " << c.M << " note " << c.notes[lane] << " pass " << pass;
            RunTicks(1);
        }
    }
}

TEST_F(KeyTrackTest, TheSpecialPointsOfTheDefaultsAndOfSteepSlopes)
{
    auto& keyTrack = SetKind<KeyTrack>(KeyTrack::kKind);
    EXPECT_FLOAT_EQ(keyTrack.EvaluateKeyTrack(0.0f), -1.0f);
    EXPECT_EQ(keyTrack.EvaluateKeyTrack(60.0f), 0.0f);
    EXPECT_FLOAT_EQ(keyTrack.EvaluateKeyTrack(90.0f), 0.5f);
    EXPECT_EQ(keyTrack.EvaluateKeyTrack(127.0f), 1.0f);
    Set(keyTrack.GetMidHighSlope(), 50);
    Set(keyTrack.GetHighSlope(), 200);
    EXPECT_NEAR(keyTrack.EvaluateKeyTrack(96.0f), 0.6f, 1e-6f);
    // An infinite inner slope: every key on that side is at the end.
    Set(keyTrack.GetMidHighSlope(), 1201);
    for (float key : {61.0f, 84.0f, 127.0f})
        EXPECT_EQ(keyTrack.EvaluateKeyTrack(key), 1.0f);
    Set(keyTrack.GetLowMidSlope(), -1201);
    EXPECT_EQ(keyTrack.EvaluateKeyTrack(59.0f), -1.0f);
}

TEST_F(KeyTrackTest, KeysKeepTheirOrderAndInfiniteInnerSlopesDisableTheOuterSide)
{
    auto& keyTrack = SetKind<KeyTrack>(KeyTrack::kKind);
    Set(keyTrack.GetLowKey(), 70);
    EXPECT_EQ(keyTrack.GetLowKey().GetStoredValue(), 60);
    Set(keyTrack.GetMidKey(), 20);
    EXPECT_EQ(keyTrack.GetMidKey().GetStoredValue(), 60) << "stops at the low key";
    Set(keyTrack.GetLowKey(), 36);
    Set(keyTrack.GetMidKey(), 100);
    EXPECT_EQ(keyTrack.GetMidKey().GetStoredValue(), 84);
    Set(keyTrack.GetHighKey(), 50);
    EXPECT_EQ(keyTrack.GetHighKey().GetStoredValue(), 84);

    EXPECT_TRUE(keyTrack.GetHighKey().IsEnabled());
    Set(keyTrack.GetMidHighSlope(), 1201);
    EXPECT_FALSE(keyTrack.GetHighKey().IsEnabled());
    EXPECT_FALSE(keyTrack.GetHighSlope().IsEnabled());
    EXPECT_TRUE(keyTrack.GetLowKey().IsEnabled());
    Set(keyTrack.GetMidHighSlope(), 1200);
    EXPECT_TRUE(keyTrack.GetHighSlope().IsEnabled());
    Set(keyTrack.GetLowMidSlope(), -1201);
    EXPECT_FALSE(keyTrack.GetLowKey().IsEnabled());
    EXPECT_FALSE(keyTrack.GetLowSlope().IsEnabled());
}

TEST_F(KeyTrackTest, TheStoredFormReadsBackWhateverTheKeysWereBefore)
{
    struct Keys
    {
        int L, M, H;
    };
    const Keys before = {36, 60, 84};
    const Keys stored[] = {{90, 100, 110}, {0, 5, 10}, {60, 60, 60}, {0, 127, 127}};
    for (const Keys& k : stored) {
        KeyTrack source;
        Set(source.GetLowKey(), 0);
        Set(source.GetHighKey(), 127);
        Set(source.GetMidKey(), k.M);
        Set(source.GetLowKey(), k.L);
        Set(source.GetHighKey(), k.H);
        Set(source.GetLowSlope(), -1201);
        Set(source.GetLowMidSlope(), 37);
        Set(source.GetMidHighSlope(), -250);
        Set(source.GetHighSlope(), 1201);
        TavuProtocolMessage::KeyTrack message;
        source.WriteToMessage(message);
        EXPECT_FLOAT_EQ(message.low_mid_slope().value(), 0.37f) << "slopes as value / 100";

        KeyTrack fresh;
        ASSERT_EQ(fresh.GetLowKey().GetStoredValue(), before.L);
        fresh.ReadFromMessage(message);
        EXPECT_EQ(fresh.GetLowKey().GetStoredValue(), k.L);
        EXPECT_EQ(fresh.GetMidKey().GetStoredValue(), k.M);
        EXPECT_EQ(fresh.GetHighKey().GetStoredValue(), k.H);
        EXPECT_EQ(fresh.GetLowSlope().GetStoredValue(), -1201);
        EXPECT_EQ(fresh.GetHighSlope().GetStoredValue(), 1201);
        TavuProtocolMessage::KeyTrack again;
        fresh.WriteToMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << k.L << "/" << k.M << "/" << k.H;
    }
}

// ---- Note table

class NoteTableTest : public Testing::VoiceKindSlotFixture
{
};

TEST_F(NoteTableTest, EntriesAreNamedByTheirNotes)
{
    NoteTable table;
    EXPECT_STREQ(table.GetEntry(0).GetName(), "C-1");
    EXPECT_STREQ(table.GetEntry(1).GetName(), "C#-1");
    EXPECT_STREQ(table.GetEntry(11).GetName(), "B-1");
    EXPECT_STREQ(table.GetEntry(12).GetName(), "C0");
    EXPECT_STREQ(table.GetEntry(60).GetName(), "C4");
    EXPECT_STREQ(table.GetEntry(127).GetName(), "G9");
    EXPECT_EQ(table.GetNumChildren(), 128);
}

TEST_F(NoteTableTest, EachLaneReadsTheEntryOfItsNote)
{
    auto& table = SetKind<NoteTable>(NoteTable::kKind);
    for (int32_t note = 0; note < 128; ++note)
        table.GetEntry(note).SetValue(IntValue((note * 157) % 20001 - 10000), kChangeModeDirect);
    table.GetEntry(60).SetValue(IntValue(5000), kChangeModeDirect);
    const std::array<std::array<int32_t, 4>, 4> chords = {
        {{60, 60, 60, 60}, {0, 127, 1, 126}, {61, 33, 100, 7}, {60, 64, 67, 72}}};
    for (const auto& notes : chords) {
        for (int32_t lane = 0; lane < 4; ++lane)
            StartLane(lane, notes[size_t(lane)]);
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t lane = 0; lane < 4; ++lane) {
                const int32_t stored = table.GetEntry(notes[lane]).GetStoredValue();
                EXPECT_FLOAT_EQ(Output()[lane], float(stored) * 0.0001f) << "note " << notes[lane];
            }
            RunTicks(1);
        }
    }
    EXPECT_FLOAT_EQ(table.Lookup(60), 0.5f);
    EXPECT_EQ(table.Lookup(200), table.Lookup(127));
    EXPECT_EQ(table.Lookup(-5), table.Lookup(0));
}

TEST_F(NoteTableTest, UnchangedNotesKeepTheOutputsEvenOfLanesThatStopped)
{
    auto& table = SetKind<NoteTable>(NoteTable::kKind);
    table.GetEntry(50).SetValue(IntValue(-2500), kChangeModeDirect);
    table.GetEntry(52).SetValue(IntValue(7500), kChangeModeDirect);
    for (int32_t lane = 0; lane < 4; ++lane)
        StartLane(lane, 50);
    RunTicks(1);
    vector.runningMask[2] = 0;
    RunTicks(2);
    EXPECT_FLOAT_EQ(Output()[2], -0.25f) << "the notes did not change";
    // A new note anywhere evaluates again, with the stopped lane at 0.
    vector.SetNote(1, 52);
    RunTicks(1);
    EXPECT_FLOAT_EQ(Output()[1], 0.75f);
    EXPECT_EQ(Output()[2], 0.0f);
    EXPECT_FLOAT_EQ(Output()[0], -0.25f);
}

TEST_F(NoteTableTest, TheStoredFormReadsBackAndShortTablesLeaveTheRestAtZero)
{
    NoteTable source;
    for (int32_t note = 0; note < 128; note += 5)
        source.GetEntry(note).SetValue(IntValue(note * 77 - 4000), kChangeModeDirect);
    TavuProtocolMessage::NoteTable message;
    source.WriteToMessage(message);
    ASSERT_EQ(message.table_value_signed_percent_size(), 128);
    EXPECT_FLOAT_EQ(message.table_value_signed_percent(5).value(), (5 * 77 - 4000) / 100.0f);
    NoteTable fresh;
    fresh.GetEntry(1).SetValue(IntValue(123), kChangeModeDirect);
    fresh.ReadFromMessage(message);
    for (int32_t note = 0; note < 128; ++note)
        EXPECT_EQ(fresh.GetEntry(note).GetStoredValue(), source.GetEntry(note).GetStoredValue()) << note;
    TavuProtocolMessage::NoteTable again;
    fresh.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    TavuProtocolMessage::NoteTable twelve;
    for (int i = 0; i < 12; ++i)
        twelve.add_table_value_signed_percent()->set_value(float(i + 1));
    // Entries beyond 128 are ignored.
    TavuProtocolMessage::NoteTable tooMany = message;
    tooMany.add_table_value_signed_percent()->set_value(50.0f);
    fresh.ReadFromMessage(tooMany);
    EXPECT_EQ(fresh.GetEntry(127).GetStoredValue(), source.GetEntry(127).GetStoredValue());
    fresh.ReadFromMessage(twelve);
    EXPECT_EQ(fresh.GetEntry(11).GetStoredValue(), 1200);
    for (int32_t note = 12; note < 128; ++note)
        ASSERT_EQ(fresh.GetEntry(note).GetStoredValue(), 0) << note;
}

// ---- The kinds in their slots

class MappingKindSlotTest : public Testing::VoiceKindSlotFixture
{
};

TEST_F(MappingKindSlotTest, EachKindRoundTripsThroughTheSlotsStoredForm)
{
    struct Case
    {
        int32_t kind;
        const char* name;
        const char* parameter;
        int32_t value;
        int category;
    };
    const Case cases[] = {
        {KeyTrack::kKind, "Voice Key Track 1", "Mid-High Slope", -333, ModulationSource::kCategoryKeyTrack},
        {NoteTable::kKind, "Voice Note Table 1", "A4", 4321, ModulationSource::kCategoryKeyTrack},
        {9, "Voice Mod Processor 1", nullptr, 0, ModulationSource::kCategoryOther},
    };
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicVoiceModulator& other = *list.GetTypedSlot(1);
    for (const Case& c : cases) {
        ASSERT_TRUE(ModulatorKinds::IsBuilt(c.kind));
        Slot().GetTypeParameter().SetValue(IntValue(c.kind), kChangeModeDirect);
        EXPECT_EQ(Slot().GetNameParameter().GetStoredValue(), c.name);
        EXPECT_EQ(Slot().GetCategory(), c.category);
        if (c.parameter != nullptr) {
            Object* parameter = Slot().GetModulator()->FindChildByName(c.parameter);
            ASSERT_NE(parameter, nullptr) << c.parameter;
            parameter->SetValue(IntValue(c.value), kChangeModeDirect);
        }
        TavuProtocolMessage::Modulator message;
        Slot().WriteToMessage(message);
        EXPECT_EQ(int32_t(message.modulator_type_case()), ModulatorKinds::Get(c.kind).fieldNumber);
        other.ReadFromMessage(message);
        EXPECT_EQ(other.GetKind(), c.kind);
        if (c.parameter != nullptr) {
            EXPECT_EQ(IntOfValue(other.GetModulator()->FindChildByName(c.parameter)->GetValue()), c.value);
        }
        TavuProtocolMessage::Modulator again;
        other.WriteToMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << c.name;
    }
}

} // namespace
} // namespace Corvane
