// The engine's MIDI input against a running server: the instrument's own keys echoed to
// "External MIDI" with the performance's transposition and every note-off matched to its
// note-ons, the identity request a client sends answered, other SysEx reaching the
// product and the preferences, and the curves that shape the instrument's own input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Message/EventMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "EventManager.h"
#include "MidiCurveTable.h"
#include "MidiDeviceGroup.h"
#include "MidiInputDevice.h"
#include "MidiStatus.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "ProductMidiHandler.h"
#include "QmtManager.h"
#include "ServerTestSupport.h"
#include "SubrateEventProcessor.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace engine_midi_input_test {
namespace {

using namespace TavuProtocolMessage;
using Bytes = std::vector<uint8_t>;

// Drives the engine's MIDI input from two sides, as keys of the instrument and as messages of a
// client, and checks what is echoed, answered, routed and shaped. The fixture starts a server,
// installs a performance and waits until it sounds, then attaches a fake keyboard and an output
// that captures what the engine sends. Tests set preferences, send bytes and take the captured
// messages. Two further tests render blocks offline on the test's own thread to watch allocation
// and exceptions, and the last one pins values of the curve table.
constexpr int32_t kMidiDeadlineMs = 10000;
// Stands at index 1 of a SysEx message, right after 0xF0. The handler below compares that byte,
// and the identity reply carries the same value.
constexpr uint8_t kOwnManufacturer = 0x7D;

MidiMessage Bytes2Message(const Bytes& bytes)
{
    return MidiMessage(bytes.data(), int32_t(bytes.size()));
}

// The condition runs on the calling thread, at least once, and the deadline is looked at only
// between two calls, so a condition that blocks is not cut short.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the engine sends to "External MIDI".
class CapturingOutput : public MidiOutputDevice
{
public:
    CapturingOutput() : MidiOutputDevice(nullptr, "Capture") {}
    // Copies the bytes under the lock: the engine may send from a thread other than the test's,
    // and the message need not outlive the call.
    void Send(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }
    // Swapping under the lock reads and empties in one step, so a message sent meanwhile lands
    // either in this result or in the next one, never in neither.
    std::vector<Bytes> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Bytes> taken;
        taken.swap(sent);
        return taken;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }

private:
    std::mutex mutex;
    std::vector<Bytes> sent;
};

// Takes the SysEx of its own manufacturer and counts program changes.
class OwnSysExHandler : public ProductMidiHandler
{
public:
    // Returning false leaves the message to whoever comes next, which is how a tuning message gets
    // past the product to the preferences. The length is checked first because index 1 is read.
    bool HandleSysEx(const MidiMessage& message) override
    {
        if (message.GetLength() < 2 || message.GetData()[1] != kOwnManufacturer)
            return false;
        ++taken;
        return true;
    }
    // Atomic because a client's message is handled on a worker while the test reads the count.
    std::atomic<int> taken{0};
};

// A product that answers the identity request and handles its own SysEx.
class IdentityProduct : public Testing::HarnessProduct
{
public:
    // Sent in the reply as two 7-bit bytes, low part first: 0x0123 & 0x7F is 0x23 and 0x0123 >> 7
    // is 0x02. The member code 0x0045 gives 0x45 and 0x00 the same way.
    int GetIdentityFamilyCode() override { return 0x0123; }
    int GetIdentityMemberCode() override { return 0x0045; }
    // Holds the context's lock while it reads the channel that goes into the reply as the device
    // number, with 0 when there are no preferences. When the product does not answer, the reply is
    // left untouched.
    bool MakeIdentityReply(Engine* engine, std::vector<uint8_t>& reply) override
    {
        if (!answers.load())
            return false;
        ContextWriteLock lock(engine->GetContext());
        SystemPreferences* preferences = engine->GetSystemPreferences();
        reply = BuildIdentityReply(preferences != nullptr ? preferences->GetGlobalChannelValue() : 0, kOwnManufacturer);
        return true;
    }
    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext*) override
    {
        auto made = std::make_unique<OwnSysExHandler>();
        // Ownership leaves with the return value; the product keeps a plain pointer for the tests
        // to look through, good for as long as the new owner keeps the handler.
        handler = made.get();
        return made;
    }
    // Atomic because a test switches it while the server is running.
    std::atomic<bool> answers{true};
    OwnSysExHandler* handler = nullptr;
};

class EngineMidiInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<Testing::RunningServer>();
        ASSERT_TRUE(server->WaitForSynthRunning());
        engine = server->GetContext().GetEngine();
        ASSERT_NE(engine, nullptr);
        preferences = engine->GetSystemPreferences();
        ASSERT_NE(preferences, nullptr);
        performance = Corvane::Testing::MakeEngineOwned<Performance>("Performance", &server->GetContext());
        // The use is added and the performance installed within one edit, in that order, so the
        // manager never receives a performance without a use.
        server->Edit([&] {
            performance->AddUse();
            server->GetContext().GetQmtManager()->InstallInSlot(performance.get(), 0);
        });
        // The state is read by a call placed in the engine's own queue, not straight from this
        // thread. Starting from kIdle, a read that did not happen counts as not sounding yet.
        ASSERT_TRUE(WaitUntil([&] {
            QmtStateMachine::State state = QmtStateMachine::kIdle;
            server->GetContext().GetEngineCallQueue().CallAndWait([&] { state = performance->GetState(); });
            return state == QmtStateMachine::kSounding;
        }));
        // Both groups receive the address of a fixture member, so TearDown has to take them out
        // again before the fixture is destroyed.
        engine->GetExternalMidi()->AddOutput(&capture);
        engine->GetInternalMidi()->AddInput(&keys);
        channel = server->CreateChannel(false);
        stub = std::make_unique<EventService_Stub>(channel.get());
    }
    // Runs even when an assertion ended SetUp early, hence the null checks. The order is the
    // reverse of the building: the stub goes before its channel, the devices leave their groups
    // while the engine lives, and the manager is shut down before the performance it was given.
    // The performance was made with the server's context, so it goes before the server.
    void TearDown() override
    {
        stub.reset();
        channel.reset();
        if (engine != nullptr) {
            engine->GetInternalMidi()->RemoveInput(&keys);
            engine->GetExternalMidi()->RemoveOutput(&capture);
        }
        if (performance)
            server->Edit([&] { server->GetContext().GetQmtManager()->Shutdown(); });
        performance.reset();
        server.reset();
    }

    // A key of the instrument's own keyboard.
    void Key(const Bytes& bytes) { keys.HandleIncomingMessage(&keys, Bytes2Message(bytes), 0); }
    // The string is built from a range, so zero bytes inside a message survive. The result tells
    // that the server accepted the message, not that anything answered it.
    QueryResult Raw(const Bytes& bytes)
    {
        RawMidiMessageRequest request;
        request.set_midi_message(std::string(bytes.begin(), bytes.end()));
        RawMidiMessageResponse response;
        stub->RawMidiMessage(request, &response, kMidiDeadlineMs);
        return response.result();
    }
    // Changes a preference or performance parameter inside a server edit, and returns when the
    // edit is done, so a key sent next meets the new value.
    template <typename Parameter>
    void Set(Parameter& parameter, int32_t value)
    {
        server->Edit([&] { parameter.SetValue(IntValue(value), kChangeModeDirect); });
    }

    // As a member it exists before SetUp starts the server and still exists when TearDown ends it.
    // The SysEx test relies on the engine having asked it for a handler by then.
    IdentityProduct product;
    std::unique_ptr<Testing::RunningServer> server;
    Engine* engine = nullptr;
    SystemPreferences* preferences = nullptr;
    Corvane::Testing::EngineOwned<Performance> performance;
    CapturingOutput capture;
    MidiInputDevice keys{nullptr, nullptr, "Keys", 0};
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<EventService_Stub> stub;
};

