// What every kind of track shares: its common children and their stored form, the output
// and send coefficients it writes for the mixer (checked against the pan law and the
// controller curves computed here), and the sounding data it holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "MixerMidiControl.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Track.h"

namespace Corvane {
namespace {

using Testing::ChildNames;

constexpr double kPi = 3.14159265358979323846;

// The bytes go in as a braced list, which allows no narrowing, so a value held in an int has to be
// cast to uint8_t by the caller. Any length works: two bytes for a program change, three for a
// note.
MidiMessage Message(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> data(bytes);
    return MidiMessage(data.data(), int32_t(data.size()));
}

// The controller curve, the pan move and the pan law, written out from their definitions.
double CurveOf(int v)
{
    // Both halves meet at 64: 64 / 128 is 0.5, and (64 - 127) / 126 + 1 is 0.5 too. Above that, 65
    // gives 0.508 and 127 gives exactly 1. Callers square the result to get a gain, so controller
    // value 64 becomes 0.25.
    return v <= 64 ? v / 128.0 : (v - 127) / 126.0 + 1.0;
}

double PanMove(double p, int cc10)
{
    // Value 64 is the centre, with 63 steps up to 127 but 64 steps down to 0. The clamp to -63
    // makes 0 and 1 both a full move to the left.
    const double d = std::max(cc10 - 64, -63) / 63.0;
    // The controller covers a share of the distance left between the set pan and the side it
    // points to, so the result stays within -1..1. With p = -0.3 and cc10 = 96, d is 32 / 63 =
    // 0.508 and the pan becomes -0.3 + 0.508 * 1.3 = 0.36.
    return d > 0 ? p + d * (1 - p) : p + d * (p + 1);
}

// Returns a 2x2 matrix row by row: entries 0 and 1 take the first input channel to the two
// outputs, entries 2 and 3 the second.
std::array<double, 4> PanLaw(double p, double g)
{
    p = std::min(std::max(p, -1.0), 1.0);
    // Maps either half of the pan range to a quarter circle. At p = 0 the left branch is taken
    // with a = 1, so c is about 0 and s is 1, which gives {g, 0, 0, g}; the right branch tends to
    // the same matrix as p falls towards 0.
    const double a = p > 0 ? p : p + 1;
    const double c = std::cos(a * kPi / 2);
    const double s = std::sin(a * kPi / 2);
    // Panning right spreads the first channel over both outputs and leaves the second alone;
    // panning left does the reverse. Since c * c + s * s is 1, the spread channel keeps its power:
    // p = 0.5 gives {0.707g, 0.707g, 0, g}.
    if (p > 0)
        return {c * g, s * g, 0, g};
    return {g, 0, c * g, s * g};
}

// Sounding data of a test kind: two sets of channel values fed by MIDI, a record of the
// events it heard, and the switches of controllers 7, 10 and 11.
class TestSoundingData : public SoundingTrackData
{
public:
    TestSoundingData(Track& track, const MixerMidiControl* control)
        : SoundingTrackData(track, 1),
          voice(track.GetContext(), 0, false),
          common(track.GetContext(), 0, true),
          control(control)
    {
    }
    bool IsIdle() const override { return idle; }
    bool IsReleased() const override { return false; }
    const ChannelValues& GetChannelValues() const override { return voice; }
    const ChannelValues& GetCommonChannelValues() const override { return common; }
    // Only records the event. It does not pass it on to voice or common, so a test that needs
    // controller values there calls ProcessMidiMessage on them itself.
    void HandleMidiEvent(uint64_t, const MidiMessage& message) override
    {
        heard.push_back(message.GetStatus());
        // The upper four bits are the message kind and the lower four the channel, so control
        // changes are recognised on every channel. Their first data byte is the controller number.
        if ((message.GetStatus() & 0xF0) == 0xB0)
            controllers.push_back(message.GetData1());
    }
    const MixerMidiControl* GetMixerMidiControl() const override { return control; }

