/*
 * Runs the vector envelopes of performances and passes their outputs and corner gains to the
 * voices that follow them. A note-on takes an entry from a lock-free list, and AcquireEntry gives
 * the note's voices that entry or the fixed entry of the slot, so the note-on must be handled
 * first. AddUser counts a voice as pending until AddVoice joins it; the first to join starts the
 * block. ProcessSubRate then advances the blocks and writes lane 0 into the voices. Note-offs pass
 * the damper and sostenuto tests before the envelope releases, and an entry goes back once no
 * voice is joined or pending.
 */
#include "VectorEGPool.h"

#include <algorithm>
#include <cmath>

#include "ClassicVectorEG.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Performance.h"
#include "ProductBase.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SoundingVoiceVector.h"
#include "SynthLimits.h"
#include "VectorFunctions.h"
#include "Voice.h"
#include "VoiceModelBase.h"

namespace Corvane {

namespace {
constexpr int32_t kVectorDamperController = 64;
constexpr int32_t kVectorSostenutoController = 66;
// The two pedals switch at different values: 70 leaves the damper up but counts as sostenuto down.
constexpr int32_t kVectorDamperDownFrom = 80;
constexpr int32_t kVectorSostenutoDownFrom = 64;

float ClampVectorAxis(float x)
{
    // With x as the second argument of std::max, a NaN fails the comparison and comes out as -1.
    return std::min(1.0f, std::max(-1.0f, x));
}

const Performance::PerformanceChannelValues& VectorEGOwnChannel(const Performance& performance)
{
    return performance.GetChannelValueSet(false);
}
} // namespace

// ---- The entries

PerformanceVectorEG::PerformanceVectorEG(int32_t maxVoices)
    : capacity(std::max(maxVoices, 1)), voices(new std::atomic<Voice*>[size_t(capacity)])
{
    // Before C++20 the atomics made by new[] start with indeterminate values, so each slot needs
    // this store before a voice can compare against it.
    for (int32_t i = 0; i < capacity; ++i)
        voices[size_t(i)].store(nullptr, std::memory_order_relaxed);
}

PerformanceVectorEG::~PerformanceVectorEG() = default;

// Turns one pending user into a joined voice, so each call needs an AddPendingUser before it. When
// several voices join at once, only one sees the old count 0 and gets true.
bool PerformanceVectorEG::InsertVoice(Voice& voice) noexcept
{
    pendingUsers.fetch_sub(1, std::memory_order_acq_rel);
    for (int32_t i = 0; i < capacity; ++i) {
        // Set anew for each slot, because a failed exchange writes the slot's occupant into it;
        // the next slot would then be compared with that voice and not with null.
        Voice* empty = nullptr;
        if (voices[size_t(i)].compare_exchange_strong(empty, &voice, std::memory_order_acq_rel)) {
            return numVoices.fetch_add(1, std::memory_order_acq_rel) == 0;
        }
    }
    // More voices than the engine has cannot join.
    return false;
}

bool PerformanceVectorEG::EraseVoice(Voice& voice) noexcept
{
    bool found = false;
    for (int32_t i = 0; i < capacity && !found; ++i) {
        Voice* expected = &voice;
        found = voices[size_t(i)].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    if (found)
        numVoices.fetch_sub(1, std::memory_order_acq_rel);
    // The count can fall below zero here when the voice had already joined, which is why the tests
    // for an unused entry ask for <= 0 and not == 0.
    if (voice.GetState() < kVoiceSounding)
        pendingUsers.fetch_sub(1, std::memory_order_acq_rel);
    return found;
}

void PerformanceVectorEG::ResetForNote() noexcept
{
    for (int32_t i = 0; i < capacity; ++i)
        voices[size_t(i)].store(nullptr, std::memory_order_relaxed);
    numVoices.store(0, std::memory_order_relaxed);
    // Stored last and with release order, so that a thread which reads this count also sees the
    // emptied slots.
    pendingUsers.store(0, std::memory_order_release);
}

// The result is not needed here: ProcessSubRate advances a fixed block whether or not voices
// follow it, so there is no block to start and, on removal, no entry to give back.
void PerformanceVectorEG::AddVoice(Voice& voice) noexcept
{
    InsertVoice(voice);
}

void PerformanceVectorEG::RemoveVoice(Voice& voice) noexcept
{
    EraseVoice(voice);
}

PerformanceNoteVectorEG::PerformanceNoteVectorEG(int32_t entryIndex, VectorEGPool* owner, int32_t maxVoices)
    : PerformanceVectorEG(maxVoices), index(entryIndex), pool(owner)
{
}

// After joining, the voice gets its envelope values at once and does not wait for the next tick.
// They are evaluated with the QmtManager's current performance, and WriteVoiceGains refreshes the
// entry's other voices as well.
void PerformanceNoteVectorEG::AddVoice(Voice& voice) noexcept
{
    // An entry that ran empty and is joined again also answers true here; StartEntryBlock then
    // leaves the block alone, because its state is no longer kTaken.
    if (InsertVoice(voice) && pool != nullptr)
        pool->StartEntryBlock(*this);
    if (pool == nullptr)
        return;
    EngineContext* engine = voice.GetVoiceVectorOwner();
    QmtManager* qmt = engine != nullptr ? engine->GetQmtManager() : nullptr;
    Performance* current = qmt != nullptr ? qmt->GetCurrentPerformance() : nullptr;
    if (current == nullptr)
        return;
    VectorEGPool::Params& block = pool->GetBlock(index);
    ClassicVectorEG& envelope = current->GetVectorEG();
    block.owningGenerator = &envelope;
    block.clockIndex = qmt->GetCurrentSlot();
    envelope.EvaluateVectorLaneInto(voice, block);
    pool->WriteVoiceGains(*this, block, envelope.GetVolumeModeValue());
}

void PerformanceNoteVectorEG::RemoveVoice(Voice& voice) noexcept
{
    EraseVoice(voice);
    // Two voices leaving at once may both find the entry unused; the state exchange in
    // ReleaseEntry lets just one of them free it.
    if (pool != nullptr && GetNumVoices() == 0 && GetPendingUsers() <= 0)
        pool->ReleaseEntry(*this);
}

// ---- The evaluation data of a note entry

PerformanceVectorEGChannelValues::PerformanceVectorEGChannelValues(Performance& owner)
    : performance(owner), channel(VectorEGOwnChannel(owner))
{
}

// Lanes 1 to 3 stay zero, so the envelope may be asked only for lane 0 with these values.
void PerformanceVectorEGChannelValues::SetLaneZero(int32_t note, int32_t velocity, int32_t releaseVelocity) noexcept
{
    notes[0] = note;
    velocities[0] = velocity;
    releaseVelocities[0] = releaseVelocity;
}

// This and the getters below pass on the performance's channel state; only the note and the two
// velocities come from the entry.
const ChannelValuesBase* PerformanceVectorEGChannelValues::GetChannelValues() const noexcept
{
    return channel.GetChannelValues();
}

void PerformanceVectorEGChannelValues::GetPitches(FourFloats& out) const noexcept
{
    channel.GetPitches(out);
}

void PerformanceVectorEGChannelValues::GetPolyAftertouch(FourFloats& out) const noexcept
{
    channel.GetPolyAftertouch(out);
}

bool PerformanceVectorEGChannelValues::UsesLatchedValues() const noexcept
{
    return channel.UsesLatchedValues();
}

EngineContext* PerformanceVectorEGChannelValues::GetEngineContext() const noexcept
{
    return channel.GetEngineContext();
}

// ---- The modulation source

void ModulationSourcePerformanceVectorEG::GetValue(FourFloats& out, const ModulationSourceData* data,
                                                   int outputIndex) const noexcept
{
    // Cleared first, so that each early return and a missing engine or pool leave zeros in out.
    out.fill(0.0f);
    if (data == nullptr || !HasOutput(outputIndex))
        return;
    // A voice reads what WriteVoiceGains last stored in its vector, so its value is as old as the
    // last tick or join.
    if (const VoiceVectorNotes* block = data->GetVoiceBlock()) {
        out = block->furtherValues[size_t(outputIndex)];
        return;
    }
    const Performance* performance = data->GetPerformance();
    EngineContext* engine = performance != nullptr ? performance->GetContext() : nullptr;
    if (const VectorEGPool* pool = engine != nullptr ? engine->GetVectorEGPool() : nullptr)
        out = pool->GetOutputValue(performance, outputIndex);
}

std::string ModulationSourcePerformanceVectorEG::GetName(int sourceId) const
{
    return GetStoredName() + ClassicVectorEG::OutputName(OutputIndexOfId(sourceId));
}

// ---- The pool

VectorEGPool::VectorEGPool(EngineContext* engine)
    : VectorEGPool(engine, SynthLimits::GetMaxNumVoices(), SynthLimits::GetMaxNumVoices())
{
}

VectorEGPool::VectorEGPool(EngineContext* engine, int32_t initialEntries, int32_t voiceLimit)
    : context(engine),
      maxVoices(std::max(voiceLimit, 1)),
      capacity(std::max(initialEntries, 0) + kGrowth * kReservedGrowths),
      blocks(new PooledBlock[size_t(capacity)]),
      entries(new std::unique_ptr<PerformanceNoteVectorEG>[size_t(capacity)]),
      nextFree(new std::atomic<int32_t>[size_t(capacity)])
{
    // The entries of the reserve are built here too, which leaves Grow only indexes to hand out.
    // With 64 initial entries the capacity is 64 + 16 * 8 = 192.
    for (int32_t i = 0; i < capacity; ++i) {
        entries[size_t(i)] = std::make_unique<PerformanceNoteVectorEG>(i, this, maxVoices);
        nextFree[size_t(i)].store(kNone, std::memory_order_relaxed);
    }
    for (int32_t slot = 0; slot < kNumSlots; ++slot) {
        fixedBlocks[size_t(slot)].params.Init(nullptr);
        fixedEntries[size_t(slot)] = std::make_unique<PerformanceVectorEG>(maxVoices);
    }
    // Has to come last: it pushes indexes on the free stack and so needs nextFree and the entries
    // in place.
    Grow(std::max(initialEntries, 0));
}

VectorEGPool::~VectorEGPool() = default;

VectorEGPool* VectorEGPool::OfProduct(EngineContext* engine)
{
    ProductBase* product = ProductBase::GetProduct();
    if (engine == nullptr || product == nullptr || !product->HasPerformanceVectorEG())
        return nullptr;
    return engine->GetVectorEGPool();
}

int32_t VectorEGPool::Grow(int32_t n) noexcept
{
    if (n <= 0)
        return 0;
    int32_t first = numEntries.load(std::memory_order_acquire);
    int32_t last = first;
    // The exchange claims the range from first to last, so threads growing at once get separate
    // indexes. A failed exchange reloads first, and last must be worked out again. With capacity
    // 192, 184 entries and n = 16, last is 192 and 8 entries are added.
    do {
        last = std::min(first + n, capacity);
        if (last == first)
            return 0;
    } while (!numEntries.compare_exchange_weak(first, last, std::memory_order_acq_rel, std::memory_order_acquire));
    // numEntries already covers these indexes before they are pushed. Loops over the entries may
    // meet them early, but skip them because their state is kFree. The last index pushed is the
    // first to be popped.
    for (int32_t index = first; index < last; ++index)
        PushFree(index);
    return last - first;
}

void VectorEGPool::PushFree(int32_t index) noexcept
{
    uint64_t top = freeHead.load(std::memory_order_relaxed);
    for (;;) {
        // The link must be written before the head is exchanged; the release order there makes it
        // visible to the thread that pops this index. It is written again after a failed exchange,
        // since top has changed.
        nextFree[size_t(index)].store(IndexOf(top), std::memory_order_relaxed);
        if (freeHead.compare_exchange_weak(top, Pack(TagOf(top) + 1, index), std::memory_order_release,
                                           std::memory_order_relaxed))
            return;
    }
}

int32_t VectorEGPool::PopFree() noexcept
{
    uint64_t top = freeHead.load(std::memory_order_acquire);
    for (;;) {
        const int32_t index = IndexOf(top);
        if (index == kNone)
            return kNone;
        // This link may be out of date by the time of the exchange. Say the head is A with tag 5
        // and below is B; others pop A, pop B and push A again. The head is A once more but its
        // tag is 8, so the exchange fails and B, now taken, does not return to the stack.
        const int32_t below = nextFree[size_t(index)].load(std::memory_order_relaxed);
        if (freeHead.compare_exchange_weak(top, Pack(TagOf(top) + 1, below), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
            return index;
    }
}

// Exact only while no thread pushes or pops. The bound on count ends the walk if links change
// under it.
int32_t VectorEGPool::CountFreeEntries() const noexcept
{
    int32_t count = 0;
    for (int32_t index = IndexOf(freeHead.load(std::memory_order_acquire)); index != kNone && count <= capacity;
         index = nextFree[size_t(index)].load(std::memory_order_relaxed))
        ++count;
    return count;
}

int32_t VectorEGPool::TakeEntry() noexcept
{
    int32_t index = PopFree();
    // The pool grows here, within the storage reserved at construction.
    while (index == kNone) {
        // Growing by 0 is not enough to give up, as another thread may have freed an entry
        // meanwhile. The loop is needed also because other threads can pop the new entries first.
        if (Grow(kGrowth) == 0 && IndexOf(freeHead.load(std::memory_order_acquire)) == kNone)
            return kNone;
        index = PopFree();
    }
    PerformanceNoteVectorEG& entry = *entries[size_t(index)];
    entry.ResetForNote();
    entry.started.store(false, std::memory_order_relaxed);
    // The release store comes after the reset, so a thread that sees kTaken finds no voices or
    // pending users of the previous note.
    entry.state.store(PerformanceNoteVectorEG::kTaken, std::memory_order_release);
    numActive.fetch_add(1, std::memory_order_acq_rel);
    return index;
}

bool VectorEGPool::ReleaseEntry(PerformanceNoteVectorEG& entry) noexcept
{
    int32_t state = entry.state.load(std::memory_order_acquire);
    do {
        if (state == PerformanceNoteVectorEG::kFree)
            return false;
    } while (!entry.state.compare_exchange_weak(state, PerformanceNoteVectorEG::kFree, std::memory_order_acq_rel,
                                                std::memory_order_acquire));
    // Only the thread that freed the entry gets here.
    blocks[size_t(entry.index)].params.Init(context);
    // Without a performance the entry matches no note-off or tick of a performance, even after it
    // is taken again, until HandleMidiEvent stores the new one.
    entry.performance.store(nullptr, std::memory_order_relaxed);
    numActive.fetch_sub(1, std::memory_order_acq_rel);
    // Must be the last step: once the index is on the stack another thread can take the entry, and
    // any later write would hit its new note.
    PushFree(entry.index);
    return true;
}

void VectorEGPool::StartEntryBlock(PerformanceNoteVectorEG& entry) noexcept
{
    int32_t expected = PerformanceNoteVectorEG::kTaken;
    // An entry freed meanwhile stays free. The ticks see the block only once it is in use.
    if (!entry.state.compare_exchange_strong(expected, PerformanceNoteVectorEG::kStarting, std::memory_order_acq_rel))
        return;
    blocks[size_t(entry.index)].params.Init(context);
    // Makes the next tick of the entry's performance start the envelope rather than advance it.
    entry.started.store(true, std::memory_order_relaxed);
    expected = PerformanceNoteVectorEG::kStarting;
    // An exchange and not a plain store, because ReleaseEntry may have set kFree during the start;
    // a store would bring back an entry that is already on the free stack.
    entry.state.compare_exchange_strong(expected, PerformanceNoteVectorEG::kInUse, std::memory_order_acq_rel);
}

// Chooses the entry a new voice will follow and does not join it. The fixed entry serves for an
// active mode 1 model, a running arpeggiator, or when there is no note entry to use.
PerformanceVectorEG* VectorEGPool::AcquireEntry(const ProgramPatchBase& patch) noexcept
{
    Performance* performance = patch.GetPerformance();
    const int32_t slot = performance != nullptr ? performance->GetSlotIndex() : 0;
    PerformanceVectorEG* fixed = fixedEntries[size_t(slot & 1)].get();
    if (const VoiceModelBase* model = patch.GetVoiceModel(); model != nullptr && model->IsActiveForMode1())
        return fixed;
    if (auto* track = dynamic_cast<InstrumentTrack*>(patch.GetTrack()); track != nullptr)
        if (track->GetArpeggiator().IsRunning())
            return fixed;
    // The index stays in lastNoteOn after its entry goes back, hence the separate test for active
    // entries. kNone means that the last note-on found no entry.
    const int32_t last = GetLastNoteOn();
    if (GetNumActive() == 0 || last == kNone)
        return fixed;
    return entries[size_t(last)].get();
}

void VectorEGPool::AddUser(PerformanceVectorEG& entry, VoiceRecord& record) noexcept
{
    record.vectorEG = &entry;
    // Keeps the entry from being given back by a note-off or a leaving voice before the new voice
    // has joined.
    entry.AddPendingUser();
}

bool VectorEGPool::IsDamperUp(const Performance& performance) const noexcept
{
    return VectorEGOwnChannel(performance).GetController(kVectorDamperController).value < kVectorDamperDownFrom;
}

void VectorEGPool::HandleMidiEvent(Performance& performance, const MidiMessage& event) noexcept
{
    const uint8_t status = event.GetStatus();
    const uint8_t d1 = event.GetData1() & 0x7F;
    const uint8_t d2 = event.GetData2();
    const uint8_t kind = MidiStatus::KindOf(status);
    if (kind == MidiStatus::kNoteOn && d2 != 0) {
        const int32_t index = TakeEntry();
        // Stored even when it is kNone, so that the voices of a dropped note use the fixed entry
        // and not the entry of an earlier note.
        lastNoteOn.store(index, std::memory_order_release);
        if (index == kNone) {
            droppedNoteOns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        PerformanceNoteVectorEG& entry = *entries[size_t(index)];
        entry.note = d1;
        entry.velocity = d2;
        entry.releaseVelocity = 0;
        entry.released = false;
        // Published after the note data: the loops compare the performance first and read the note
        // only when it matches.
        entry.performance.store(&performance, std::memory_order_release);
        return;
    }
    if (kind == MidiStatus::kNoteOff || kind == MidiStatus::kNoteOn) {
        // A note-on with velocity 0 is a note-off in MIDI and carries no release velocity, so the
        // middle value 64 is used.
        ReleaseNoteOff(performance, d1, kind == MidiStatus::kNoteOff ? d2 : 64);
        return;
    }
    if (kind != MidiStatus::kControlChange)
        return;
    const ChannelValuesBase& channel = VectorEGOwnChannel(performance);
    if (d1 == kVectorDamperController) {
        // The value is read from the channel and not from the event, so the channel must have
        // taken in the event before this call.
        const bool down = channel.GetController(kVectorDamperController).value >= kVectorDamperDownFrom;
        // Only a change of state acts; a pedal moving from 90 to 100 sends events but does nothing
        // here.
        if (down == damperDown)
            return;
        damperDown = down;
        if (!down)
            ReleasePending(performance);
    } else if (d1 == kVectorSostenutoController) {
        const bool down = channel.GetController(kVectorSostenutoController).value >= kVectorSostenutoDownFrom;
        if (down == sostenutoDown)
            return;
        sostenutoDown = down;
        if (down) {
            // With the damper down every note counts as held, so all 128 are caught. Otherwise
            // only the notes held at this moment are, and keys pressed later are not.
            if (damperDown) {
                sostenutoSet.set();
            } else {
                sostenutoSet.reset();
                for (uint8_t note : channel.GetHeldNotes())
                    sostenutoSet.set(size_t(note & 0x7F));
            }
        } else {
            // Cleared before ReleasePending, which passes over notes still in the set. If the
            // damper is down they wait for it to lift.
            sostenutoSet.reset();
            if (!damperDown)
                ReleasePending(performance);
        }
    }
}

// Goes through all entries, since a repeated note can have several running at once.
void VectorEGPool::ReleaseNoteOff(Performance& performance, int32_t note, int32_t releaseVelocity) noexcept
{
    const int32_t count = GetNumEntries();
    for (int32_t i = 0; i < count; ++i) {
        PerformanceNoteVectorEG& entry = *entries[size_t(i)];
        if (!entry.IsActive() || entry.GetPerformance() != &performance || entry.note != note)
            continue;
        // No voice will leave this entry later, so RemoveVoice would not give it back; it has to
        // happen here.
        if (entry.GetNumVoices() == 0 && entry.GetPendingUsers() <= 0) {
            ReleaseEntry(entry);
            continue;
        }
        // Recorded even if a pedal holds the note, because ReleasePending finds the note by this
        // flag when the pedal lifts.
        entry.released = true;
        entry.releaseVelocity = releaseVelocity;
        if (!sostenutoSet.test(size_t(note)) && IsDamperUp(performance))
            ReleaseNote(entry);
    }
}

// Does not test the damper itself; callers must know that it is up.
void VectorEGPool::ReleasePending(Performance& performance) noexcept
{
    const int32_t count = GetNumEntries();
    for (int32_t i = 0; i < count; ++i) {
        PerformanceNoteVectorEG& entry = *entries[size_t(i)];
        if (entry.IsActive() && entry.GetPerformance() == &performance && entry.released
            && !sostenutoSet.test(size_t(entry.note & 0x7F)))
            ReleaseNote(entry);
    }
}

// Only begins the envelope's release. The entry stays in use so that its voices can follow the
// release, and goes back when the last one leaves.
void VectorEGPool::ReleaseNote(PerformanceNoteVectorEG& entry) noexcept
{
    // Loaded once, because another thread freeing the entry can set it to null between the test
    // and the uses.
    Performance* performance = entry.GetPerformance();
    if (performance == nullptr)
        return;
    PerformanceVectorEGChannelValues values(*performance);
    values.SetLaneZero(entry.note, entry.velocity, entry.releaseVelocity);
    Params& block = blocks[size_t(entry.index)].params;
    Bind(block, *performance);
    performance->GetVectorEG().Release(values, block, 0);
}

// Entries that are taken but have no running block are left alone. Voices may still be listed in a
// freed entry; the next note clears them.
void VectorEGPool::ReleaseAllForPerformance(Performance& performance) noexcept
{
    const int32_t count = GetNumEntries();
    for (int32_t i = 0; i < count; ++i) {
        PerformanceNoteVectorEG& entry = *entries[size_t(i)];
        if (entry.IsBlockInUse() && entry.GetPerformance() == &performance)
            ReleaseEntry(entry);
    }
}

void VectorEGPool::Bind(Params& block, const Performance& performance) const noexcept
{
    block.owningGenerator = &const_cast<Performance&>(performance).GetVectorEG();
    block.clockIndex = performance.GetSlotIndex();
}

void VectorEGPool::ProcessSubRate(Performance& performance) noexcept
{
    PerformanceVectorEGChannelValues values(performance);
    ClassicVectorEG& envelope = performance.GetVectorEG();
    const int32_t volumeMode = envelope.GetVolumeModeValue();
    const int32_t slot = performance.GetSlotIndex() & 1;

    const int32_t count = GetNumEntries();
    for (int32_t i = 0; i < count; ++i) {
        PerformanceNoteVectorEG& entry = *entries[size_t(i)];
        if (!entry.IsBlockInUse())
            continue;
        Params& block = blocks[size_t(i)].params;
        block.owningGenerator = &envelope;
        // Only the entry's own performance advances its envelope, so ticking both performances
        // does not move a block twice.
        if (entry.GetPerformance() == &performance) {
            values.SetLaneZero(entry.note, entry.velocity, entry.releaseVelocity);
            block.clockIndex = slot;
            // The exchange uses up the flag, so the start happens on one tick and later ticks
            // advance the lane.
            if (entry.started.exchange(false, std::memory_order_acq_rel)) {
                envelope.StartVoiceLane(values, block, 0);
            } else {
                block.outputBlock = nullptr;
                envelope.ForEachEnabledLane(&values, 0, block);
            }
        }
        WriteVoiceGains(entry, block, volumeMode);
    }

    Performance::PerformanceChannelValues& channel = performance.GetChannelValueSet(false);
    Params& fixed = fixedBlocks[size_t(slot)].params;
    const bool gate = channel.GetGatePlusDamper();
    const bool holdOver = !channel.GetSuppressedEvents().GetEntries().empty() || channel.IsDamperDeferred();
    const bool previous = previousGate[size_t(slot)] != 0;
    // While events are held back the old gate is kept, so a falling edge is not lost. With
    // previous 1, gate 0 and holdOver set nothing is released and 1 stays stored; on the first
    // tick without holdOver the same edge is seen again and releases.
    if (!holdOver)
        previousGate[size_t(slot)] = gate ? 1 : 0;
    Bind(fixed, performance);
    if (performance.GetState() == QmtStateMachine::kSounding && !previous) {
        if (gate) {
            fixed.Init(context);
            // Bound again so that the generator and clock index are set whatever Init leaves in
            // them.
            Bind(fixed, performance);
            envelope.StartVoiceLane(channel, fixed, 0);
        }
    } else if (previous && !gate && !holdOver) {
        envelope.Release(channel, fixed, 0);
    }
    // Runs even without voices, since GetOutputValue serves channel modulation from this block.
    // The mask enables lane 0 alone.
    envelope.ProcessSubRate(channel, fixed, FourInts{ModulatorBaseSubRateParams::kAllOnes, 0, 0, 0});
    if (fixedEntries[size_t(slot)]->GetNumVoices() > 0)
        WriteVoiceGains(*fixedEntries[size_t(slot)], fixed, volumeMode);
}

FourFloats VectorEGPool::GetOutputValue(const Performance* performance, int32_t output) const noexcept
{
    if (performance == nullptr || output < 0 || output >= ModulatorBaseSubRateParams::kNumOutputs)
        return FourFloats{};
    return fixedBlocks[size_t(performance->GetSlotIndex() & 1)].params.outputs[size_t(output)].values;
}

FourFloats VectorEGPool::VectorVolume(const Params& block, int32_t volumeMode) noexcept
{
    const float x = block.outputs[0].values[0];
    const float y = block.outputs[2].values[0];
    // Turns the position into two diagonal axes from 0 to 2. The centre gives a = b = 1 and four
    // gains of 0.25; x = 1, y = 0 gives a = 2, b = 0 and gains 1, 0, 0, 0. The four products
    // always add up to 1, apart from rounding.
    const float a = ClampVectorAxis(x + y) + 1.0f;
    const float b = ClampVectorAxis(y - x) + 1.0f;
    const FourFloats gains = {(2.0f - b) * a * 0.25f, (2.0f - a) * b * 0.25f, a * b * 0.25f,
                              (2.0f - a) * (2.0f - b) * 0.25f};
    if (volumeMode == 1)
        return gains;
    FourLanes turns;
    for (size_t k = 0; k < 4; ++k)
        turns[k] = (ClampVectorAxis(2.0f * std::sqrt(gains[k]) - 1.0f) + 1.0f) * 0.5f;
    return SinQuarterTurnsVector(turns);
}

void VectorEGPool::WriteVoiceGains(const PerformanceVectorEG& entry, const Params& block, int32_t volumeMode) noexcept
{
    if (entry.GetNumVoices() == 0)
        return;
    // Worked out once from lane 0, as all voices of an entry share one position.
    const FourFloats gains = VectorVolume(block, volumeMode);
    entry.ForEachVoice([&](Voice& voice) {
        SoundingVoiceVector* vector = voice.GetVector();
        if (vector == nullptr)
            return;
        VoiceVectorNotes& notes = *vector;
        const size_t lane = size_t(voice.GetLane());
        for (size_t k = 0; k < 4; ++k) {
            // Lane 0 of the block goes to the voice's own lane, leaving the other voices of that
            // vector untouched. ModulationSourcePerformanceVectorEG reads these four values back.
            notes.furtherValues[k][lane] = block.outputs[k].values[0];
            notes.furtherValues[size_t(VoiceVectorNotes::kFirstVectorGain) + k][lane] = gains[k];
        }
    });
}

} // namespace Corvane
