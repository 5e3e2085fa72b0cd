#pragma once

#include <cstdint>

#include "ArpEventPool.h"

// The arpeggiator runtime: a small fixed-size engine of plain records and integer tick
// arithmetic that turns held keys into a timed stream of notes. Musical time is counted
// at 480 ticks per quarter note (20 ticks per MIDI clock). Nothing here allocates; event
// records come from the engine context's pool.

namespace Corvane {
class EngineContext;
}

class ArpEngine;

// Where the runtime sends the notes it starts and ends.
class ArpeggiatorOwner
{
public:
    virtual ~ArpeggiatorOwner() = default;
    virtual void NoteOn(int32_t key, int32_t velocity) = 0;
    virtual void NoteOff(int32_t key, int32_t velocity) = 0;
    // MIDI clocks by which a synchronised start is delayed.
    virtual double GetClockDelay() const { return 0.0; }
    virtual Corvane::EngineContext* GetEngineContext() const = 0;
};

struct ArpSettings
{
    uint16_t mode = 0;      // 0 Up, 1 Down, 2 Alt1, 3 Alt2, 4 Random, 5 to 1032 pattern modes
    int32_t resolution = 3; // index into the step-length table
    int32_t octave = 0;     // extra octaves, 0 to 3
    uint8_t sort = 1;
    uint8_t latch = 0;
    uint8_t keyRestart = 0;
    uint8_t keyboard = 0;
    uint8_t gate = 80;       // percent of the step; above 100 counts as 100
    uint8_t velocity = 0x80; // bit 7: the held key's own velocity
    int8_t swing = 0;
    uint8_t keyTop = 127;
    uint8_t keyBottom = 0;
    uint8_t velocityTop = 127;
    uint8_t velocityBottom = 1;
    uint8_t changed = 0;
};

// The notes the runtime has started and not yet ended.
class ArpSoundingList
{
public:
    static constexpr int kNumEntries = 20;
    static constexpr uint8_t kEmpty = 255;

    struct Entry
    {
        uint32_t offTick = 0;
        uint8_t key = kEmpty;
        uint8_t velocity = 0;
        int8_t doubling = 0;
        uint8_t spare = 0;
        uint32_t started = 0; // start order: a full list ends its oldest note
    };

    void SetOwner(ArpeggiatorOwner* newOwner) { owner = newOwner; }
    // Forgets every entry without ending it.
    void Clear();
    // Ends every sounding note.
    void ReleaseAll();
    void Play(const ArpNotePayload& payload, uint16_t newNote, uint16_t entryIndex, uint8_t enabled,
              uint8_t velocity) noexcept;
    void Release(uint32_t tick, uint8_t enabled) noexcept;
    void Rebase(uint32_t t) noexcept;
    uint32_t NextDue(uint32_t now, uint32_t limit, ArpEventPool* pool);
    // Plays the pool's queued events against the list; ticks until the next due event.
    uint32_t Process(ArpEventPool& pool, const ArpEngine& engine) noexcept;
    // Plays the pool's delayed events that are due; ticks until the earliest one still waiting.
    uint32_t ProcessDelayed(uint32_t now, ArpEventPool& pool);

    int32_t GetCount() const noexcept { return count; }
    const Entry& GetEntry(int index) const noexcept { return entries[index]; }

private:
    void End(Entry& entry);
    int FindFree() const noexcept;

    int32_t count = 0;
    Entry entries[kNumEntries];
    ArpeggiatorOwner* owner = nullptr;
    uint32_t startSerial = 0;
};

// The step timer.
class ArpStep
{
public:
    static constexpr int kStopped = -1;
    static constexpr int kNoStep = 0;
    static constexpr int kStepDue = 1;

    ArpStep();
    virtual ~ArpStep() = default;
    virtual int Advance(uint32_t elapsed, bool running) noexcept;
    void SetStepLength(int32_t index) noexcept;
    void Wrap(uint32_t modulus) noexcept;

    // The process-wide step lengths in ticks, by resolution index.
    static void ComputeStepLengths(int32_t ticksPerQuarter) noexcept;
    static int16_t GetStepLengthOf(int32_t index) noexcept;

    uint32_t counter = 0;
    int32_t length = 120;
    uint32_t previous = 0;
    uint32_t current = 0;
    uint32_t next = 120;
    uint32_t scratch[13] = {}; // pattern modes only
};

// The held keys.
struct ArpNoteList
{
    static constexpr int kMaxNotes = 128;

    bool IsHeld(int32_t key) const noexcept { return int8_t(velocities[key & 127]) > 0; }
    void Insert(uint8_t key) noexcept;
    void Remove(uint8_t key) noexcept;
    // Keeps only the keys still held.
    void DropReleased() noexcept;

    int32_t octave = 0;
    int32_t direction = 0; // 0 not started, 1 rising, -1 falling
    uint8_t notes[kMaxNotes] = {};
    int32_t count = 0;
    uint8_t velocities[128];
    int32_t heldCount = 0;
    const ArpSettings* settings = nullptr;
    const void* pattern = nullptr;
    const void* modulation = nullptr;
    uint8_t enabled = 0;
    uint8_t lastPatternKey = 0;
    uint8_t lastVelocity = 0;
    uint32_t patternFlag = 0;

