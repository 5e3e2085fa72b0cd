// Instrument tracks: their stored form, the sounding data that plays their program, the
// change of program in the background while blocks run, its progress, and the switch-off
// when sample data does not fit. A "block" is the per-block step (serialised with the
// engine calls, as a processing engine would), the edit path drained, then the counter.
#include <algorithm>
#include <utility>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/File.h>

#include "ContextWriteLock.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "MidiMessage.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "PatchSlotManager.h"
#include "ProgressManager.h"
#include "SoundLibrary.h"
#include "SoundingInstrumentTrackData.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoiceAssignmentSettings.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::SameMessage;
using Testing::TestEngine;

// Serialises a program message as ChangeProgramFromBuffer expects it. The volume counts in tenths
// of a dB, like the stored value of the volume parameter: -60 goes into the message as -6.0 dB and
// is read back as -60 once the program is on the track.
std::string ProgramBytes(const char* name, int32_t volume = 0)
{
    TavuProtocolMessage::Program message;
    message.set_name(name);
    message.mutable_volume_db()->set_value(float(volume) * 0.1f);
    std::string bytes;
    message.SerializeToString(&bytes);
    return bytes;
}

// Reads the name parameter, which the user sees, not the object name: a program held by a track
// has the object name "Program" whatever this returns. The cast is there to reach the parameter,
// whose value is merely read.
std::string NameOf(const Program& program)
{
    return TextOfValue(const_cast<Program&>(program).GetNameParameter().GetValue());
}

class InstrumentTrackTest : public ::testing::Test
{
protected:
    // Leaves the track inactive. The performance's state machine is started first, then a track is
    // added and its type set to instrument, which gives the holder the InstrumentTrack that
    // Track() returns. A test that needs sound has to run Block() itself.
    InstrumentTrackTest()
    {
        performance.QmtStateMachine::Start();
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    }
    // A destructor body runs before the members are destroyed, so the blocks run by the wait still
    // find the engine, the performance and the holder. The result is dropped, since teardown goes
    // on either way.
    ~InstrumentTrackTest() override
    {
        // The background task finishes before the track goes.
        WaitForIdleChange();
    }

