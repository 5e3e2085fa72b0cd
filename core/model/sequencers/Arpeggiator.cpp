/*
 * Turns held keys into a timed stream of notes. Tick takes over changed settings, then ArpEngine
 * advances its timer and, when a step is due, queues time markers, a note and sometimes a rebase
 * in the shared event pool; ArpSoundingList plays that queue, calls the owner's NoteOn and
 * NoteOff, and returns the ticks until the next call is needed. Ticks restart near 0 at the end of
 * a cycle, so the timer, sounding notes and waiting events must all be moved by the same amount.
 * The step length table and the random state are shared by all engines.
 */
#include "Arpeggiator.h"

#include <algorithm>

#include "EngineContext.h"
#include "QmtManager.h"

namespace {

constexpr int kNumArpStepLengths = 8;
// Shared by every arpeggiator; all of them count 480 ticks per quarter note, so the
// contents never differ between them.
int16_t arpStepLengths[kNumArpStepLengths] = {40, 60, 80, 120, 160, 240, 320, 480};
// Must not become 0: the shift register in GenerateStep would then produce 0 forever.
uint16_t arpRandomState = 1;

int32_t ArpResolutionIndex(int32_t index)
{
    if (index < 0)
        return 0;
    // Even indices are triplet lengths and odd ones straight lengths, so an index past the table
    // keeps its parity: 9 becomes 7 (480 ticks), 10 becomes 6 (320 ticks).
    if (index > kNumArpStepLengths - 1)
        return (index & 1) != 0 ? 7 : 6;
    return index;
}

// Above 127 a key keeps its pitch class in the top octave.
uint8_t FoldArpKey(int32_t key)
{
    // 128 becomes 116 and 139 becomes 127; 140 starts again at 116.
    if (key > 127)
        key = ((key - 128) % 12) + 116;
    return uint8_t(key);
}

bool InArpZone(const ArpSettings& settings, uint8_t key, uint8_t velocity)
{
    return key >= settings.keyBottom && key <= settings.keyTop && velocity >= settings.velocityBottom
           && velocity <= settings.velocityTop;
}

} // namespace

// ---- ArpSoundingList ----------------------------------------------------------------

void ArpSoundingList::Clear()
{
    // Forgets the notes without telling the owner, which is why Stop calls ReleaseAll before it.
    for (Entry& entry : entries)
        entry = Entry();
    count = 0;
}

// Frees the slot before calling the owner, since the owner may react by calling back into the
// runtime and must find the list consistent. Key and doubling are copied first because the reset
// wipes them. The octave copy is ended under the same condition under which Play started it: key
// 120 with doubling 1 would be 132, so it has neither a note-on nor a note-off.
void ArpSoundingList::End(Entry& entry)
{
    const int32_t key = entry.key;
    const int32_t doubling = entry.doubling;
    entry = Entry();
    --count;
    if (owner == nullptr)
        return;
    owner->NoteOff(key, 64);
    if (doubling > 0 && key + 12 * doubling < 128)
        owner->NoteOff(key + 12 * doubling, 64);
}

void ArpSoundingList::ReleaseAll()
{
    for (Entry& entry : entries)
        if (entry.key != kEmpty)
            End(entry);
}

int ArpSoundingList::FindFree() const noexcept
{
    for (int i = 0; i < kNumEntries; ++i)
        if (entries[i].key == kEmpty)
            return i;
    return -1;
}

