// The performance as an object: its children in their order with their defaults, the
// switches between them, its stored form written and read back, and what a stored form
// that does not fit the engine becomes.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Poco/UUIDGenerator.h>

#include "Bus.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "Mixer.h"
#include "MultiSampleSet.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Program.h"
#include "ProgressManager.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::ChildNames;
using Testing::FillPerformance;
using Testing::CarriesMessage;
using Testing::SameMessage;

// Every parameter is written through the common ServerObject interface in direct change mode, so a
// test can set a switch, a number or any other kind in the same way. The caller picks the Value
// kind that the parameter takes, for instance IntValue for an on/off switch.
void Set(ServerObject& object, const Value& value)
{
    object.SetValue(value, kChangeModeDirect);
}

TEST(PerformanceObject, ANewPerformanceHasItsChildrenInOrderWithTheirDefaults)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    // The comparison with this list covers names, count and order at once. A child that is added,
    // renamed or moved must be changed here too, and the lookup by position further down moves
    // with it.
    const std::vector<std::string> expected = {"Name",
                                               "Loading Performance Data",
                                               "Tracks",
                                               "Buses",
                                               "Audio Inputs",
                                               "Audio Outputs",
                                               "Common Effect LFO",
                                               "Vector EG",
                                               "Tumbra Physics",
                                               "Chord Processor",
                                               "Arpeggiator",
                                               "Layer Rotate",
                                               "Modulators",
                                               "Modulation Matrix",
                                               "Tempo",
                                               "Octave Shift",
                                               "Transpose",
                                               "Random Pitch Range",
                                               "Macro Modifiers",
                                               "Use Performance Scale",
                                               "Scale List",
                                               "Scale",
                                               "Hold"};
    EXPECT_EQ(ChildNames(performance), expected);

    // The tempo is stored in hundredths of a beat per minute, so 12000 stands for 120.00, which is
    // also how its text form reads.
    EXPECT_EQ(performance.GetTempo().GetStoredValue(), 12000);
    EXPECT_EQ(performance.GetTempo().GetValueText(performance.GetTempo().GetValue()), "120.00");
    for (IntParameter* zero :
         {&performance.GetOctaveShift(), &performance.GetTranspose(), &performance.GetRandomPitchRange()})
        EXPECT_EQ(zero->GetStoredValue(), 0) << zero->GetName();
    EXPECT_EQ(performance.GetUseScale().GetStoredValue(), 0);
    EXPECT_EQ(performance.GetHold().GetStoredValue(), 0);
    EXPECT_EQ(performance.GetNameText(), "");
    // Position 6, counted from zero, is "Common Effect LFO" in the list above. Its two children
    // are named by their index, and the accessor on the next line must reach the one with index 1.
    EXPECT_EQ(ChildNames(*performance.GetChild(6)), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetIndex(), 1);
    // The scale list and the scale start disabled because "Use Performance Scale" starts at 0.
    // Both are there as children all the same; the switch changes only whether they are enabled.
    EXPECT_FALSE(performance.GetScaleList().IsEnabled());
    EXPECT_FALSE(performance.GetScaleIndex().IsEnabled());
    EXPECT_TRUE(performance.GetScaleIndex().GetParameterDescriptor()->CanModulate());
    EXPECT_TRUE(performance.GetHold().GetParameterDescriptor()->CanModulate());
    EXPECT_EQ(performance.GetLoadingProgress().GetStoredValue(), 0);
    // The progress and its entry are two objects. The entry's value is the object ID of the
    // progress, held as a 64-bit integer, which is what leads from one to the other.
    EXPECT_EQ(Int64OfValue(performance.GetLoadingProgressId().GetValue()), performance.GetLoadingProgress().GetID());
    EXPECT_TRUE(performance.GetRoutingChangedFlag().IsSet());

    // One channel per engine port: the light context's mixer has the main output only.
    EXPECT_EQ(performance.GetAudioInputs().GetNumChildren(), 0);
    // The count is asserted, not just expected, because the next line dereferences child 0.
    ASSERT_EQ(performance.GetAudioOutputs().GetNumChildren(), 1);
    EXPECT_STREQ(performance.GetAudioOutputs().GetChild(0)->GetName(), "Main");
    // The channels come from the engine's ports and not from requests: the list reports no dynamic
    // children, and asking it to create one more gives 0.
    EXPECT_FALSE(performance.GetAudioOutputs().HasDynamicChildren());
    EXPECT_EQ(performance.GetAudioOutputs().CreateChildObjects(-1, 1, kChangeModeDirect), 0);
    EXPECT_EQ(performance.GetAudioOutputs().GetChildTypeName(), "AudioOutputChannel");
    EXPECT_EQ(performance.GetTypeName(), "Performance");
    EXPECT_EQ(performance.GetDatabaseDataType()[0], 5);
}