    EngineContext& Context() { return engine.GetContext(); }
    // Valid while the holder's type is instrument: the cast gives null for another kind of track,
    // and the result is dereferenced unchecked. The InstrumentTrack is looked up anew at each
    // call, so no stale pointer is kept here.
    InstrumentTrack& Track() { return *dynamic_cast<InstrumentTrack*>(holder->GetTrack()); }
    // Activation moves on through this step. A new track is inactive until the first call, and a
    // fade or a program change needs further calls to get to its end, so a test that only waits
    // without calling this would see no progress.
    void Block()
    {
        Testing::RunOwnerBlock(Context(), [this] { holder->UpdateActivation(); });
    }
    // Runs blocks until no change is pending or running; false when that takes too long.
    bool WaitForIdleChange()
    {
        // The check comes before the block, so an idle track returns true without running any.
        // With a sleep of 1 ms in each of the 5000 passes, giving up takes at least 5 seconds.
        for (int i = 0; i < 5000; ++i) {
            bool busy = false;
            // The flags are read inside an engine call and the queue is drained before busy is
            // looked at, so the local captured by reference is set by then. A change counts as
            // busy both while it waits to start and while it loads.
            Context().GetEngineCallQueue().WaitUntilEmpty(
                [this, &busy] { busy = Track().HasPendingChange() || Track().HasRunningChange(); });
            if (!busy)
                return true;
            Block();
            // Leaves processor time to the background load; without it the 5000 passes could be
            // used up before a program has been read.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The order of these members matters: the owner takes the engine's context, so the engine is
    // built first and destroyed last, and the reference below it binds to what the owner holds.
    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    DirectoryPerformance& performance = *owner;
    // Borrowed from the performance's track list and not deleted here; set once in the
    // constructor.
    DynamicTrack* holder = nullptr;
};

TEST_F(InstrumentTrackTest, AnInstrumentTrackHoldsAProgramAndItsChildren)
{
    const std::vector<std::string> names = Testing::ChildNames(Track());
    // The six leading names and the last one are checked, which takes seven. This has to stop the
    // test on a shorter list, because begin() + 6 would then run past its end.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
              (std::vector<std::string>{"Loading Track Data", "Program", "Arpeggiator", "Octave Shift", "Tune",
                                        "Vector EG Volume Control Output"}));
    EXPECT_EQ(names.back(), "Gate Led");
    ASSERT_NE(Track().GetProgram(), nullptr);
    EXPECT_EQ(Track().GetProgram()->GetTrack(), &Track());
    EXPECT_EQ(holder->GetNameText(), "Instrument Track 1");
    EXPECT_EQ(Track().GetVectorEGVolumeControlOutput().GetStoredValue(), int32_t(InstrumentTrack::kOff));
    Track().GetOctaveShift().SetValue(IntValue(-2), kChangeModeDirect);
    Track().GetTune().SetValue(IntValue(37), kChangeModeDirect);
    // Two octaves down at 12 semitones each give -24.
    EXPECT_EQ(Track().GetTransposeSemitones(), -24);
    // The tune is set in cents and the offset is in semitones: 37 cents are 0.37.
    EXPECT_FLOAT_EQ(Track().GetTuneOffset(), 0.37f);
}

// Sets four values away from their defaults, writes the track, reads the message into a second
// track and writes that again. Comparing the two messages covers the fields that were written
// without naming each of them.
TEST_F(InstrumentTrackTest, TheStoredFormRoundTripsThroughTheTrackMessage)
{
    Track().GetTune().SetValue(IntValue(37), kChangeModeDirect);
    Track().GetOctaveShift().SetValue(IntValue(1), kChangeModeDirect);
    Track().GetVectorEGVolumeControlOutput().SetValue(IntValue(int32_t(InstrumentTrack::kYPlus)), kChangeModeDirect);
    Track().GetProgram()->GetTranspose().SetValue(IntValue(5), kChangeModeDirect);
    TavuProtocolMessage::Track written;
    holder->WriteToMessage(written);
    ASSERT_TRUE(written.has_instrument_track());
    EXPECT_FLOAT_EQ(written.instrument_track().tune_cents().value(), 37.0f);
    EXPECT_EQ(written.instrument_track().vector_eg_volume_control_output_select().value(),
              TavuProtocolMessage::InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_PLUS);
    EXPECT_EQ(written.instrument_track().program().transpose_semitones().value(), 5);

    // No type is set on this track, so the InstrumentTrack found in it after the read must come
    // from the message.
    DynamicTrack fresh("1", &performance);
    fresh.ReadFromMessage(written);
    ASSERT_NE(dynamic_cast<InstrumentTrack*>(fresh.GetTrack()), nullptr);
    TavuProtocolMessage::Track again;
    fresh.WriteToMessage(again);
    EXPECT_TRUE(SameMessage(written, again));

    // The output select: stored 3 is "Y+", unknown values are "Off", an absent field keeps it.
    const struct
    {
        // When false the field is left out of the message altogether, which differs from a field
        // holding 0; the stored number then serves just as the label of a failure.
        bool present;
        int32_t stored;
        int32_t value;
    } cases[] = {{true, 3, InstrumentTrack::kYPlus},
                 {true, 9, InstrumentTrack::kOff},
                 {false, 0, InstrumentTrack::kOff},
                 {true, 1, InstrumentTrack::kXPlus},
                 {false, 0, InstrumentTrack::kXPlus}};
    // The order of the cases matters, because all of them read into the same track. The first
    // absent field follows the unknown 9 and so keeps "Off"; the second follows a stored 1 and so
    // keeps "X+". Moving a case changes what the absent ones must show.
    for (const auto& c : cases) {
        TavuProtocolMessage::InstrumentTrack stored;
        if (c.present)
            stored.mutable_vector_eg_volume_control_output_select()->set_value(c.stored);
        Track().ReadFromMessage(stored);
        EXPECT_EQ(Track().GetVectorEGVolumeControlOutput().GetStoredValue(), c.value) << c.stored;
    }
}

TEST_F(InstrumentTrackTest, TheSoundingDataPlaysTheProgramAtItsVolume)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetProgram(), Track().GetProgram());
    EXPECT_EQ(Track().GetProgram()->GetSoundingTrackData(), data);
    EXPECT_TRUE(data->IsIdle());
    // The volume tops out at 0 dB, so a gain above 1 cannot occur.
    for (int32_t v : {-850, 0, -60, -200, -849}) {
        Track().GetProgram()->GetVolume().SetValue(IntValue(v), kChangeModeDirect);
        // The stored volume is in tenths of a dB, so the amplitude is 10^(v/200): -200 gives 0.1
        // and -60 about 0.501. The bottom value -850 means silence, not the roughly 0.000056 the
        // formula would give. That is well above the tolerance of 1e-6, so the check tells the two
        // apart, and -849 must still be audible.
        const double expected = v <= -850 ? 0.0 : std::pow(10.0, v / 200.0);
        // No block runs between the volume change and this check, so the gain has to follow the
        // parameter directly.
        EXPECT_NEAR(data->GetLevelGain(), expected, 1e-6) << v;
    }
    // Compares addresses: the sounding data must hand out the program's own control, not a copy of
    // it.
    EXPECT_EQ(data->GetMixerMidiControl(), &Track().GetProgram()->GetMixerMidiControl());
}