    ChannelValues voice;
    ChannelValues common;
    // Not owned, and null unless a test passes its own control to Attach.
    const MixerMidiControl* control;
    // Set by a test to make this data count as quiet when the track picks one to fade quickly.
    bool idle = false;
    std::vector<uint8_t> heard;
    std::vector<uint8_t> controllers;
};

// A kind that sounds, with "Solo".
class TestTrack : public SingleSoundingTrack
{
public:
    explicit TestTrack(DynamicTrack& owner) : SingleSoundingTrack(owner) { InitCommonChildren(true); }
    // Called from the most derived destructor, while the object is still a complete TestTrack; in
    // a base class destructor the derived part would already be gone.
    ~TestTrack() override { NotifyDeletedOnce(); }
    SoundingTrackData* CreateSoundingData(int32_t) override { return new TestSoundingData(*this, nullptr); }
};

// A track without "Solo", as an aux track is.
class SoloLessTrack : public SingleSoundingTrack
{
public:
    explicit SoloLessTrack(DynamicTrack& owner) : SingleSoundingTrack(owner) { InitCommonChildren(false); }
    ~SoloLessTrack() override { NotifyDeletedOnce(); }
    SoundingTrackData* CreateSoundingData(int32_t) override { return nullptr; }
};

// Holds one performance with a single track slot and a TestTrack built on that slot. The tests
// reach the track directly through the fixture's pointer, and Attach gives it sounding data with a
// mixer channel when they need its output.
class TrackTest : public ::testing::Test
{
protected:
    TrackTest()
    {
        // The slot has to exist before the track, whose constructor takes it by reference. The
        // output is attached to the performance only once the track is complete.
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        track = std::make_unique<TestTrack>(*holder);
        track->GetOutput().AttachToPerformance();
    }
    // The track goes first, while the slot it was built on and the performance that holds the slot
    // still exist.
    ~TrackTest() override { track.reset(); }

    // Attached as the current data, active, with a mixer channel.
    TestSoundingData* Attach(const MixerMidiControl* control = nullptr)
    {
        auto* data = new TestSoundingData(*track, control);
        // The channel is allocated before the data is attached, so the data never becomes current
        // without one. ChannelOf relies on this slot.
        data->SetMixerSlot(context.GetMixer()->AllocateChannel());
        // A second variable is needed because the attach call changes the pointer it is given.
        // Afterwards incoming holds whatever the track hands back, which is deleted here, while
        // data still points to the newly attached object.
        SoundingTrackData* incoming = data;
        track->AttachSoundingData(incoming, true);
        EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
        delete incoming;
        return data;
    }
    MixerChannelState& ChannelOf(const SoundingTrackData& data)
    {
        // Dereferences the result without a check, so the data must carry a slot that the mixer
        // allocated, as Attach arranges.
        return *context.GetMixer()->GetChannelState(data.GetMixerSlot());
    }