TEST(PerformanceObject, UsePerformanceScaleEnablesTheScaleListAndTheScale)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    // The switch starts off, so the first pass proves that it enables both, the second that it
    // disables them again, and the third that the effect can be repeated.
    for (int on : {1, 0, 1}) {
        Set(performance.GetUseScale(), IntValue(on));
        EXPECT_EQ(performance.GetScaleList().IsEnabled(), on == 1);
        EXPECT_EQ(performance.GetScaleIndex().IsEnabled(), on == 1);
    }
}

TEST(PerformanceObject, TheEffectiveTranspositionFollowsTransposeAndOctaveShift)
{
    struct Case
    {
        int32_t transpose;
        int32_t octaveShift;
        int32_t expected;
    };
    // The expected value is transpose plus twelve semitones for each octave: 2 and -1 give 2 - 12
    // = -10, and -12 and 2 give -12 + 24 = 12. The last two cases have both parts pulling the same
    // way, which shows that the sum of 36 or -36 is not cut to a smaller range.
    const Case cases[] = {{0, 0, 0}, {2, -1, -10}, {-12, 2, 12}, {12, 2, 36}, {-12, -2, -36}};
    EngineContext context;
    Performance performance("Pool Object", &context);
    for (const Case& c : cases) {
        // Both parameters are set in each case because one performance serves the whole table; a
        // value left over from the case before would otherwise enter the sum.
        Set(performance.GetTranspose(), IntValue(c.transpose));
        Set(performance.GetOctaveShift(), IntValue(c.octaveShift));
        EXPECT_EQ(performance.GetEffectiveTransposition(), c.expected) << c.transpose << " " << c.octaveShift;
    }
}

TEST(PerformanceObject, TheLoadingProgressIsListedUnderTheContextsProgressUntilItIsDone)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    ProgressManager* progress = context.GetProgressManager();
    ASSERT_NE(progress, nullptr);
    // Any progress short of 100 counts as loading. SetDone(40) is what puts the entry in the
    // context's list; nothing here adds it by hand.
    performance.GetLoadingProgress().SetDone(40);
    // The list holds the ID parameter, not the progress object itself, so that is the child to
    // look for. IndexOfChild gives a negative number for an object that is not in the list.
    ASSERT_EQ(progress->IndexOfChild(&performance.GetLoadingProgressId()) >= 0, true);
    EXPECT_STREQ(performance.GetLoadingProgressId().GetName(), "Loading Performance Data");
    performance.GetLoadingProgress().SetDone(100);
    EXPECT_LT(progress->IndexOfChild(&performance.GetLoadingProgressId()), 0);
    // A performance that goes while loading takes its entry with it.
    {
        // The first performance reached 100 and has left the list, so the count of 1 below is this
        // performance alone. It is destroyed at the end of the block still at 10, and its entry
        // has to go with it, or the list would keep a child that no longer exists. The context is
        // declared first and therefore outlives both performances.
        Performance loading("Pool Object", &context);
        loading.GetLoadingProgress().SetDone(10);
        EXPECT_EQ(progress->GetNumChildren(), 1);
    }
    EXPECT_EQ(progress->GetNumChildren(), 0);
}