TEST_F(InstrumentTrackTest, EachBlockOfTheSoundingDataUpdatesTheProgram)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    Program& program = *Track().GetProgram();
    // Makes sure there is a patch to solo, whatever a new program starts with.
    program.GetPatches().CreateChildObjects(-1, 1, kChangeModeDirect);
    const int patchCount = program.GetPatches().GetNumChildren();
    ASSERT_GE(patchCount, 1);
    VoiceAssignmentSettings& assign = program.GetVoiceAssignment();
    struct Case
    {
        int32_t thickness;
        int32_t detune;
        int32_t spread;
        // Index of the one patch to solo, or -1 for none.
        int32_t soloedPatch;
    };
    // The solo goes from none to the first patch, to the last and back to none, so clearing is
    // tested as well as setting. With a single patch, the second and third cases solo the same
    // one.
    const Case cases[] = {{0, 0, 0, -1}, {50, 12, 100, 0}, {100, -30, 25, patchCount - 1}, {10, 0, 0, -1}};
    for (const Case& c : cases) {
        assign.GetUnisonThickness().SetValue(IntValue(c.thickness), kChangeModeDirect);
        assign.GetUnisonDetune().SetValue(IntValue(c.detune), kChangeModeDirect);
        assign.GetUnisonStereoSpread().SetValue(IntValue(c.spread), kChangeModeDirect);
        // Writes the solo of each patch in every case, so the one left on by the case before is
        // switched off again.
        for (int i = 0; i < patchCount; ++i)
            program.GetPatches().GetSlot(i)->GetPatch()->GetOutput().GetSolo().SetValue(
                IntValue(i == c.soloedPatch ? 1 : 0), kChangeModeDirect);
        // Runs the update as an engine call and waits until it is done, so the values read next
        // are those of this case.
        Context().GetEngineCallQueue().WaitUntilEmpty([this] { Track().UpdateSoundingData(); });
        const SoundingInstrumentTrackData::UnisonValues& unison = data->GetUnisonValues();
        EXPECT_FLOAT_EQ(unison.thickness, assign.GetUnisonThickness().GetNormalizedValue()) << c.thickness;
        // Detune is handed on as the stored number, sign included, while thickness and spread are
        // handed on normalised.
        EXPECT_EQ(unison.detune, assign.GetUnisonDetune().GetStoredValue()) << c.detune;
        EXPECT_FLOAT_EQ(unison.stereoSpread, assign.GetUnisonStereoSpread().GetNormalizedValue()) << c.spread;
        EXPECT_EQ(program.IsAnyPatchSoloed(), c.soloedPatch >= 0);
    }
    // Pins the scale with a fixed number, since the loop compares with the parameter's own
    // conversion: the last case set a thickness of 10, which must arrive as 0.1.
    EXPECT_FLOAT_EQ(data->GetUnisonValues().thickness, 0.1f);
}

TEST_F(InstrumentTrackTest, TheSoundingDataFollowsTheTracksControllerSwitches)
{
    Block();
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    // Control change on the first MIDI channel: controller 64 is the damper pedal, and 127 means
    // down. The next message sets controller 1, the modulation wheel, to 100.
    const uint8_t damper[3] = {0xB0, 64, 127};
    const uint8_t modulation[3] = {0xB0, 1, 100};
    for (const uint8_t* bytes : {damper, modulation}) {
        const MidiMessage message(bytes, 3);
        // The sounding data and the track's own sets all get the same messages, so they hold the
        // same controller state before the switches are changed.
        data->HandleMidiEvent(0, message);
        Track().GetChannelValues().ProcessMidiMessage(message);
        Track().GetFirstChannelValues().ProcessMidiMessage(message);
    }
    // The second channel values copy the first on the tick.
    EXPECT_EQ(data->GetCommonChannelValues().GetController(1).value, 0);
    data->Tick();
    EXPECT_EQ(data->GetCommonChannelValues().GetController(1).value, 100);
    EXPECT_TRUE(data->GetCommonChannelValues().IsDamperDown());
    struct Case
    {
        int32_t enableDamper;
        int32_t enableControllers;
        bool damperDown;
        int32_t modulationValue;
    };
    // No further MIDI message is sent during these cases. The damper that returns in the second
    // and the modulation of 100 that returns in the last must therefore come from state kept while
    // the switch was off. A controller that is switched off reads as up or 0.
    const Case cases[] = {{0, 1, false, 100}, {1, 1, true, 100}, {1, 0, true, 0}, {0, 0, false, 0}, {1, 1, true, 100}};
    for (const Case& c : cases) {
        Track().GetEnableDamper().SetValue(IntValue(c.enableDamper), kChangeModeDirect);
        Track().GetEnableOtherControllers().SetValue(IntValue(c.enableControllers), kChangeModeDirect);
        // Both sets are checked right after the switch changes, with no block or tick in between,
        // so the second set may not wait for its usual copy here.
        for (const ChannelValues* values : {&data->GetChannelValues(), &data->GetCommonChannelValues()}) {
            EXPECT_EQ(values->IsDamperDown(), c.damperDown) << c.enableDamper << c.enableControllers;
            EXPECT_EQ(values->GetController(1).value, c.modulationValue) << c.enableDamper << c.enableControllers;
        }
    }
}

