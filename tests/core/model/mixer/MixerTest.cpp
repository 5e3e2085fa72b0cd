// The engine's mixer: ports and their names, channel slots and chains; the main output's
// master volume and its smoothing; the controller curves and the audio channels of a
// performance with their stored forms. Numbers are checked against the formulas
// written out here.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBusChannel.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "Bus.h"
#include "EngineContext.h"
#include "MainOutputBase.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "MixerDsp.h"
#include "MixerMidiControl.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "SynthLimits.h"

namespace Corvane {
namespace {

// The length comes from the vector, so a message that is cut short, such as the seven-byte volume
// case, can be built as easily as a complete one.
MidiMessage Message(const std::vector<uint8_t>& bytes)
{
    return MidiMessage(bytes.data(), int32_t(bytes.size()));
}

// Two straight pieces that meet at 64: 64 / 128 is 0.5, and (64 - 127) / 126 + 1 is 0.5 as well.
// The upper piece is a little steeper, so that 127 lands exactly on 1.0; 65 gives 1 - 62 / 126,
// about 0.508.
double CurveOf(int v)
{
    return v <= 64 ? v / 128.0 : (v - 127) / 126.0 + 1.0;
}

TEST(Mixer, HasTheMainOutputFoundByItsNamesInAnyLetterCase)
{
    EngineContext context;
    Mixer& mixer = *context.GetMixer();
    EXPECT_EQ(mixer.GetInputs().GetNumPorts(), 0);
    ASSERT_EQ(mixer.GetOutputs().GetNumPorts(), 1);
    EXPECT_EQ(mixer.GetOutputs().GetPort(0)->GetName(), "Main");
    EXPECT_EQ(mixer.GetOutputs().GetPort(0)->GetDisplayName(), "Main Out");
    for (const char* name : {"Main", "MAIN", "main", "Master", "mASTER", ""})
        EXPECT_EQ(mixer.GetOutputs().FindIndexByPortName(name), 0) << '"' << name << '"';
    // A display name is not a key for the lookup, and neither is the beginning of a port name:
    // "Mai" must not find "Main".
    for (const char* name : {"Main Out", "Aux", "Mai"})
        EXPECT_EQ(mixer.GetOutputs().FindIndexByPortName(name), -1) << name;
    EXPECT_EQ(mixer.GetInputs().FindIndexByPortName("Main"), -1) << "an empty list";
    EXPECT_EQ(mixer.GetOutputs().GetPort(1), nullptr);

    // At most four ports of a direction.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(mixer.GetInputs().Add(std::make_unique<AudioInput>("In " + std::to_string(i), "In")));
    // The lookup ignores case among ports added later too, and the index is the order of adding:
    // "In 2" went in third.
    EXPECT_EQ(mixer.GetInputs().FindIndexByPortName("in 2"), 2);
    EXPECT_TRUE(mixer.GetInputs().Add(std::make_unique<AudioInput>("In 3", "In")));
    // The fourth port was still accepted, so this refusal pins the limit at exactly four.
    EXPECT_FALSE(mixer.GetInputs().Add(std::make_unique<AudioInput>("In 4", "In")));
}

TEST(Mixer, HasTwoChannelsPerPerformanceTrackUpToThirtySix)
{
    struct Case
    {
        int32_t tracks;
        int32_t capacity;
    };
    // Two channels per track, capped at 36: 18 tracks reach the cap exactly, and 24 would need 48
    // but get 36. A count of 0 gives the full 36 instead of an empty table.
    for (const Case& c : {Case{5, 10}, Case{10, 20}, Case{18, 36}, Case{24, 36}, Case{0, 36}})
        EXPECT_EQ(Mixer::ChannelCapacityFor(c.tracks), c.capacity) << c.tracks;
}

TEST(Mixer, ChannelSlotsAreTakenLowestFirstAndResetTheirRecords)
{
    EngineContext context;
    Mixer& mixer = *context.GetMixer();
    const int32_t capacity = mixer.GetChannelSlots().GetSlotCount();
    EXPECT_EQ(capacity, Mixer::ChannelCapacityFor(SynthLimits::GetNominalMaxPerformanceTracks()));
    // Taking every slot checks the lowest-first order and also leaves the table full, which the
    // steps below depend on.
    for (int32_t i = 0; i < capacity; ++i)
        ASSERT_EQ(mixer.AllocateChannel(), i);
    EXPECT_EQ(mixer.AllocateChannel(), -1);
    // The pointer is kept across the free and the new allocation, so the checks at the end read
    // the same record that is dirtied here.
    MixerChannelState* state = mixer.GetChannelState(5);
    ASSERT_NE(state, nullptr);
    // Each value differs from what a fresh record holds (gain 1.0, send type 0, no flags), so a
    // field that the allocation forgot to reset would show.
    state->gain = 0.25f;
    state->sends[2].type = 3;
    state->flags = MixerChannelState::kFlagReset;
    const uint32_t allocations = state->allocationCount;
    mixer.FreeChannel(5);
    mixer.FreeChannel(5);        // not in use: ignored
    mixer.FreeChannel(capacity); // out of range: ignored
    // All other slots are still taken, so 5 is the only possible answer. Had the repeated free or
    // the one out of range released anything else, a lower number could come back.
    EXPECT_EQ(mixer.AllocateChannel(), 5);
    // The count survives the reset and grows by one per allocation, while the other fields checked
    // here return to their defaults.
    EXPECT_EQ(state->allocationCount, allocations + 1);
    EXPECT_FLOAT_EQ(state->gain, 1.0f);
    EXPECT_EQ(state->sends[2].type, 0);
    EXPECT_EQ(state->flags, 0u);
    EXPECT_EQ(state->index, -1);
}

TEST(Mixer, ChainsLinkTheSlotsOfATransitionSlotInOrder)
{
    EngineContext context;
    Mixer& mixer = *context.GetMixer();
    MixerChannelTable& table = *context.GetMixerChannelTable();
    // The slots are deliberately out of numerical order, so the links can only come from the order
    // of the calls: 3, then 1, then 4.
    for (int32_t slot : {3, 1, 4})
        mixer.AppendToChain(0, slot);
    EXPECT_EQ(table.GetChain(0).head, 3);
    EXPECT_EQ(table.GetChain(0).tail, 4);
    EXPECT_EQ(mixer.GetChannelState(3)->next, 1);
    EXPECT_EQ(mixer.GetChannelState(1)->next, 4);
    EXPECT_EQ(mixer.GetChannelState(4)->next, -1);
    EXPECT_EQ(mixer.GetChannelState(3)->previous, -1);
    EXPECT_EQ(mixer.GetChannelState(1)->previous, 3);
    EXPECT_EQ(mixer.GetChannelState(4)->previous, 1);
    EXPECT_EQ(table.GetChain(1).head, -1) << "the other transition slot's chain";
    mixer.ClearChain(0);
    // Clearing has to unlink every member as well as the head and tail; a leftover link would
    // still lead from one old member to another.
    for (int32_t slot : {3, 1, 4}) {
        EXPECT_EQ(mixer.GetChannelState(slot)->next, -1);
        EXPECT_EQ(mixer.GetChannelState(slot)->previous, -1);
    }
    EXPECT_EQ(table.GetChain(0).head, -1);
    EXPECT_EQ(table.GetChain(0).tail, -1);
}

// A product's main output: two gains and a processor that writes a constant block.
class TestMainOutput : public MainOutputBase
{
public:
    // With a block of ones, each output sample equals the smoothed gain itself, so the smoothing
    // test can compare samples with the gain formula directly.
    class ConstantProcessor : public Processor
    {
    public:
        void Render(EngineContext*, float*, float* block) override
        {
            for (int i = 0; i < MixerDsp::kSamplesPerBlock; ++i)
                block[i] = 1.0f;
        }
    };