TEST(PerformanceObject, TheBuiltInDefaultHasOneInstrumentTrack)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    // Three tracks are created first so that the recall has something to replace. If it only added
    // its own track there would be four, not one.
    performance.GetTrackList().CreateChildObjects(-1, 3, kChangeModeDirect);
    ASSERT_TRUE(performance.RecallDefaultSettings());
    ASSERT_EQ(performance.GetTrackList().GetNumChildren(), 1);
    DynamicTrack* track = performance.GetTrackList().GetTrack(0);
    EXPECT_EQ(track->GetTrackType(), int32_t(TrackType::kInstrument));
    // The number in the name starts at 1 although three other tracks were in the list before the
    // recall.
    EXPECT_EQ(track->GetNameText(), "Instrument Track 1");
}

// A model of the type that the built-in default plays.
class TypeTwoVoiceModel : public Testing::TestVoiceModel
{
public:
    // The base class is given voice model type 2, the type this test looks for in the default
    // patch.
    TypeTwoVoiceModel() : TestVoiceModel(2) {}
    const char* GetName() const override { return "Test Voice Type 2"; }
};

TEST(PerformanceObject, TheBuiltInDefaultPlaysOnePatchOfVoiceModelTypeTwo)
{
    // The model is registered before the context and the performance exist, so that it can be
    // found when the default is recalled. The position returned is kept because the patch's type
    // parameter is compared with it at the end, not with the type number 2.
    const int32_t position = Testing::RegisterVoiceModelOnce<TypeTwoVoiceModel>("Test Voice Type 2");
    ASSERT_GT(position, 0);
    EngineContext context;
    Performance performance("Pool Object", &context);
    ASSERT_TRUE(performance.RecallDefaultSettings());
    ASSERT_EQ(performance.GetTrackList().GetNumChildren(), 1);
    // The list holds DynamicTrack wrappers, and GetTrack() on a wrapper gives the concrete track
    // inside. The cast gives null if that is not an instrument track, and the assertion after it
    // stops the test before the pointer is used.
    auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTrackList().GetTrack(0)->GetTrack());
    ASSERT_NE(track, nullptr);
    Program::PatchList& patches = track->GetProgram()->GetPatches();
    ASSERT_EQ(patches.GetNumChildren(), 1);
    EXPECT_EQ(IntOfValue(patches.GetSlot(0)->GetTypeParameter().GetValue()), position);
}

TEST(PerformanceObject, TheStoredFormReadsBackToTheSameMessage)
{
    struct Case
    {
        const char* name;
        std::function<void(Performance&)> build;
    };
    // The three cases go from a performance nobody has touched, through the recalled default with
    // its single track, to one with its lists and values filled in, so both empty and populated
    // lists make the round trip.
    const Case cases[] = {
        {"default", [](Performance&) {}},
        {"built-in default", [](Performance& performance) { performance.RecallDefaultSettings(); }},
        {"filled", [](Performance& performance) { FillPerformance(performance); }},
    };
    EngineContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new performance, so nothing built for one case can show up in
        // the next.
        Performance original("Pool Object", &context);
        c.build(original);
        TavuProtocolMessage::Performance written;
        original.WriteToMessage(written);

        // The message is read into a second, new performance. Reading into the original would
        // prove nothing, since it already holds the values.
        Performance read("Pool Object", &context);
        read.ReadFromMessage(written);
        TavuProtocolMessage::Performance again;
        read.WriteToMessage(again);
        // Comparing the two written forms shows any field that is lost or changed on the way in.
        // That the writer puts out each field to begin with is the subject of the field-by-field
        // test below.
        EXPECT_TRUE(SameMessage(written, again));

        // The same through the byte form that object files hold.
        std::string bytes;
        // Writing must succeed before the bytes can be read, hence the assertion; the same holds
        // for the read two lines on.
        ASSERT_TRUE(original.WriteToBuffer(bytes));
        Performance fromBytes("Pool Object", &context);
        ASSERT_TRUE(fromBytes.ReadFromBuffer(bytes));
        TavuProtocolMessage::Performance third;
        fromBytes.WriteToMessage(third);
        EXPECT_TRUE(SameMessage(written, third));
        // This count is taken from the objects themselves, so the track list is also checked
        // without going through the writer.
        EXPECT_EQ(fromBytes.GetTrackList().GetNumChildren(), written.track_size());
    }
}