// Starts a note in one of two ways. With newNote set it takes a free slot, or only moves the end
// of a note already sounding on that key. With newNote 0 it replaces the note in slot entryIndex,
// and a payload key of 128 or more then just ends the old note.
void ArpSoundingList::Play(const ArpNotePayload& payload, uint16_t newNote, uint16_t entryIndex, uint8_t enabled,
                           uint8_t velocity) noexcept
{
    if (enabled == 0)
        return;
    int index = -1;
    int32_t endKey = -1;
    int32_t endDoubling = 0;
    if (newNote != 0) {
        for (Entry& entry : entries) {
            if (entry.key != kEmpty && entry.key == payload.key) {
                // No second note-on for a sounding key: the list holds one entry per key, so a
                // single note-off ends it.
                entry.offTick = payload.offTick;
                return;
            }
        }
        index = FindFree();
        if (index < 0) {
            // A full list makes room by ending its oldest note, so that no note is lost
            // without its note-off.
            index = 0;
            // The entry whose start number lies furthest behind startSerial is the oldest.
            for (int i = 1; i < kNumEntries; ++i)
                if (startSerial - entries[i].started > startSerial - entries[index].started)
                    index = i;
            End(entries[index]);
        }
    } else {
        if (entryIndex >= kNumEntries)
            return;
        index = entryIndex;
        Entry& entry = entries[index];
        if (entry.key != kEmpty) {
            // The old note's key is only remembered here; its note-off is sent after the new
            // note-on, so the two overlap and a legato sound can connect them.
            endKey = entry.key;
            endDoubling = entry.doubling;
            entry = Entry();
            --count;
        }
    }
    if (payload.key < 128) {
        Entry& entry = entries[index];
        // The entry is complete before NoteOn is called, again because the owner may call back.
        entry.key = payload.key;
        entry.offTick = payload.offTick;
        entry.doubling = payload.doubling;
        entry.spare = payload.spare;
        entry.velocity = velocity;
        entry.started = ++startSerial;
        ++count;
        if (owner != nullptr) {
            owner->NoteOn(payload.key, velocity);
            if (payload.doubling > 0 && payload.key + 12 * payload.doubling < 128)
                owner->NoteOn(payload.key + 12 * payload.doubling, velocity);
        }
    }
    if (endKey >= 0 && owner != nullptr) {
        owner->NoteOff(endKey, 64);
        if (endDoubling > 0 && endKey + 12 * endDoubling < 128)
            owner->NoteOff(endKey + 12 * endDoubling, 64);
    }
}

void ArpSoundingList::Release(uint32_t tick, uint8_t enabled) noexcept
{
    if (enabled == 0)
        return;
    // A note due exactly at tick ends too. With kNoTick, the largest tick value, the comparison
    // holds for every sounding note.
    for (Entry& entry : entries)
        if (entry.key != kEmpty && entry.offTick <= tick)
            End(entry);
}

// Moves the ends into the new time base: 540 with t 480 becomes 60. The engine queues a time
// marker at t ahead of the rebase, so notes due by t have already ended and the unsigned
// subtraction stays at 0 or above.
void ArpSoundingList::Rebase(uint32_t t) noexcept
{
    for (Entry& entry : entries)
        if (entry.key != kEmpty)
            entry.offTick -= t;
}

// Returns the smallest of limit, the time to each note's end and the wait of the delayed notes. It
// is more than a query: with a pool it also plays the delayed notes that have come due.
uint32_t ArpSoundingList::NextDue(uint32_t now, uint32_t limit, ArpEventPool* pool)
{
    uint32_t result = limit;
    for (const Entry& entry : entries)
        if (entry.key != kEmpty)
            result = std::min(result, entry.offTick - now);
    if (pool != nullptr)
        result = std::min(result, ProcessDelayed(now, *pool));
    return result;
}