    ArpNoteList();
};

class ArpEngine
{
public:
    static constexpr int32_t kLatchRegroupBlocks = 37;

    ArpEngine();
    virtual ~ArpEngine() = default;

    void SetOwner(ArpeggiatorOwner* newOwner) { owner = newOwner; }
    void SetSettings(const ArpSettings* settings, const void* pattern, const void* modulation) noexcept;
    void ResetTiming(int32_t ticksPerQuarter, bool keepLength) noexcept;
    void ResetStep(bool reset, uint32_t offset) noexcept;
    void ArmRestart() noexcept;
    // Runs the steps that the elapsed ticks reach and queues their events.
    void Advance(uint32_t elapsed, bool running);
    void KeyDown(uint8_t key, uint8_t velocity, bool& trigger, bool& startSync) noexcept;
    bool KeyUp(uint8_t key, uint8_t velocity, bool running) noexcept;
    void CountPassThrough(uint8_t key) noexcept;
    uint32_t NextStepTick() const noexcept;
    void AdvanceStep() noexcept;

    bool IsRestartPending() const noexcept { return restartPending != 0; }
    void ClearRestartPending() noexcept { restartPending = 0; }
    const ArpStep& GetStep() const noexcept { return step; }
    const ArpNoteList& GetNoteList() const noexcept { return notes; }
    uint32_t GetCurrentTick() const noexcept { return step.current; }
    uint32_t GetNextStepTick() const noexcept { return step.next; }
    ArpEventPool* GetPool() const noexcept;

    // Queue event records in the context's pool; nothing without a pool.
    void QueueNote(uint32_t tick, uint8_t key, uint8_t velocity, uint32_t offTick, uint16_t gate);
    void QueueTimeMarker(uint32_t tick);
    void QueueAllNotesOff();
    void QueueRebase(uint32_t tick);

    // The shared random state of every arpeggiator.
    static uint16_t GetRandomState() noexcept;
    static void SetRandomState(uint16_t state) noexcept;

private:
    void GenerateStep(uint32_t t);
    void QueueNoteFromIndex(uint32_t t, int32_t index);
    void WrapCycle(uint32_t t, uint32_t modulus);

    ArpeggiatorOwner* owner = nullptr;
    uint8_t restartPending = 1;
    int8_t passThrough[128] = {};
    ArpStep step;
    ArpNoteList notes;
    int32_t latchRegroupWindow = kLatchRegroupBlocks;
    uint32_t lastLatchedKeyDown = 0;
    uint8_t latchAtLastAdvance = 0;
};

class Arpeggiator
{
public:
    static constexpr int32_t kDefaultTicksPerQuarter = 480;
    static constexpr uint16_t kMaxPatternMode = 1032;

    Arpeggiator();
    virtual ~Arpeggiator() = default;
    Arpeggiator(const Arpeggiator&) = delete;
    Arpeggiator& operator=(const Arpeggiator&) = delete;

    void SetOwner(ArpeggiatorOwner* newOwner);
    void SetTicksPerQuarter(int32_t ticks);
    void SetMode(uint16_t code);
    void Start();
    void Stop();
    void ClearNotes(bool release, bool reset);
    void ResetEngineTiming(int32_t ticks, bool keepLength) { engine.ResetTiming(ticks, keepLength); }
    // Whether the owner plays the key itself too; trigger is set when the pattern restarts,
    // clockDelay (MIDI clocks) when a synchronised start asks for a delay.
    bool NoteOn(uint8_t key, uint8_t velocity, int32_t tempoSlot, bool& trigger, double& clockDelay);
    bool NoteOff(uint8_t key, uint8_t velocity);
    // Ticks until the next due event.
    uint32_t Tick(uint32_t elapsed);
    void ApplyPendingSettings();

    bool IsRunning() const { return running != 0; }
    ArpSettings& GetPendingSettings() { return pending; }
    const ArpSettings& GetActiveSettings() const { return active; }
    void SetPendingOctave(int32_t octave) { pending.octave = octave; }
    const ArpEngine& GetEngine() const { return engine; }
    const ArpSoundingList& GetSoundingList() const { return sounding; }
    int32_t GetTicksPerQuarter() const { return ticksPerQuarter; }
    bool WasRestarted() const { return restarted != 0; }

    // MIDI clocks of one step, by resolution index.
    static int32_t ClocksPerStep(int32_t index);

private:
    uint32_t ProcessQueued();

    ArpEngine engine;
    ArpSoundingList sounding;
    ArpeggiatorOwner* owner = nullptr;
    uint8_t running = 0;
    int32_t ticksPerQuarter = kDefaultTicksPerQuarter;
    uint8_t patternStore[64] = {}; // filled by nothing; pattern modes only
    ArpSettings pending;
    ArpSettings active;
    const void* pattern = nullptr;
    uint8_t restarted = 0;
};
