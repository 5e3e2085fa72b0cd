/*
 * Follows MIDI messages through three stages, each with less of the engine replaced by the test.
 * First an event manager without a context hands messages to a recording listener, which shows the
 * exact bytes it sends. Then a sub-rate event processor is stepped by hand against a cost ledger
 * whose load and reserve the test sets, so queue limits and budgets can be read after each phase.
 * Last, a running server takes requests through a service stub, and the effect is observed in the
 * engine. There the engine works on its own threads, so those tests poll for a result instead of
 * expecting it when a call returns.
 */
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/EventMessages.rpcz.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "EventManager.h"
#include "MidiInputDevice.h"
#include "ContextWriteLock.h"
#include "Performance.h"
#include "QmtManager.h"
#include "ServerTestSupport.h"
#include "SubrateEventProcessor.h"
#include "SystemCost.h"

namespace event_service_test {
namespace {

using namespace TavuProtocolMessage;
using Corvane::Engine;
using Corvane::EngineContext;
using Corvane::EventManager;
using Corvane::MidiInputDevice;
using Corvane::MidiMessage;
using Corvane::Performance;
using Corvane::SubrateEventProcessor;
using Corvane::SystemCost;
using Corvane::Testing::RunningServer;

using Bytes = std::vector<uint8_t>;

constexpr int32_t kDeadlineMs = 10000;
constexpr int kWaitBoundMs = 10000; // only a broken engine reaches it

// Copies the bytes out, so a recorded message doesn't depend on the MidiMessage outliving the
// listener's callback.
Bytes BytesOf(const MidiMessage& message)
{
    return Bytes(message.GetData(), message.GetData() + message.GetLength());
}

MidiMessage MessageOf(const Bytes& bytes)
{
    return MidiMessage(bytes.data(), int32_t(bytes.size()));
}

// The condition is tested before the clock, so it runs at least once and a result that is already
// there costs no sleep. It runs on the calling thread about once a millisecond, so it must be
// cheap and free of side effects.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitBoundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps what a MIDI input hands to its listeners, from whatever thread.
class RecordingListener : public MidiInputDevice::Listener
{
public:
    void MessageReceived(MidiInputDevice* source, const MidiMessage& message) override
    {
        // One lock covers both lists, so entry i of the sources belongs to entry i of the
        // messages. The getters return copies, which a test can walk while more messages arrive.
        std::lock_guard<std::mutex> lock(mutex);
        sources.push_back(source);
        messages.push_back(BytesOf(message));
    }
    std::vector<Bytes> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<MidiInputDevice*> Sources()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sources;
    }

private:
    std::mutex mutex;
    std::vector<Bytes> messages;
    std::vector<MidiInputDevice*> sources;
};

// ---- The event manager's messages

TEST(EventManagerMessages, NotesAreThreeByteChannelMessages)
{
    struct Case
    {
        bool on;
        int32_t channel;
        int32_t note;
        int32_t velocity;
        Bytes sent;
    };
    // The low half of the status byte is the channel less one: channel 16 gives 0x9F, and a note
    // off on channel 2 gives 0x81. Notes and velocities out of range are treated differently: note
    // 200 is masked to 72, while velocity 200 becomes 127. Masking velocity 128 would give 0,
    // which on a note on means release.
    const Case cases[] = {
        {true, 1, 60, 100, {0x90, 60, 100}},  {true, 16, 60, 100, {0x9F, 60, 100}},
        {true, 0, 60, 100, {0x90, 60, 100}},  // channels below 1 play on channel 1
        {true, 20, 60, 100, {0x9F, 60, 100}}, // and above 16 on channel 16
        {true, -5, 60, 100, {0x90, 60, 100}}, {true, 1, 200, 100, {0x90, 200 & 0x7F, 100}},
        {true, 1, 60, 200, {0x90, 60, 127}}, // velocity with bit 7 set
        {true, 1, 60, 127, {0x90, 60, 127}},  {true, 1, 60, 0, {0x90, 60, 0}},
        {false, 2, 61, 64, {0x81, 61, 64}},   {false, 20, 61, 128, {0x8F, 61, 127}},
    };
    EventManager events(nullptr);
    RecordingListener listener;
    events.AddListener(&listener);
    for (const Case& c : cases) {
        if (c.on)
            events.NoteOn(c.channel, c.note, c.velocity);
        else
            events.NoteOff(c.channel, c.note, c.velocity);
    }
    const std::vector<Bytes> messages = listener.Messages();
    // Stops the test on a wrong count, since the loop below uses the message index to read the
    // cases.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i], cases[i].sent) << "case " << i;
    // The event manager is itself the MIDI input device that listeners see as the source.
    for (MidiInputDevice* source : listener.Sources())
        EXPECT_EQ(source, &events);
    EXPECT_EQ(events.GetName(), "Event Manager");
}

TEST(EventManagerMessages, RawMessagesPassAsTheyAreExceptRealTimeAndEmptyOnes)
{
    EventManager events(nullptr);
    RecordingListener listener;
    events.AddListener(&listener);
    // A controller, a system exclusive message, a two-byte program change and a lone data byte
    // with no status: neither length nor form is corrected on the way.
    const std::vector<Bytes> passed = {{0xB0, 64, 127}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xC3, 5}, {0x45}};
    for (const Bytes& bytes : passed)
        events.RawMidiMessage(bytes.data(), int32_t(bytes.size()));
    // 0xF8 is the MIDI timing clock, a real-time message. Neither it nor the empty message may
    // show up in the comparison below.
    const Bytes clock = {0xF8};
    events.RawMidiMessage(clock.data(), 1);
    events.RawMidiMessage(nullptr, 0);
    EXPECT_EQ(listener.Messages(), passed);