uint32_t ArpSoundingList::Process(ArpEventPool& pool, const ArpEngine& engine) noexcept
{
    // An owner that reacts to a note by calling its runtime again queues behind the events
    // being played; this call plays them.
    if (pool.IsReplaying())
        return 1;
    pool.SetReplaying(true);
    std::vector<ArpEvent*>& pending = pool.GetPending();
    std::vector<ArpEvent*>& delayed = pool.GetDelayed();
    // The engine has finished its advance before the queue is played, so this tick already belongs
    // to the time base after a rebase. The marker that closes an advance sets now and untilStep in
    // that same base.
    const uint32_t next = engine.GetNextStepTick();
    int64_t untilStep = int64_t(next) - int64_t(engine.GetCurrentTick());
    uint32_t now = 0;
    // Goes by index because a callback from Play or Release may append to pending, which can move
    // the vector's storage and invalidate iterators.
    for (size_t i = 0; i < pending.size(); ++i) {
        ArpEvent* event = pending[i];
        switch (event->kind) {
        case ArpEvent::kNote:
            if (event->dueTick > event->tick) {
                delayed.push_back(event);
                // Skips Recycle: the record now belongs to the delayed list, and ProcessDelayed
                // gives it back after playing it.
                continue;
            }
            Play(event->payload, event->newNote, event->entryIndex, event->enabled, event->velocity);
            now = event->tick;
            untilStep = int64_t(next) - int64_t(now);
            break;
        case ArpEvent::kTimeMarker:
            Release(event->tick, event->enabled);
            now = event->tick;
            untilStep = int64_t(next) - int64_t(now);
            break;
        case ArpEvent::kAllNotesOff:
            Release(ArpEvent::kNoTick, event->enabled);
            break;
        case ArpEvent::kRebase: {
            const uint32_t t = event->tick;
            Rebase(t);
            // Waiting notes carry absolute ticks as well and shift along: a due tick of 500 with t
            // 480 becomes 20. Values at or before t stop at 0 instead of wrapping.
            for (ArpEvent* waiting : delayed) {
                waiting->payload.offTick = waiting->payload.offTick > t ? waiting->payload.offTick - t : 0;
                waiting->dueTick = waiting->dueTick > t ? waiting->dueTick - t : 0;
            }
            now = engine.GetCurrentTick();
            break;
        }
        default:
            break;
        }
        pool.Recycle(event);
    }
    pending.clear();
    // The result is at least 1, also when the step is overdue. After a restart next is 0 and the
    // current tick may be 0xFFFFFFFF; the signed 64-bit difference is negative and gives 1.
    const uint32_t limit = uint32_t(std::max<int64_t>(untilStep, 1));
    // The replay flag is still set here, because ProcessDelayed may call the owner and a nested
    // Process must not add to the delayed list while it is being walked.
    const uint32_t result = NextDue(now, limit, &pool);
    pool.SetReplaying(false);
    return result;
}

// Plays what is due and closes the gaps in place, so the remaining events keep their order.
// Returns the shortest remaining wait, or kNoTick when nothing waits, which leaves the caller's
// minimum unchanged.
uint32_t ArpSoundingList::ProcessDelayed(uint32_t now, ArpEventPool& pool)
{
    std::vector<ArpEvent*>& delayed = pool.GetDelayed();
    uint32_t result = ArpEvent::kNoTick;
    size_t kept = 0;
    for (ArpEvent* event : delayed) {
        if (now < event->dueTick) {
            result = std::min(result, event->dueTick - now);
            delayed[kept++] = event;
        } else {
            Play(event->payload, event->newNote, event->entryIndex, event->enabled, event->velocity);
            pool.Recycle(event);
        }
    }
    delayed.resize(kept);
    return result;
}

// ---- ArpStep ------------------------------------------------------------------------

ArpStep::ArpStep()
{
    ComputeStepLengths(480);
}

void ArpStep::ComputeStepLengths(int32_t q) noexcept
{
    // Triplet and straight lengths alternate from a thirty-second to a quarter note. For q 480 the
    // first is 2 * 60 / 3 = 40 and the last 480.
    const int32_t lengths[kNumArpStepLengths] = {2 * (q / 8) / 3, q / 8, 2 * (q / 4) / 3, q / 4,
                                                 2 * (q / 2) / 3, q / 2, 2 * q / 3,       q};
    for (int i = 0; i < kNumArpStepLengths; ++i)
        arpStepLengths[i] = int16_t(lengths[i]);
}

int16_t ArpStep::GetStepLengthOf(int32_t index) noexcept
{
    return arpStepLengths[ArpResolutionIndex(index)];
}

// Reports at most one due step however large elapsed is, so the caller has to keep to the interval
// that Tick returned. A next of 0 makes the step due for any elapsed, which is how a restart fires
// at once.
int ArpStep::Advance(uint32_t elapsed, bool running) noexcept
{
    if (!running)
        return kStopped;
    previous = current;
    current += elapsed;
    return current < next ? kNoStep : kStepDue;
}

// Changes the length in mid-run and puts the next step on the new grid. With previous 130, current
// 140 and new length 80, current becomes 80 + 50 = 130, counter 2 and next 160.
void ArpStep::SetStepLength(int32_t index) noexcept
{
    const int32_t newLength = GetStepLengthOf(index);
    if (newLength == length || newLength <= 0)
        return;
    // A restarted timer has its first step due at the next advance; it stays so.
    if (next == 0) {
        length = newLength;
        return;
    }
    const uint32_t l = uint32_t(newLength);
    current = current - (current % l) + (previous % l);
    counter = current / l + 1;
    next = counter * l;
    length = newLength;
}