    using MainOutputBase::MainOutputBase;

protected:
    // Both gains start at unity; element 0 is the master gain that the volume message writes and
    // the processor moves toward.
    std::unique_ptr<float[]> CreateGains() override
    {
        auto made = std::make_unique<float[]>(2);
        made[0] = 1.0f;
        made[1] = 1.0f;
        return made;
    }
    std::unique_ptr<Processor> CreateProcessor() override
    {
        auto made = std::make_unique<ConstantProcessor>();
        // Master volume messages take effect only while this flag is set; the message test clears
        // it at its end to see one ignored.
        made->masterVolumeFlag = 1;
        return made;
    }
    void InitialiseBlock(float*) override {}
    void UpdateBlock(float*) override {}
};

// The 14-bit value travels as two 7-bit halves, low half first: 8192 becomes 0x00, 0x40 and 16383
// becomes 0x7F, 0x7F. Values must stay within 0 to 16383, or the high half would no longer fit in
// seven bits.
std::vector<uint8_t> MasterVolume(uint8_t device, int32_t value)
{
    return {0xF0, 0x7F, device, 0x04, 0x01, uint8_t(value & 0x7F), uint8_t(value >> 7), 0xF7};
}

TEST(MainOutput, TheMasterVolumeMessageSetsTheMasterGain)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> message;
        bool taken;
        int32_t value;
    };
    // Device 0x7F and device 0 are both accepted, while device 5 is not. Each of the last three
    // cases departs from a valid message in one respect: the missing end byte, the second
    // sub-identifier, or the 0x7E in place of 0x7F.
    const Case cases[] = {
        {"full", MasterVolume(0x7F, 16383), true, 16383},
        {"half travel", MasterVolume(0, 8192), true, 8192},
        {"silence", MasterVolume(0x7F, 0), true, 0},
        {"another device", MasterVolume(5, 100), false, 0},
        {"seven bytes", {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40}, false, 0},
        {"another sub-identifier", {0xF0, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7}, false, 0},
        {"not universal real-time", {0xF0, 0x7E, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, false, 0},
    };
    EngineContext context;
    TestMainOutput output(&context);
    output.Initialise();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gain is put back before each case, so a refused message is recognised by 0.5 staying
        // in place. No accepted value in the table gives 0.5: half travel squares to about 0.25.
        output.GetGains()[0] = 0.5f;
        output.HandleMasterVolumeMessage(Message(c.message));
        const float v = float(c.value);
        // The gain is the square of the travel, (v / 16383) squared, so 8192 gives about 0.25 and
        // not 0.5.
        const float expected = c.taken ? v * v * (1.0f / (16383.0f * 16383.0f)) : 0.5f;
        EXPECT_NEAR(output.GetGains()[0], expected, 1e-6f);
    }
    output.HandleMasterVolumeMessage(Message(MasterVolume(0x7F, 16383)));
    // An exact comparison, because the tolerance in the loop would let through a full-travel gain
    // that rounding had left just below one.
    EXPECT_EQ(output.GetGains()[0], 1.0f) << "exactly unity";
    output.GetProcessor()->masterVolumeFlag = 0;
    output.HandleMasterVolumeMessage(Message(MasterVolume(0x7F, 0)));
    EXPECT_EQ(output.GetGains()[0], 1.0f) << "ignored without the master-volume flag";
}

