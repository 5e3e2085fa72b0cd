/*
 * Sends notes and raw MIDI through the client and compares the bytes that the engine's event
 * manager hands to a listener. The listener is attached directly to the engine in the server, so
 * what it records has made the whole way from client to engine. A second test stops the server and
 * checks that the calls come back quietly.
 */
#include <cstdint>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EventManager.h"
#include "MidiInputDevice.h"
#include "RemoteEventManager.h"

namespace Corvane::Testing {
namespace {

using MidiBytes = std::vector<uint8_t>;

// What the engine's event manager hands on, as bytes.
class RecordingMidiListener : public MidiInputDevice::Listener
{
public:
    void MessageReceived(MidiInputDevice*, const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied byte by byte, so the comparison does not depend on how long the message lives.
        messages.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }
    std::vector<MidiBytes> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    std::mutex mutex;
    std::vector<MidiBytes> messages;
};

class RemoteEventManagerTest : public ClientFixture
{
protected:
    void SetUp() override
    {
        engineEvents = server->GetContext().GetEngine()->GetEventManager();
        ASSERT_NE(engineEvents, nullptr);
        engineEvents->AddListener(&recorder);
        ASSERT_EQ(Connect(), Client::kConnected);
    }
    void TearDown() override
    {
        // Comes before the base fixture is taken down, while the event manager can still be
        // reached, and before the recorder is destroyed.
        engineEvents->RemoveListener(&recorder);
        ClientFixture::TearDown();
    }

    EventManager* engineEvents = nullptr;
    RecordingMidiListener recorder;
};

TEST_F(RemoteEventManagerTest, NotesAndRawMessagesReachTheEngine)
{
    EventManagerBase* events = client->GetEventManager();
    // Channels count from 1 here but from 0 in the status byte: note on for channel 1 gives 0x90,
    // note off for channel 3 gives 0x82.
    events->NoteOn(1, 60, 100);
    events->NoteOff(3, 60, 40);
    // The fourth byte lies beyond the length of 3 that is passed and must not turn up in the
    // recording.
    const uint8_t controller[] = {0xB0, 64, 127, 0xFF};
    events->RawMidiMessage(controller, 3);
    // Nothing to send: the server leaves an empty message alone.
    events->RawMidiMessage(controller, 0);
    EXPECT_EQ(recorder.Messages(), (std::vector<MidiBytes>{{0x90, 60, 100}, {0x82, 60, 40}, {0xB0, 64, 127}}));
}

TEST_F(RemoteEventManagerTest, AGoneServerIsNotReported)
{
    // Set before the server stops, to keep each of the two calls below short.
    client->SetShortDeadlineMs(300);
    server->GetServer().Stop();
    client->GetEventManager()->NoteOn(1, 60, 100);
    client->GetEventManager()->NoteOff(1, 60, 0);
    EXPECT_TRUE(recorder.Messages().empty());
}

} // namespace
} // namespace Corvane::Testing
