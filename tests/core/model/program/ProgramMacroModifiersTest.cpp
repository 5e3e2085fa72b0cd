// The macro controls of a program: which fixed macros a product has, the assignable list
// and its limits, the source ids and their names, the per-block update and the stored form.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PerformanceTestSupport.h"
#include "ProgramMacroModifiers.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Groups = ProgramMacroModifiers::Groups;
using Testing::SameMessage;

// The three flags stand in the order envelope, filter, pitch LFO. The first assignable index
// defaults to 0, which leaves no assignable entry excluded, so only the tests about that limit
// pass a fourth argument.
Groups Make(bool envelope, bool filter, bool pitchLfo, int32_t firstAssignable = 0)
{
    Groups groups;
    groups.envelope = envelope;
    groups.filter = filter;
    groups.pitchLfo = pitchLfo;
    groups.firstAssignable = firstAssignable;
    return groups;
}

// The names are compared in order, so this fixes the sequence of the groups as well as their
// presence. An absent group leaves no gap or placeholder, and the assignable list stays last even
// when it is the only child.
TEST(ProgramMacroModifiersTest, TheChildrenAreThoseOfThePresentGroups)
{
    const struct
    {
        const char* what;
        Groups groups;
        std::vector<std::string> children;
    } cases[] = {
        {"none", Make(false, false, false), {"Assignable"}},
        {"all",
         Make(true, true, true),
         {"Attack", "Decay", "Sustain", "Release", "Filter Cutoff", "Filter Resonance", "Filter EG Intensity",
          "Pitch LFO Intensity", "Pitch LFO Frequency", "Assignable"}},
        {"without filter",
         Make(true, false, true),
         {"Attack", "Decay", "Sustain", "Release", "Pitch LFO Intensity", "Pitch LFO Frequency", "Assignable"}},
    };
    for (const auto& c : cases) {
        ProgramMacroModifiers macros(nullptr, c.groups);
        EXPECT_EQ(Testing::ChildNames(macros), c.children) << c.what;
    }
}