TEST_F(EngineMidiInputTest, OwnKeysAreEchoedTransposedIntoTheKeyRange)
{
    ASSERT_NE(preferences->GetConvertPosition(), nullptr);
    struct Case
    {
        int32_t convert;
        int32_t transpose;
        int32_t globalChannel;
        uint8_t key;
        Bytes on;
    };
    // The keys arrive on channel 0 and leave on the global channel: with channel 3 and a
    // transposition of 2, key 60 leaves as 0x93, 62. With channel 15 and no transposition, key 0
    // leaves as 0x9F, 0.
    const Case cases[] = {
        {0, 12, 0, 120, {0x90, 120, 100}}, // 132 - 128 = 4; 4 mod 12 + 116 = 120
        {0, -12, 0, 5, {0x90, 5, 100}},    // -7 folds to 5
        {0, 2, 3, 60, {0x93, 62, 100}},    {0, 0, 15, 0, {0x9F, 0, 100}},
        {1, 12, 0, 60, {0x90, 60, 100}}, // converting positions: no transposition
    };
    for (const Case& c : cases) {
        Set(*preferences->GetConvertPosition(), c.convert);
        Set(performance->GetTranspose(), c.transpose);
        Set(preferences->GetGlobalChannel(), c.globalChannel);
        Key({0x90, c.key, 100});
        Key({0x80, c.key, 33});
        // The release must carry the key and channel of its note-on, and its own velocity of 33.
        // For the third case that makes 0x83, 62, 33.
        const Bytes off = {uint8_t(MidiStatus::kNoteOff | (c.on[0] & 0x0F)), c.on[1], 33};
        // Taking also empties the capture, so the next case starts with nothing in it.
        EXPECT_EQ(capture.Take(), (std::vector<Bytes>{c.on, off})) << int(c.key) << " + " << c.transpose;
        // The release has to clear the remembered note as well; one left behind would be released
        // again later.
        EXPECT_EQ(engine->CountEchoedNotes(), 0u);
    }
}

TEST_F(EngineMidiInputTest, EveryEchoedNoteOnGetsItsNoteOffAndOnlyOwnKeysAreEchoed)
{
    Set(performance->GetTranspose(), 0);
    Key({0x90, 60, 90});
    Key({0x90, 60, 70});
    // Two presses of one key are remembered as two notes, not merged into one.
    EXPECT_EQ(engine->CountEchoedNotes(), 2u);
    // Velocity 0 is a release with velocity 64.
    Key({0x90, 60, 0});
    // The single release answers both presses, so the receiver sees as many note-offs as note-ons
    // and no voice there hangs.
    EXPECT_EQ(capture.Take(), (std::vector<Bytes>{{0x90, 60, 90}, {0x90, 60, 70}, {0x80, 60, 64}, {0x80, 60, 64}}));
    // A note-off whose key was never echoed sends nothing.
    Key({0x80, 61, 0});
    EXPECT_EQ(capture.Count(), 0u);

    // A client's notes come from another source: not echoed.
    NoteOnRequest on;
    on.set_channel(1);
    on.set_note(64);
    on.set_velocity(100);
    NoteOnResponse response;
    stub->NoteOn(on, &response, kMidiDeadlineMs);
    ASSERT_EQ(response.result(), RESULT_OK);
    // The note itself was accepted, so the empty capture shows that it was not echoed rather than
    // that it was lost.
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(engine->CountEchoedNotes(), 0u);
}

