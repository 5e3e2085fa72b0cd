// Programs: their children, the patch list and its limits, the "Off" patches, the volume
// gain, the macro sources, the stored form and the modulators left unplaced by a read.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <Poco/UUIDGenerator.h>

#include "DynamicModulator.h"
#include "DynamicProgramPatch.h"
#include "PerformanceTestSupport.h"
#include "NoteRequest.h"
#include "ObjectId.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"

#include "Bank/Performance.pb.h"

namespace Corvane {
namespace ProgramTests {
namespace {

using Testing::CarriesMessage;
using Testing::ChildNames;
using Testing::SameMessage;

// Checks a program as a tree of parameters and lists, and its conversion to and from its stored
// message. Most tests build a program without an engine, set values or read a message into it, and
// compare its parameters or the message it writes. The patch limit is global, so ScopedPatchLimit
// sets it for a scope and must be declared before the program is given its patches. The last test
// adds an engine, a registered voice model and a product to check how modulators are placed by id
// in the program and in its patches.
struct ScopedPatchLimit
{
    // The limit for the performance is twice that for the program: with 3 it is 6, so a single
    // program always meets its own limit first.
    explicit ScopedPatchLimit(int32_t perProgram)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = perProgram;
        configuration.maxNumPatchesPerPerformance = 2 * perProgram;
        SynthLimits::SetConfiguration(configuration);
    }
    // Goes back to the default configuration, not to the one found at construction, so these
    // scopes must not be nested.
    ~ScopedPatchLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

TEST(ProgramTest, ANewProgramHasItsChildrenInOrderWithTheirDefaults)
{
    Program program("", nullptr, nullptr);
    // The comparison covers the order as well as the names, so adding, moving or renaming a child
    // has to be matched here.
    EXPECT_EQ(ChildNames(program),
              (std::vector<std::string>{"Name", "Voice Assign", "Macro Modifiers", "Patches", "Modulators",
                                        "Modulation Matrix", "Effect Rack", "Scale List", "Scale", "Transpose",
                                        "Random Pitch Range", "Volume", "Mixer MIDI Control"}));
    EXPECT_EQ(TextOfValue(program.GetNameParameter().GetValue()), "Test Name");
    EXPECT_EQ(program.GetTranspose().GetStoredValue(), 0);
    EXPECT_EQ(program.GetRandomPitchRange().GetStoredValue(), 0);
    EXPECT_EQ(program.GetVolume().GetStoredValue(), 0);
    EXPECT_EQ(program.GetTypeName(), "Program");
    EXPECT_EQ(program.GetDatabaseDataType()[0], 4);
    EXPECT_EQ(program.GetDatabaseDataType()[1], 5);
    EXPECT_EQ(program.GetDatabaseDataType()[2], 0);
}

TEST(ProgramTest, TheVolumeGainIsTenToTheVolumeOver200)
{
    Program program("", nullptr, nullptr);
    // In tenths of a decibel. -850 is the bottom and means silence; -849 is the step just above
    // it, with a gain of about 0.00006, still well clear of the tolerance.
    const int32_t volumes[] = {-850, -849, -60, 0};
    for (int32_t v : volumes) {
        program.GetVolume().SetValue(IntValue(v), kChangeModeDirect);
        // Tenths of a decibel over 200 are decibels over 20, the usual amplitude formula: -60 is
        // -6 dB and gives about 0.501. The divisor must be a floating-point number, as -60 / 200
        // in integers would be 0.
        const double expected = v <= -850 ? 0.0 : std::pow(10.0, v / 200.0);
        EXPECT_NEAR(program.GetVolumeGain(), expected, 1e-6) << v;
    }
}

TEST(ProgramTest, PatchesAreNamedByPositionAndCutAtTheProgramLimit)
{
    ScopedPatchLimit limit(3);
    Program program("", nullptr, nullptr);
    Program::PatchList& patches = program.GetPatches();
    // Asking for more than the limit is not refused as a whole: the list makes as many as fit and
    // returns that number.
    EXPECT_EQ(patches.CreateChildObjects(-1, 5, kChangeModeDirect), 3);
    ASSERT_EQ(patches.GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        DynamicProgramPatch* slot = patches.GetSlot(i);
        // The object's name and the patch index count from 0, the visible name from 1, so slot 0
        // is called "Patch 1".
        EXPECT_EQ(slot->GetName(), std::to_string(i));
        EXPECT_EQ(slot->GetPatchIndex(), i);
        EXPECT_EQ(TextOfValue(slot->GetNameParameter().GetValue()), "Patch " + std::to_string(i + 1));
        ASSERT_NE(dynamic_cast<ProgramPatchOff*>(slot->GetPatch()), nullptr);
        EXPECT_EQ(slot->GetPatch()->GetPatchIndex(), i);
    }
    // Removing the first renames and renumbers the rest.
    ASSERT_TRUE(patches.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_EQ(patches.GetSlot(0)->GetName(), std::string("0"));
    EXPECT_EQ(patches.GetSlot(1)->GetPatchIndex(), 1);
    // This patch was the third, "Patch 3". A default name follows the position, unlike a name set
    // by the user.
    EXPECT_EQ(TextOfValue(patches.GetSlot(1)->GetNameParameter().GetValue()), "Patch 2");
}

TEST(ProgramTest, AnOffPatchKeepsTheSharedChildrenAndStartsNoVoice)
{
    Program program("", nullptr, nullptr);
    ASSERT_EQ(program.GetPatches().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
    // The slot holds only the name, the type and the patch object; the parameters belong to the
    // patch, so changing the type can replace them as a whole.
    EXPECT_EQ(ChildNames(*slot), (std::vector<std::string>{"Name", "Type", "Object"}));
    ProgramPatchBase* patch = slot->GetPatch();
    EXPECT_EQ(ChildNames(*patch), (std::vector<std::string>{"Transpose", "Damper Control", "Enable Half-Damper",
                                                            "Trigger on Key Off", "Delay", "Key Zone", "Velocity Zone",
                                                            "Modulators", "Modulation Matrix", "Output"}));
    EXPECT_EQ(ChildNames(patch->GetOutput()), (std::vector<std::string>{"Level", "Random Pan", "Pan", "Mute", "Solo"}));
    NoteRequest request;
    NoteRequestEntry* entry = request.NextEntry(patch);
    ASSERT_NE(entry, nullptr);
    // The entry is valid, so the zero comes from the "Off" patch itself and not from a missing
    // place for voices.
    EXPECT_EQ(patch->StartVoices(MidiMessage(), *entry), 0);
    EXPECT_EQ(std::string(patch->GetVoiceModel()->GetName()), "Off");
    // The zone starts at 1, as a note-on of velocity 0 counts as note off.
    EXPECT_EQ(patch->GetVelocityZone().GetBottomValue(), 1);
    program.GetTranspose().SetValue(IntValue(5), kChangeModeDirect);
    patch->GetTranspose().SetValue(IntValue(-2), kChangeModeDirect);
    // The patch's transposition is added to the program's: 5 and -2 make 3.
    EXPECT_EQ(patch->GetTotalTranspose(), 3);
}

TEST(ProgramTest, APatchOfAnUnknownModelReadsAsOffAndAStoredNameCountsAsTheUsers)
{
    Program program("", nullptr, nullptr);
    ASSERT_EQ(program.GetPatches().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
    TavuProtocolMessage::VoiceModelPatch stored;
    stored.set_name("Strings");
    // Sixteen equal bytes form an id of the right length that no registered model has.
    stored.set_type_uuid(std::string(16, '\x7f'));
    slot->ReadFromMessage(stored);
    EXPECT_EQ(slot->GetTypeParameter().GetStoredValue(), 0);
    EXPECT_NE(dynamic_cast<ProgramPatchOff*>(slot->GetPatch()), nullptr);
    EXPECT_EQ(TextOfValue(slot->GetNameParameter().GetValue()), "Strings");
    // A new index would rename a patch that still has its default name, here to "Patch 5". The
    // stored name has to survive.
    slot->SetPatchIndex(4);
    EXPECT_EQ(TextOfValue(slot->GetNameParameter().GetValue()), "Strings") << "named by the user";

    TavuProtocolMessage::VoiceModelPatch written;
    slot->WriteToMessage(written);
    EXPECT_EQ(written.name(), "Strings");
    // The unknown id is not kept: the patch writes the id of "Off", the type it was read as.
    EXPECT_EQ(written.type_uuid(), MakeVoiceModelId(0).ToBytes());
}

TEST(ProgramTest, TheProgramFindsItsMacroSources)
{
    Program program("", nullptr, nullptr);
    ASSERT_EQ(program.GetMacroModifiers().GetAssignable().CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    // Where the assignable modifiers begin depends on the macro groups in force, so it is asked
    // for and not assumed.
    const int32_t first = program.GetMacroModifiers().GetGroups().firstAssignable;
    // Two modifiers answer to the source numbers 277 and 278. With the first assignable at 0, 277
    // is found; from 2 on, the number lies past both and null is expected.
    EXPECT_EQ(program.FindLocalSource(277 + first) != nullptr, first < 2);
    // 279 is one past the second modifier.
    EXPECT_EQ(program.FindLocalSource(277 + 2), nullptr);
    EXPECT_EQ(program.FindLocalSource(308), nullptr);
}

TEST(ProgramTest, TheStoredFormRoundTrips)
{
    // Has to come before the reads below, which create three patches under this limit.
    ScopedPatchLimit limit(3);
    TavuProtocolMessage::Program filled;
    filled.set_name("Warm Pad");
    for (const char* name : {"Low", "High", "Air"}) {
        auto* patch = filled.add_patch();
        patch->set_name(name);
        // The id of the "Off" model, so the patches can be made without an engine or a registered
        // test model.
        patch->set_type_uuid(MakeVoiceModelId(0).ToBytes());
    }
    filled.mutable_effect_rack()->add_effect();
    filled.mutable_voice_assignment_settings()->mutable_mode()->set_value(1);
    filled.mutable_voice_assignment_settings()->mutable_num_unison_voices()->set_value(3);
    filled.mutable_macro_modifiers()->add_assignable()->set_name("Brightness");
    filled.add_scale_and_key()->mutable_base_key()->set_value(2);
    // An entry without any field set; it must still count, because the selection below points at
    // index 1.
    filled.add_scale_and_key();
    filled.mutable_scale_selection()->set_value(1);
    filled.mutable_transpose_semitones()->set_value(-7);
    filled.mutable_random_pitch_range()->set_value(12.5f);
    filled.mutable_volume_db()->set_value(-6.5f);
    filled.mutable_mixer_midi_control()->mutable_enable_cc7()->set_value(true);

    // An empty message and a filled one go through the same steps. The cast gives both list
    // elements the same pointer type, which the braced list needs.
    for (const TavuProtocolMessage::Program* source : {&TavuProtocolMessage::Program::default_instance(),
                                                       static_cast<const TavuProtocolMessage::Program*>(&filled)}) {
        Program program("", nullptr, nullptr);
        program.ReadFromMessage(*source);
        TavuProtocolMessage::Program written;
        program.WriteToMessage(written);
        Program fresh("", nullptr, nullptr);
        fresh.ReadFromMessage(written);
        TavuProtocolMessage::Program again;
        fresh.WriteToMessage(again);
        // The two written messages are compared, not the source: the first read may add defaults
        // that an empty source lacks, but a second round must change nothing more.
        EXPECT_TRUE(SameMessage(written, again));
        EXPECT_EQ(written.patch_size(), source->patch_size());
        // Compares addresses to tell the filled source from the empty one, which has no such
        // values to check.
        if (source == &filled) {
            EXPECT_EQ(fresh.GetRandomPitchRange().GetStoredValue(), 125) << "tenths of a cent";
            EXPECT_EQ(fresh.GetVolume().GetStoredValue(), -65);
            EXPECT_EQ(fresh.GetScaleIndex().GetStoredValue(), 1);
            EXPECT_EQ(TextOfValue(fresh.GetPatches().GetSlot(2)->GetNameParameter().GetValue()), "Air");
            EXPECT_EQ(fresh.GetPatches().GetSlot(2)->GetName(), std::string("2"));
        }
    }
    // The bottom volume is stored as -1000 dB.
    Program program("", nullptr, nullptr);
    program.GetVolume().SetValue(IntValue(-850), kChangeModeDirect);
    TavuProtocolMessage::Program written;
    program.WriteToMessage(written);
    // Read as tenths of a decibel, -850 would be -85 dB. As the bottom stands for silence, a far
    // lower figure is written in its place.
    EXPECT_FLOAT_EQ(written.volume_db().value(), -1000.0f);
    EXPECT_EQ(written.patch_size(), 0);
}

// A stored form with every field the program stores set to something other than its
// default, built here field by field: reading it gives the program those values, and
// writing gives back every field as it was built. (The copied-from UUID is written only
// for a program that found its source's row in the sound database, and the fixed macro
// modifiers only on a product that has their groups: neither is here.)
TEST(ProgramTest, AStoredFormBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    ScopedPatchLimit limit(3);
    // The on/off fields, in passes that tell each from the others.
    for (int pass = 0; pass < Testing::FlagPasses(5); ++pass) {
        SCOPED_TRACE(pass);
        // Single trigger, stealing priority, mono legato, chord mode, hold; the mixer
        // switches are on by default, so off is what a pass sets.
        bool assignFlags[5];
        bool switchesOff[3];
        // Both arrays use the same pass pattern, so a mixer switch varies along with the
        // assignment flag of the same index.
        for (int i = 0; i < 5; ++i)
            assignFlags[i] = Testing::FlagInPass(pass, i);
        for (int i = 0; i < 3; ++i)
            switchesOff[i] = Testing::FlagInPass(pass, i);
        TavuProtocolMessage::Program built;
        built.set_name("Warm Pad");
        auto* drift = built.add_modulator();
        drift->set_name("Drift");
        // Calling the mutable accessor is enough to mark the part as present, even with no field
        // set in it, and so makes this modulator an LFO.
        drift->mutable_lfo();
        for (const char* name : {"Low", "High"}) {
            auto* patch = built.add_patch();
            patch->set_name(name);
            patch->set_type_uuid(MakeVoiceModelId(0).ToBytes());
        }
        built.mutable_effect_rack()->add_effect()->set_type_uuid(MakeEffectId(0).ToBytes());
        auto* assign = built.mutable_voice_assignment_settings();
        assign->mutable_mode()->set_value(1);
        assign->mutable_single_trigger()->set_value(assignFlags[0]);
        assign->mutable_stealing_priority()->set_value(assignFlags[1]);
        assign->mutable_max_num_notes()->set_value(8);
        assign->mutable_mono_legato()->set_value(assignFlags[2]);
        assign->mutable_mono_priority()->set_value(1);
        assign->mutable_num_unison_voices()->set_value(3);
        assign->mutable_unison_detune_cents()->set_value(12.0f);
        assign->mutable_unison_thickness_percent()->set_value(40.0f);
        assign->mutable_unison_stereo_spread_unsigned_percent()->set_value(60.0f);
        assign->mutable_chord_mode_on()->set_value(assignFlags[3]);
        assign->mutable_hold()->set_value(assignFlags[4]);
        built.mutable_macro_modifiers()->add_assignable()->set_name("Brightness");
        // Two entries with different base keys, so that a swapped order or a wrong selection
        // shows.
        for (int32_t key : {2, 5}) {
            char uuid[16];
            Poco::UUIDGenerator::defaultGenerator().createOne().copyTo(uuid);
            auto* entry = built.add_scale_and_key();
            // The id is 16 raw bytes that may include zeros and have no terminator, so the length
            // must be passed along.
            entry->set_scale_uuid(uuid, sizeof uuid);
            entry->mutable_base_key()->set_value(key);
        }
        built.mutable_scale_selection()->set_value(1);
        built.mutable_transpose_semitones()->set_value(-7);
        built.mutable_random_pitch_range()->set_value(12.5f);
        built.mutable_volume_db()->set_value(-6.5f);
        // Inverted, because the array says which switches are off: true in it stores false here.
        built.mutable_mixer_midi_control()->mutable_enable_cc7()->set_value(!switchesOff[0]);
        built.mutable_mixer_midi_control()->mutable_enable_cc10()->set_value(!switchesOff[1]);
        built.mutable_mixer_midi_control()->mutable_enable_cc11()->set_value(!switchesOff[2]);

        Program program("", nullptr, nullptr);
        program.ReadFromMessage(built);
        EXPECT_EQ(TextOfValue(program.GetNameParameter().GetValue()), "Warm Pad");
        ASSERT_EQ(program.GetPatches().GetNumChildren(), 2);
        EXPECT_EQ(TextOfValue(program.GetPatches().GetSlot(1)->GetNameParameter().GetValue()), "High");
        EXPECT_EQ(program.GetModulatorList().GetNumChildren(), 1);
        EXPECT_EQ(program.GetVoiceAssignment().GetMode().GetStoredValue(), 1);
        EXPECT_EQ(program.GetVoiceAssignment().GetMaxNumNotes().GetStoredValue(), 8);
        EXPECT_EQ(program.GetVoiceAssignment().GetNumUnisonVoices().GetStoredValue(), 3);
        // The message holds 12.0 cents and the parameter whole cents, unlike the random pitch
        // range below, which is kept in tenths.
        EXPECT_EQ(program.GetVoiceAssignment().GetUnisonDetune().GetStoredValue(), 12);
        VoiceAssignmentSettings& settings = program.GetVoiceAssignment();
        // In the same order as assignFlags, since the loop compares the two by index.
        const BoolParameter* flags[5] = {&settings.GetSingleTrigger(), &settings.GetStealingPriority(),
                                         &settings.GetMonoLegato(), &settings.GetChordMode(), &settings.GetHold()};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(flags[i]->GetStoredValue(), assignFlags[i] ? 1 : 0) << i;
        ASSERT_EQ(program.GetScaleList().GetNumChildren(), 2);
        EXPECT_EQ(program.GetScaleList().GetEntry(1)->GetBaseKey().GetStoredValue(), 5);
        EXPECT_EQ(program.GetScaleIndex().GetStoredValue(), 1);
        EXPECT_EQ(program.GetTranspose().GetStoredValue(), -7);
        EXPECT_EQ(program.GetRandomPitchRange().GetStoredValue(), 125) << "tenths of a cent";
        EXPECT_EQ(program.GetVolume().GetStoredValue(), -65) << "tenths of a decibel";
        MixerMidiControl& mixer = program.GetMixerMidiControl();
        // In the same order as switchesOff, with the sense turned round once more in the
        // comparison.
        const BoolParameter* switches[3] = {&mixer.GetCc7Switch(), &mixer.GetCc10Switch(), &mixer.GetCc11Switch()};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(switches[i]->GetStoredValue(), switchesOff[i] ? 0 : 1) << i;

        TavuProtocolMessage::Program written;
        program.WriteToMessage(written);
        // Checked straight against the message built by hand. A round trip alone would miss a
        // field dropped on the first read.
        EXPECT_TRUE(CarriesMessage(built, written));
    }
}

// The stored decibels times 10, rounded, then kept within -850 (minus infinity) .. 0.
TEST(ProgramTest, TheStoredVolumeReadsBackInTenthsOfADecibelWithinItsRange)
{
    struct Case
    {
        float decibels;
        int32_t volume;
    };
    // -6.54 becomes -65.4 and rounds to -65; -6.56 becomes -65.6 and rounds to -66. 3 dB would be
    // 30 and is cut to 0, -90 dB would be -900 and is raised to -850. The -1000 dB written for
    // silence therefore reads back as the bottom.
    const Case cases[] = {
        {-6.5f, -65}, {-6.54f, -65},  {-6.56f, -66},  {0.0f, 0},
        {3.0f, 0},    {-85.0f, -850}, {-90.0f, -850}, {-1000.0f, -850},
    };
    for (const Case& c : cases) {
        Program program("", nullptr, nullptr);
        // Starts from a value that no case expects. Without it, the cases expecting 0 would pass
        // on the default even if nothing were read.
        program.GetVolume().SetValue(IntValue(-100), kChangeModeDirect);
        TavuProtocolMessage::Program stored;
        stored.mutable_volume_db()->set_value(c.decibels);
        program.ReadFromMessage(stored);
        EXPECT_EQ(program.GetVolume().GetStoredValue(), c.volume) << c.decibels << " dB";
    }
}

// A patch whose stored form is a modulator list, read as stored and left for the program.
class StoredModulatorsPatch : public ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;
    // Takes the bytes of the patch's data field, which hold a Performance message used only for
    // its modulator list.
    bool ReadFromBuffer(const std::string& bytes) override
    {
        TavuProtocolMessage::Performance message;
        // Data that cannot be parsed is refused before the modulator list is touched.
        if (!message.ParseFromString(bytes))
            return false;
        // Only reads and places the modulators. The unplaced ones stay queued, because deleting
        // them is the part of the program's read that is being tested.
        GetModulatorList().ReadModulators(message.modulator());
        return true;
    }
};

class StoredModulatorsModel : public VoiceModelBase
{
public:
    // Gives the model's id, which the stored patches name in the last test; it must not clash with
    // another registered type.
    static constexpr int32_t kType = 98;
    static constexpr const char* kName = "Stored Modulators Test Voice";
    StoredModulatorsModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}
    const char* GetName() const override { return kName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new StoredModulatorsPatch(this, program); }
};

// Places stored modulators by their ids; whether a program read purges the unplaced ones is set.
class PlacingProduct : public Testing::HarnessProduct
{
public:
    bool UsesModulatorListVariant() override { return true; }
    // Answers with the field below, so each case can choose the outcome before its program is
    // read.
    bool PurgesQueuedModulatorsAfterRead() override { return purges; }
    bool purges = true;
};

// Modulators stored under ids 3 and 1: placed, slot 2 stays empty and queued for deletion.
void AddPlacedModulators(google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>& field)
{
    // The higher id comes first, so the stored order and the order by id differ and the test can
    // tell which one a list follows.
    for (uint32_t id : {3u, 1u}) {
        TavuProtocolMessage::Modulator& entry = *field.Add();
        entry.set_name("Id " + std::to_string(id));
        entry.mutable_enable()->set_value(true);
        entry.mutable_lfo()->mutable_waveform()->set_value(2);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        entry.set_id(id);
#pragma GCC diagnostic pop
    }
}

// Gives one name per slot, in slot order, with an empty string for a slot that is null or has kind
// 0, so a gap in the list stays visible in the comparison.
std::vector<std::string> SlotNames(const DynamicModulatorListBase& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetNumChildren(); ++i) {
        const DynamicModulator* slot = list.GetSlot(i);
        // The null test comes first, as a list may have no object at a position. The const cast
        // below is there only to reach the name, which is read and not changed.
        names.push_back(slot != nullptr && slot->GetKind() != 0
                            ? std::string(const_cast<DynamicModulator*>(slot)->GetNameParameter().GetStoredValue())
                            : std::string());
    }
    return names;
}

// When the product asks for it, a read program deletes the modulators left unplaced, in its
// own list and in each patch's; the others keep the order in which they were stored.
TEST(ProgramTest, AReadProgramDeletesItsUnplacedModulatorsWhenTheProductAsks)
{
    const int32_t model = Testing::RegisterVoiceModelOnce<StoredModulatorsModel>(StoredModulatorsModel::kName);
    // Index 0 belongs to "Off", so a registered model must have a higher one.
    ASSERT_GT(model, 0);
    ScopedPatchLimit limit(3);
    // Made after the model is registered, in the same order as in the PatchAdmissionTest fixture.
    Testing::TestEngine engine;
    TavuProtocolMessage::Program stored;
    AddPlacedModulators(*stored.mutable_modulator());
    for (int i = 0; i < 2; ++i) {
        TavuProtocolMessage::VoiceModelPatch& patch = *stored.add_patch();
        patch.set_type_uuid(MakeVoiceModelId(StoredModulatorsModel::kType).ToBytes());
        TavuProtocolMessage::Performance modulators;
        AddPlacedModulators(*modulators.mutable_modulator());
        // The patch's data is opaque to the program's message, so the list goes in as serialized
        // bytes, which StoredModulatorsPatch parses again.
        patch.set_data(modulators.SerializeAsString());
    }
    struct Case
    {
        bool purges;
        std::vector<std::string> names;
    };
    // With purging only the two stored modulators remain, in stored order: 3, then 1. Without it
    // each sits at its id less one: id 1 in slot 0, id 3 in slot 2, and slot 1 between them is
    // empty.
    const Case cases[] = {{true, {"Id 3", "Id 1"}}, {false, {"Id 1", "", "Id 3"}}};
    for (const Case& c : cases) {
        // Declared before the program, so it is there for the whole read and is destroyed after
        // the program.
        PlacingProduct product;
        product.purges = c.purges;
        Program program("", &engine.GetContext(), nullptr);
        program.ReadFromMessage(stored);
        EXPECT_EQ(SlotNames(program.GetModulatorList()), c.names) << c.purges;
        ASSERT_EQ(program.GetPatches().GetNumChildren(), 2);
        for (int i = 0; i < 2; ++i) {
            ProgramPatchBase* patch = program.GetPatches().GetSlot(i)->GetPatch();
            // Makes sure that the stored type was recognised. An "Off" patch in its place would
            // not have read the modulators, and the list comparison would fail for the wrong
            // reason.
            ASSERT_NE(dynamic_cast<StoredModulatorsPatch*>(patch), nullptr);
            EXPECT_EQ(SlotNames(patch->GetModulatorList()), c.names) << c.purges << " patch " << i;
        }
    }
}

} // namespace
} // namespace ProgramTests
} // namespace Corvane
