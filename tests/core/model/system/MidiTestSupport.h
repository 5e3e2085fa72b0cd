/*
 * Provides MIDI test doubles that turn each message into a plain byte vector, so a test can
 * compare traffic with ordinary equality. The recording listener and the recording output append
 * under their own mutex, and their getters return copies taken under that same lock, so a test may
 * read while another thread delivers. The change listener only counts its callbacks and takes no
 * lock.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MidiDeviceType.h"
#include "MidiInputDevice.h"
#include "UndoManagerBase.h"

namespace Corvane::Testing {

using MidiBytes = std::vector<uint8_t>;

inline MidiBytes BytesOf(const MidiMessage& message)
{
    return MidiBytes(message.GetData(), message.GetData() + message.GetLength());
}

inline MidiMessage MessageOf(const MidiBytes& bytes)
{
    return MidiMessage(bytes.data(), int32_t(bytes.size()));
}

// Keeps what an input hands to its listeners, with the source of each message.
class RecordingMidiListener : public MidiInputDevice::Listener
{
public:
    RecordingMidiListener() : Listener("Recording") {}

    void MessageReceived(MidiInputDevice* source, const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Source and message are appended under one lock, so index i in both vectors belongs to
        // the same delivery. The pointer is kept for comparison only and is not owned.
        sources.push_back(source);
        messages.push_back(BytesOf(message));
    }

    std::vector<MidiBytes> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<MidiInputDevice*> Sources()
    {
        // Messages() and Sources() lock separately, so compare the two by index only once delivery
        // has ended.
        std::lock_guard<std::mutex> lock(mutex);
        return sources;
    }

private:
    std::mutex mutex;
    std::vector<MidiBytes> messages;
    std::vector<MidiInputDevice*> sources;
};

// An output that keeps what it is sent.
class RecordingMidiOutput : public MidiOutputDevice
{
public:
    explicit RecordingMidiOutput(const std::string& name = "Recording Output") : MidiOutputDevice(nullptr, name) {}

    void Send(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(BytesOf(message));
    }
    std::vector<MidiBytes> Sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::vector<MidiBytes> sent;
};

class CountingChangeListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

} // namespace Corvane::Testing
