#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MidiMessage.h"
#include "PooledObject.h"
#include "ServerObject.h"
#include "UndoManager.h"

namespace Corvane {

class EngineContext;

// The top-level sound of the instrument. So far it holds its undo history and the MIDI
// state that carries across a change of performance: the damper pedal. Performances live
// in the engine context's performance pool, keyed by their sound-database row id.
class Performance : public ServerObject, public PoolObject
{
public:
    Performance(const char* name, EngineContext* context);
    ~Performance() override;

    // A pooled performance has no parent, so it keeps the context it was built for.
    EngineContext* GetContext() const override { return context; }
    // The performance and every object below it share this history.
    UndoManagerBase* GetUndoManager() const override { return undoManager.get(); }

    // The sound-database row the performance is stored in; 0 while it is stored nowhere.
    int64_t GetRowId() const override { return rowId.load(std::memory_order_acquire); }
    void SetRowId(int64_t newRowId) { rowId.store(newRowId, std::memory_order_release); }

    // PoolObject
    const char* GetPoolName() const override;
    void Purge() override;
    int32_t Load(const std::atomic<bool>& cancel) override;

    // The entry point of every MIDI event for this performance. System messages are
    // ignored. damperHandOver is set when a new performance takes over the damper of the
    // one it replaces.
    void DispatchMidiEvent(const MidiMessageContext& source, const MidiMessage& message, bool damperHandOver);

    // The value of controller 64 in the performance's own channel state; down from 80.
    uint8_t GetDamperPedalState() const { return damperPedalState; }

private:
    // What the performance's own channel state takes from an event.
    void ApplyToChannelState(const MidiMessage& message);

    EngineContext* context;
    std::unique_ptr<UndoManager> undoManager;
    std::atomic<int64_t> rowId{0};
    uint8_t damperPedalState = 0;  // controller 64; its reset value is 0
};

} // namespace Corvane