    events.RemoveListener(&listener);
    events.RawMidiMessage(passed[0].data(), 3);
    EXPECT_EQ(listener.Messages().size(), passed.size()) << "a removed listener hears nothing";
}

// ---- The sub-rate event processor's MIDI queue and budgets

// A processor on the object tree's context, whose cost ledger reports load and reserve.
class SubrateBudgets : public ::testing::Test
{
protected:
    static constexpr int64_t kCyclesPerBlock = 117648; // threshold 100000

    // Members are built in the order they are declared, so the context and the ledger must stay
    // above the processor, which is given pointers to both.
    SubrateBudgets() : cost(&context, kCyclesPerBlock, 2), processor(&context, &cost)
    {
        // The ledger and the thresholds get the same cycles per block, so load and budgets share
        // one scale. The expected 100000 is 85 percent of 117648, rounded down.
        processor.ComputeThresholds(kCyclesPerBlock);
    }
    // The default reserve is high enough for MIDI to be handled, which DrainWithinBlocks relies
    // on. Tests of a short reserve pass their own.
    void Block(float load, float reserve = 3.0f) { cost.UpdateForBlock(load, reserve, 0); }
    // Budgets are counted in processor cycles, so a preempted block may leave messages
    // for the next ones; every block with a MIDI budget handles at least one.
    bool DrainWithinBlocks(int blocks)
    {
        // Both phases run in each pass, as in a full block, and the loop ends early once the queue
        // is empty. With at least one message handled per block, a bound equal to the queued count
        // is enough.
        for (int i = 0; i < blocks && processor.GetNumQueuedMidiMessages() > 0; ++i) {
            Block(0.0f);
            processor.ProcessPhase1(false);
            processor.ProcessPhase2();
        }
        return processor.GetNumQueuedMidiMessages() == 0;
    }
    void Enqueue(int count)
    {
        // The result of queueing is ignored, so a count beyond the free room would be cut short
        // silently.
        const MidiMessage message = MessageOf({0xB0, 64, 127});
        for (int i = 0; i < count; ++i)
            processor.EnqueueMidi(nullptr, message);
    }

    EngineContext context;
    SystemCost cost;
    SubrateEventProcessor processor;
};

TEST_F(SubrateBudgets, TheQueueHolds128Messages)
{
    const MidiMessage message = MessageOf({0x90, 60, 100});
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE(processor.EnqueueMidi(nullptr, message)) << i;
    EXPECT_FALSE(processor.EnqueueMidi(nullptr, message)) << "the 129th is dropped";
    EXPECT_EQ(processor.GetNumQueuedMidiMessages(), 128);

    EXPECT_TRUE(DrainWithinBlocks(128));
    // The refused 129th message never enters this count, which stays at 128.
    EXPECT_EQ(processor.GetNumMidiMessagesHandled(), 128u);
    EXPECT_TRUE(processor.EnqueueMidi(nullptr, MessageOf({0xF0, 1, 2, 3, 4, 5, 0xF7}))) << "room again";
}