    // Declared before the performance, which receives its address, and therefore destroyed after
    // it.
    EngineContext context;
    Performance performance{"Pool Object", &context};
    DynamicTrack* holder = nullptr;
    std::unique_ptr<TestTrack> track;
};

TEST_F(TrackTest, ANewTrackHasItsCommonChildrenWithTheirDefaults)
{
    EXPECT_EQ(ChildNames(*track),
              (std::vector<std::string>{"Output", "Sends", "Enable", "Mute", "Solo", "Enable Damper",
                                        "Enable Other Controllers", "Key Zone", "Velocity Zone",
                                        "Use Global MIDI Channel", "MIDI Input Channel"}));
    EXPECT_EQ(ChildNames(track->GetOutput()), (std::vector<std::string>{"Bus", "Volume", "Pan"}));
    EXPECT_EQ(track->GetOutput().GetVolume().GetStoredValue(), 0);
    EXPECT_EQ(track->GetOutput().GetPan().GetStoredValue(), 0);
    EXPECT_EQ(track->GetOutput().GetSelector().GetStoredValue(), 1);
    EXPECT_EQ(track->GetOutput().GetSelector().GetChoiceText(1), "Main Out");
    EXPECT_EQ(track->GetSends().GetNumChildren(), 0);
    EXPECT_EQ(track->GetEnable().GetStoredValue(), 1);
    EXPECT_EQ(track->GetMute().GetStoredValue(), 0);
    EXPECT_EQ(track->GetEnableDamper().GetStoredValue(), 1);
    EXPECT_EQ(track->GetEnableOtherControllers().GetStoredValue(), 1);
    EXPECT_EQ(track->GetKeyZone().GetBottomValue(), 0);
    EXPECT_EQ(track->GetKeyZone().GetTopValue(), 127);
    // The zone starts at 1, not 0, as a note-on with velocity 0 is a note-off in MIDI.
    EXPECT_EQ(track->GetVelocityZone().GetBottomValue(), 1);
    EXPECT_EQ(track->GetVelocityZone().GetTopValue(), 127);
    EXPECT_EQ(ChildNames(track->GetKeyZone()),
              (std::vector<std::string>{"Bottom Key", "Top Key", "Bottom Fade Range", "Top Fade Range",
                                        "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type"}));
    EXPECT_FALSE(track->GetKeyZone().FindChildByName("Bottom Fade Start")->IsEnabled());
    EXPECT_EQ(track->GetUseGlobalMidiChannel().GetStoredValue(), 1);
    EXPECT_EQ(track->GetMidiInputChannel().GetStoredValue(), -1);
    EXPECT_FALSE(track->GetMidiInputChannel().IsEnabled());
    EXPECT_EQ(track->GetFixedMixerCost(), 4000);
}

TEST_F(TrackTest, TheGlobalChannelSwitchEnablesTheTracksOwnChannel)
{
    EXPECT_EQ(track->GetEffectiveMidiChannel(), 0) << "the global channel";
    EXPECT_TRUE(track->IsOnGlobalMidiChannel());
    track->GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_TRUE(track->GetMidiInputChannel().IsEnabled());
    // The track's own channel still has its default of -1, and that becomes the effective channel
    // as soon as the switch is off.
    EXPECT_EQ(track->GetEffectiveMidiChannel(), -1) << "no channel";
    EXPECT_FALSE(track->IsOnGlobalMidiChannel());
    // Being on the global channel depends on the effective channel, not on the switch: with the
    // switch off, an own channel of 0 still counts.
    track->GetMidiInputChannel().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_TRUE(track->IsOnGlobalMidiChannel());
    track->GetMidiInputChannel().SetValue(IntValue(7), kChangeModeDirect);
    EXPECT_EQ(track->GetEffectiveMidiChannel(), 7);
    track->GetUseGlobalMidiChannel().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_FALSE(track->GetMidiInputChannel().IsEnabled());
    EXPECT_EQ(track->GetEffectiveMidiChannel(), 0);
    OffTrack off(*holder);
    EXPECT_EQ(off.GetEffectiveMidiChannel(), -1);
    EXPECT_FALSE(off.IsOnGlobalMidiChannel());
}

TEST_F(TrackTest, TheCommonStoredFormReadsBackAndMissingFieldsTakeTheDefaults)
{
    // A changed track, written and read into a new one.
    track->GetSends().CreateChildObjects(-1, 2, kChangeModeDirect);
    // Unlike the output, which starts at 0 dB, a new send starts at -850 tenths of a dB, the value
    // that is treated as silence.
    EXPECT_EQ(track->GetSends().GetSend(0)->GetVolume().GetStoredValue(), -850);
    track->GetSends().GetSend(1)->GetPan().SetValue(IntValue(-40), kChangeModeDirect);
    track->GetMute().SetValue(IntValue(1), kChangeModeDirect);
    track->GetSolo().SetValue(IntValue(1), kChangeModeDirect);
    track->GetEnableDamper().SetValue(IntValue(0), kChangeModeDirect);
    track->GetKeyZone().GetBottom().SetValue(IntValue(36), kChangeModeDirect);
    track->GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    track->GetMidiInputChannel().SetValue(IntValue(3), kChangeModeDirect);
    track->GetOutput().GetVolume().SetValue(IntValue(-120), kChangeModeDirect);
    TavuProtocolMessage::TrackCommon written;
    track->WriteCommonToMessage(written);
    // Parameters store tenths of a dB but the message holds dB, so -120 is written as -12.0.
    EXPECT_FLOAT_EQ(written.output().volume_db().value(), -12.0f);
    EXPECT_EQ(written.send_size(), 2);

    TestTrack other(*holder);
    // The second track is compared through its own written message, so one check covers both
    // directions for all the common fields.
    other.ReadCommonFromMessage(written);
    TavuProtocolMessage::TrackCommon again;
    other.WriteCommonToMessage(again);
    EXPECT_TRUE(Testing::SameMessage(written, again));
    EXPECT_TRUE(other.GetMidiInputChannel().IsEnabled());

    // Without a common message at all: the values of a new track, and no sends.
    other.ReadCommonFromMessage(TavuProtocolMessage::TrackCommon::default_instance());
    TestTrack fresh(*holder);
    TavuProtocolMessage::TrackCommon defaults;
    TavuProtocolMessage::TrackCommon freshWritten;
    other.WriteCommonToMessage(defaults);
    fresh.WriteCommonToMessage(freshWritten);
    EXPECT_TRUE(Testing::SameMessage(freshWritten, defaults));
    EXPECT_EQ(other.GetSends().GetNumChildren(), 0);
    EXPECT_EQ(other.GetOutput().GetSelector().GetStoredValue(), 1) << "the first output";
}

TEST_F(TrackTest, SendsBeyondTheFourthAreDroppedAndTheOldKeyZoneIsRead)
{
    TavuProtocolMessage::TrackCommon stored;
    // Each send gets a different pan, 0 to 50, so the value 30 in the last one kept shows that the
    // first four survive in order.
    for (int i = 0; i < 6; ++i)
        stored.add_send()->mutable_pan()->set_value(float(i * 10));
    track->ReadCommonFromMessage(stored);
    ASSERT_EQ(track->GetSends().GetNumChildren(), 4);
    EXPECT_EQ(track->GetSends().GetSend(3)->GetPan().GetStoredValue(), 30);
    EXPECT_EQ(ChildNames(track->GetSends()), (std::vector<std::string>{"0", "1", "2", "3"}));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    TavuProtocolMessage::TrackCommon old;
    old.mutable_key_zone_deprecated()->mutable_min()->set_value(36);
    old.mutable_key_zone_deprecated()->mutable_max()->set_value(60);
    track->ReadCommonFromMessage(old);
    EXPECT_EQ(track->GetKeyZone().GetBottomValue(), 36);
    EXPECT_EQ(track->GetKeyZone().GetTopValue(), 60);
    // Both forms are now present with different ranges, 36 to 60 in the old field and 48 to 72 in
    // the new one, so the result shows which was read.
    old.mutable_key_zone()->mutable_range()->mutable_min()->set_value(48);
    old.mutable_key_zone()->mutable_range()->mutable_max()->set_value(72);
#pragma GCC diagnostic pop
    track->ReadCommonFromMessage(old);
    EXPECT_EQ(track->GetKeyZone().GetBottomValue(), 48) << "the sloped zone wins";
    EXPECT_EQ(track->GetKeyZone().GetTopValue(), 72);
}

TEST_F(TrackTest, ATrackWithoutSoloNeitherWritesNorReadsIt)
{
    SoloLessTrack aux(*holder);
    EXPECT_EQ(aux.FindChildByName("Solo"), nullptr);
    TavuProtocolMessage::TrackCommon written;
    aux.WriteCommonToMessage(written);
    EXPECT_FALSE(written.has_solo());
    // The field is set by hand because this track did not write it. GetSolo() can still be called
    // on a track without the child, and its value has to stay 0.
    written.mutable_solo()->set_value(true);
    aux.ReadCommonFromMessage(written);
    EXPECT_EQ(aux.GetSolo().GetStoredValue(), 0);
}

TEST(PanGainMatrix, FollowsTheConstantPowerLaw)
{
    // The values beyond -1 and 1 check the clamping, and -0.01, 0 and 0.25 lie around the point
    // where the two halves of the law meet.
    const float pans[] = {-2.0f, -1.0f, -0.5f, -0.01f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f};
    for (float gain : {1.0f, 0.5f}) {
        for (float pan : pans) {
            const std::array<float, 4> matrix = PanGainMatrix(pan, gain);
            const std::array<double, 4> expected = PanLaw(pan, gain);
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(matrix[i], expected[i], 1e-3) << "pan " << pan << " coefficient " << i;
        }
    }
    // Compared exactly, not within a tolerance: a centred signal must pass with no crosstalk at
    // all, whereas the cosine computed in PanLaw leaves a tiny remainder there.
    const std::array<float, 4> centre = PanGainMatrix(0.0f, 0.8f);
    EXPECT_EQ(centre, (std::array<float, 4>{0.8f, 0.0f, 0.0f, 0.8f}));
}

TEST_F(TrackTest, TheOutputFollowsVolumePanAndTheSwitchedControllers)
{
    struct Case
    {
        const char* name;
        int volume; // tenths of a dB
        int pan;    // -100..100
        int cc7, cc10, cc11;
        bool enable7, enable10, enable11;
    };
    // Cases with a switch off often give that controller an extreme value, so that using it by
    // mistake would show. For "cc11 at 65" the gain is 10^(-30 / 200) = 0.708 times 0.508 squared,
    // about 0.183.
    const Case cases[] = {
        {"unity, centre", 0, 0, 127, 64, 127, true, true, true},
        {"volume -6 dB, pan right", -60, 50, 127, 64, 127, false, false, false},
        {"cc7 at 64 is a quarter", 0, 0, 64, 64, 127, true, false, false},
        {"cc7 at 0 is silence", 0, 0, 0, 64, 127, true, false, false},
        {"cc7 ignored when off", 0, 0, 0, 64, 127, false, false, false},
        {"cc11 at 65", -30, -20, 127, 64, 65, false, false, true},
        {"cc10 at 127 is hard right", 0, -70, 127, 127, 127, false, true, false},
        {"cc10 at 1 is hard left", 0, 30, 127, 1, 127, false, true, false},
        {"cc10 at 0 is hard left", 0, 30, 127, 0, 127, false, true, false},
        {"cc10 at 96", 0, -30, 127, 96, 127, false, true, false},
        {"cc10 off", 0, -30, 127, 0, 127, false, false, false},
        {"volume -85 dB is silence", -850, 0, 127, 64, 127, true, true, true},
    };
    MixerMidiControl control("Mixer MIDI Control", true, false);
    TestSoundingData* data = Attach(&control);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        track->GetOutput().GetVolume().SetValue(IntValue(c.volume), kChangeModeDirect);
        track->GetOutput().GetPan().SetValue(IntValue(c.pan), kChangeModeDirect);
        // Every case sets all the switches and sends all three controllers, because the track and
        // its data are shared by the loop and would otherwise keep values from the case before.
        control.GetCc7Switch().SetValue(IntValue(c.enable7), kChangeModeDirect);
        control.GetCc10Switch().SetValue(IntValue(c.enable10), kChangeModeDirect);
        control.GetCc11Switch().SetValue(IntValue(c.enable11), kChangeModeDirect);
        // Sent to the common values only; voice keeps its initial state, so the expected gain is
        // reached only if the output reads the common set.
        data->common.ProcessMidiMessage(Message({0xB0, 7, uint8_t(c.cc7)}));
        data->common.ProcessMidiMessage(Message({0xB0, 10, uint8_t(c.cc10)}));
        data->common.ProcessMidiMessage(Message({0xB0, 11, uint8_t(c.cc11)}));

        ASSERT_TRUE(track->ComputeMixerOutputs());

        // Volume is in tenths of a dB, so the usual dB / 20 becomes a division by 200: -60 gives
        // 0.501. The lowest setting, -850, counts as true zero and not as 10^-4.25.
        double g = c.volume <= -850 ? 0.0 : std::pow(10.0, c.volume / 200.0);
        double p = c.pan / 100.0;
        if (c.enable7)
            g *= CurveOf(c.cc7) * CurveOf(c.cc7);
        if (c.enable10)
            p = PanMove(p, c.cc10);
        if (c.enable11)
            g *= CurveOf(c.cc11) * CurveOf(c.cc11);
        const std::array<double, 4> expected = PanLaw(p, g);
        const MixerSignalEntry& out = ChannelOf(*data).output;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(out.matrix[i], expected[i], 1e-3) << "coefficient " << i;
        // The last output gain includes volume and controllers but not the pan, so it is compared
        // with g and not with a matrix entry.
        EXPECT_NEAR(track->GetOutput().GetLastOutputGain(), g, 1e-5);
        EXPECT_EQ(out.type, EngineSignal::kOutputPort);
        EXPECT_EQ(out.index, 0);
    }
}

TEST_F(TrackTest, SendsFollowTheFaderAndUnusedSendEntriesAreCleared)
{
    TestSoundingData* data = Attach();
    MixerChannelState& channel = ChannelOf(*data);
    // Entry 3 is filled with a target and a full matrix beforehand, so that clearing it can be
    // seen. Only two sends exist, so entries 2 and 3 are unused.
    channel.sends[3].type = 3;
    channel.sends[3].matrix = {1, 1, 1, 1};
    track->GetSends().CreateChildObjects(-1, 2, kChangeModeDirect);
    Track::OutputPath* send = track->GetSends().GetSend(1);
    send->GetVolume().SetValue(IntValue(-60), kChangeModeDirect);
    send->GetPan().SetValue(IntValue(40), kChangeModeDirect);
    send->GetSelector().SetValue(IntValue(1), kChangeModeDirect);
    track->GetOutput().GetVolume().SetValue(IntValue(-30), kChangeModeDirect);
    track->GetOutput().GetPan().SetValue(IntValue(-50), kChangeModeDirect);
    track->ComputeMixerOutputs();

    const std::array<double, 4> m = PanLaw(-0.5, std::pow(10.0, -30 / 200.0));
    const std::array<double, 4> s = PanLaw(0.4, std::pow(10.0, -60 / 200.0));
    // A send takes the signal after the track's own fader and pan, so its matrix is the output
    // matrix followed by the send's. Here m is about {0.708, 0, 0.501, 0.501} and s about {0.405,
    // 0.295, 0, 0.501}, so the first coefficient is 0.708 * 0.405 = 0.287.
    const std::array<double, 4> expected = {m[0] * s[0] + m[1] * s[2], m[0] * s[1] + m[1] * s[3],
                                            m[3] * s[2] + m[2] * s[0], m[3] * s[3] + m[2] * s[1]};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(channel.sends[1].matrix[i], expected[i], 1e-3) << "coefficient " << i;
    EXPECT_EQ(channel.sends[1].type, EngineSignal::kOutputPort);
    EXPECT_EQ(channel.sends[0].matrix, (std::array<float, 4>{0, 0, 0, 0})) << "a send at minus infinity";
    for (size_t i : {size_t(2), size_t(3)}) {
        EXPECT_EQ(channel.sends[i].type, 0);
        EXPECT_EQ(channel.sends[i].matrix, (std::array<float, 4>{0, 0, 0, 0}));
    }
    EXPECT_FLOAT_EQ(channel.fadeGain, 1.0f) << "full transition level";
}

TEST_F(TrackTest, AMutedTrackOrOneLeftOutOfASoloKeepsItsTargetsButSoundsNothing)
{
    TestSoundingData* data = Attach();
    track->GetSends().CreateChildObjects(-1, 1, kChangeModeDirect);
    // The send is raised from its silent default; otherwise its matrix would be zero even without
    // the mute.
    track->GetSends().GetSend(0)->GetVolume().SetValue(IntValue(0), kChangeModeDirect);
    track->GetSends().GetSend(0)->GetSelector().SetValue(IntValue(1), kChangeModeDirect);
    MixerChannelState& channel = ChannelOf(*data);
    const std::array<float, 4> silent{0, 0, 0, 0};

    track->GetMute().SetValue(IntValue(1), kChangeModeDirect);
    track->ComputeMixerOutputs();
    EXPECT_EQ(channel.output.matrix, silent);
    EXPECT_EQ(channel.sends[0].matrix, silent);
    EXPECT_EQ(channel.output.type, EngineSignal::kOutputPort);
    EXPECT_EQ(channel.sends[0].type, EngineSignal::kOutputPort);

    track->GetMute().SetValue(IntValue(0), kChangeModeDirect);
    // Sets the performance's flag directly in place of soloing a second track. This track's own
    // Solo is still off here, so it has to fall silent.
    performance.SetSoloActive(true);
    track->ComputeMixerOutputs();
    EXPECT_EQ(channel.output.matrix, silent) << "not soloed while another track is";
    track->GetSolo().SetValue(IntValue(1), kChangeModeDirect);
    track->ComputeMixerOutputs();
    EXPECT_FLOAT_EQ(channel.output.matrix[0], 1.0f);
    performance.SetSoloActive(false);
}

TEST_F(TrackTest, ComputingTheOutputsAllocatesNothing)
{
    Attach();
    track->GetSends().CreateChildObjects(-1, 4, kChangeModeDirect);
    // One call outside the measured window lets any first-time work finish, so the window sees
    // only repeated blocks.
    track->ComputeMixerOutputs();
    // Without the hooks no allocation would be counted and the test would pass without checking
    // anything, so it is skipped.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    {
        // The window covers just this scope and is closed before the result is read.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int block = 0; block < 1000; ++block)
            track->ComputeMixerOutputs();
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

TEST_F(TrackTest, ReleasedDataHearOnlyTheEventsThatEndNotes)
{
    // The slot must be active for channel messages to be passed on; the end of this test checks
    // the opposite state.
    holder->SetActivationState(SoundingTrackData::kActive);
    TestSoundingData* first = Attach();
    track->ReleaseCurrentSoundingData();
    TestSoundingData* second = Attach();
    ASSERT_EQ(track->GetReleasedSoundingData().size(), 1u);
    struct Case
    {
        MidiMessage message;
        bool reachesReleased;
    };
    // A note-on with velocity 0 counts as a note-off. Of the controllers tried, 64 (damper), 66
    // (sostenuto), 120 (all sound off) and 123 (all notes off) reach the released data, and pitch
    // bend does too. The modulation wheel, pressure, program changes and new notes go to the
    // current data alone.
    const Case cases[] = {
        {Message({0x90, 60, 100}), false}, {Message({0x80, 60, 0}), true},   {Message({0x93, 60, 0}), true},
        {Message({0xE0, 0, 64}), true},    {Message({0xB0, 64, 127}), true}, {Message({0xB0, 66, 127}), true},
        {Message({0xB0, 120, 0}), true},   {Message({0xB0, 123, 0}), true},  {Message({0xB0, 1, 50}), false},
        {Message({0xA0, 60, 50}), false},  {Message({0xD0, 50}), false},     {Message({0xC0, 5}), false},
    };
    for (const Case& c : cases) {
        // Both records are cleared for each message, so the sizes below count only what that
        // message caused.
        first->heard.clear();
        second->heard.clear();
        track->HandleChannelMessage(7, c.message);
        EXPECT_EQ(second->heard.size(), 1u) << int(c.message.GetStatus());
        EXPECT_EQ(first->heard.size(), c.reachesReleased ? 1u : 0u) << int(c.message.GetStatus());
    }
    holder->SetActivationState(SoundingTrackData::kInactive);
    first->heard.clear();
    track->HandleChannelMessage(7, Message({0x80, 60, 0}));
    EXPECT_TRUE(first->heard.empty()) << "an inactive track passes nothing on";
}

TEST_F(TrackTest, AFourthReleasedDataForcesAnOlderOneToFadeQuickly)
{
    struct Case
    {
        const char* name;
        int idleEntry; // which of the three older entries is quiet, -1 none
        int forced;    // which entry is expected to fade quickly
    };
    const Case cases[] = {{"all sounding: the oldest", -1, 0}, {"a quiet one first", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestSoundingData*> released;
        for (int i = 0; i < 4; ++i) {
            released.push_back(Attach());
            // Marked quiet before its release. In the second case entry 1 must then be chosen
            // although entry 0 is older.
            if (i == c.idleEntry)
                released.back()->idle = true;
            track->ReleaseCurrentSoundingData();
        }
        // The forced data stays in the list: it is told to fade faster, not removed at once.
        ASSERT_EQ(track->GetReleasedSoundingData().size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(released[size_t(i)]->IsFastFade(), i == c.forced) << "entry " << i;
        SoundingTrackDataList detached;
        // Detaching empties the track for the next case and leaves the objects to the caller,
        // which deletes them. Deleting a null entry does nothing.
        track->DetachAllSoundingData(detached);
        EXPECT_EQ(detached.size(), 5u) << "an empty current entry and the four released";
        for (SoundingTrackData* data : detached)
            delete data;
    }
}

TEST_F(TrackTest, ResetAllControllersFeedsEveryResetButBankSelect)
{
    holder->SetActivationState(SoundingTrackData::kActive);
    TestSoundingData* data = Attach();
    // Gives key 60 a pressure that is not zero, so that the zero expected at the end proves the
    // reset.
    track->HandleChannelMessage(1, Message({0xA2, 60, 80}));
    data->heard.clear();
    track->HandleChannelMessage(1, Message({0xB2, 121, 0}));
    // 118 controllers (1 to 119 without 32), pitch bend, channel pressure, 128 key
    // pressures, then the reset itself.
    ASSERT_EQ(data->heard.size(), 118u + 1u + 1u + 128u + 1u);
    // The controllers fill entries 0 to 117, so pitch bend is at 118, channel pressure at 119, and
    // the key pressures start at 120. The lower four bits stay 2, the channel of the reset
    // message.
    EXPECT_EQ(data->heard[118], 0xE2);
    EXPECT_EQ(data->heard[119], 0xD2);
    EXPECT_EQ(data->heard[120], 0xA2);
    EXPECT_EQ(data->heard.back(), 0xB2);
    for (uint8_t bankSelect : {uint8_t(0), uint8_t(32)})
        EXPECT_EQ(std::count(data->controllers.begin(), data->controllers.end(), bankSelect), 0);
    // Volume is among the controllers that are reset, and the check below finds it at 127, full
    // level, not at 0.
    EXPECT_EQ(std::count(data->controllers.begin(), data->controllers.end(), uint8_t(7)), 1);
    EXPECT_EQ(track->GetChannelValues().GetPolyPressureOfKey(60), 0);
    EXPECT_EQ(track->GetChannelValues().GetController(7).value, 127);
    holder->SetActivationState(SoundingTrackData::kInactive);
}

TEST_F(TrackTest, DisableTrackTurnsEnableOff)
{
    track->DisableTrack("Insufficient Fixed Cost For Track");
    EXPECT_EQ(track->GetEnable().GetStoredValue(), 0);
}

} // namespace
} // namespace Corvane