// The modulus may be 0 only while counter is 0, where no division takes place; WrapCycle handles
// the other case. AdvanceStep has to follow, as next still holds a tick of the old time base.
void ArpStep::Wrap(uint32_t modulus) noexcept
{
    current = counter != 0 ? current % modulus : 0;
    counter = 0;
}

// ---- ArpNoteList --------------------------------------------------------------------

ArpNoteList::ArpNoteList()
{
    // 0xFF carries the high bit that KeyUp sets on release, so at the start no key counts as held.
    std::fill(std::begin(velocities), std::end(velocities), uint8_t(0xFF));
}

// Without latch, notes no longer held are dropped first; with latch they stay. A full list ignores
// the new key. Sorting inserts in ascending order, otherwise the order of playing is kept.
void ArpNoteList::Insert(uint8_t key) noexcept
{
    const bool latch = settings != nullptr && settings->latch != 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (latch || IsHeld(notes[i]))
            notes[kept++] = notes[i];
    count = kept;
    if (count >= kMaxNotes)
        return;
    if (settings == nullptr || settings->sort != 0) {
        int32_t position = count;
        while (position > 0 && notes[position - 1] > key) {
            notes[position] = notes[position - 1];
            --position;
        }
        notes[position] = key;
    } else {
        notes[count] = key;
    }
    ++count;
}

void ArpNoteList::Remove(uint8_t key) noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (notes[i] != key)
            notes[kept++] = notes[i];
    count = kept;
}

void ArpNoteList::DropReleased() noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (IsHeld(notes[i]))
            notes[kept++] = notes[i];
    count = kept;
}

// ---- ArpEngine ----------------------------------------------------------------------

ArpEngine::ArpEngine()
{
    arpRandomState = 1;
}

uint16_t ArpEngine::GetRandomState() noexcept
{
    return arpRandomState;
}

void ArpEngine::SetRandomState(uint16_t state) noexcept
{
    arpRandomState = state;
}

// Null without an owner or an engine context; the queue methods then do nothing.
ArpEventPool* ArpEngine::GetPool() const noexcept
{
    Corvane::EngineContext* context = owner != nullptr ? owner->GetEngineContext() : nullptr;
    return context != nullptr ? context->GetArpEventPool() : nullptr;
}

// Keeps the pointer and not a copy, so the settings must outlive their use here, and later changes
// to them act at once. Only the resolution has to be handed on, because the timer keeps its own
// length.
void ArpEngine::SetSettings(const ArpSettings* settings, const void* pattern, const void* modulation) noexcept
{
    notes.settings = settings;
    notes.pattern = pattern;
    notes.modulation = modulation;
    notes.enabled = 1;
    if (settings != nullptr)
        step.SetStepLength(ArpResolutionIndex(settings->resolution));
}

void ArpEngine::ResetTiming(int32_t ticksPerQuarter, bool keepLength) noexcept
{
    // The last timer position seeds the random mode; 0 is replaced by 1 to keep the shift register
    // running.
    const uint16_t seed = uint16_t(step.previous & 0xFFFFu);
    arpRandomState = seed != 0 ? seed : 1;
    if (!keepLength) {
        ArpStep::ComputeStepLengths(ticksPerQuarter);
        step.length = ticksPerQuarter / 4;
    }
    notes.count = 0;
    std::fill(std::begin(notes.velocities), std::end(notes.velocities), uint8_t(0xFF));
    notes.heldCount = 0;
    notes.octave = 0;
    notes.direction = 1;
}

void ArpEngine::ResetStep(bool reset, uint32_t offset) noexcept
{
    // From 0xFFFFFFFF an advance by one tick wraps to 0, the tick of the first step.
    const uint32_t position = (reset || offset > step.previous) ? 0xFFFFFFFFu : step.previous - offset;
    step.previous = position;
    step.current = position;
    step.next = 0;
    step.counter = 0;
    notes.octave = 0;
    // Direction 0 means that no step has been played yet: the next one sets the starting octave
    // and direction instead of moving on from the old ones.
    notes.direction = 0;
}

void ArpEngine::ArmRestart() noexcept
{
    restartPending = 1;
    step.counter = 0;
    step.current = 0;
    step.next = 0;
}

void ArpEngine::CountPassThrough(uint8_t key) noexcept
{
    if (passThrough[key & 127] < 127)
        ++passThrough[key & 127];
}