// A stored form with every field the performance stores set to something other than its
// default, built here field by field: reading it gives the performance those values, and
// writing gives back every field as it was built.
TEST(PerformanceObject, AStoredFormBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    // The on/off pairs of one message ("Use Performance Scale" and "Hold", the chord
    // processor's two switches) in passes that tell the two apart.
    for (int pass = 0; pass < Testing::FlagPasses(2); ++pass) {
        SCOPED_TRACE(pass);
        // Two switches that were mixed up can only be noticed when they differ. With the first on
        // and the second off, a swap would read back as 0 and 1 in place of 1 and 0.
        const bool firstOn = Testing::FlagInPass(pass, 0);
        const bool secondOn = Testing::FlagInPass(pass, 1);
        TavuProtocolMessage::Performance built;
        built.set_name("Evening Set");
        auto* lead = built.add_track();
        lead->set_name("Lead");
        // Calling the mutable accessor is enough to choose the kind of track: it creates the empty
        // sub-message and marks it as the one that is set. The aux track and the two modulators
        // below are chosen in the same way.
        lead->mutable_instrument_track();
        auto* wash = built.add_track();
        wash->set_name("Wash");
        wash->mutable_aux_track();
        auto* wobble = built.add_modulator();
        wobble->set_name("Wobble");
        wobble->mutable_lfo();
        auto* swell = built.add_modulator();
        swell->set_name("Swell");
        swell->mutable_eg();
        // The two LFOs get different fields, a free speed here and sync with a times value of 4
        // for the second, so the checks below can tell which element went to which LFO.
        built.add_common_fx_lfo()->mutable_lfo_speed_hz()->set_value(2.5f);
        auto* second = built.add_common_fx_lfo();
        second->mutable_lfo_sync()->set_value(1);
        second->mutable_lfo_times()->set_value(4.0f);
        built.add_bus()->mutable_name()->set_value("Drums");
        built.add_bus()->mutable_name()->set_value("Keys");
        // The first input names only its port. Its MIDI channel is left out so that the absent
        // value, read as 0, can be checked beside the 7 of the second.
        built.add_audio_input_channel()->set_target_port_name("In 1");
        auto* input = built.add_audio_input_channel();
        input->set_target_port_name("In 2");
        input->set_midi_channel(7);
        auto* main = built.add_audio_output_channel();
        main->set_target_port_name("Main");
        main->set_midi_channel(5);
        main->mutable_volume_db()->set_value(-6.0f);
        // The switch is written out as false because an output channel whose stored form lacks it
        // reads it as on, as the test of the form that does not fit shows.
        main->mutable_use_global_midi_channel()->set_value(false);
        main->mutable_mixer_midi_control()->mutable_enable_cc7()->set_value(true);
        built.mutable_tempo()->set_value(130.5f);
        built.mutable_octave_shift()->set_value(-1);
        built.mutable_transpose()->set_value(3);
        built.mutable_use_scale_selector()->set_value(firstOn);
        // The scale IDs are new on each run, so no expected value can be written down for them;
        // they are checked by comparing the written message with the built one.
        const Poco::UUID firstScale = Poco::UUIDGenerator::defaultGenerator().createOne();
        const Poco::UUID secondScale = Poco::UUIDGenerator::defaultGenerator().createOne();
        for (const Poco::UUID& uuid : {firstScale, secondScale}) {
            char bytes[16];
            uuid.copyTo(bytes);
            auto* entry = built.add_scale_and_key();
            // The ID is stored as its 16 raw bytes, not as text. The length has to be passed,
            // because a zero byte inside the ID would end a plain C string early.
            entry->set_scale_uuid(bytes, sizeof bytes);
            entry->mutable_base_key()->set_value(&uuid == &firstScale ? 0 : 2);
        }
        // The selection is an index from zero, so 1 picks the second of the two entries just
        // added.
        built.mutable_scale_selection()->set_value(1);
        built.mutable_random_pitch_range()->set_value(50.0f);
        built.mutable_vector_eg()->set_name("Sweep");
        built.add_assignable_macro_modifier()->set_name("Cutoff");
        built.add_assignable_macro_modifier()->set_name("Drive");
        built.mutable_tumbra_physics()->mutable_friction_percent()->set_value(30.0f);
        built.mutable_hold_notes()->set_value(secondOn);
        built.mutable_chord_processor()->mutable_enable_chord_mode()->set_value(firstOn);
        built.mutable_chord_processor()->mutable_fixed_velocity()->set_value(secondOn);
        auto* chord = built.mutable_chord_processor()->add_chord();
        chord->set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
        chord->mutable_trigger_value()->set_value(64);
        built.mutable_layer_rotate()->mutable_enable()->set_value(true);
        built.mutable_arpeggiator()->mutable_arpeggiator_standard()->mutable_latch()->set_value(1);

        EngineContext context;
        // The inputs must be in the mixer before the performance is constructed, since it makes
        // one channel for each engine port. The light context has no inputs of its own, and the
        // stored channels "In 1" and "In 2" would find nothing to go to.
        context.GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"));
        context.GetMixer()->GetInputs().Add(std::make_unique<AudioInput>("In 2", "Input 2"));
        Performance performance("Pool Object", &context);
        performance.ReadFromMessage(built);

        // The values in the performance's own units.
        EXPECT_EQ(performance.GetNameText(), "Evening Set");
        // Stored tempo times 100: 130.5 becomes 13050. The pitch range on the next line goes by
        // tens, 50.0 cents becoming 500.
        EXPECT_EQ(performance.GetTempo().GetStoredValue(), 13050) << "hundredths of a beat per minute";
        EXPECT_EQ(performance.GetRandomPitchRange().GetStoredValue(), 500) << "tenths of a cent";
        EXPECT_EQ(performance.GetOctaveShift().GetStoredValue(), -1);
        EXPECT_EQ(performance.GetTranspose().GetStoredValue(), 3);
        EXPECT_EQ(performance.GetUseScale().GetStoredValue(), firstOn ? 1 : 0);
        EXPECT_EQ(performance.GetScaleIndex().GetStoredValue(), 1);
        EXPECT_EQ(performance.GetHold().GetStoredValue(), secondOn ? 1 : 0);
        ASSERT_EQ(performance.GetTrackList().GetNumChildren(), 2);
        EXPECT_EQ(performance.GetTrackList().GetTrack(1)->GetNameText(), "Wash");
        ASSERT_EQ(performance.GetBusList().GetNumChildren(), 2);
        EXPECT_EQ(performance.GetBusList().GetTypedChild(1)->GetNameText(), "Keys");
        EXPECT_EQ(performance.GetModulatorList().GetNumChildren(), 2);
        ASSERT_EQ(performance.GetMacroModifiers().GetNumChildren(), 2);
        EXPECT_EQ(performance.GetMacroModifiers().GetMacro(1)->GetNameText(), "Drive");
        ASSERT_EQ(performance.GetScaleList().GetNumChildren(), 2);
        EXPECT_EQ(performance.GetScaleList().GetEntry(1)->GetBaseKey().GetStoredValue(), 2);
        EXPECT_EQ(performance.GetCommonFxLfo(0).GetTempoSync().GetStoredValue(), 0);
        EXPECT_EQ(performance.GetCommonFxLfo(1).GetTempoSync().GetStoredValue(), 1);
        EXPECT_EQ(performance.GetCommonFxLfo(1).GetTimes().GetStoredValue(), 4);
        EXPECT_EQ(performance.GetAudioInputs().GetChannel(0)->GetMidiChannel().GetStoredValue(), 0);
        EXPECT_EQ(performance.GetAudioInputs().GetChannel(1)->GetMidiChannel().GetStoredValue(), 7);
        // The built message says nothing about this switch for the inputs, and the input reads it
        // as off, unlike an output channel, where absent means on.
        EXPECT_EQ(performance.GetAudioInputs().GetChannel(1)->GetUseGlobalMidiChannel().GetStoredValue(), 0);
        EXPECT_EQ(performance.GetAudioOutputs().GetChannel(0)->GetMidiChannel().GetStoredValue(), 5);
        // The volume is kept in tenths of a decibel, so -6.0 becomes -60. The friction further
        // down is kept in whole percent, so 30.0 stays 30.
        EXPECT_EQ(performance.GetAudioOutputs().GetChannel(0)->GetVolume().GetStoredValue(), -60);
        EXPECT_EQ(performance.GetChordProcessor().GetChordMode().GetStoredValue(), firstOn ? 1 : 0);
        EXPECT_EQ(performance.GetChordProcessor().GetFixedVelocity().GetStoredValue(), secondOn ? 1 : 0);
        EXPECT_EQ(performance.GetLayerRotate()->GetEnable().GetStoredValue(), 1);
        EXPECT_EQ(performance.GetTumbraPhysics().GetFriction().GetStoredValue(), 30);

        TavuProtocolMessage::Performance written;
        performance.WriteToMessage(written);
        // The check asks that all of the built message is found in the written one. It is not a
        // test for equality, as the performance may also write fields that were never set above.
        EXPECT_TRUE(CarriesMessage(built, written));
    }
}