TEST_F(InstrumentTrackTest, PatchesAddedToASoundingProgramStartAndRemovedOnesGiveBackTheirSlots)
{
    Block();
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    Program& program = *Track().GetProgram();
    // The modulators are bound to the sounding data's channel while the program sounds.
    EXPECT_EQ(program.GetModulatorList().GetOwnerVector(), &data->GetChannelValues());
    EXPECT_EQ(program.GetModulatorList().GetSoundingOwner(), &program);
    PatchSlotManager& slots = *Context().GetPatchSlotManager();
    // The slots belong to the engine context and not to this program, so the test compares with
    // the count found at the start and not with a fixed number.
    const int32_t usedBefore = slots.GetUsedCount();
    Program::PatchList& patches = program.GetPatches();
    const int before = patches.GetNumChildren();
    // The return value is the number of patches made. Position -1 appends, so the new patch sits
    // at the old count, which is the index used below for fetching and deleting it.
    ASSERT_EQ(patches.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    ProgramPatchBase* added = patches.GetSlot(before)->GetPatch();
    ASSERT_NE(added, nullptr);
    // No block has run since the patch was added: in a program that is already sounding, a new
    // patch must be active and have its slot when the call returns.
    EXPECT_EQ(added->GetActivationState(), ProgramPatchBase::kActive);
    EXPECT_GE(added->GetPatchSlot(), 0);
    EXPECT_EQ(slots.GetUsedCount(), usedBefore + 1);
    EXPECT_EQ(data->CountActivePatches(), before + 1);
    ASSERT_TRUE(patches.DeleteChildObjects(before, 1, kChangeModeDirect));
    EXPECT_EQ(slots.GetUsedCount(), usedBefore);
    EXPECT_EQ(data->CountActivePatches(), before);
    // Switched off, the program lets its modulators go.
    holder->GetTrack()->GetEnable().SetValue(IntValue(0), kChangeModeDirect);
    // Switching off is not immediate, as the sound may take some blocks to end. The loop stops
    // when the sounding data is gone, or after 30 blocks, in which case the checks below report
    // it.
    for (int i = 0; i < 30 && Track().GetCurrentSoundingData() != nullptr; ++i)
        Block();
    EXPECT_EQ(program.GetModulatorList().GetSoundingOwner(), nullptr);
    EXPECT_EQ(program.GetModulatorList().GetOwnerVector(), nullptr);
}

TEST_F(InstrumentTrackTest, TheTracksChannelSetsTakeItsControllerStateUnderItsSwitches)
{
    const uint8_t damper[3] = {0xB0, 64, 127};
    const uint8_t modulation[3] = {0xB0, 1, 90};
    const uint8_t noteOn[3] = {0x90, 60, 100};
    // Sent while the track is still inactive, and only to its general channel values. The first
    // and second sets get nothing directly, so what they show later was taken from there.
    for (const uint8_t* bytes : {damper, modulation})
        Track().GetChannelValues().ProcessMidiMessage(MidiMessage(bytes, 3));
    // Taken from the prototype, so the expectation follows the default instead of assuming a
    // number for it.
    const int32_t defaultModulation = ChannelValuesPrototype::GetInstance().GetController(1).value;
    struct Case
    {
        int32_t enableDamper;
        int32_t enableControllers;
        bool damperDown;
        int32_t modulationValue;
    };
    const Case cases[] = {
        {1, 1, true, 90}, {0, 1, false, 90}, {1, 0, true, defaultModulation}, {0, 0, false, defaultModulation}};
    // On attachment, and again whenever a switch changes while the track is active.
    for (const Case& c : cases) {
        Track().GetEnableDamper().SetValue(IntValue(c.enableDamper), kChangeModeDirect);
        Track().GetEnableOtherControllers().SetValue(IntValue(c.enableControllers), kChangeModeDirect);
        // True in the first pass alone, where the block attaches the track. The later passes find
        // it active and so test that a switch change by itself refreshes both sets.
        if (holder->GetActivationState() == DynamicTrack::kInactive) {
            Block();
            ASSERT_TRUE(Track().IsOwnerActive());
        }
        // A braced list needs one element type, hence the casts to the common base.
        for (const ChannelValuesBase* set :
             {static_cast<const ChannelValuesBase*>(&Track().GetFirstChannelValues()),
              static_cast<const ChannelValuesBase*>(&Track().GetSecondChannelValues())}) {
            EXPECT_EQ(set->IsDamperDown(), c.damperDown) << c.enableDamper << c.enableControllers;
            EXPECT_EQ(set->GetController(1).value, c.modulationValue) << c.enableDamper << c.enableControllers;
        }
    }
    // A controller reset clears the held notes; a refresh brings back the defaults.
    Track().GetEnableDamper().SetValue(IntValue(1), kChangeModeDirect);
    // The last case left both switches off. They must be on again, or the modulation of 90 checked
    // after the reset would be hidden by the switch.
    Track().GetEnableOtherControllers().SetValue(IntValue(1), kChangeModeDirect);
    Track().GetFirstChannelValues().ProcessMidiMessage(MidiMessage(noteOn, 3));
    ASSERT_FALSE(Track().GetFirstChannelValues().GetHeldNotes().empty());
    // The reset ends the held note but leaves controller 1 at 90. The refresh after it goes
    // further and puts the controllers back to their defaults, even with both switches on.
    Track().ResetControllers();
    EXPECT_TRUE(Track().GetFirstChannelValues().GetHeldNotes().empty());
    EXPECT_EQ(Track().GetFirstChannelValues().GetController(1).value, 90);
    Track().RefreshChannelValues();
    for (const ChannelValuesBase* set : {static_cast<const ChannelValuesBase*>(&Track().GetFirstChannelValues()),
                                         static_cast<const ChannelValuesBase*>(&Track().GetSecondChannelValues())}) {
        EXPECT_EQ(set->GetController(1).value, defaultModulation);
        EXPECT_EQ(set->IsDamperDown(), ChannelValuesPrototype::GetInstance().IsDamperDown());
    }
}

TEST_F(InstrumentTrackTest, VoiceAssignChangesOfASoundingProgramEndItsVoicesOnTheEngine)
{
    Block();
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    VoiceAssignmentSettings& assign = Track().GetProgram()->GetVoiceAssignment();
    struct Case
    {
        const char* what;
        ServerObject* parameter;
        int32_t value;
    };
    // Hold is switched on first and off after both ends of its range have moved, so the range
    // changes meet a program with hold active. The pointers lead into the current program's
    // settings and hold as long as it stays on the track.
    const Case cases[] = {
        {"hold on", &assign.GetHold(), 1},
        {"hold range bottom", &assign.GetHoldRange().GetBottom(), 24},
        {"hold range top", &assign.GetHoldRange().GetTop(), 100},
        {"hold off", &assign.GetHold(), 0},
        {"assign mode", &assign.GetMode(), 1},
        {"single trigger", &assign.GetSingleTrigger(), 1},
    };
    // Each change waits for the engine's step; none may block while the program sounds.
    for (const Case& c : cases) {
        // No block is run in this loop, so a change that needed one to finish would never return.
        c.parameter->SetValue(IntValue(c.value), kChangeModeDirect);
        EXPECT_EQ(data->GetVoiceAllocator().GetActiveVoiceCount(), 0) << c.what;
    }
    EXPECT_EQ(assign.GetHoldRange().GetBottomValue(), 24);
    EXPECT_EQ(assign.GetMode().GetStoredValue(), 1);
}

TEST_F(InstrumentTrackTest, TheTracksResetsReachTheSoundingData)
{
    Block();
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    // Polyphonic key pressure on the first channel: key 60 with a pressure of 50.
    const uint8_t pressure[3] = {0xA0, 60, 50};
    const uint8_t modulation[3] = {0xB0, 1, 90};
    for (const uint8_t* bytes : {pressure, modulation})
        data->HandleMidiEvent(0, MidiMessage(bytes, 3));
    // The common set takes over the first set's values on the tick; without it the reset would
    // find nothing to clear there.
    data->Tick();
    // Taken once and used across both resets, which must change the sets in place and not replace
    // them.
    const ChannelValues* sets[2] = {&data->GetChannelValues(), &data->GetCommonChannelValues()};
    ASSERT_EQ(sets[0]->GetPolyPressureOfKey(60), 50);
    // A controller reset clears the key pressures of both sets and keeps the controllers.
    Track().ResetControllers();
    for (const ChannelValues* set : sets) {
        EXPECT_EQ(set->GetPolyPressureOfKey(60), 0);
        EXPECT_EQ(set->GetController(1).value, 90);
    }
    // A refresh brings back the defaults.
    Track().RefreshChannelValues();
    for (const ChannelValues* set : sets)
        EXPECT_EQ(set->GetController(1).value, ChannelValuesPrototype::GetInstance().GetController(1).value);
}

TEST_F(InstrumentTrackTest, AProgramChangeCompletesInTheBackgroundWithItsProgress)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    // The shared pointer keeps the old program alive after the track has let it go, so its cleared
    // track can still be checked and its address cannot be reused by the new program.
    std::shared_ptr<Program> old = Track().GetProgram();
    SoundingTrackData* oldData = Track().GetCurrentSoundingData();
    // Returns before the program is read. The data goes from pending, while the old sound fades,
    // to running, while it loads, and then to the track.
    Track().ChangeProgramFromBuffer(ProgramBytes("Bright", -60));
    EXPECT_EQ(Track().GetProgram(), old) << "the old program plays on while the new one loads";
    EXPECT_TRUE(Track().HasPendingChange());
    EXPECT_EQ(oldData->GetState(), QmtStateMachine::kFadingOut) << "the old sound ends first";

    ASSERT_TRUE(WaitForIdleChange());
    std::shared_ptr<Program> now = Track().GetProgram();
    ASSERT_NE(now, old);
    EXPECT_EQ(NameOf(*now), "Bright");
    EXPECT_EQ(now->GetVolume().GetStoredValue(), -60);
    EXPECT_EQ(now->GetTrack(), &Track());
    // The user's name for it is "Bright", but as an object it is called "Program", which keeps
    // paths such as "Program|Patches" working after the change.
    EXPECT_EQ(std::string(now->GetName()), "Program");
    EXPECT_EQ(old->GetTrack(), nullptr);
    EXPECT_EQ(Track().GetLoadingProgress().GetStoredValue(), InstrumentTrack::kProgressTotal);
    EXPECT_EQ(Track().GetProgressEntry().GetServerParent(), nullptr) << "done: gone from \"Progress\"";
    // Fetched again, because the pointer taken before the change belongs to the old program's
    // sound.
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetProgram(), now);
    EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
    EXPECT_EQ(Track().GetProgramContainer().FindChildByName("Patches"), &now->GetPatches());
}