void ArpEngine::Advance(uint32_t elapsed, bool running)
{
    const uint8_t latch = notes.settings != nullptr ? notes.settings->latch : 0;
    // When latch is switched off, notes kept only by it leave the list once, before the next step
    // can play them.
    if (latch == 0 && latchAtLastAdvance != 0)
        notes.DropReleased();
    latchAtLastAdvance = latch;
    const int result = step.Advance(elapsed, running);
    if (result == ArpStep::kStopped)
        return;
    if (result == ArpStep::kStepDue) {
        const uint32_t t = step.next;
        // The marker comes before the new note so that a note ending at t is released first. With
        // gate 100 a repeated key ends exactly there; otherwise Play would find it sounding and
        // only extend it.
        QueueTimeMarker(t);
        GenerateStep(t);
    }
    // Ends notes whose time ran out between the step and now. The position is read after
    // GenerateStep, so it lies in the new time base if the cycle wrapped.
    QueueTimeMarker(step.current);
}

// Swing delays the odd steps. With length 120, swing 25 and counter 0 the next step falls on 120 +
// 60 * 25 / 50 = 150; from counter 1 it falls on 240 again.
uint32_t ArpEngine::NextStepTick() const noexcept
{
    const uint32_t c = step.counter;
    uint32_t next = (c + 1) * uint32_t(step.length);
    if ((c & 1) == 0) {
        const int32_t swing = notes.settings != nullptr ? notes.settings->swing : 0;
        next += uint32_t(((step.length >> 1) * swing) / 50);
    }
    return next;
}

void ArpEngine::AdvanceStep() noexcept
{
    // The tick depends on the counter of the step just played, so the counter moves afterwards.
    step.next = NextStepTick();
    step.counter += 1;
}

// The index must lie inside the note list. With the high bit of the velocity setting the note
// takes the velocity its key was played with; masking removes the release mark of a latched key.
void ArpEngine::QueueNoteFromIndex(uint32_t t, int32_t index)
{
    const ArpSettings& settings = *notes.settings;
    const uint8_t held = notes.notes[index];
    const uint8_t key = FoldArpKey(int32_t(held) + 12 * notes.octave);
    const uint16_t gate = std::min<uint16_t>(settings.gate, 100);
    const uint8_t velocity =
        (settings.velocity & 0x80) != 0 ? uint8_t(notes.velocities[held] & 0x7F) : settings.velocity;
    const uint32_t next = NextStepTick();
    // The gate is a percentage of the time to the next step, swing included: t 120, next 240 and
    // gate 50 end the note at 180. The product is formed in 64 bits so that it cannot overflow.
    const uint32_t offTick = next < t ? t : t + uint32_t(uint64_t(next - t) * gate / 100);
    QueueNote(t, key, velocity, offTick, gate);
}

void ArpEngine::WrapCycle(uint32_t t, uint32_t modulus)
{
    if (modulus == 0 && step.counter != 0) {
        // An empty cycle has no length: the timer moves back by the rebase itself.
        step.current = step.current >= t ? step.current - t : 0;
        step.counter = 0;
    } else {
        step.Wrap(modulus);
    }
    QueueRebase(t);
}