TEST(PerformanceObject, StoredValuesAreInTheStoredUnits)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    FillPerformance(performance);
    TavuProtocolMessage::Performance written;
    performance.WriteToMessage(written);
    EXPECT_EQ(written.name(), "Filled");
    // This is the way back from the performance's units: 13050 hundredths are written as 130.5,
    // and 500 tenths of a cent as 50.0. The stored fields are floats, so they are compared with
    // the tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(written.tempo().value(), 130.5f);
    EXPECT_FLOAT_EQ(written.random_pitch_range().value(), 50.0f);
    EXPECT_EQ(written.octave_shift().value(), -1);
    EXPECT_EQ(written.transpose().value(), 3);
    EXPECT_EQ(written.scale_selection().value(), 1);
    EXPECT_TRUE(written.hold_notes().value());
    // The counts of repeated fields are asserted before elements are taken by index, since an
    // index past the end is not valid for the message.
    ASSERT_EQ(written.track_size(), 3);
    EXPECT_EQ(written.track(0).track_type_case(), TavuProtocolMessage::Track::kInstrumentTrack);
    // A track with no concrete track inside is still written. It keeps its place and its name, and
    // its kind stays unset.
    EXPECT_EQ(written.track(1).track_type_case(), TavuProtocolMessage::Track::TRACK_TYPE_NOT_SET);
    EXPECT_EQ(written.track(1).name(), "Bass");
    EXPECT_EQ(written.track(2).track_type_case(), TavuProtocolMessage::Track::kAuxTrack);
    EXPECT_EQ(written.track(2).name(), "Aux Track 1");
    ASSERT_EQ(written.bus_size(), 2);
    EXPECT_EQ(written.bus(1).name().value(), "Keys");
    ASSERT_EQ(written.audio_output_channel_size(), 1);
    EXPECT_EQ(written.audio_output_channel(0).target_port_name(), "Main");
    EXPECT_EQ(written.audio_output_channel(0).midi_channel(), 5);
    EXPECT_FLOAT_EQ(written.audio_output_channel(0).volume_db().value(), -6.0f);
    EXPECT_EQ(written.common_fx_lfo_size(), 2);
    EXPECT_EQ(written.modulator_size(), 2);
    EXPECT_EQ(written.assignable_macro_modifier_size(), 2);
    EXPECT_EQ(written.assignable_macro_modifier(1).name(), "Drive");
    EXPECT_EQ(written.scale_and_key_size(), 2);
    EXPECT_EQ(written.scale_and_key(0).scale_uuid().size(), 16u);
    EXPECT_EQ(written.scale_and_key(1).base_key().value(), 2);
    // These ask whether the sub-messages are present at all, not whether they are empty: a
    // performance with no panel state writes none.
    EXPECT_FALSE(written.has_panel_state());
    EXPECT_FALSE(written.has_product_specific_params());
}

