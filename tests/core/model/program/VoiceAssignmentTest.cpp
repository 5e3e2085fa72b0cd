// A program's voice assignment: the relative notes of its chord, the chord processor's
// chords with triggers, the enumerations of the settings and their stored forms.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Chord.h"
#include "EngineContext.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "SequencerDescriptors.h"
#include "PerformanceTestSupport.h"
#include "RelativeNote.h"
#include "SharedDescriptors.h"
#include "SynthLimits.h"
#include "ValueKinds.h"
#include "VoiceAssignmentSettings.h"

namespace Corvane {
namespace {

using Testing::SameMessage;

// The conversion helpers in this group wrap a descriptor's out-parameter calls, so the tests can
// compare plain integers and strings. Each one packs the input with IntValue where needed, lets
// the descriptor fill a local, and returns that local by value. A change to the descriptor's
// conversion signatures therefore has to be followed only here.
std::string TextOf(const ParameterDescriptor& descriptor, int32_t value)
{
    std::string text;
    descriptor.ConvertValueToText(text, IntValue(value));
    return text;
}

int32_t ValueOfText(const ParameterDescriptor& descriptor, const std::string& text)
{
    Value value;
    descriptor.ConvertTextToValue(value, text);
    return IntOfValue(value);
}

// Runs the reading direction: a stored number goes in and the value used by the parameter comes
// out. ToStorage is the opposite direction, and the two numbers can differ, as they do for note
// lengths.
int32_t FromStorage(const ParameterDescriptor& descriptor, int32_t stored)
{
    Value value;
    descriptor.ConvertValueFromStorage(value, IntValue(stored));
    return IntOfValue(value);
}

int32_t ToStorage(const ParameterDescriptor& descriptor, int32_t value)
{
    Value stored;
    descriptor.ConvertValueToStorage(stored, IntValue(value));
    return IntOfValue(stored);
}

// Replaces the process-wide synth limits for the length of a scope. The destructor installs a
// default Configuration rather than the one that was in force before, so these scopes must not be
// nested: the end of an inner one would also cancel the outer limit.
struct ScopedNoteLimit
{
    explicit ScopedNoteLimit(int32_t notes)
    {
        // Starts from a default Configuration, so the note limit is the one field that differs
        // from the defaults while the scope lives.
        SynthLimits::Configuration configuration;
        configuration.maxNumNotes = notes;
        SynthLimits::SetConfiguration(configuration);
    }
    ~ScopedNoteLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

TEST(VoiceAssignDescriptors, StoredValuesOutsideTheTablesReadAsTheirDefaults)
{
    // Holds the descriptor by reference, which lets one table mix different descriptors without
    // copying them.
    struct Case
    {
        const char* what;
        const ParameterDescriptor& descriptor;
        int32_t stored;
        int32_t value;
    };
    // Covers numbers inside the tables and numbers outside them. Mode 5 falls back to 0, while
    // priorities 7 and -1 both fall back to 2, so the fallback is not simply the first entry or
    // the nearest one. The note lengths are stored in another order than they are used: 12 reads
    // as 3 and 3 reads as 12.
    const Case cases[] = {
        {"mode mono", VoiceAssignModeParameterDescriptor, 1, 1},
        {"mode 5 reads poly", VoiceAssignModeParameterDescriptor, 5, 0},
        {"priority low", MonoPriorityFourDescriptor, 0, 0},
        {"priority duo", MonoPriorityFourDescriptor, 3, 3},
        {"priority 7 reads last", MonoPriorityFourDescriptor, 7, 2},
        {"priority -1 reads last", MonoPriorityThreeDescriptor, -1, 2},
        {"note length 12 reads 1/32", NoteLengthWithOffDescriptor, 12, 3},
        {"note length 3 reads 1/4", NoteLengthWithOffDescriptor, 3, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromStorage(c.descriptor, c.stored), c.value) << c.what;
    // Checks the writing direction against the last table row: value 12 is stored as 3, and stored
    // 3 reads back as 12.
    EXPECT_EQ(ToStorage(NoteLengthWithOffDescriptor, 12), 3) << "1/4 is stored as 3";
    EXPECT_EQ(TextOf(NoteLengthWithOffDescriptor, 3), "1/32");
    EXPECT_EQ(TextOf(MonoPriorityFourDescriptor, 3), "Duo");
    // The two priority lists differ in length: "Duo" is entry 3, which only the four-entry list
    // can hold.
    EXPECT_EQ(MonoPriorityThreeDescriptor.GetMaximumInt(), 2);
    EXPECT_EQ(MonoPriorityFourDescriptor.GetMaximumInt(), 3);
}

TEST(VoiceAssignDescriptors, TextsOfTheNoteLimitTriggerNoteAndAdvanceGroup)
{
    struct Case
    {
        const ParameterDescriptor& descriptor;
        int32_t value;
        const char* text;
    };
    // Each descriptor has one special value at 0 or -1 that shows a word; the other rows show the
    // plain number.
    const Case shown[] = {
        {VoiceAssignMaxNumNotesDescriptor, 0, "Dynamic"},
        {VoiceAssignMaxNumNotesDescriptor, 12, "12"},
        {ChordNoteDescriptor, -1, "Off"},
        {TriggerAdvanceGroupParameterDescriptor, 0, "None"},
        {TriggerAdvanceGroupParameterDescriptor, 3, "3"},
    };
    // Runs each row both ways, so a text shown to the user must also parse back to the same value.
    for (const Case& c : shown) {
        EXPECT_EQ(TextOf(c.descriptor, c.value), c.text);
        EXPECT_EQ(ValueOfText(c.descriptor, c.text), c.value) << c.text;
    }
    // Compares against the key descriptor instead of a literal, so the expectation holds whatever
    // spelling is used for note 60.
    EXPECT_EQ(TextOf(ChordNoteDescriptor, 60), TextOf(StandardMidiKeyDescriptor, 60));
    // Parsing accepts more words than are shown: the trigger note displays "Off" but also takes
    // "None", and the advance group displays "None" but also takes "Off".
    EXPECT_EQ(ValueOfText(ChordNoteDescriptor, "None"), -1);
    EXPECT_EQ(ValueOfText(TriggerAdvanceGroupParameterDescriptor, "Off"), 0);
}

TEST(VoiceAssignDescriptors, TheNoteLimitFollowsTheProcessLimitUpTo64)
{
    // Limits never replaced: as many notes as voices (96), so 64.
    EXPECT_EQ(VoiceAssignMaxNumNotesDescriptor.GetMaximumInt(), 64);
    // The maximum is the smaller of the process limit and 64: 32 stays 32, while 128 is cut to 64.
    const struct
    {
        int32_t processNotes;
        int32_t maximum;
    } cases[] = {{32, 32}, {128, 64}, {64, 64}};
    for (const auto& c : cases) {
        // Must stay a named local: an unnamed temporary would be destroyed at the end of this
        // statement, and the default limits would be back before the maximum is read.
        ScopedNoteLimit limit(c.processNotes);
        EXPECT_EQ(VoiceAssignMaxNumNotesDescriptor.GetMaximumInt(), c.maximum) << c.processNotes;
    }
}

TEST(RelativeNoteTest, DefaultsLimitsAndRoundTrip)
{
    RelativeNote note("0");
    EXPECT_EQ(Testing::ChildNames(note), (std::vector<std::string>{"Note Offset", "Velocity Scale"}));
    EXPECT_EQ(note.GetNoteOffsetValue(), 0);
    EXPECT_EQ(note.GetVelocityScaleValue(), 100);
    EXPECT_EQ(note.GetTypeName(), "RelativeNote");

    TavuProtocolMessage::RelativeNote stored;
    // Both numbers lie outside their ranges, and reading clamps them instead of rejecting the
    // message: -40 becomes -36 and 250 becomes 200.
    stored.mutable_note_offset()->set_value(-40);
    stored.mutable_velocity_scale()->set_value(250.0f);
    note.ReadFromMessage(stored);
    EXPECT_EQ(note.GetNoteOffsetValue(), -36);
    EXPECT_EQ(note.GetVelocityScaleValue(), 200);

    // Reads into the same note again, now with numbers in range, so the earlier clamped values
    // must be replaced.
    stored.mutable_note_offset()->set_value(7);
    stored.mutable_velocity_scale()->set_value(55.0f);
    note.ReadFromMessage(stored);
    TavuProtocolMessage::RelativeNote written;
    note.WriteToMessage(written);
    // Has another name than the first note, yet both must write the same message, so the name has
    // no influence on the stored form.
    RelativeNote fresh("1");
    fresh.ReadFromMessage(written);
    EXPECT_EQ(fresh.GetNoteOffsetValue(), 7);
    EXPECT_EQ(fresh.GetVelocityScaleValue(), 55);
    TavuProtocolMessage::RelativeNote again;
    fresh.WriteToMessage(again);
    EXPECT_TRUE(SameMessage(written, again));
}

// Builds a stored chord with one note per offset, in the given order. Velocity scales are left
// unset, and an empty list gives a chord without notes.
TavuProtocolMessage::Chord ChordOf(const std::vector<int32_t>& offsets)
{
    TavuProtocolMessage::Chord chord;
    for (int32_t offset : offsets)
        chord.add_note()->mutable_note_offset()->set_value(offset);
    return chord;
}

TEST(ChordTest, IncludesTheRootOnlyWithANoteAtOffsetZero)
{
    // The zero offset may stand anywhere in the list, as {-12, 0} shows, and an empty chord has no
    // root.
    const struct
    {
        std::vector<int32_t> offsets;
        bool root;
    } cases[] = {{{4, 7}, false}, {{0, 4, 7}, true}, {{}, false}, {{-12, 0}, true}};
    for (const auto& c : cases) {
        Chord chord("Chord");
        chord.ReadFromMessage(ChordOf(c.offsets));
        // Has to be an ASSERT, because GetNote(0) is dereferenced below and needs the child to
        // exist.
        ASSERT_EQ(chord.GetNumChildren(), int(c.offsets.size()));
        EXPECT_EQ(chord.IncludesRootNote(), c.root);
        // The first note is named "0" whatever its offset: in {4, 7} that note has offset 4. The
        // empty chord has no first note to ask.
        if (!c.offsets.empty()) {
            EXPECT_EQ(chord.GetNote(0)->GetName(), std::string("0"));
        }
        // The second written form is compared with the first, not with the input, so fields that
        // writing adds do not count as a difference.
        TavuProtocolMessage::Chord written;
        chord.WriteToMessage(written);
        Chord fresh("Chord");
        fresh.ReadFromMessage(written);
        TavuProtocolMessage::Chord again;
        fresh.WriteToMessage(again);
        EXPECT_TRUE(SameMessage(written, again));
    }
}

TEST(ChordWithTriggerTest, TheTriggerIsStoredAsANoteOrOff)
{
    // One number in memory, -1 or a key, becomes two stored fields. -1 writes the type OFF and
    // leaves the value out; 60 writes the type NOTE together with the value 60.
    const struct
    {
        int32_t triggerNote;
        TavuProtocolMessage::ChordWithTrigger::TriggerType type;
        bool hasValue;
    } cases[] = {
        {-1, TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_OFF, false},
        {60, TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE, true},
    };
    for (const auto& c : cases) {
        ChordWithTrigger chord("Chord");
        chord.GetTriggerNote().SetValue(IntValue(c.triggerNote), kChangeModeDirect);
        TavuProtocolMessage::ChordWithTrigger written;
        chord.WriteToMessage(written);
        EXPECT_EQ(written.trigger_type(), c.type);
        EXPECT_EQ(written.has_trigger_value(), c.hasValue);
        if (c.hasValue) {
            EXPECT_EQ(written.trigger_value().value(), c.triggerNote);
        }
    }
    // A controller trigger is not kept.
    TavuProtocolMessage::ChordWithTrigger byController;
    byController.set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_CC);
    byController.mutable_trigger_value()->set_value(64);
    ChordWithTrigger chord("Chord");
    // Sets a trigger first, so that the -1 expected after reading proves a reset: neither the old
    // 50 nor the controller's 64 may remain.
    chord.GetTriggerNote().SetValue(IntValue(50), kChangeModeDirect);
    chord.ReadFromMessage(byController);
    EXPECT_EQ(chord.GetTriggerNote().GetStoredValue(), -1);
}

TEST(ChordWithTriggerTest, ReadsAtMostEightNotesAndRoundTrips)
{
    TavuProtocolMessage::ChordWithTrigger stored;
    // Offers ten notes, 48 to 57, of which the first eight are kept. The last one kept, at index
    // 7, is therefore 48 + 7 = 55.
    for (int i = 0; i < 10; ++i) {
        auto* note = stored.add_notes();
        note->mutable_note()->set_value(48 + i);
        note->mutable_velocity()->set_value(100 + i);
    }
    stored.set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
    stored.mutable_trigger_value()->set_value(36);
    stored.mutable_trigger_advance_group()->set_value(2);
    ChordWithTrigger chord("Chord");
    EXPECT_FALSE(chord.HasNotes());
    chord.ReadFromMessage(stored);
    // Stops the test on a wrong count, since GetMember(7) is dereferenced two lines on.
    ASSERT_EQ(chord.GetNotes().GetNumChildren(), 8);
    EXPECT_TRUE(chord.HasNotes());
    EXPECT_EQ(chord.GetNotes().GetMember(7)->GetNoteValue(), 55);
    EXPECT_EQ(chord.GetTriggerNote().GetStoredValue(), 36);
    EXPECT_EQ(chord.GetTriggerAdvanceGroup().GetStoredValue(), 2);

    TavuProtocolMessage::ChordWithTrigger written;
    chord.WriteToMessage(written);
    EXPECT_EQ(written.notes_size(), 8);
    ChordWithTrigger fresh("Chord");
    fresh.ReadFromMessage(written);
    TavuProtocolMessage::ChordWithTrigger again;
    fresh.WriteToMessage(again);
    EXPECT_TRUE(SameMessage(written, again));

    // Notes all "Off" are no chord.
    TavuProtocolMessage::ChordWithTrigger silent;
    // fresh still holds eight notes here, so the single child expected after reading also shows
    // that reading replaces the list instead of adding to it. HasNotes looks at the note values,
    // not at the number of children.
    silent.add_notes()->mutable_note()->set_value(-1);
    fresh.ReadFromMessage(silent);
    EXPECT_EQ(fresh.GetNotes().GetNumChildren(), 1);
    EXPECT_FALSE(fresh.HasNotes());
}

TEST(VoiceAssignmentSettingsTest, DefaultsAndEnablementFollowTheEffectiveMode)
{
    VoiceAssignmentSettings settings;
    // Comparing whole vectors fixes the order of the children as well as their names.
    EXPECT_EQ(Testing::ChildNames(settings),
              (std::vector<std::string>{"Stealing Priority", "Voice Assign Mode", "Single Trigger", "Max # of Notes",
                                        "Mono Legato", "Mono Priority", "# of Unison Voices", "Unison Detune",
                                        "Unison Thickness", "Unison Stereo Spread", "Chord", "Chord Mode", "Hold",
                                        "Hold Range"}));
    EXPECT_EQ(settings.GetMonoPriority().GetStoredValue(), 2);
    EXPECT_EQ(settings.GetNumUnisonVoices().GetStoredValue(), 1);
    EXPECT_EQ(settings.GetHoldRange().GetBottomValue(), 0);
    EXPECT_EQ(settings.GetHoldRange().GetTopValue(), 127);

    // The expected mono is true only for mode 1 without the performance's chord mode. The third
    // case differs from the second in performanceChords alone, which is enough to turn mono off
    // although the stored mode stays 1.
    struct Case
    {
        const char* what;
        int32_t mode;
        bool performanceChords;
        bool mono;
    };
    const Case cases[] = {
        {"poly", 0, false, false},
        {"mono", 1, false, true},
        {"mono under the chord processor", 1, true, false},
        {"poly under the chord processor", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the performance, which receives its address, so it is destroyed after
        // it.
        EngineContext context;
        Performance performance("Pool Object", &context);
        TavuProtocolMessage::ChordProcessor chords;
        chords.mutable_enable_chord_mode()->set_value(c.performanceChords);
        performance.GetChordProcessor().ReadFromMessage(chords);
        auto* owned = new VoiceAssignmentSettings();
        // The settings have to be a child of the performance, since its chord processor takes part
        // in deciding the effective mode.
        performance.AddChild(owned);
        owned->GetMode().SetValue(IntValue(c.mode), kChangeModeDirect);
        EXPECT_EQ(owned->IsEffectivelyMono(), c.mono);
        // The note limit and the two mono parameters are enabled in opposition: in effective mono
        // the limit is off and legato and priority are on.
        EXPECT_EQ(owned->GetMaxNumNotes().IsEnabled(), !c.mono);
        EXPECT_EQ(owned->GetMonoLegato().IsEnabled(), c.mono);
        EXPECT_EQ(owned->GetMonoPriority().IsEnabled(), c.mono);
        // Takes the settings out before deleting them, or the performance would keep a pointer to
        // a destroyed child. The false argument leaves the object alive, so the delete below is
        // its only one.
        performance.RemoveChildren(performance.IndexOfChild(owned), 1, false);
        delete owned;
    }
}

TEST(VoiceAssignmentSettingsTest, AStoredFormWithoutPriorityReadsLastWithoutModulations)
{
    VoiceAssignmentSettings settings;
    // Moves the priority away from 2, so the 2 expected after reading comes from the read and not
    // from the constructor.
    settings.GetMonoPriority().SetValue(IntValue(0), kChangeModeDirect);
    TavuProtocolMessage::VoiceAssignmentSettings stored;
    stored.mutable_mode()->set_value(1);
    settings.ReadFromMessage(stored);
    EXPECT_EQ(settings.GetMonoPriority().GetStoredValue(), 2);
    EXPECT_EQ(settings.GetMonoPriority().GetNumChildren(), 0);
    EXPECT_EQ(settings.GetMode().GetStoredValue(), 1);
    // Repeats the check with a completely empty message, again starting from 0 so that an
    // untouched priority would fail.
    settings.GetMonoPriority().SetValue(IntValue(0), kChangeModeDirect);
    settings.ReadFromMessage(TavuProtocolMessage::VoiceAssignmentSettings::default_instance());
    EXPECT_EQ(settings.GetMonoPriority().GetStoredValue(), 2);
}

TEST(VoiceAssignmentSettingsTest, TheDuoChoiceSwitchesThePriorityList)
{
    VoiceAssignmentSettings settings;
    // The longer list must be chosen before 3 is set, because 3 lies above the maximum of the
    // three-entry list.
    settings.SetMonoPriorityChoice(true);
    settings.GetMonoPriority().SetValue(IntValue(3), kChangeModeDirect);
    EXPECT_EQ(settings.GetMonoPriority().GetStoredValue(), 3);
    settings.SetMonoPriorityChoice(false);
    EXPECT_EQ(settings.GetMonoPriority().GetParameterDescriptor(), &MonoPriorityThreeDescriptor);
}

TEST(VoiceAssignmentSettingsTest, StoredFormsRoundTrip)
{
    // Fills the fields with recognisable values, so that one lost on the way through reading and
    // writing shows up in the checks on fresh below.
    TavuProtocolMessage::VoiceAssignmentSettings filled;
    filled.mutable_mode()->set_value(1);
    filled.mutable_single_trigger()->set_value(true);
    filled.mutable_stealing_priority()->set_value(true);
    filled.mutable_max_num_notes()->set_value(8);
    filled.mutable_mono_legato()->set_value(true);
    filled.mutable_mono_priority()->set_value(1);
    filled.mutable_num_unison_voices()->set_value(4);
    filled.mutable_unison_detune_cents()->set_value(12.0f);
    filled.mutable_unison_thickness_percent()->set_value(30.0f);
    filled.mutable_unison_stereo_spread_unsigned_percent()->set_value(70.0f);
    *filled.mutable_chord() = ChordOf({4, 7});
    filled.mutable_chord_mode_on()->set_value(true);
    filled.mutable_hold()->set_value(true);
    filled.mutable_hold_range()->mutable_min()->set_value(36);
    filled.mutable_hold_range()->mutable_max()->set_value(72);
    // Runs an empty and a filled message through the same steps. The cast gives both list elements
    // the same const pointer type, which a braced list in a range-for needs.
    for (const TavuProtocolMessage::VoiceAssignmentSettings* source :
         {&TavuProtocolMessage::VoiceAssignmentSettings::default_instance(),
          static_cast<const TavuProtocolMessage::VoiceAssignmentSettings*>(&filled)}) {
        VoiceAssignmentSettings settings;
        settings.ReadFromMessage(*source);
        TavuProtocolMessage::VoiceAssignmentSettings written;
        settings.WriteToMessage(written);
        VoiceAssignmentSettings fresh;
        fresh.ReadFromMessage(written);
        TavuProtocolMessage::VoiceAssignmentSettings again;
        fresh.WriteToMessage(again);
        EXPECT_TRUE(SameMessage(written, again));
        // The pointer comparison picks out the filled run. Comparing the two written forms alone
        // would miss a field dropped by the first read, since it would be absent from both; these
        // checks against the original numbers catch that for the fields they name.
        if (source == &filled) {
            EXPECT_EQ(fresh.GetNumUnisonVoices().GetStoredValue(), 4);
            EXPECT_EQ(fresh.GetUnisonDetune().GetStoredValue(), 12);
            EXPECT_EQ(fresh.GetChord().GetNumChildren(), 2);
            EXPECT_EQ(fresh.GetHoldRange().GetTopValue(), 72);
            EXPECT_FALSE(written.has_deprecated_field());
        }
    }
}

} // namespace
} // namespace Corvane