TEST(MainOutput, TheGainMovesAFractionOfTheWayEveryFrame)
{
    EngineContext context;
    TestMainOutput output(&context);
    output.Initialise();
    MainOutputBase::Processor& processor = *output.GetProcessor();
    // The smoothed gain starts at one end and the target lies at the other, so the block shows a
    // pure decay.
    processor.smoothedGain = 1.0;
    output.GetGains()[0] = 0.0f;
    MixerDsp dsp(nullptr);
    dsp.RestoreInternalBuffers();
    processor.ProcessBlock(nullptr, dsp, output.GetGains());
    double expected = 1.0;
    for (int frame = 0; frame < MixerDsp::kFramesPerBlock; ++frame) {
        // The step comes before the comparison because the gain moves before it is applied: the
        // first frame already has 255 / 256, the second about 0.9922. Both sides of a frame share
        // one step.
        expected += (0.0 - expected) / 256.0;
        EXPECT_FLOAT_EQ(dsp.GetOutput()[2 * frame], float(expected)) << frame;
        EXPECT_FLOAT_EQ(dsp.GetOutput()[2 * frame + 1], float(expected)) << frame;
    }
    EXPECT_FLOAT_EQ(dsp.GetOutput()[0], 255.0f / 256.0f);
    EXPECT_TRUE(dsp.IsOutputCleared());
    // The state is kept in double precision and compared as such; a restart from a rounded or
    // reset value would break the curve at the block boundary.
    EXPECT_DOUBLE_EQ(processor.smoothedGain, expected) << "carried to the next block";
}