TEST(PerformanceObject, AStoredFormThatDoesNotFitTheEngineIsTakenAsFarAsItFits)
{
    EngineContext context;
    TavuProtocolMessage::Performance stored;
    // Six buses are stored and four are kept. The last one kept is "Bus 3", so the surplus is
    // dropped from the end and the order of the rest stays.
    for (int i = 0; i < 6; ++i)
        stored.add_bus()->mutable_name()->set_value("Bus " + std::to_string(i));
    auto* main = stored.add_audio_output_channel();
    main->set_target_port_name("mAIN");
    main->set_midi_channel(9);
    // The light context has no port of this name, so the element has no channel to go to. The Main
    // channel must end with the 9 stored for it and not with this 3.
    auto* missing = stored.add_audio_output_channel();
    missing->set_target_port_name("Headphones");
    missing->set_midi_channel(3);
    // There is one element for two LFOs, so the second LFO has to be dealt with without stored
    // data.
    stored.add_common_fx_lfo()->mutable_lfo_sync()->set_value(1);
    // Panel state that carries another product's ID is not taken over: below, the panel state is
    // empty and does not count as changed.
    stored.mutable_panel_state()->set_product_id("another product");
    stored.mutable_panel_state()->set_state_data("panel");
    // The test relies on 40 being no less than the most tracks the list allows. The check below
    // asks the list for that limit, so it holds if the limit is changed to another value up to 40.
    for (int i = 0; i < 40; ++i)
        stored.add_track()->set_name("Track");

    Performance performance("Pool Object", &context);
    // The second LFO gets a times value of 4 before the read. Afterwards an LFO that was merely
    // left alone would still show 4, while one that recalled its defaults shows 1.
    TavuProtocolMessage::CommonFxLfo earlier;
    earlier.mutable_lfo_times()->set_value(4.0f);
    performance.GetCommonFxLfo(1).ReadFromMessage(earlier);
    performance.ReadFromMessage(stored);

    ASSERT_EQ(performance.GetBusList().GetNumChildren(), 4);
    EXPECT_EQ(performance.GetBusList().GetTypedChild(3)->GetNameText(), "Bus 3");
    EXPECT_EQ(performance.GetTrackList().GetNumChildren(), performance.GetTrackList().GetMaxNumChildren());
    AudioOutputChannel* channel = performance.GetAudioOutputs().GetChannel(0);
    EXPECT_EQ(channel->GetMidiChannel().GetStoredValue(), 9) << "port names match in any letter case";
    EXPECT_EQ(channel->GetUseGlobalMidiChannel().GetStoredValue(), 1) << "absent: on";
    EXPECT_EQ(performance.GetCommonFxLfo(0).GetTempoSync().GetStoredValue(), 1);
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetTimes().GetStoredValue(), 1)
        << "the LFO without an element recalls its defaults";
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetBaseNote().GetStoredValue(), CommonFxLfo::kRecallDefaultBaseNote);
    EXPECT_EQ(performance.GetPanelState(), "");
    EXPECT_FALSE(performance.IsPanelStateChanged());
}