// Picks the note for counter c, queues it, and starts the tick count over when the pattern returns
// to its beginning. Octave and direction carry over from step to step. Needs settings to be set.
void ArpEngine::GenerateStep(uint32_t t)
{
    const ArpSettings& settings = *notes.settings;
    const int32_t n = notes.count;
    const int32_t top = std::clamp(settings.octave, 0, 3);
    const uint32_t c = step.counter;
    const uint32_t length = uint32_t(step.length);
    const bool even = (c & 1) == 0;
    int32_t& oct = notes.octave;
    int32_t& dir = notes.direction;
    switch (settings.mode) {
    case 0: { // Up
        int32_t i = 0;
        if (n == 0) {
            oct = 0;
        } else {
            // The counter runs through the notes, and each return to note 0 moves one octave up,
            // or back to 0 past the top.
            i = int32_t(c % uint32_t(n));
            if (i == 0) {
                if (dir != 0) {
                    if (++oct > top)
                        oct = 0;
                } else {
                    oct = 0;
                    dir = 1;
                }
            }
            QueueNoteFromIndex(t, i);
        }
        // Even counters fall on ticks without swing, so the step tick is a whole multiple of the
        // length. With 3 notes the cycle therefore wraps at counter 6, not 3.
        if (i == 0 && even)
            WrapCycle(t, length * uint32_t(n));
        break;
    }
    case 1: { // Down
        int32_t j = 0;
        if (n == 0) {
            oct = top;
        } else {
            j = int32_t(c % uint32_t(n));
            if (j == 0) {
                if (dir != 0) {
                    if (--oct < 0)
                        oct = top;
                } else {
                    oct = top;
                    dir = -1;
                }
            }
            QueueNoteFromIndex(t, n - 1 - j);
        }
        if (j == 0 && even)
            WrapCycle(t, length * uint32_t(n));
        break;
    }
    case 2: { // Alt1: up and down without repeating the turning notes
        if (n == 0) {
            oct = 0;
            dir = 0;
            break;
        }
        // One direction has a step less than it has notes, since the turning note belongs to the
        // way back. With 3 notes and one octave p is 2, and the indices run 0, 1, 2, 1 before
        // starting again.
        int32_t p = (top + 1) * n - 1;
        if (p == 0)
            p = 1;
        const int32_t j = int32_t((c % uint32_t(p)) % uint32_t(n));
        if (dir == -1 && j == 0) {
            --oct;
            // A single note turns as soon as it reaches octave 0, because that octave already is
            // the first step of the next cycle. With top 2 the octaves run 0, 1, 2, 1.
            if ((n == 1 && oct <= 0) || (n > 1 && oct < 0)) {
                oct = 0;
                dir = 1;
            }
        } else if (dir == 0) {
            dir = 1;
        } else if (dir == 1 && j == 0) {
            if (++oct > top) {
                dir = -1;
                if (n > 1) {
                    oct = top;
                } else {
                    oct = top - 1;
                    if (oct <= 0) {
                        oct = 0;
                        dir = 1;
                    }
                }
            }
        }
        QueueNoteFromIndex(t, dir == 1 ? j : n - 1 - j);
        if (j == 0 && dir == 1 && oct == 0)
            WrapCycle(t, length * c);
        break;
    }
    case 3: { // Alt2: up and down, the turning notes repeated
        if (n == 0) {
            oct = 0;
            dir = 0;
            break;
        }
        // Each direction plays all notes, so 3 notes in one octave run 0, 1, 2, 2, 1, 0.
        const int32_t j = int32_t(c % uint32_t(n));
        if (dir == -1 && j == 0) {
            if (--oct < 0) {
                oct = 0;
                dir = 1;
            }
        } else if (dir == 0) {
            dir = 1;
        } else if (dir == 1 && j == 0) {
            if (++oct > top) {
                oct = top;
                dir = -1;
            }
        }
        QueueNoteFromIndex(t, dir == 1 ? j : n - 1 - j);
        if (j == 0 && dir == 1 && oct == 0)
            WrapCycle(t, length * uint32_t(n));
        break;
    }
    case 4: { // Random
        if (n > 0) {
            uint16_t state = arpRandomState;
            // One step of a 16-bit shift register: state 1 gives feedback 1 and becomes 3. With 3
            // notes and top 1, d is 3 % 6 = 3, which is octave 1, note 0.
            const uint16_t feedback = uint16_t(((state >> 15) ^ (state >> 11) ^ (state >> 2) ^ state) & 1u);
            state = uint16_t((state << 1) | feedback);
            arpRandomState = state;
            const int32_t d = int32_t(state % uint32_t(n * (top + 1)));
            oct = d / n;
            QueueNoteFromIndex(t, d % n);
        }
        if (even)
            WrapCycle(t, length * 2);
        break;
    }
    default:
        // Pattern modes play nothing: no pattern is ever stored.
        break;
    }
    // Comes after a possible wrap, so that the next step is computed from the reset counter.
    AdvanceStep();
}