TEST_F(EngineMidiInputTest, OwnKeysRouteInternallyAndLocalControlOffIsMarked)
{
    struct Case
    {
        bool ownKeys;
        int32_t localControl;
        Bytes message;
        int32_t route;
        uint8_t localOff;
    };
    // Own keys route internally whatever their channel, here 5 against a global channel of 0, and
    // only they are marked when local control is off. For other sources the channel decides: 0x90
    // matches, 0x91 does not. The SysEx shows that the status is looked at first, since the low
    // four bits of 0xF0 are 0 too and would otherwise match the global channel.
    const Case cases[] = {
        {true, 1, {0x95, 60, 100}, MidiRouting::kRouteInternal, 0},
        {true, 0, {0x95, 60, 100}, MidiRouting::kRouteInternal, 1},
        {false, 0, {0x90, 60, 100}, MidiRouting::kRouteGlobalChannel, 0},
        {false, 1, {0x91, 60, 100}, MidiRouting::kRouteOther, 0},
        {false, 1, {0xF0, 0x7E, 0x7F, 0xF7}, MidiRouting::kRouteOther, 0},
    };
    Set(preferences->GetGlobalChannel(), 0);
    for (const Case& c : cases) {
        Set(preferences->GetLocalControl(), c.localControl);
        // A message first refreshes the engine's view of its own inputs.
        Key({0x80, 1, 0});
        // The keys were put into the internal group by SetUp; the engine's event manager serves as
        // a source that is not one of the instrument's own.
        MidiInputDevice* source = c.ownKeys ? &keys : engine->GetEventManager();
        const MidiRouting routing = engine->ComputeRouting(source, Bytes2Message(c.message));
        EXPECT_EQ(routing.route, c.route) << int(c.message[0]);
        EXPECT_EQ(routing.localControlOff, c.localOff) << int(c.message[0]);
        EXPECT_EQ(routing.source, source);
    }
}

