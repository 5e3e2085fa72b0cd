// The piano voice model's objects: children and settings of a new piano type, its stored
// form and the reading of short, long and default messages, the una corda set of its
// oscillators, the pedal noises against a bank built here, and the edit switch.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DebugSettings.h"
#include "EngineContext.h"
#include "PianoTypeEditSwitch.h"
#include "SampleBankManager.h"
#include "SampleStartCache.h"
#include "TestBanks.h"
#include "ValueKinds.h"
#include "VylPianoType.h"

namespace Corvane {
namespace {

// The text comes from the parameter's own descriptor, so these checks cover the displayed form as
// well as the number: a trim of 60 reads "+6.0".
std::string TextOf(const ServerObject& parameter)
{
    std::string text;
    parameter.GetParameterDescriptor()->ConvertValueToText(text, parameter.GetValue());
    return text;
}

// The raw number as the parameter keeps it. For the trims that is tenths of a dB, so -125 stands
// for -12.5 dB.
int32_t IntOf(const ServerObject& parameter)
{
    return IntOfValue(parameter.GetValue());
}

// Children are compared by index, so their order is fixed here along with their names. A setting
// added, removed or moved needs the same change in this list.
TEST(VylPianoType, ANewPianoTypeHasItsChildrenAndDefaults)
{
    VylPianoType piano;
    const std::vector<std::string> names = {"Modulators",
                                            "Modulation Matrix",
                                            "Piano Osc",
                                            "Resonance Osc",
                                            "Note Release Osc",
                                            "Mechanical Noise Osc",
                                            "Damper Noise Osc",
                                            "String Resonance Levels",
                                            "Filter",
                                            "Amp",
                                            "Amp EG",
                                            "Keybed Size",
                                            "Resonance Attack",
                                            "Resonance Release",
                                            "Repedal Scale",
                                            "Damper Resonance Trim",
                                            "Mechanical Noise Trim",
                                            "Note Release Trim",
                                            "Damper Down Noise Trim",
                                            "Damper Up Noise Trim",
                                            "Damper Resonance Trim Una Corda",
                                            "Note Release Trim Una Corda",
                                            "Last Note With Damper",
                                            "Output Select"};
    // Stops the test on a wrong count, because the loop below indexes the names by the piano's own
    // number of children.
    ASSERT_EQ(piano.GetNumChildren(), int(names.size()));
    for (int i = 0; i < piano.GetNumChildren(); ++i)
        EXPECT_EQ(piano.GetServerChild(i)->GetName(), names[size_t(i)]) << i;
    // Addresses are compared, not contents: the first child has to be the very list inside the
    // voice modulators, and the modulators have to point back to this piano.
    EXPECT_EQ(piano.GetServerChild(0), &piano.GetVoiceModulators().GetModulatorList());
    EXPECT_EQ(piano.GetVoiceModulators().GetPianoType(), &piano);
    EXPECT_EQ(piano.GetModulationContext(), &piano.GetVoiceModulators());
    EXPECT_EQ(piano.GetVoiceModulators().GetModulatorList().GetFirstSourceId(), 707);

    EXPECT_EQ(TextOf(piano.GetKeybedSize()), "88 Keys");
    EXPECT_EQ(IntOf(piano.GetLastNoteWithDamper()), 91);
    // Note names follow note / 12 - 1 for the octave: 91 is 7 * 12 + 7, so the eighth name of the
    // octave, G, in octave 6. By the same count 108 is C8 and 83 is B5.
    EXPECT_EQ(TextOf(piano.GetLastNoteWithDamper()), "G6");
    EXPECT_EQ(IntOf(piano.GetResonanceAttack()), 40);
    EXPECT_EQ(IntOf(piano.GetResonanceRelease()), 30);
    EXPECT_EQ(IntOf(piano.GetRepedalScale()), 50);
    EXPECT_EQ(TextOf(piano.GetOutputSelect()), "Stereo");
    EXPECT_EQ(IntOf(piano.GetDamperUpNoiseTrim()), 0);
    EXPECT_EQ(IntOf(piano.GetAmp().GetLevel()), 100);
    EXPECT_TRUE(piano.GetAmp().HasVelocityIntensity());
    auto& levels = piano.GetStringResonanceLevels();
    // The levels are reached by index below, so a wrong count has to end the test first. Their
    // names are their indexes, "0" to "16".
    ASSERT_EQ(levels.GetNumChildren(), 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(levels[i].GetName(), std::to_string(i));
        EXPECT_EQ(IntOf(levels[i]), 100) << i;
    }

    // The oscillators name their parts as a PCM oscillator does.
    EXPECT_STREQ(piano.GetPianoOsc().GetServerChild(0)->GetName(), "MultiSample Set");
    // The una corda set comes after everything an oscillator already has, so the index of the main
    // set, 0, is unaffected by it.
    EXPECT_STREQ(piano.GetPianoOsc().GetServerChild(piano.GetPianoOsc().GetNumChildren() - 1)->GetName(),
                 "Una Corda MultiSample Set");
    EXPECT_STREQ(piano.GetDamperNoiseOsc().GetServerChild(0)->GetName(), "MultiSample Set On");
    EXPECT_STREQ(piano.GetDamperNoiseOsc().GetServerChild(1)->GetName(), "MultiSample Set Off");

    const int* types = piano.GetDatabaseDataType();
    // Asserted because the next two checks read through the pointer.
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types[0], 7);
    EXPECT_EQ(types[1], 0);
}

// Each case sets a raw number and expects both that number and its text back. The cases share one
// piano, so a setting keeps the value of its last case when the clipping checks begin.
TEST(VylPianoType, TheDescriptorsOfItsSettings)
{
    VylPianoType piano;
    struct Case
    {
        ServerObject* parameter;
        int32_t value;
        const char* text;
    };
    const Case cases[] = {
        {&piano.GetKeybedSize(), 1, "92 Keys"},       {&piano.GetKeybedSize(), 2, "97 Keys"},
        {&piano.GetOutputSelect(), 3, "L + R"},       {&piano.GetOutputSelect(), 1, "Left"},
        {&piano.GetNoteReleaseTrim(), -480, "-48.0"}, {&piano.GetNoteReleaseTrim(), 60, "+6.0"},
        {&piano.GetLastNoteWithDamper(), 108, "C8"},  {&piano.GetLastNoteWithDamper(), 83, "B5"},
    };
    for (const Case& c : cases) {
        c.parameter->SetValue(IntValue(c.value), kChangeModeDirect);
        EXPECT_EQ(IntOf(*c.parameter), c.value) << c.text;
        EXPECT_EQ(TextOf(*c.parameter), c.text);
    }
    // Out of range values are clipped to the ends.
    piano.GetLastNoteWithDamper().SetValue(IntValue(60), kChangeModeDirect);
    // 60 lies below the lowest note allowed, 83, which the cases above show to be accepted as it
    // is.
    EXPECT_EQ(IntOf(piano.GetLastNoteWithDamper()), 83);
    piano.GetDamperResonanceTrim().SetValue(IntValue(100), kChangeModeDirect);
    // The upper end clips as well: 100 becomes 60, the same raw number that reads "+6.0" for the
    // note release trim.
    EXPECT_EQ(IntOf(piano.GetDamperResonanceTrim()), 60);
    EXPECT_EQ(piano.GetKeybedSize().GetParameterDescriptor()->GetName(), std::string("Vyl Keybed Size"));
    EXPECT_TRUE(piano.GetKeybedSize().GetParameterDescriptor()->CanModulate());
    EXPECT_FALSE(piano.GetOutputSelect().GetParameterDescriptor()->CanModulate());
}

// The values differ from the defaults where the first test pins these, such as 12 against 40, 77
// against 50 and 100 against 91. A field left out of the writing or the reading would therefore
// come back as its default and fail.
TEST(VylPianoType, SettingsGoThroughTheStoredFormAndBack)
{
    VylPianoType piano;
    piano.GetKeybedSize().SetValue(IntValue(2), kChangeModeDirect);
    piano.GetResonanceAttack().SetValue(IntValue(12), kChangeModeDirect);
    piano.GetRepedalScale().SetValue(IntValue(77), kChangeModeDirect);
    piano.GetMechanicalNoiseTrim().SetValue(IntValue(-125), kChangeModeDirect);
    piano.GetNoteReleaseTrimUnaCorda().SetValue(IntValue(35), kChangeModeDirect);
    piano.GetLastNoteWithDamper().SetValue(IntValue(100), kChangeModeDirect);
    piano.GetOutputSelect().SetValue(IntValue(2), kChangeModeDirect);
    // The last of the 17 levels, so a loop that stops one short is noticed.
    piano.GetStringResonanceLevels()[16].SetValue(IntValue(7), kChangeModeDirect);
    piano.GetFilter().GetServerChild(0)->SetValue(IntValue(60), kChangeModeDirect);
    piano.GetPianoOsc().GetUnaCordaMultiSampleSet().GetNameParameter().SetValue(TextValue("Soft"), kChangeModeDirect);
    piano.GetDamperNoiseOsc().GetMultiSampleSetOff().GetNameParameter().SetValue(TextValue("Up"), kChangeModeDirect);

    TavuProtocolMessage::VylPianoType message;
    piano.WriteToMessage(message);
    EXPECT_EQ(message.keybed_size().value(), 2);
    // The raw number is divided by ten on the way out: -125 becomes -12.5, and 35 becomes 3.5 for
    // the una corda trim below.
    EXPECT_FLOAT_EQ(message.mechanical_noise_trim_db().value(), -12.5f) << "trims are stored in dB";
    EXPECT_FLOAT_EQ(message.note_release_trim_una_corda_db().value(), 3.5f);
    EXPECT_EQ(message.last_note_with_damper().value(), 100);
    EXPECT_EQ(message.output_select().value(), 2);
    // Entry 16 is read next, which is valid only if the repeated field has all 17 entries.
    ASSERT_EQ(message.string_resonance_tone_level_percent_size(), 17);
    EXPECT_FLOAT_EQ(message.string_resonance_tone_level_percent(16).value(), 7.0f);
    EXPECT_EQ(message.osc().alternate_multi_sample_set().name(), "Soft") << "the una corda set";
    EXPECT_EQ(message.damper_noise_osc().multi_sample_set_off().name(), "Up");
    // Writing a piano leaves this field of the message unset.
    EXPECT_FALSE(message.has_pan_output());

    std::string bytes;
    ASSERT_TRUE(piano.WriteToBuffer(bytes));
    // A fresh object receives the bytes, so what is not a default in it can only have come from
    // them.
    VylPianoType copy;
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(IntOf(copy.GetKeybedSize()), 2);
    EXPECT_EQ(IntOf(copy.GetResonanceAttack()), 12);
    EXPECT_EQ(IntOf(copy.GetRepedalScale()), 77);
    EXPECT_EQ(IntOf(copy.GetMechanicalNoiseTrim()), -125);
    EXPECT_EQ(IntOf(copy.GetNoteReleaseTrimUnaCorda()), 35);
    EXPECT_EQ(IntOf(copy.GetLastNoteWithDamper()), 100);
    EXPECT_EQ(IntOf(copy.GetOutputSelect()), 2);
    EXPECT_EQ(IntOf(copy.GetStringResonanceLevels()[16]), 7);
    // The neighbour of the changed level still has its default, which shows that the 7 came back
    // at its own index and was not shifted or spread.
    EXPECT_EQ(IntOf(copy.GetStringResonanceLevels()[15]), 100);
    EXPECT_EQ(IntOf(*copy.GetFilter().GetServerChild(0)), 60);
    EXPECT_EQ(TextOfValue(copy.GetPianoOsc().GetUnaCordaMultiSampleSet().GetNameParameter().GetValue()), "Soft");
    EXPECT_EQ(TextOfValue(copy.GetDamperNoiseOsc().GetMultiSampleSetOff().GetNameParameter().GetValue()), "Up");
    TavuProtocolMessage::VylPianoType again;
    copy.WriteToMessage(again);
    // Comparing the serialized bytes of both messages also covers the fields that have no check of
    // their own above.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

// A stored list may be longer or shorter than the 17 levels. Surplus entries are ignored, missing
// ones give 100, and a missing last damper note gives 91; in no case does the piano's earlier
// value survive the reading.
TEST(VylPianoType, ResonanceLevelsAndTheLastDamperNoteOfShortAndLongMessages)
{
    struct Case
    {
        int stored;
        const char* what;
    };
    for (const Case& c : {Case{20, "the first 17 of 20"}, Case{3, "3 and the rest at 100"}, Case{0, "none"}}) {
        TavuProtocolMessage::VylPianoType message;
        // Entry i holds i + 1, so each level shows which entry it was read from. With 20 entries,
        // level 16 gets 17 and the values 18 to 20 are dropped.
        for (int i = 0; i < c.stored; ++i)
            message.add_string_resonance_tone_level_percent()->set_value(float(i + 1));
        VylPianoType piano;
        // Values other than the defaults go in first, to tell a reset from a field left alone.
        // With 3 entries stored, level 10 has to go from 5 to 100; with 20 it becomes 11.
        piano.GetLastNoteWithDamper().SetValue(IntValue(95), kChangeModeDirect);
        piano.GetStringResonanceLevels()[10].SetValue(IntValue(5), kChangeModeDirect);
        piano.ReadFromMessage(message);
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(IntOf(piano.GetStringResonanceLevels()[i]), i < c.stored ? i + 1 : 100) << c.what << " " << i;
        EXPECT_EQ(IntOf(piano.GetLastNoteWithDamper()), 91) << "a message without it: " << c.what;
    }
    VylPianoType piano;
    piano.GetLastNoteWithDamper().SetValue(IntValue(95), kChangeModeDirect);
    // The shared default message has no field set, so it has to act like the empty message of the
    // loop.
    piano.ReadFromMessage(TavuProtocolMessage::VylPianoType::default_instance());
    EXPECT_EQ(IntOf(piano.GetLastNoteWithDamper()), 91);
    TavuProtocolMessage::VylPianoType withNote;
    withNote.mutable_last_note_with_damper()->set_value(88);
    // A note that is present wins over the default of 91.
    piano.ReadFromMessage(withNote);
    EXPECT_EQ(IntOf(piano.GetLastNoteWithDamper()), 88);
}

// The state holds a zone index and a una corda flag for each lane, and the second argument of
// GetVelocityZone picks the lane. The flag selects the set, then the index selects the layer
// within it.
TEST(VylPianoType, LanesWithTheSoftPedalPlayTheUnaCordaSet)
{
    VylOsc osc("Piano Osc");
    EXPECT_STREQ(osc.GetName(), "Piano Osc");
    // Both sets get two layers, with indexes 0 and 1, so that the same index is valid in either
    // set and only the flag can tell the results apart.
    osc.GetMultiSampleSet().GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
    osc.GetUnaCordaMultiSampleSet().GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
    PcmOscLaneState state;
    // Lanes 0 and 1 share index 1 and differ only in the flag. Lane 2 shows that the index still
    // counts within the una corda set, and the 3 of lane 3 is past its two layers.
    state.zoneIndex = {1, 1, 0, 3};
    state.unaCorda = {false, true, true, true};
    EXPECT_EQ(osc.GetVelocityZone(state, 0), osc.GetMultiSampleSet().GetLayer(1));
    EXPECT_EQ(osc.GetVelocityZone(state, 1), osc.GetUnaCordaMultiSampleSet().GetLayer(1));
    EXPECT_EQ(osc.GetVelocityZone(state, 2), osc.GetUnaCordaMultiSampleSet().GetLayer(0));
    EXPECT_EQ(osc.GetVelocityZone(state, 3), nullptr) << "no such layer";
    // The call through the base class has to reach the same choice of set, since code that knows
    // only PcmOsc would otherwise miss the una corda layers.
    const PcmOsc& asPcm = osc;
    EXPECT_EQ(asPcm.GetVelocityZone(state, 1), osc.GetUnaCordaMultiSampleSet().GetLayer(1)) << "virtual";

    // An absent una corda set reads as an empty one.
    TavuProtocolMessage::PcmOsc message;
    osc.ReadFromMessage(message);
    // The two layers made above have to be gone: reading replaces the set even when the message
    // says nothing about it.
    EXPECT_EQ(osc.GetUnaCordaMultiSampleSet().GetNumLayers(), 0);
}

// The switch is shared by all piano types. Those alive when it changes follow it, and one made
// later starts with its current state.
TEST(VylPianoType, TheEditSwitchEnablesEveryPianoType)
{
    // Kept for the last line, because the state outlives this test and would otherwise leak into
    // the tests that run after it.
    const bool was = IsPianoTypeEditEnabled();
    DebugSettings settings(nullptr);
    settings.GetEnablePianoTypeEdit().SetValue(IntValue(1), kChangeModeDirect);
    VylPianoType before;
    EXPECT_TRUE(before.IsEnabled());
    settings.GetEnablePianoTypeEdit().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(before.IsEnabled());
    VylPianoType after;
    EXPECT_FALSE(after.IsEnabled()) << "made after the switch went off";
    {
        // Made and destroyed while the switch is off. The next change of the switch must reach the
        // two living piano types and must not touch this one.
        VylPianoType gone;
    }
    settings.GetEnablePianoTypeEdit().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_TRUE(before.IsEnabled());
    EXPECT_TRUE(after.IsEnabled());
    SetPianoTypeEditEnabled(was);
}

// The pedal noise and the oscillators' start data against a bank of three one-zone multisamples: "Soft" and "Hard" for the
// pedal going down (travel 1-99 and 100-127), "Lift" for it coming up. The sets' levels
// tell which layer played.
class PianoTypeBankTest : public ::testing::Test
{
protected:
    // Multisample m has a single zone that plays sample m, so one index names both throughout
    // these tests. Static, because it initialises a member while the fixture is still being built.
    static TestBanks::BankShape Shape()
    {
        TestBanks::BankShape shape;
        shape.bankNumber = 6;
        // The default shape's own entries have to go first, or the three added below would not
        // have the indexes 0 to 2.
        shape.multiSamples.clear();
        shape.samples.clear();
        const char* names[] = {"Soft", "Hard", "Lift"};
        for (int m = 0; m < 3; ++m) {
            TestBanks::MultiSampleShape multi;
            multi.name = names[m];
            multi.withUuid = false;
            multi.zones = {TestBanks::ZoneShape{}};
            multi.zones[0].sample = m;
            shape.multiSamples.push_back(multi);
            TestBanks::SampleShape sample;
            // Only "Hard" is stereo, so the channel count of a started noise also tells it from
            // the other two.
            sample.channels = m == 1 ? 2 : 1;
            sample.frames = 600;
            sample.sampleRate = 48000;
            shape.samples.push_back(sample);
        }
        // "Lift" plays only from 64 down.
        shape.multiSamples[2].zones[0].topKey = 64;
        return shape;
    }

    // The order matters: the bank must be open before its samples can be loaded, and the layers
    // need the uuids of its multisamples. The noise tests then find everything in memory.
    void SetUp() override
    {
        ASSERT_TRUE(manager.OpenBankMetadataFile(TestBanks::WriteFolderBank(folder.Path(), shape).metadataFile));
        bank = manager.FindBank(shape.BankId().ToUuid());
        ASSERT_NE(bank, nullptr);
        for (int s = 0; s < bank->GetNumSamples(); ++s) {
            // The sample's PCM file is asked for first, and a negative descriptor ends the set-up
            // before its start is loaded.
            ASSERT_GE(bank->GetPcmFileDescriptor(bank->GetSample(s)->GetDataSource()->GetPcmFileIndex()), 0);
            SampleStartCache* block = bank->GetSample(s)->GetDataSource()->GetStartCache(0);
            // Load runs right here and returns the resulting state. That state has to be stored in
            // the block as well, because a noise starts only from a block marked as loaded.
            block->SetLoadState(block->Load(notCancelled));
        }
        // The velocity range of a layer is matched against the pedal's travel. The levels 40, 80
        // and 60 are all different, so the gain alone tells the layer.
        AddLayer(noise.GetMultiSampleSetOn(), 0, 1, 99, 40);
        AddLayer(noise.GetMultiSampleSetOn(), 1, 100, 127, 80);
        AddLayer(noise.GetMultiSampleSetOff(), 2, 1, 127, 60);
    }

    // Appends a layer at the end of the set and returns its zone, which the set keeps owning.
    // Without further arguments the layer covers velocities 1 to 127 at level 100. The cast to a
    // reference throws if the layer holds another kind of zone.
    MultiSampleSetVelocityZone& AddLayer(MultiSampleSet& set, int multiSample, int32_t bottom = 1, int32_t top = 127,
                                         int32_t level = 100)
    {
        const int index = set.GetNumLayers();
        set.GetLayers().CreateChildObjects(index, 1, kChangeModeDirect);
        auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(index)->GetZone());
        zone.GetMultiSampleParameter().SetValue(UuidValue(bank->GetMultiSample(multiSample)->GetUuid()),
                                                kChangeModeDirect);
        zone.GetVelocityZone().GetBottom().SetValue(IntValue(bottom), kChangeModeDirect);
        zone.GetVelocityZone().GetTop().SetValue(IntValue(top), kChangeModeDirect);
        zone.GetLevel().SetValue(IntValue(level), kChangeModeDirect);
        return zone;
    }

    // The address of the sample's cached start. Comparing it with the one in a noise shows that
    // the noise plays from the cache itself and not from a copy.
    const uint8_t* StartOf(int sample)
    {
        int32_t frames = 0;
        return bank->GetSample(sample)->GetDataSource()->GetStartCacheData(0, frames, false);
    }

    const std::atomic<bool> notCancelled{false};
    TestBanks::TempFolder folder;
    // Members are built in this order and destroyed in reverse. The context therefore comes after
    // the folder with the bank's files and before the manager reference and the piano, which both
    // depend on it.
    std::unique_ptr<EngineContext> context = std::make_unique<EngineContext>(16);
    SampleBankManager& manager = *context->GetSampleBankManager();
    TestBanks::BankShape shape = Shape();
    SampleBankBase* bank = nullptr;
    VylPianoType piano{"Piano Type", context.get()};
    VylDamperNoiseOsc& noise = piano.GetDamperNoiseOsc();
};

// The pedal counts as down from 80 up. A noise starts only when an update crosses that threshold,
// and its travel is the distance from the previous value, so 90 to 10 gives 80.
TEST_F(PianoTypeBankTest, ThePedalCrossingTheThresholdStartsANoiseByItsTravel)
{
    struct Step
    {
        int32_t damper;
        int32_t set; // DamperNoise::kNone: no noise
        int sample;
        int32_t level; // the layer's "Level"
        float callerLevel;
    };
    const Step steps[] = {
        {100, DamperNoise::kPressed, 1, 80, 2.0f}, // travel 100: "Hard"
        {90, DamperNoise::kNone, 0, 0, 0.0f},      // still down
        {10, DamperNoise::kReleased, 2, 60, 0.5f}, // travel 80
        {79, DamperNoise::kNone, 0, 0, 0.0f},      // still up
        {80, DamperNoise::kPressed, 0, 40, 2.0f},  // travel 1: "Soft"
    };
    // Starts with the pedal fully up, which makes the first step a travel of 100, just inside the
    // range of "Hard".
    noise.ResetPedal(0);
    EXPECT_FALSE(noise.IsPedalDown());
    for (const Step& step : steps) {
        DamperNoise played;
        // The two levels belong to pressing and releasing. They differ so that the gain shows
        // which one was used.
        const bool started = noise.UpdatePedal(step.damper, 2.0f, 0.5f, played);
        EXPECT_EQ(started, step.set != DamperNoise::kNone) << step.damper;
        EXPECT_EQ(noise.IsPedalDown(), step.damper >= 80);
        // The value is remembered even when no noise starts. The last step needs this: from 79 to
        // 80 is a travel of 1.
        EXPECT_EQ(noise.GetLastDamperValue(), step.damper);
        // Without a start there is no noise to describe, so its fields are not looked at.
        if (!started)
            continue;
        EXPECT_EQ(played.set, step.set) << step.damper;
        EXPECT_EQ(played.startData, StartOf(step.sample)) << step.damper;
        EXPECT_EQ(played.frames, 600);
        EXPECT_EQ(played.channels, shape.samples[size_t(step.sample)].channels);
        EXPECT_FALSE(played.encoding1);
        EXPECT_EQ(played.descrambleWord, 0) << "a user bank";
        // The product for the three noises: 2.0 * 80 * 0.0005 = 0.08 for "Hard", 0.5 * 60 * 0.0005
        // = 0.015 for "Lift" and 2.0 * 40 * 0.0005 = 0.04 for "Soft".
        EXPECT_FLOAT_EQ(played.gain, step.callerLevel * float(step.level) * 0.0005f) << step.damper;
    }
}

TEST_F(PianoTypeBankTest, NoNoiseWithoutALayerAKeyZoneOrStartData)
{
    DamperNoise played;
    // A reset takes the pedal as it is.
    noise.ResetPedal(100);
    // A reset to 100 already counts as down, so the move to 127 crosses nothing and stays silent.
    EXPECT_TRUE(noise.IsPedalDown());
    EXPECT_FALSE(noise.UpdatePedal(127, 1.0f, 1.0f, played));

    // No layer holds a travel of 0; above 127 none either.
    EXPECT_FALSE(noise.StartNoise(true, 0, 1.0f, played));
    EXPECT_FALSE(noise.StartNoise(true, 128, 1.0f, played));
    // The counterpart that does start: 30 lies within the 1 to 127 of the release layer. The same
    // call fails below, where only the load state has changed.
    EXPECT_TRUE(noise.StartNoise(false, 30, 1.0f, played));

    // Start data not loaded: none.
    SampleStartCache* block = bank->GetSample(2)->GetDataSource()->GetStartCache(0);
    block->SetLoadState(kLoadStateUnloaded);
    EXPECT_FALSE(noise.StartNoise(false, 30, 1.0f, played));
    // Puts the block back to loaded, as the set-up left it, before the fixture is torn down.
    block->SetLoadState(kLoadStateLoaded);
}

TEST_F(PianoTypeBankTest, PedalUpdatesAllocateNothing)
{
    // Without the hooks no allocation would be seen, and the test would pass without having
    // checked a thing.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    int started = 0;
    {
        // The window covers the reset and the updates only. It closes with this block, before the
        // expectations, which may allocate themselves.
        Testing::CountingAllocator::AudioThreadWindow window;
        DamperNoise played;
        noise.ResetPedal(0);
        for (int round = 0; round < 4; ++round)
            for (int32_t damper : {127, 100, 0, 90, 10})
                started += noise.UpdatePedal(damper, 1.0f, 1.0f, played) ? 1 : 0;
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    // Each round gives four noises: 127 presses, 100 is silent, 0 releases, 90 presses and 10
    // releases. It ends with the pedal up, so the 127 of the next round crosses the threshold
    // again.
    EXPECT_EQ(started, 4 * 4);
}

// Acquiring and releasing act once per state change and not once per call, so repeated calls leave
// the counts of the zones at 1 or 0.
TEST_F(PianoTypeBankTest, TheStringOscillatorsHoldTheStartDataOfBothSetsWhilePlaying)
{
    // The context was given to the piano alone, and its parts have to find it from there.
    EXPECT_EQ(piano.GetVoiceModulators().GetContext(), context.get()) << "the piano type's";
    EXPECT_EQ(piano.GetAmpEG().GetContext(), context.get());
    MultiSampleSetVelocityZone& main = AddLayer(piano.GetPianoOsc().GetMultiSampleSet(), 0);
    MultiSampleSetVelocityZone& unaCorda = AddLayer(piano.GetPianoOsc().GetUnaCordaMultiSampleSet(), 1);
    MultiSampleSetVelocityZone& resonance = AddLayer(piano.GetResonanceOsc().GetUnaCordaMultiSampleSet(), 2);
    // If the zone needed no start data, the counts below would say nothing.
    ASSERT_TRUE(main.NeedsStartData());
    piano.AcquireSampleData(nullptr, false);
    EXPECT_EQ(main.GetStartDataAcquisitions(), 1);
    EXPECT_EQ(unaCorda.GetStartDataAcquisitions(), 1);
    EXPECT_EQ(resonance.GetStartDataAcquisitions(), 1) << "an oscillator with only an una corda set";
    EXPECT_TRUE(piano.GetPianoOsc().IsSampleDataAcquired());
    piano.AcquireSampleData(nullptr, false);
    EXPECT_EQ(unaCorda.GetStartDataAcquisitions(), 1) << "taken once";
    // One release undoes both calls above, since the second had added nothing.
    piano.ReleaseSampleData();
    EXPECT_EQ(main.GetStartDataAcquisitions(), 0);
    EXPECT_EQ(unaCorda.GetStartDataAcquisitions(), 0);
    EXPECT_EQ(resonance.GetStartDataAcquisitions(), 0);
    EXPECT_FALSE(piano.GetPianoOsc().IsSampleDataAcquired());
    // A release with nothing held must not take the counts below zero.
    piano.ReleaseSampleData();
    EXPECT_EQ(unaCorda.GetStartDataAcquisitions(), 0);
}

} // namespace
} // namespace Corvane