TEST(MixerMidiControl, TheControllerCurveAndPanMoveFollowTheirFormulas)
{
    for (int v = 0; v <= 127; ++v) {
        EXPECT_NEAR(ControllerGainFactor(v), CurveOf(v), 1e-6) << v;
        for (float pan : {-1.0f, -0.3f, 0.0f, 0.6f, 1.0f}) {
            // The distance from the centre: 64 gives 0, 127 gives 1 and 1 gives -1. Without the
            // limit, 0 would give -64 / 63 and push the pan past the left end; with it, 0 and 1
            // both mean fully left.
            const double d = std::max(v - 64, -63) / 63.0;
            // The move scales the room left on that side, so the result stays within -1 to 1. For
            // a pan of 0.6, controller value 127 gives 0.6 + 0.4 = 1 and value 1 gives 0.6 - 1.6 =
            // -1.
            const double moved = d > 0 ? pan + d * (1 - pan) : pan + d * (pan + 1);
            EXPECT_NEAR(ApplyControllerPan(pan, v), moved, 1e-6) << v << " " << pan;
        }
    }
    EXPECT_FLOAT_EQ(ControllerGainFactor(64), 0.5f);
    EXPECT_FLOAT_EQ(ControllerGainFactor(127), 1.0f);
    EXPECT_FLOAT_EQ(ControllerGainFactor(0), 0.0f);
    EXPECT_NEAR(ControllerGainFactor(65), 0.508, 1e-3);
}

TEST(MixerMidiControl, AMissingSwitchReadsAsItsDefault)
{
    MixerMidiControl control("Mixer MIDI Control", true, true);
    TavuProtocolMessage::MixerMidiControl stored;
    // Only one switch is stored, and with the opposite of its default, so the read must tell a
    // stored false from a switch that is absent.
    stored.mutable_enable_cc7()->set_value(false);
    control.ReadFromMessage(stored);
    EXPECT_FALSE(control.IsCc7Enabled());
    EXPECT_TRUE(control.IsCc10Enabled());
    EXPECT_TRUE(control.IsCc11Enabled());
    MixerMidiControl withoutPan("Mixer MIDI Control", false, false);
    EXPECT_FALSE(withoutPan.HasPanSwitch());
    EXPECT_EQ(withoutPan.GetNumChildren(), 2);
    TavuProtocolMessage::MixerMidiControl written;
    withoutPan.WriteToMessage(written);
    // A control without a pan switch leaves the field out altogether instead of storing it as off.
    EXPECT_FALSE(written.has_enable_cc10());
}

class AudioChannelTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse: the performance needs the context,
    // and the reference needs the performance. Changing the order would leave one of them using an
    // object that does not exist yet.
    EngineContext context;
    Performance performance{"Pool Object", &context};
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
};