TEST(ProgramMacroModifiersTest, SourcesAnswerOnlyForPresentGroupsAndValidAssignables)
{
    // Envelope and pitch LFO are present, the filter is not, and assignables count from index 2.
    // With the four entries made below, ids 268 to 271 are the envelope and 275 and 276 the pitch
    // LFO, while 272 to 274 find nothing. Assignable ids start at 277, so 277 and 278 (indices 0
    // and 1) are refused, 279 and 280 are found, and 281 (index 4) lies past the list. 309 would
    // be index 32, one past the longest list.
    ProgramMacroModifiers macros(nullptr, Make(true, false, true, 2));
    ASSERT_EQ(macros.GetAssignable().CreateChildObjects(-1, 4, kChangeModeDirect), 4);
    const struct
    {
        int32_t id;
        bool found;
    } cases[] = {
        {267, false}, {268, true},  {271, true}, {272, false}, {274, false}, {275, true},  {276, true},
        {277, false}, {278, false}, {279, true}, {280, true},  {281, false}, {309, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(macros.FindMacroSource(c.id) != nullptr, c.found) << c.id;
    EXPECT_EQ(macros.FindMacroSource(268)->GetName(268), "Macro Attack");
    // Ids don't move up when a group is missing: with the filter as the sole fixed group its
    // cutoff still answers to 272.
    ProgramMacroModifiers withFilter(nullptr, Make(false, true, false));
    EXPECT_EQ(withFilter.FindMacroSource(272)->GetName(272), "Macro Filter Cutoff");
}

TEST(ProgramMacroModifiersTest, TheAssignableListHoldsThirtyTwoNamedByNumber)
{
    ProgramMacroModifiers macros(nullptr, Make(false, false, false));
    ProgramAssignableMacroList& list = macros.GetAssignable();
    // A request past the limit is cut down rather than refused, and the answer is the number of
    // entries really made.
    EXPECT_EQ(list.CreateChildObjects(-1, 40, kChangeModeDirect), 32);
    ASSERT_EQ(list.GetNumChildren(), 32);
    // GetName counts from zero, while the default text shown for an entry counts from one, so
    // index 31 reads "Program Assignable 32".
    EXPECT_EQ(list.GetEntry(0)->GetName(), std::string("0"));
    EXPECT_EQ(list.GetEntry(31)->GetName(), std::string("31"));
    EXPECT_EQ(list.GetEntry(0)->GetNameText(), "Program Assignable 1");
    EXPECT_EQ(list.GetEntry(31)->GetNameText(), "Program Assignable 32");

    TavuProtocolMessage::ProgramMacroModifiers two;
    two.add_assignable()->set_name("Brightness");
    two.add_assignable()->set_name("Air");
    // Reading sizes the list to the message: the 32 entries shrink to the two stored ones, and a
    // stored name replaces the numbered default.
    macros.ReadFromMessage(two);
    ASSERT_EQ(list.GetNumChildren(), 2);
    EXPECT_EQ(list.GetEntry(1)->GetNameText(), "Air");
}

TEST(ProgramMacroModifiersTest, TheBlockUpdateMovesCurrentToPreviousAndSkipsLowAssignables)
{
    // Only the filter group is present, and the assignable at index 0 lies below the first index,
    // so the update has to pass it by.
    ProgramMacroModifiers macros(nullptr, Make(false, true, false, 1));
    TavuProtocolMessage::ProgramMacroModifiers stored;
    stored.mutable_filter_frequency_signed_percent()->set_value(50.0f);
    stored.add_assignable()->mutable_value_signed_percent()->set_value(40.0f);
    stored.add_assignable()->mutable_value_signed_percent()->set_value(-25.0f);
    macros.ReadFromMessage(stored);
    MacroParameterModulationSource& cutoff = macros.GetFixed(ProgramMacroModifiers::kFilterCutoff);
    EXPECT_EQ(cutoff.GetStoredValue(), 500) << "tenths of a percent";

    macros.UpdateSubRate(nullptr);
    const float first = cutoff.GetSource().GetCurrent();
    // The exact comparison works because the source should hold the very value that the modulation
    // call gives for lane 0.
    EXPECT_EQ(first, cutoff.GetModulatedNormalizedValue(nullptr, {1.0f, 1.0f, 1.0f, 1.0f})[0]);
    EXPECT_EQ(cutoff.GetSource().GetPrevious(), 0.0f);
    // The new setting is -100 percent in tenths. It reaches the source at the next update, which
    // first moves the old current value to previous.
    cutoff.SetValue(IntValue(-1000), kChangeModeDirect);
    macros.UpdateSubRate(nullptr);
    EXPECT_EQ(cutoff.GetSource().GetPrevious(), first);
    EXPECT_NE(cutoff.GetSource().GetCurrent(), first);

    ProgramAssignableMacroList& list = macros.GetAssignable();
    // This entry was read with 40 percent, so the zero shows that the update skipped it and not
    // that it had nothing to give.
    EXPECT_EQ(list.GetEntry(0)->GetSource().GetCurrent(), 0.0f) << "below the first assignable index";
    EXPECT_FLOAT_EQ(list.GetEntry(1)->GetSource().GetCurrent(), -0.25f);
}

TEST(ProgramMacroModifiersTest, StoredFormsRoundTripAndAbsentGroupsAreIgnored)
{
    TavuProtocolMessage::ProgramMacroModifiers filled;
    filled.mutable_eg_attack_time_signed_percent()->set_value(12.5f);
    filled.mutable_eg_release_time_signed_percent()->set_value(-30.0f);
    filled.mutable_filter_frequency_signed_percent()->set_value(80.0f);
    filled.mutable_pitch_lfo_frequency_signed_percent()->set_value(5.0f);
    auto* assignable = filled.add_assignable();
    assignable->set_name("Drive");
    assignable->mutable_value_signed_percent()->set_value(20.0f);
    assignable->mutable_type()->set_value(2);
    // The cast gives both list elements the same const pointer type, without which the type of the
    // braced list could not be deduced.
    for (const auto* source : {&TavuProtocolMessage::ProgramMacroModifiers::default_instance(),
                               static_cast<const TavuProtocolMessage::ProgramMacroModifiers*>(&filled)}) {
        ProgramMacroModifiers macros(nullptr, Make(true, false, true));
        macros.ReadFromMessage(*source);
        TavuProtocolMessage::ProgramMacroModifiers written;
        macros.WriteToMessage(written);
        // The filled message carries a cutoff of 80 percent, which is dropped on reading. That is
        // why the round trip compares the first written form with the second, and not with the
        // source message.
        EXPECT_FALSE(written.has_filter_frequency_signed_percent()) << "no filter group";
        ProgramMacroModifiers fresh(nullptr, Make(true, false, true));
        fresh.ReadFromMessage(written);
        TavuProtocolMessage::ProgramMacroModifiers again;
        fresh.WriteToMessage(again);
        EXPECT_TRUE(SameMessage(written, again));
    }
}

} // namespace
} // namespace Corvane