// Records a pressed key. trigger is written only for a key that was not held, so the caller must
// initialize it. startSync reports the first key of an empty list when keyRestart is off.
void ArpEngine::KeyDown(uint8_t key, uint8_t velocity, bool& trigger, bool& startSync) noexcept
{
    key &= 127;
    const bool wasEmpty = notes.count == 0;
    const ArpSettings& settings = *notes.settings;
    if (settings.latch != 0) {
        Corvane::EngineContext* context = owner != nullptr ? owner->GetEngineContext() : nullptr;
        const uint32_t block = context != nullptr ? context->GetBlockCounter() : 0;
        // A key that comes later than the regroup window after the previous one begins a new
        // latched group: released notes go, held ones stay. The signed difference also works
        // across a wrap of the block counter.
        if (int32_t(block - lastLatchedKeyDown) > latchRegroupWindow)
            notes.DropReleased();
        lastLatchedKeyDown = block;
    }
    if (!notes.IsHeld(key)) {
        notes.Insert(key);
        notes.velocities[key] = velocity;
        ++notes.heldCount;
        trigger = restartPending != 0 || (settings.keyRestart != 0 && notes.heldCount == 1);
    } else {
        notes.velocities[key] = velocity;
    }
    startSync = wasEmpty && settings.keyRestart == 0;
}

bool ArpEngine::KeyUp(uint8_t key, uint8_t velocity, bool running) noexcept
{
    key &= 127;
    const ArpSettings& settings = *notes.settings;
    if (notes.IsHeld(key)) {
        // Marks the release in the high bit and keeps the velocity below it, which a latched note
        // still needs.
        notes.velocities[key] |= 0x80;
        --notes.heldCount;
        if (settings.latch == 0)
            notes.Remove(key);
    }
    bool result = true;
    if (running && settings.keyboard == 0 && key >= settings.keyBottom && key <= settings.keyTop
        && velocity >= settings.velocityBottom && velocity <= settings.velocityTop)
        result = false;
    // A key whose note-on was passed through gets its note-off passed through too, even if zone or
    // running state changed in between.
    if (passThrough[key] > 0) {
        --passThrough[key];
        return true;
    }
    return result;
}

void ArpEngine::QueueNote(uint32_t tick, uint8_t key, uint8_t velocity, uint32_t offTick, uint16_t gate)
{
    ArpEventPool* pool = GetPool();
    if (pool == nullptr)
        return;
    ArpEvent* event = pool->Allocate();
    event->kind = ArpEvent::kNote;
    event->tick = tick;
    event->newNote = 1;
    event->enabled = notes.enabled;
    event->velocity = velocity;
    // Allocate leaves payload, enabled and velocity from the record's last use, so they are set
    // here. dueTick is reset to 0, so the note plays without waiting.
    event->payload = ArpNotePayload();
    event->payload.gate = gate;
    event->payload.offTick = offTick;
    event->payload.key = key;
    event->payload.velocity = velocity;
}

void ArpEngine::QueueTimeMarker(uint32_t tick)
{
    if (ArpEventPool* pool = GetPool()) {
        ArpEvent* event = pool->Allocate();
        event->kind = ArpEvent::kTimeMarker;
        event->tick = tick;
        event->enabled = notes.enabled;
    }
}

void ArpEngine::QueueAllNotesOff()
{
    if (ArpEventPool* pool = GetPool()) {
        ArpEvent* event = pool->Allocate();
        event->kind = ArpEvent::kAllNotesOff;
        event->enabled = notes.enabled;
    }
}

void ArpEngine::QueueRebase(uint32_t tick)
{
    if (ArpEventPool* pool = GetPool()) {
        ArpEvent* event = pool->Allocate();
        event->kind = ArpEvent::kRebase;
        event->tick = tick;
        event->enabled = notes.enabled;
    }
}

// ---- Arpeggiator --------------------------------------------------------------------
// Named from the global namespace, so that the stored form's message of the same name is
// never found instead.

::Arpeggiator::Arpeggiator()
{
    engine.SetSettings(&active, nullptr, nullptr);
}

void ::Arpeggiator::SetOwner(ArpeggiatorOwner* newOwner)
{
    owner = newOwner;
    engine.SetOwner(newOwner);
    sounding.SetOwner(newOwner);
}

void ::Arpeggiator::SetTicksPerQuarter(int32_t ticks)
{
    ticksPerQuarter = ticks;
    engine.ResetTiming(ticks, false);
    sounding.Clear();
}

// Changes only the pending settings, which the next Tick takes over. Codes above 4 select a
// pattern and are limited to kMaxPatternMode.
void ::Arpeggiator::SetMode(uint16_t code)
{
    if (code <= 4) {
        pending.mode = code;
        pattern = nullptr;
    } else {
        pattern = patternStore;
        pending.mode = std::min(code, kMaxPatternMode);
    }
    pending.changed = 1;
}