// Records the child changes the track announces.
struct ChildChangeRecorder : Object::Listener
{
    // Keeps the parent and the index but not the child. The recorded pointers are meant for
    // comparing with known objects, not for use.
    void ChildChanged(Object* parent, int index, Object*) override { changes.emplace_back(parent, index); }
    void ObjectDatabaseIdChanged(Object* object) override { idChanges.push_back(object); }
    std::vector<std::pair<Object*, int>> changes;
    std::vector<Object*> idChanges;
};

TEST_F(InstrumentTrackTest, ProgramShowsTheHeldProgramsChildrenUnderItsOwnPath)
{
    ProgramContainer& container = Track().GetProgramContainer();
    // Used before and after the change, so both programs must meet the same rules. An ASSERT in
    // here leaves the lambda and not the test, and it needs the lambda to return void.
    auto expectShown = [&](Program& program) {
        ASSERT_EQ(container.GetNumChildren(), program.GetNumChildren());
        for (int i = 0; i < program.GetNumChildren(); ++i)
            EXPECT_EQ(container.GetChild(i), program.GetChild(i)) << i;
        EXPECT_EQ(Track().FindObjectByPath("Program|Patches"), &program.GetPatches());
        EXPECT_EQ(Track().FindObjectByPath("Program|Voice Assign"), &program.GetVoiceAssignment());
        // A path a client reads back leads to the same object again.
        EXPECT_EQ(program.GetPatches().GetFullPath(), container.GetFullPath() + "|Patches");
        EXPECT_EQ(program.GetParent(), &Track());
        // Its identity too: a client that meets the program's id finds "Program".
        EXPECT_EQ(program.GetID(), container.GetID());
    };
    expectShown(*Track().GetProgram());

    // Activates the track first, so the change below takes the route with a sounding program.
    Block();
    ChildChangeRecorder recorder;
    // Listens on the track and on the container, as two things are expected: a child change that
    // names the track as parent with the container's index, and an id change for the container.
    Track().AddListener(&recorder);
    container.AddListener(&recorder);
    std::shared_ptr<Program> old = Track().GetProgram();
    Track().ChangeProgramFromBuffer(ProgramBytes("Shown", -3));
    ASSERT_TRUE(WaitForIdleChange());
    Track().RemoveListener(&recorder);
    container.RemoveListener(&recorder);
    ASSERT_NE(Track().GetProgram(), old);
    expectShown(*Track().GetProgram());
    EXPECT_EQ(old->GetParent(), nullptr);
    // The container's id has passed to the new program, so the old one must have another;
    // otherwise two objects would answer to one id.
    EXPECT_NE(old->GetID(), container.GetID());
    const int index = Track().IndexOfChild(&container);
    // Other changes may have been recorded too; it is enough that this one is among them. With its
    // types spelled out, make_pair takes rvalues, and int(index) makes one of the const index.
    EXPECT_NE(
        std::find(recorder.changes.begin(), recorder.changes.end(), std::make_pair<Object*, int>(&Track(), int(index))),
        recorder.changes.end());
    EXPECT_NE(std::find(recorder.idChanges.begin(), recorder.idChanges.end(), &container), recorder.idChanges.end());
}

