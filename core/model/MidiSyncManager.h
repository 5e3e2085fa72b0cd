#pragma once

namespace Corvane {

class EngineContext;

// Keeps the engine's tempo in step with MIDI clock. So far it has no tempo source: the
// engine attaches it and updates it once per block.
class MidiSyncManager
{
public:
    explicit MidiSyncManager(EngineContext* engineContext) : context(engineContext) {}
    MidiSyncManager(const MidiSyncManager&) = delete;
    MidiSyncManager& operator=(const MidiSyncManager&) = delete;

    void AttachToTempoSource() { attached = true; }
    // Once per audio block on the audio owner thread.
    void Update() {}

    bool IsAttached() const { return attached; }
    EngineContext* GetContext() const { return context; }

private:
    EngineContext* context;
    bool attached = false;
};

} // namespace Corvane