void ::Arpeggiator::Start()
{
    if (running != 0)
        return;
    // Takes the random seed from the old timer position, so it precedes the calls that move the
    // timer.
    engine.ResetTiming(ticksPerQuarter, false);
    sounding.Clear();
    engine.ArmRestart();
    engine.ResetStep(false, 0);
    running = 1;
}

void ::Arpeggiator::Stop()
{
    if (running == 0)
        return;
    sounding.ReleaseAll();
    engine.ResetTiming(ticksPerQuarter, false);
    sounding.Clear();
    running = 0;
}

// Affects the sounding notes and the timer; the keys in the note list stay, and the next advance
// while running plays the first step.
void ::Arpeggiator::ClearNotes(bool release, bool reset)
{
    if (release)
        sounding.ReleaseAll();
    engine.ResetStep(reset, 0);
}

auto ::Arpeggiator::ClocksPerStep(int32_t index) -> int32_t
{
    // MIDI clocks at 24 per quarter note, in the order of the step length table: index 3, 120 of
    // 480 ticks, is 6 clocks.
    static const int32_t clocks[kNumArpStepLengths] = {2, 3, 4, 6, 8, 12, 16, 24};
    return clocks[ArpResolutionIndex(index)];
}

// Returns true when the key should also sound directly: outside the zone, while stopped, or with
// the keyboard setting on. Velocity 0 counts as a note-off, as in MIDI.
bool ::Arpeggiator::NoteOn(uint8_t key, uint8_t velocity, int32_t tempoSlot, bool& trigger, double& clockDelay)
{
    trigger = false;
    clockDelay = 0.0;
    if (velocity == 0)
        return NoteOff(key, 0);
    key &= 127;
    if (InArpZone(active, key, velocity)) {
        bool restart = false;
        bool startSync = false;
        engine.KeyDown(key, velocity, restart, startSync);
        if (startSync) {
            Corvane::EngineContext* context = owner != nullptr ? owner->GetEngineContext() : nullptr;
            Corvane::QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
            double delay = 0.0;
            if (qmt != nullptr && qmt->RouteArpeggiatorNote(ClocksPerStep(active.resolution), tempoSlot, delay, 0))
                clockDelay = delay;
            // The first key restarts the timer whether or not a delay was found; clockDelay stays
            // 0 if not.
            restart = true;
        }
        if (restart) {
            if (engine.IsRestartPending())
                restarted = 1;
            engine.ClearRestartPending();
            sounding.ReleaseAll();
            engine.ResetStep(true, 0);
            trigger = true;
        }
        if (running != 0 && active.keyboard == 0)
            return false;
    }
    engine.CountPassThrough(key);
    return true;
}

bool ::Arpeggiator::NoteOff(uint8_t key, uint8_t velocity)
{
    const bool result = engine.KeyUp(key, velocity, running != 0);
    ProcessQueued();
    return result;
}

auto ::Arpeggiator::Tick(uint32_t elapsed) -> uint32_t
{
    // Comes before the advance, so that a step due in this call already uses the new settings.
    ApplyPendingSettings();
    engine.Advance(elapsed, running != 0);
    return ProcessQueued();
}

auto ::Arpeggiator::ProcessQueued() -> uint32_t
{
    if (ArpEventPool* pool = engine.GetPool())
        return sounding.Process(*pool, engine);
    // Without a pool nothing was queued, so only the time to the next step or note end is worked
    // out.
    const int64_t untilStep = int64_t(engine.GetNextStepTick()) - int64_t(engine.GetCurrentTick());
    return sounding.NextDue(engine.GetCurrentTick(), uint32_t(std::max<int64_t>(untilStep, 1)), nullptr);
}

void ::Arpeggiator::ApplyPendingSettings()
{
    if (pending.changed == 0)
        return;
    // The whole set is copied at once, so several changes between two ticks take effect together.
    // The engine already points at active, but the call is still needed for the timer to pick up
    // the new resolution.
    active = pending;
    active.changed = 0;
    sounding.ReleaseAll();
    engine.SetSettings(&active, pattern, nullptr);
    pending.changed = 0;
}