TEST(PerformanceObject, ReadingReplacesWhatThePerformanceHeld)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    FillPerformance(performance);
    // An empty message is a valid stored form. Reading it empties the lists and the name, so no
    // child from FillPerformance may remain.
    performance.ReadFromMessage(TavuProtocolMessage::Performance());
    EXPECT_EQ(performance.GetTrackList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetBusList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetModulatorList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetScaleList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetNameText(), "");
    // Output channels belong to the engine's ports, so the channel itself stays when the message
    // has no element for it. Its volume, -6 dB after FillPerformance, goes back to 0.
    EXPECT_EQ(performance.GetAudioOutputs().GetChannel(0)->GetVolume().GetStoredValue(), 0);
    // The vector envelope and physics keep what they had when the message is the empty one.
    EXPECT_EQ(performance.GetVectorEG().GetNameParameter().GetStoredValue(), "Sweep");
}

TEST(PerformanceObject, FindParentPerformanceWalksUpFromTheParent)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
    DynamicTrack* track = performance.GetTrackList().GetTrack(0);
    EXPECT_EQ(Performance::FindParentPerformance(track), &performance);
    // The search passes through several levels: from the name parameter to its track, then the
    // track list, then the performance.
    EXPECT_EQ(Performance::FindParentPerformance(&track->GetNameParameter()), &performance);
    // The object passed in is never a candidate itself, so a performance with no performance above
    // it gives null, and callers must be ready for that. A null argument is allowed and gives null
    // too.
    EXPECT_EQ(Performance::FindParentPerformance(&performance), nullptr);
    EXPECT_EQ(Performance::FindParentPerformance(nullptr), nullptr);
}