TEST_F(EngineMidiInputTest, TheIdentityRequestOfAClientIsAnsweredForItsDevice)
{
    struct Case
    {
        int32_t globalChannel;
        Bytes request;
        bool answered;
    };
    // The third byte names the device asked. 0x7F asks all devices and is answered on channels 0
    // and 9 alike; 0x05 is answered when the global channel is 5 and left alone when it is 4.
    const Case cases[] = {
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},  {9, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, true},
        {5, {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, true},  {4, {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, false},
        {0, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, false}, // a reply is no request
    };
    for (const Case& c : cases) {
        Set(preferences->GetGlobalChannel(), c.globalChannel);
        // Drops anything sent while the channel was changed, so that what follows comes from this
        // request.
        capture.Take();
        ASSERT_EQ(Raw(c.request), RESULT_OK);
        // The device byte is the global channel, also when the request asked 0x7F. Family and
        // member follow the manufacturer as 7-bit pairs, then four zero bytes come before the
        // closing 0xF7, 15 bytes in all.
        const Bytes reply = {
            0xF0, 0x7E, uint8_t(c.globalChannel), 0x06, 0x02, kOwnManufacturer, 0x23, 0x02, 0x45, 0x00, 0, 0, 0,
            0,    0xF7};
        // The rpc returns once the message was handled on the worker.
        EXPECT_EQ(capture.Take(), c.answered ? std::vector<Bytes>{reply} : std::vector<Bytes>{})
            << c.globalChannel << " asked " << int(c.request[2]);
    }
    product.answers.store(false);
    ASSERT_EQ(Raw({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}), RESULT_OK);
    EXPECT_EQ(capture.Count(), 0u) << "a product without a reply leaves it unanswered";
}

TEST_F(EngineMidiInputTest, OtherSysExGoesToTheProductFirstThenToThePreferences)
{
    ASSERT_NE(product.handler, nullptr);
    Set(preferences->GetGlobalChannel(), 0);
    // Starting from 0, a value above 0 can only come from the message sent below.
    Set(preferences->GetMasterTune(), 0);
    // The product's own message stops there.
    ASSERT_EQ(Raw({0xF0, kOwnManufacturer, 0x01, 0xF7}), RESULT_OK);
    EXPECT_EQ(product.handler->taken.load(), 1);
    // Master fine tuning to the top: the preferences take it.
    ASSERT_EQ(Raw({0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x7F, 0x7F, 0xF7}), RESULT_OK);
    // The two data bytes 0x7F, 0x7F make 127 * 128 + 127 = 16383, above the middle of 8192, so the
    // tuning has to rise. The value is polled, since it need not be stored by the time the call
    // returns.
    EXPECT_TRUE(WaitUntil([&] {
        int32_t tune = 0;
        server->Edit([&] { tune = preferences->GetMasterTune().GetStoredValue(); });
        return tune > 0;
    }));
    // Still 1: the handler was offered a message with 0x7F at index 1 and turned it down.
    EXPECT_EQ(product.handler->taken.load(), 1);
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(EngineMidiInputTest, TheCurvesShapeOwnInputAndFollowThePreferences)
{
    const MidiCurveTable& curves = MidiCurveTable::Get();
    // The chosen curves count only while positions are converted; the end of this test shows the
    // straight curves taking over otherwise.
    Set(*preferences->GetConvertPosition(), 1);
    Set(preferences->GetVelocityCurve(), 0);
    Set(preferences->GetAftertouchCurve(), 5);
    EXPECT_EQ(engine->GetVelocityCurve(), 0);
    EXPECT_EQ(engine->GetAftertouchCurve(), 5);
    server->Edit(
        [&] { preferences->GetDebugSettings().GetEnableExternalMidiInput().SetValue(IntValue(0), kChangeModeDirect); });

    // Filled by hand instead of by ComputeRouting, so the shaping is tested apart from the
    // routing.
    MidiRouting own;
    own.source = &keys;
    own.route = MidiRouting::kRouteInternal;
    struct Case
    {
        Bytes in;
        uint8_t routedVelocity;
        Bytes out;
    };
    // Curve 0 shapes a note-on, so velocity 9 becomes 3. A note-on with velocity 0 turns into a
    // note-off with velocity 64, the one in the routing. A real release keeps its velocity, both
    // kinds of aftertouch go through curve 5, and a controller passes unchanged. The mask keeps a
    // shaped value within a 7-bit data byte.
    const Case cases[] = {
        {{0x92, 60, 9}, 9, {0x92, 60, curves.Map(0, 9)}},
        {{0x92, 60, 0}, 64, {0x82, 60, 64}},
        {{0x82, 60, 20}, 20, {0x82, 60, 20}},
        {{0xD2, 100}, 0, {0xD2, uint8_t(curves.Map(5, 100) & 0x7F)}},
        {{0xA2, 61, 100}, 0, {0xA2, 61, uint8_t(curves.Map(5, 100) & 0x7F)}},
        {{0xB2, 1, 100}, 0, {0xB2, 1, 100}},
    };
    for (const Case& c : cases) {
        own.velocity = c.routedVelocity;
        const MidiMessage shaped = engine->ShapeQueuedMidi(own, Bytes2Message(c.in));
        EXPECT_EQ(Bytes(shaped.GetData(), shaped.GetData() + shaped.GetLength()), c.out) << int(c.in[0]);
    }
    // An external note on the "Global Channel" goes on unshaped.
    MidiRouting external;
    external.source = engine->GetEventManager();
    external.route = MidiRouting::kRouteGlobalChannel;
    external.velocity = 9;
    const MidiMessage unshaped = engine->ShapeQueuedMidi(external, Bytes2Message({0x90, 60, 9}));
    // As the instrument's own key, the same note would have come out with velocity 3.
    EXPECT_EQ(unshaped.GetData2(), 9);

    // Not converting positions: the straight curves.
    Set(*preferences->GetConvertPosition(), 0);
    // The preferences still name curves 0 and 5; it is the change of position alone that switches
    // both getters.
    EXPECT_EQ(engine->GetVelocityCurve(), MidiCurveTable::kLinearVelocityCurve);
    EXPECT_EQ(engine->GetAftertouchCurve(), MidiCurveTable::kLinearAftertouchCurve);
}

TEST(EngineQueuedMidi, OwnAndExternalMessagesAreShapedAndDispatchedWithoutAllocating)
{
    // Without the hooks nothing is counted, and the check for allocations would mean nothing.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    Testing::TestEngine engine;
    EngineContext& context = engine.GetContext();
    Engine& hub = *context.GetEngine();
    auto performance = Testing::MakeEngineOwned<Performance>("Performance", &context);
    {
        // The lock is confined to this block, so it is released before the stepper starts and this
        // thread becomes the one that renders.
        ContextWriteLock lock(&context);
        performance->AddUse();
        context.GetQmtManager()->InstallInSlot(performance.get(), 0);
    }
    MidiInputDevice keys(nullptr, nullptr, "Keys", 0);
    hub.GetInternalMidi()->AddInput(&keys);
    Testing::OfflineBlockStepper stepper(context);
    stepper.Start();
    std::vector<Testing::OfflineBlockStepper::Block> blocks(8);
    // Rendered before counting begins, so that work done once at the start is not charged to the
    // messages.
    stepper.Render(blocks);
    // The set covers notes, both kinds of aftertouch, a pedal going down and up, a program change,
    // and a release written as a note-on with velocity 0. As each message is queued from both
    // sources, a round makes 16 and the eight rounds 128.
    const std::vector<Bytes> messages = {{0x90, 60, 100}, {0xA0, 60, 50}, {0xD0, 70}, {0xB0, 64, 127},
                                         {0x80, 60, 0},   {0x90, 62, 0},  {0xC0, 3},  {0xB0, 64, 0}};
    Testing::AudioThreadCounts counted;
    for (int round = 0; round < 8; ++round) {
        // Queued as an input thread would, while no block renders: this thread is the audio
        // owner, and the sound transitions' timer may hold the context's lock while it waits
        // for the next block, so taking the lock here with the driver attached would wait
        // for a block that only this thread renders. The blocks take them.
        stepper.Between([&] {
            for (const Bytes& bytes : messages) {
                keys.HandleIncomingMessage(&keys, Bytes2Message(bytes), 0);
                hub.HandleIncomingMidiMessage(hub.GetEventManager(), Bytes2Message(bytes));
            }
        });
        // Opened after the queuing, which belongs to an input thread and is not held to the same
        // rule. The counts are read while the window is open, and the window closes at the end of
        // the round.
        Testing::CountingAllocator::AudioThreadWindow window;
        stepper.Render(blocks);
        counted += Testing::CountingAllocator::GetAudioThreadCounts();
    }
    EXPECT_TRUE(Testing::StayedRealTime(counted));
    // An empty queue shows that the blocks took the messages, so the counts above include handling
    // them.
    EXPECT_EQ(hub.GetSubrateEventProcessor()->GetNumQueuedMidiMessages(), 0);
    // Has to come before the lock below: with the driver attached, taking the lock would wait for
    // a block that nobody renders any more.
    stepper.StopDriver();
    // The keys are a local made after the engine and are destroyed before it, so the group must
    // let go of them here.
    hub.GetInternalMidi()->RemoveInput(&keys);
    // Held to the end of the test and, as the last local made, released first, before the
    // performance and the engine go.
    ContextWriteLock lock(&context);
    context.GetQmtManager()->Shutdown();
}

// A product's handler that refuses one program: what it throws ends the block's sub-rate
// work. Its exception holds no text of its own, so that throwing it allocates nothing.
class RefusingProgramChanges : public ProductMidiHandler
{
public:
    static constexpr uint8_t kRefusedProgram = 7;
    struct Refused : std::exception
    {
        const char* what() const noexcept override { return "program 7 refused"; }
    };
    // Throws before the program is noted, so the list holds just the accepted ones.
    void HandleProgramChange(const MidiRouting&, const MidiMessage& message) override
    {
        if (message.GetData1() == kRefusedProgram)
            throw Refused();
        taken.push_back(message.GetData1()); // room reserved beforehand
    }
    std::vector<uint8_t> taken;
};

// The engine counts each block that throws and tells the log, and the messages queued
// behind the one that threw still arrive.
TEST(EngineQueuedMidi, ABlockThatThrowsIsCountedAndToldAndTheQueueGoesOn)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    RefusingProgramChanges* handler = nullptr;
    // Begun before the engine exists, so that its log output is caught from the start.
    testing::internal::CaptureStderr();
    Testing::TestEngine engine(Testing::TestEngine::Options(), [&](EngineContext*) {
        auto made = std::make_unique<RefusingProgramChanges>();
        // Room for 16 where two are noted, so that noting a program during a counted block does
        // not allocate.
        made->taken.reserve(16);
        handler = made.get();
        return std::unique_ptr<ProductMidiHandler>(std::move(made));
    });
    Engine& hub = *engine->GetEngine();
    ASSERT_NE(handler, nullptr);
    Testing::OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    stepper.Between([&] {
        // The first and third programs are refused. A block ends its sub-rate work at the first
        // throw, so the two refusals fall into different blocks and count as two failures, while 3
        // and 4 arrive in order.
        for (uint8_t program : {7, 3, 7, 4})
            hub.HandleIncomingMidiMessage(hub.GetEventManager(), Bytes2Message({0xC0, program}));
    });
    std::vector<Testing::OfflineBlockStepper::Block> blocks(8);
    Testing::AudioThreadCounts counted;
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        stepper.Render(blocks);
        counted = Testing::CountingAllocator::GetAudioThreadCounts();
    }
    EXPECT_TRUE(Testing::StayedRealTime(counted));
    EXPECT_EQ(hub.GetNumProcessFailures(), 2u);
    EXPECT_EQ(handler->taken, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(hub.GetSubrateEventProcessor()->GetNumQueuedMidiMessages(), 0);
    stepper.StopDriver();
    // Told within a second of the first, at most once a second.
    EXPECT_TRUE(WaitUntil([&] { return hub.GetNumReportedProcessFailures() == 2; }));
    // Ends the capture, so it must come after the wait above; read earlier, the text might lack
    // the report.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("since the start); one of them: program 7 refused"), std::string::npos) << log;
}

// Pins both ends of curve 0, the whole of curve 3, and the rise of every curve in the table.
TEST(MidiCurveTable, TheHardCurveAndTheStraightCurveHaveTheirFixedValues)
{
    const MidiCurveTable& curves = MidiCurveTable::Get();
    const uint8_t head[] = {1, 1, 1, 1, 1, 2, 2, 2, 3, 3};
    for (int32_t x = 0; x < 10; ++x)
        EXPECT_EQ(curves.Map(0, x), head[x]) << x;
    // These are the inputs 124 to 127: 124 gives 119, and the top is reached exactly at 127.
    const uint8_t tail[] = {119, 122, 125, 127};
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(curves.Map(0, 124 + x), tail[x]) << x;
    // The straight curve departs from its input in one place: 0 gives 1, as it does in curve 0,
    // since a note-on with velocity 0 would mean a release.
    EXPECT_EQ(curves.Map(3, 0), 1);
    for (int32_t x = 1; x < 128; ++x)
        EXPECT_EQ(curves.Map(3, x), x);
    // A stronger touch must never give a smaller value. Equal neighbours are allowed, as in the
    // run of ones at the start of curve 0.
    for (int32_t curve = 0; curve < MidiCurveTable::kNumCurves; ++curve)
        for (int32_t x = 1; x < 128; ++x)
            EXPECT_LE(curves.Map(curve, x - 1), curves.Map(curve, x)) << curve << " at " << x;
}

} // namespace
} // namespace engine_midi_input_test
} // namespace Corvane