TEST_F(InstrumentTrackTest, ANewerRequestReplacesThePendingOneAndTheLastProgramWins)
{
    Block();
    ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
    std::shared_ptr<Program> old = Track().GetProgram();
    // The old sound still fades, so none of them may start yet.
    Track().ChangeProgramFromBuffer(ProgramBytes("First"));
    Track().ChangeProgramFromBuffer(ProgramBytes("Second"));
    Track().ChangeProgramFromBuffer(ProgramBytes("Third"));
    // The three requests came without a block in between, so the old sound has had no chance to
    // end. The second and third could therefore replace the one before them while it was still
    // waiting.
    EXPECT_FALSE(Track().HasRunningChange());
    int installs = 0;
    // Starts as the old program, so that one is not counted as an install.
    std::shared_ptr<Program> seen = old;
    // The loader installs a program under the context's write lock.
    const auto current = [this] {
        ContextWriteLock lock(&Context());
        return Track().GetProgram();
    };
    // Steps the blocks itself and does not use WaitForIdleChange, because it has to look at the
    // program after every block to count the replacements.
    for (int i = 0; i < 5000 && (Track().HasPendingChange() || Track().HasRunningChange()); ++i) {
        Block();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (current() != seen) {
            seen = current();
            ++installs;
        }
    }
    ASSERT_TRUE(WaitForIdleChange());
    // The change may end after the last look in the loop, which then leaves without counting it.
    // This catches that install.
    if (Track().GetProgram() != seen)
        ++installs;
    // One install in all means that "First" and "Second" never came to the track, not merely that
    // "Third" came last.
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(NameOf(*Track().GetProgram()), "Third");
}

TEST_F(InstrumentTrackTest, AnUnreadableProgramKeepsTheOldOneAndRestoresItsSound)
{
    Block();
    std::shared_ptr<Program> old = Track().GetProgram();
    // The bytes do not parse as a program message, so the change must end without an install.
    Track().ChangeProgramFromBuffer(std::string("\xff\xff\xff", 3));
    ASSERT_TRUE(WaitForIdleChange());
    EXPECT_EQ(Track().GetProgram(), old);
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetProgram(), old);
    EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
    // A change from a buffer fades the old sound before it loads. Finding it sounding here means
    // it was brought back after the failure.
    EXPECT_EQ(data->GetState(), QmtStateMachine::kSounding);
}