TEST_F(AudioChannelTest, AnOutputChannelHasItsChildrenInOrder)
{
    EXPECT_EQ(Testing::ChildNames(main),
              (std::vector<std::string>{"Use Global MIDI Channel", "MIDI Channel", "Mixer MIDI Control",
                                        "Pre-Fader Effects", "Volume", "Post-Fader Effects"}));
    EXPECT_EQ(main.GetUseGlobalMidiChannel().GetStoredValue(), 1);
    EXPECT_EQ(main.GetMidiChannel().GetStoredValue(), 0);
    EXPECT_EQ(main.GetVolume().GetStoredValue(), 0);
    EXPECT_FALSE(main.GetMixerMidiControl().HasPanSwitch());
    EXPECT_FALSE(main.GetMixerMidiControl().IsCc7Enabled());
    EXPECT_EQ(main.GetTypeName(), "AudioOutputChannel");
    EXPECT_EQ(Performance::FindParentPerformance(&main), &performance);
    EXPECT_EQ(main.GetChannelValues().GetPerformance(), &performance);
}

TEST_F(AudioChannelTest, TheOutputGainFollowsVolumeAndTheSwitchedControllers)
{
    struct Case
    {
        int volume;
        int cc7, cc11;
        bool enable7, enable11;
    };
    // The volume is in tenths of a decibel: -60 is -6 dB, a factor of about 0.501, and -850 is the
    // bottom, where the gain is exactly 0. Controllers that are switched off do not count, so the
    // fourth case gives 1.0 although both controllers are at 0.
    const Case cases[] = {{0, 127, 127, true, true}, {0, 64, 127, true, false},  {0, 0, 127, true, false},
                          {0, 0, 0, false, false},   {-60, 100, 70, true, true}, {-850, 127, 127, true, true},
                          {60, 127, 65, false, true}};
    for (const Case& c : cases) {
        main.GetVolume().SetValue(IntValue(c.volume), kChangeModeDirect);
        main.GetMixerMidiControl().GetCc7Switch().SetValue(IntValue(c.enable7), kChangeModeDirect);
        main.GetMixerMidiControl().GetCc11Switch().SetValue(IntValue(c.enable11), kChangeModeDirect);
        // Both controllers are sent in every case, even when switched off, since the channel
        // values live on from one case to the next.
        main.GetCommonChannelValues().ProcessMidiMessage(Message({0xB0, 7, uint8_t(c.cc7)}));
        main.GetCommonChannelValues().ProcessMidiMessage(Message({0xB0, 11, uint8_t(c.cc11)}));
        // Each enabled controller enters as the square of its curve: value 64 alone gives 0.25. At
        // -60 with 100 and 70 the product is about 0.501 * 0.617 * 0.300, or 0.093.
        double g = c.volume <= -850 ? 0.0 : std::pow(10.0, c.volume / 200.0);
        if (c.enable7)
            g *= CurveOf(c.cc7) * CurveOf(c.cc7);
        if (c.enable11)
            g *= CurveOf(c.cc11) * CurveOf(c.cc11);
        EXPECT_NEAR(main.ComputeGain(), g, 1e-5) << c.volume << " " << c.cc7 << " " << c.cc11;
    }
}