TEST_F(SubrateBudgets, FreeCyclesAreSharedOutOrFixedWhenOverTheThreshold)
{
    EXPECT_EQ(processor.GetThreshold(), 100000);
    // With no load the whole threshold is free. Of the 100000 cycles the first phase gets 30
    // percent, MIDI at least 20 and the second phase 40.
    Block(0.0f);
    processor.ProcessPhase1(false);
    EXPECT_EQ(processor.GetLastFreeCycles(), 100000);
    EXPECT_EQ(processor.GetFirstPhaseBudget(), 30000);
    EXPECT_GE(processor.GetMidiBudget(), 20000) << "plus what the first phase left over";
    EXPECT_EQ(processor.GetSecondPhaseBudget(), 40000);

    // Blocks that use more than the threshold: fixed budgets, whatever the load.
    for (int i = 0; i < 4; ++i)
        Block(2.0f);
    processor.ProcessPhase1(false);
    EXPECT_EQ(processor.GetFirstPhaseBudget(), SubrateEventProcessor::kOverThresholdBudget);
    EXPECT_EQ(processor.GetSecondPhaseBudget(), SubrateEventProcessor::kOverThresholdBudget);
}

TEST_F(SubrateBudgets, OverrunsAndOverloadHoldTheMidiBack)
{
    Block(0.0f);
    Enqueue(3);
    // The argument marks the block as overrun. Each such call adds one to the run of overruns and
    // leaves MIDI without a budget, so the three messages stay queued.
    processor.ProcessPhase1(true);
    EXPECT_EQ(processor.GetConsecutiveOverruns(), 1);
    EXPECT_EQ(processor.GetMidiBudget(), 0);
    processor.ProcessPhase1(true);
    EXPECT_EQ(processor.GetConsecutiveOverruns(), 2);
    EXPECT_EQ(processor.GetNumQueuedMidiMessages(), 3) << "no MIDI in overrun blocks";

    Block(0.0f, SubrateEventProcessor::kMinimumReserve - 0.5f);
    // This block is not an overrun, so the short reserve alone holds the MIDI back, and it takes
    // the second phase's budget as well.
    processor.ProcessPhase1(false);
    EXPECT_EQ(processor.GetNumQueuedMidiMessages(), 3) << "nor while the reserve is short";
    EXPECT_EQ(processor.GetSecondPhaseBudget(), 0);

    // Draining sets the default reserve again, and three blocks suffice for three messages. Its
    // blocks are not overruns, so the run of overruns is back at zero.
    EXPECT_TRUE(DrainWithinBlocks(3));
    EXPECT_EQ(processor.GetConsecutiveOverruns(), 0);
}

// ---- Over the wire into a running engine

// A running server whose engine sounds one performance from its current slot, a recorder
// on the engine's event manager and a stub of the event service.
class EventServiceTest : public ::testing::Test
{
protected:
    // A failed assertion here leaves the later members null. TearDown still runs then, which is
    // why it tests the engine and the performance before using them.
    void SetUp() override
    {
        server = std::make_unique<RunningServer>();
        ASSERT_TRUE(server->WaitForSynthRunning());
        engine = server->GetContext().GetEngine();
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->GetEventManager(), nullptr);
        performance = Corvane::Testing::MakeEngineOwned<Performance>("Performance", &server->GetContext());
        {
            // The slot takes over this use.
            Corvane::ContextWriteLock lock(&server->GetContext());
            // The added use is the slot's own; the fixture's handle is separate and is dropped in
            // TearDown.
            performance->AddUse();
            server->GetContext().GetQmtManager()->InstallInSlot(performance.get(), 0);
        }
        engine->GetEventManager()->AddListener(&recorder);
        channel = server->CreateChannel(false);
        stub = std::make_unique<EventService_Stub>(channel.get());
    }
    void TearDown() override
    {
        // Teardown runs against the order of setup: the stub holds a bare pointer to the channel
        // and goes first. The recorder is removed while the engine still exists, and the
        // performance is let go before the server that owns its context.
        stub.reset();
        channel.reset();
        if (engine != nullptr && engine->GetEventManager() != nullptr)
            engine->GetEventManager()->RemoveListener(&recorder);
        if (performance) {
            Corvane::ContextWriteLock lock(&server->GetContext());
            server->GetContext().GetQmtManager()->Shutdown();
        }
        performance.reset();
        server.reset();
    }

    // Blocks until the engine has run the call, so a lambda may safely capture the caller's locals
    // by reference.
    void OnEngine(const std::function<void()>& call) { server->GetContext().GetEngineCallQueue().CallAndWait(call); }
    // Read on the engine side, where the audio owner thread writes it.
    uint8_t Damper()
    {
        uint8_t state = 0;
        OnEngine([&] { state = performance->GetDamperPedalState(); });
        return state;
    }
    // A running total, so tests compare it with an earlier reading and not with a fixed number.
    uint32_t Handled() { return engine->GetSubrateEventProcessor()->GetNumMidiMessagesHandled(); }

    QueryResult Raw(const Bytes& bytes)
    {
        RawMidiMessageRequest request;
        // Built from a range and not from a C string, so a zero byte, as in {0xB0, 64, 0}, doesn't
        // end the message.
        request.set_midi_message(std::string(bytes.begin(), bytes.end()));
        RawMidiMessageResponse response;
        stub->RawMidiMessage(request, &response, kDeadlineMs);
        return response.result();
    }

    std::unique_ptr<RunningServer> server;
    Engine* engine = nullptr;
    Corvane::Testing::EngineOwned<Performance> performance;
    RecordingListener recorder;
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<EventService_Stub> stub;
};