TEST_F(InstrumentTrackTest, ReadingStoredStateDropsAPendingChange)
{
    Block();
    Track().ChangeProgramFromBuffer(ProgramBytes("Later"));
    ASSERT_TRUE(Track().HasPendingChange());
    TavuProtocolMessage::InstrumentTrack stored;
    stored.mutable_program()->set_name("Stored");
    // The change is still waiting, as no block has run since the request. The read must drop it,
    // or "Later" would replace the stored program a few blocks on; "Stored" is in place as soon as
    // the call returns.
    Track().ReadFromMessage(stored);
    EXPECT_FALSE(Track().HasPendingChange());
    EXPECT_EQ(NameOf(*Track().GetProgram()), "Stored");
}

TEST_F(InstrumentTrackTest, SampleDataBeyondPcmMemoryDisablesTheTrack)
{
    const struct
    {
        int32_t state;
        bool disabled;
    } cases[] = {{4, false}, {3, true}};
    for (const auto& c : cases) {
        // Enabled again for each case, so the result comes from this case's state alone.
        Track().GetEnable().SetValue(IntValue(1), kChangeModeDirect);
        Track().LoadFailed(nullptr, c.state);
        EXPECT_EQ(Track().GetEnable().GetStoredValue() == 0, c.disabled) << c.state;
    }
    // Looks at the reason left by the last case, the one that disables the track, so that case has
    // to stay at the end.
    ASSERT_NE(Track().GetDisableReason(), nullptr);
    EXPECT_STREQ(Track().GetDisableReason(), "Insufficient PCM Memory");
}

// Rows of the sound library the database form of a change reads.
class InstrumentTrackDatabaseChange : public InstrumentTrackTest
{
protected:
    // A stored program of that name and volume; its row.
    int64_t StoreProgram(const char* name, int32_t volume)
    {
        // Held until the function returns, so building the program and writing it happen under one
        // lock.
        ContextWriteLock lock(&Context());
        Program stored("Program", &Context(), nullptr);
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        stored.GetVolume().SetValue(IntValue(volume), kChangeModeDirect);
        AddPatch(stored);
        // The program is a local without a track and is gone after this; the row and its file are
        // what remains for the test to load.
        return stored.WriteToDatabase(0, nullptr);
    }
    // A stored performance named so whose first instrument track (after an audio track)
    // holds a program of that name and volume; its row.
    int64_t StorePerformance(const char* name, const char* programName, int32_t volume)
    {
        ContextWriteLock lock(&Context());
        Performance stored(name, &Context());
        auto& tracks = stored.GetTrackList();
        // Clears whatever tracks a new performance brings along, so the indices 0 and 1 below are
        // the two made here.
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 2, kChangeModeDirect);
        // An audio track comes first, so loading must search for the first instrument track and
        // cannot just take track 0.
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kAudio)), kChangeModeDirect);
        tracks.GetTrack(1)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(1)->GetTrack());
        EXPECT_NE(track, nullptr);
        TavuProtocolMessage::Program message;
        // May be empty; the loaded program is then expected to carry the performance's name.
        message.set_name(programName);
        message.mutable_volume_db()->set_value(float(volume) * 0.1f);
        track->GetProgram()->ReadFromMessage(message);
        AddPatch(*track->GetProgram());
        stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        return stored.WriteToDatabase(0, nullptr);
    }
    Poco::UUID UuidOfRow(int64_t row) { return SoundLibrary::GetInstance()->GetUuidForId(row); }
    // Leaves the program with exactly one patch of the test's voice model, whatever it held
    // before. The tests rely on that count after loading.
    void AddPatch(Program& program)
    {
        Program::PatchList& patches = program.GetPatches();
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
    }

    // Set when the fixture is built, before a test body can call AddPatch, which stores it as the
    // patch type.
    int32_t modelIndex = Testing::TestVoiceModel::Register();
};