// The main output's block and the channel's gain run on the audio threads (the master
// volume message arrives on the MIDI thread and goes through the engine call queue).
TEST_F(AudioChannelTest, TheBlockStepsAllocateNothing)
{
    TestMainOutput output(&context);
    output.Initialise();
    MixerDsp dsp(nullptr);
    dsp.RestoreInternalBuffers();
    output.HandleMasterVolumeMessage(Message(MasterVolume(0x7F, 9000)));
    // Built ahead of the measured window, because the byte vector behind it allocates.
    const MidiMessage cc7 = Message({0xB0, 7, 90});
    main.GetMixerMidiControl().GetCc7Switch().SetValue(IntValue(1), kChangeModeDirect);
    output.GetProcessor()->ProcessBlock(nullptr, dsp, output.GetGains());
    // Without the hooks nothing is counted, and the test would pass without having shown anything.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    double gain = 0.0;
    {
        // The window lasts until the closing brace, so the expectations that follow are outside it
        // and may allocate.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int block = 0; block < 1000; ++block) {
            output.GetProcessor()->ProcessBlock(nullptr, dsp, output.GetGains());
            main.GetCommonChannelValues().ProcessMidiMessage(cc7);
            gain += main.ComputeGain();
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    EXPECT_GT(gain, 0.0);
}

TEST_F(AudioChannelTest, TheStoredFormsOfTheChannelsReadBackAndFillTheirGaps)
{
    Mixer& mixer = *context.GetMixer();
    mixer.GetInputs().Add(std::make_unique<AudioInput>("Line In", "Line"));
    // A second performance is made after the port was added, and its first input channel carries
    // that port's name; the fixture's performance was built while the mixer had no inputs.
    Performance withInput("Pool Object", &context);
    AudioInputChannel& input = *withInput.GetAudioInputs().GetChannel(0);
    EXPECT_STREQ(input.GetName(), "Line In");
    EXPECT_EQ(Testing::ChildNames(input), (std::vector<std::string>{"Use Global MIDI Channel", "MIDI Channel"}));

    // The global switch is left out on purpose. An input channel reads the gap as off and an
    // output channel, further down, as on, so the two defaults must not be merged.
    TavuProtocolMessage::AudioInputChannel storedInput;
    storedInput.set_midi_channel(5);
    input.ReadFromMessage(storedInput);
    EXPECT_EQ(input.GetMidiChannel().GetStoredValue(), 5);
    EXPECT_EQ(input.GetUseGlobalMidiChannel().GetStoredValue(), 0) << "its own channel, whatever it was";
    TavuProtocolMessage::AudioInputChannel writtenInput;
    input.WriteToMessage(writtenInput);
    EXPECT_EQ(writtenInput.target_port_name(), "Line In");
    EXPECT_EQ(writtenInput.midi_channel(), 5);
    EXPECT_EQ(input.GetEffectiveMidiChannel(), 5);
    EXPECT_FALSE(input.IsOnGlobalMidiChannel());
    input.GetMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_TRUE(input.IsOnGlobalMidiChannel()) << "the same channel as the global one";

    // An output channel without the global switch stored turns it on and drops its modulations.
    main.GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    // With the switch off the channel's own number counts. This puts the output in a state that
    // differs from both the stored message and the default, so the read has something to change.
    main.GetMidiChannel().SetValue(IntValue(9), kChangeModeDirect);
    EXPECT_EQ(main.GetEffectiveMidiChannel(), 9);
    TavuProtocolMessage::AudioOutputChannel storedOutput;
    storedOutput.set_midi_channel(2);
    // Both racks are stored with an EQ, but only the pre-fader rack writes one back.
    storedOutput.mutable_post_fader_effect_rack()->mutable_eq();
    storedOutput.mutable_post_fader_effect_rack()->add_effect();
    storedOutput.mutable_pre_fader_effect_rack()->mutable_eq();
    main.ReadFromMessage(storedOutput);
    EXPECT_EQ(main.GetUseGlobalMidiChannel().GetStoredValue(), 1);
    EXPECT_EQ(main.GetEffectiveMidiChannel(), 0) << "the global channel";
    TavuProtocolMessage::AudioOutputChannel writtenOutput;
    main.WriteToMessage(writtenOutput);
    EXPECT_EQ(writtenOutput.target_port_name(), "Main");
    // The channel's own number is kept and written although the global switch hides it; the
    // effective channel is 0 at this point.
    EXPECT_EQ(writtenOutput.midi_channel(), 2);
    EXPECT_FALSE(writtenOutput.post_fader_effect_rack().has_eq()) << "the post-fader rack has no EQ";
    EXPECT_EQ(writtenOutput.post_fader_effect_rack().effect_size(), 1);
    EXPECT_TRUE(writtenOutput.pre_fader_effect_rack().has_eq());
    // The single effect in the post-fader rack is counted; the pre-fader EQ is not an insert.
    EXPECT_EQ(main.CountInsertEffects(), 1);
    EXPECT_EQ(performance.GetAudioOutputs().CountInsertEffects(), 1);

    main.ResetToDefaults();
    EXPECT_EQ(main.CountInsertEffects(), 0);
    EXPECT_EQ(main.GetUseGlobalMidiChannel().GetStoredValue(), 1);
    input.ResetToDefaults();
    EXPECT_EQ(input.GetUseGlobalMidiChannel().GetStoredValue(), 0);
    EXPECT_EQ(input.GetMidiChannel().GetStoredValue(), 0);
}

TEST(BusStoredForm, TheNameReadsBackAndAMissingOneIsEmpty)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    BusList& buses = performance.GetBusList();
    buses.CreateChildObjects(-1, 1, kChangeModeDirect);
    Bus& bus = *buses.GetTypedChild(0);
    bus.GetNameParameter().SetValue(TextValue("FX Return"), kChangeModeDirect);
    TavuProtocolMessage::Performance_Bus written;
    bus.WriteToMessage(written);
    EXPECT_EQ(written.name().value(), "FX Return");
    // An empty message clears the name instead of keeping the old one, so the read after it shows
    // that the name really comes from the stored form.
    bus.ReadFromMessage(TavuProtocolMessage::Performance_Bus());
    EXPECT_EQ(bus.GetNameText(), "");
    bus.ReadFromMessage(written);
    EXPECT_EQ(bus.GetNameText(), "FX Return");
    EXPECT_EQ(bus.GetTypeName(), "Bus");
}