TEST_F(EventServiceTest, RawControllerReachesTheCurrentPerformance)
{
    // Channel 1 is the "Global Channel" (0) of fresh preferences.
    ASSERT_EQ(Raw({0xB0, 64, 127}), RESULT_OK);
    // The response says the message was accepted, not that the performance has acted on it, hence
    // the polling.
    EXPECT_TRUE(WaitFor([&] { return Damper() == 127; }));
    EXPECT_EQ(recorder.Messages(), (std::vector<Bytes>{{0xB0, 64, 127}}));

    // Another channel addresses tracks on that channel, not the performance's own state.
    const uint32_t before = Handled();
    ASSERT_EQ(Raw({0xB1, 64, 0}), RESULT_OK);
    // Waits until the message has been handled. Without this, a damper still at 127 could just
    // mean that the message was waiting in the queue.
    ASSERT_TRUE(WaitFor([&] { return Handled() > before; }));
    EXPECT_EQ(Damper(), 127);

    ASSERT_EQ(Raw({0xB0, 64, 0}), RESULT_OK);
    EXPECT_TRUE(WaitFor([&] { return Damper() == 0; }));
}

TEST_F(EventServiceTest, NotesReachTheEngineQueue)
{
    const uint32_t before = Handled();
    NoteOnRequest on;
    on.set_channel(1);
    on.set_note(60);
    on.set_velocity(200);
    NoteOnResponse onResponse;
    stub->NoteOn(on, &onResponse, kDeadlineMs);
    EXPECT_EQ(onResponse.result(), RESULT_OK);

    NoteOffRequest off;
    off.set_channel(3);
    off.set_note(60);
    off.set_velocity(40);
    NoteOffResponse offResponse;
    stub->NoteOff(off, &offResponse, kDeadlineMs);
    EXPECT_EQ(offResponse.result(), RESULT_OK);

    // Read without polling, so listeners must have been called before the responses arrive.
    // Velocity 200 comes out as 127 and channel 3 as status 0x82.
    EXPECT_EQ(recorder.Messages(), (std::vector<Bytes>{{0x90, 60, 127}, {0x82, 60, 40}}));
    EXPECT_TRUE(WaitFor([&] { return Handled() >= before + 2; })) << "both were handed to the performances";
    EXPECT_EQ(Damper(), 0) << "notes leave the damper alone";
}

TEST_F(EventServiceTest, RoutingFollowsTheGlobalChannel)
{
    struct Case
    {
        Bytes message;
        int32_t route;
        uint8_t velocity;
    };
    // The global channel is channel 1 here. 0x85 is a note off on channel 6 and the clock has no
    // channel, so both take the other route. Messages that are not notes report velocity 0.
    const Case cases[] = {
        {{0x90, 60, 100}, Engine::kRouteGlobalChannel, 100},
        {{0x90, 60, 0}, Engine::kRouteGlobalChannel, 64}, // a note on with velocity 0 releases
        {{0x85, 60, 30}, Engine::kRouteOther, 30},
        {{0xB0, 64, 127}, Engine::kRouteGlobalChannel, 0},
        {{0xF8}, Engine::kRouteOther, 0},
    };
    for (const Case& c : cases) {
        // Asks for the route directly, with the event manager as source; no message is queued or
        // played.
        const Corvane::MidiRouting routing = engine->ComputeRouting(engine->GetEventManager(), MessageOf(c.message));
        EXPECT_EQ(routing.route, c.route) << int(c.message[0]);
        EXPECT_EQ(routing.velocity, c.velocity) << int(c.message[0]);
        EXPECT_EQ(routing.localControlOff, 0);
    }
}

TEST_F(EventServiceTest, AnswersOverTcp)
{
    std::unique_ptr<rpcz::rpc_channel> tcp = server->CreateChannel(true);
    EventService_Stub tcpStub(tcp.get());
    RawMidiMessageRequest request;
    // The same damper message as {0xB0, 64, 127}, with its length given explicitly.
    request.set_midi_message(std::string("\xB0\x40\x7F", 3));
    RawMidiMessageResponse response;
    tcpStub.RawMidiMessage(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_TRUE(WaitFor([&] { return Damper() == 127; }));
}

} // namespace
} // namespace event_service_test