TEST_F(InstrumentTrackDatabaseChange, ARowOfAProgramOrPerformanceSoundsOnTheTrackOnceLoaded)
{
    const struct
    {
        const char* what;
        bool performance;
        const char* programName;
        const char* expectedName;
        int32_t volume;
    } cases[] = {
        {"program row", false, "Stored Pad", "Stored Pad", -40},
        {"performance row, unnamed program", true, "", "Stage Set", -25},
        {"performance row, named program", true, "Own Lead", "Own Lead", -12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both kinds of row go through the same steps below. An unnamed program in "Stage Set"
        // must arrive as "Stage Set", while "Own Lead" keeps its own name.
        const int64_t row = c.performance ? StorePerformance("Stage Set", c.programName, c.volume)
                                          : StoreProgram(c.programName, c.volume);
        ASSERT_GT(row, 0);
        // Activates the track in the first pass; in the later ones it is already active and plays
        // the program of the case before.
        Block();
        ASSERT_EQ(holder->GetActivationState(), DynamicTrack::kActive);
        std::shared_ptr<Program> old = Track().GetProgram();
        SoundingTrackData* oldData = Track().GetCurrentSoundingData();
        ASSERT_NE(oldData, nullptr);
        // Unlike a change from a buffer, this one leaves the old sound playing during the load, so
        // the state checked below is sounding and not fading out.
        Track().GetProgramContainer().CopyFromDatabase(row, kChangeModeDirect);
        EXPECT_EQ(Track().GetProgram(), old) << "the old program plays on while the new one loads";
        EXPECT_EQ(oldData->GetState(), QmtStateMachine::kSounding) << "the old sound is not ended first";

        ASSERT_TRUE(WaitForIdleChange());
        std::shared_ptr<Program> now = Track().GetProgram();
        ASSERT_NE(now, old);
        EXPECT_EQ(NameOf(*now), c.expectedName);
        EXPECT_EQ(now->GetVolume().GetStoredValue(), c.volume);
        // The origin is the row that was asked for: for a performance row, that is the
        // performance's UUID and not one of the program inside it.
        EXPECT_EQ(now->GetCopiedFromUuid(), UuidOfRow(row));
        EXPECT_EQ(now->GetTrack(), &Track());
        EXPECT_EQ(old->GetTrack(), nullptr);
        auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetProgram(), now);
        EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
        EXPECT_EQ(Track().GetLoadingProgress().GetStoredValue(), InstrumentTrack::kProgressTotal);
        // Its patch is admitted within a few blocks, and the voice code then plays it.
        ASSERT_EQ(now->GetPatches().GetNumChildren(), 1);
        ProgramPatchBase* patch = now->GetPatches().GetSlot(0)->GetPatch();
        ASSERT_NE(patch, nullptr);
        for (int i = 0; i < 4; ++i)
            Block();
        EXPECT_EQ(patch->GetActivationState(), ProgramPatchBase::kActive);
        EXPECT_EQ(patch->GetLoadState(), ProgramPatchBase::kActive);
    }
}

TEST_F(InstrumentTrackDatabaseChange, ARowThatCannotBeReadKeepsTheOldProgramSounding)
{
    const int64_t withoutFile = StoreProgram("Gone", -10);
    ASSERT_GT(withoutFile, 0);
    const std::string path = SoundLibrary::GetInstance()->GetFilePath(UuidOfRow(withoutFile));
    ASSERT_TRUE(Poco::File(path).exists());
    // Removes the file but leaves the row, so the lookup succeeds and the failure comes when the
    // file is read.
    Poco::File(path).remove();
    TavuProtocolMessage::SoundDatabase::Record scale;
    scale.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
    scale.mutable_info()->set_name("Not A Program");
    SoundLibrary::GetInstance()->InsertOrReplaceRecord(scale);
    // Read straight after the insert, because a further insert would change it.
    const int64_t otherType = SoundLibrary::GetInstance()->LastInsertRowId();
    const struct
    {
        const char* what;
        int64_t row;
    } cases[] = {
        {"no such row", 987654}, {"file missing", withoutFile}, {"neither program nor performance", otherType}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Block();
        std::shared_ptr<Program> old = Track().GetProgram();
        SoundingTrackData* oldData = Track().GetCurrentSoundingData();
        Track().ChangeProgramFromDatabase(c.row);
        ASSERT_TRUE(WaitForIdleChange());
        EXPECT_EQ(Track().GetProgram(), old);
        // The same sounding data object, not merely an equal one: a failed row has nothing to
        // restore, since the old sound plays on during the attempt.
        EXPECT_EQ(Track().GetCurrentSoundingData(), oldData) << "the old sound was never ended";
        EXPECT_EQ(oldData->GetState(), QmtStateMachine::kSounding);
    }
}

TEST_F(InstrumentTrackDatabaseChange, ProgramAnswersWithTheHeldProgramsIdentityAndTakesRowsInEitherMode)
{
    const struct
    {
        int changeMode;
        const char* name;
    } cases[] = {{kChangeModeUndoable, "Undoable Pick"}, {kChangeModeRealTime, "Direct Pick"}};
    ProgramContainer& container = Track().GetProgramContainer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changeMode);
        const int64_t row = StoreProgram(c.name, -5);
        Block();
        // Both modes must accept the row and return true at once; the program itself arrives
        // during the wait that follows.
        EXPECT_TRUE(container.CopyFromDatabase(row, c.changeMode));
        ASSERT_TRUE(WaitForIdleChange());
        const std::shared_ptr<Program>& now = Track().GetProgram();
        EXPECT_EQ(NameOf(*now), c.name);
        // The container answers with the values of the program it holds, so these comparisons are
        // made after the change, against the new program.
        EXPECT_EQ(container.GetUuid(), now->GetUuid());
        EXPECT_EQ(container.GetRowId(), now->GetRowId());
        EXPECT_EQ(container.GetCopiedFromUuid(), UuidOfRow(row));
        EXPECT_EQ(container.GetCopiedFromRowId(), now->GetCopiedFromRowId());
        // Checked for null first, because the next line compares the values behind the two
        // pointers.
        ASSERT_NE(container.GetDatabaseDataType(), nullptr);
        EXPECT_EQ(*container.GetDatabaseDataType(), *now->GetDatabaseDataType());
        EXPECT_EQ(container.GetObjectInfo(), now->GetObjectInfo());
    }
}

} // namespace
} // namespace Corvane