TEST(MixerSignalSelector, ItsIdentifierNamesThePortOrTheBusAndReadsBack)
{
    EngineContext context;
    Performance performance("Pool Object", &context);
    performance.GetBusList().CreateChildObjects(-1, 2, kChangeModeDirect);
    OutputBusSelector selector("Bus", &performance, 0, nullptr);
    // The middle number is the bus index: {2, 1, 0} is the second bus, and {2, 0, 0} is the one
    // shown as "(Bus 0)" further down.
    const int32_t secondBus = selector.EncodePosition({2, 1, 0});
    struct Case
    {
        int32_t value;
        TavuProtocolMessage::MixerSignalIdentifier::SignalType type;
    };
    const Case cases[] = {{0, TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OFF},
                          {secondBus, TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_BUS}};
    for (const Case& c : cases) {
        selector.SetValue(IntValue(c.value), kChangeModeDirect);
        TavuProtocolMessage::MixerSignalIdentifier identifier;
        selector.WriteIdentifier(identifier);
        EXPECT_EQ(identifier.type(), c.type);
        // A separate selector reads the identifier, so the value must have travelled through the
        // message.
        OutputBusSelector other("Bus", &performance, 0, nullptr);
        other.ReadIdentifier(identifier);
        EXPECT_EQ(other.GetStoredValue(), c.value);
    }
    // Read while detached, the bus waits for the performance.
    TavuProtocolMessage::MixerSignalIdentifier bus;
    bus.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_BUS);
    // The identifier holds the plain bus index, not the encoded position; index 1 has to come out
    // as the value of secondBus.
    bus.set_index(1);
    OutputBusSelector detached("Bus", nullptr, 0, nullptr);
    detached.ReadIdentifier(bus);
    EXPECT_TRUE(detached.HasPendingIdentifier());
    // Attaching the performance resolves the waiting identifier; until then there is no bus list
    // to look the index up in.
    detached.SetPerformance(&performance);
    EXPECT_FALSE(detached.HasPendingIdentifier());
    EXPECT_EQ(detached.GetStoredValue(), secondBus);
    EXPECT_EQ(detached.GetChoiceText(0), "None");
    EXPECT_EQ(detached.GetChoiceText(detached.EncodePosition({2, 0, 0})), "(Bus 0)") << "a bus without a name";
    // A bus that does not exist selects nothing.
    bus.set_index(5);
    // The performance has two buses, so index 5 matches none. The selector is attached now, and
    // the failed lookup replaces the earlier choice with 0 and does not leave the second bus
    // selected.
    detached.ReadIdentifier(bus);
    EXPECT_EQ(detached.GetStoredValue(), 0);
}

} // namespace
} // namespace Corvane