// A set's multisample layers all point at one multisample and play both channels; what
// has another descriptor, and what lies outside the tree, stays as it is.
TEST(PerformanceObject, SetAllMultiSampleSelectorsPointsEveryZoneBelowTheRootAtTheMultiSample)
{
    const Poco::UUID before("11111111-2222-4333-8444-555555555555");
    const Poco::UUID uploaded("01234567-89ab-4def-8123-456789abcdef");
    // The helper appends one layer and gives its zone values that the call under test would
    // visibly change, plus a level of 70 that it must leave alone. The zone returned still belongs
    // to its set, so the pointer is good only as long as the set and that layer are.
    auto addZone = [&](MultiSampleSet& set, int32_t channel) {
        // The number of layers is read before the new one is created, so it is also the new
        // layer's index.
        const int index = set.GetNumLayers();
        set.GetLayers().CreateChildObjects(index, 1, kChangeModeDirect);
        // The cast is to a reference, so a layer with another kind of zone throws here instead of
        // giving a null pointer.
        auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(index)->GetZone());
        zone.GetMultiSampleParameter().SetValue(UuidValue(before), kChangeModeDirect);
        zone.GetChannelSelect().SetValue(IntValue(channel), kChangeModeDirect);
        zone.GetLevel().SetValue(IntValue(70), kChangeModeDirect);
        return &zone;
    };
    MultiSampleSet set("MultiSample Set");
    MultiSampleSet outside("MultiSample Set");
    // A braced list is evaluated from left to right, so these two calls create layers 0 and 1 in
    // that order.
    std::vector<MultiSampleSetVelocityZone*> zones{addZone(set, 1), addZone(set, 2)};
    // Layer 2 is made another type and placed between the multisample layers. The walk has to get
    // past it and still reach layer 3, which is added next.
    set.GetLayers().CreateChildObjects(2, 1, kChangeModeDirect);
    set.GetLayer(2)->GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect); // a wave sequence
    zones.push_back(addZone(set, 2));
    MultiSampleSetVelocityZone* untouched = addZone(outside, 2);

    SetAllMultiSampleSelectors(&set, uploaded);
    for (size_t i = 0; i < zones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zones[i]->GetMultiSampleParameter().GetStoredValue(), uploaded);
        // The zones were set to 1 and 2, and 0 is the value for both channels, so a zone that was
        // missed would show here.
        EXPECT_EQ(zones[i]->GetChannelSelect().GetStoredValue(), 0);
        EXPECT_EQ(zones[i]->GetLevel().GetStoredValue(), 70);
    }
    // This zone started with the same values but sits in a set that is not below the root passed
    // in, so both must be as addZone left them.
    EXPECT_EQ(untouched->GetMultiSampleParameter().GetStoredValue(), before);
    EXPECT_EQ(untouched->GetChannelSelect().GetStoredValue(), 2);

    // One descriptor alone, by its name.
    SetValueOfParametersWithDescriptor(&set, &set, "StereoChannelSelectParameterDescriptor", IntValue(1));
    // Only the channel parameter has the named descriptor. It goes from 0 to 1 in each zone, while
    // the multisample ID set by the call before stays.
    for (MultiSampleSetVelocityZone* zone : zones)
        EXPECT_EQ(zone->GetChannelSelect().GetStoredValue(), 1);
    EXPECT_EQ(zones[0]->GetMultiSampleParameter().GetStoredValue(), uploaded);
}

} // namespace
} // namespace Corvane
