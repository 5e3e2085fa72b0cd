#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "ModulationSource.h"
#include "RhythmicStepGeneratorSubRateParams.h"
#include "SynthLimits.h"

namespace Corvane {

class ChannelValuesBase;
class ClassicVectorEG;
class EngineContext;
class MidiMessage;
class Performance;
class ProgramPatchBase;
class VectorEGPool;
class Voice;
struct VoiceRecord;

// A running state of a performance's vector envelope that voices follow: the fixed entry
// of a performance slot, and the base of the note entries. Voices join and leave it from
// the synthesis threads, so the voice list is a fixed array of atomic slots: no lock, and
// nothing allocated after construction.
class PerformanceVectorEG
{
public:
    explicit PerformanceVectorEG(int32_t maxVoices);
    virtual ~PerformanceVectorEG();
    PerformanceVectorEG(const PerformanceVectorEG&) = delete;
    PerformanceVectorEG& operator=(const PerformanceVectorEG&) = delete;

    virtual void AddVoice(Voice& voice) noexcept;
    virtual void RemoveVoice(Voice& voice) noexcept;

    void AddPendingUser() noexcept { pendingUsers.fetch_add(1, std::memory_order_acq_rel); }
    int32_t GetPendingUsers() const noexcept { return pendingUsers.load(std::memory_order_acquire); }
    int32_t GetNumVoices() const noexcept { return numVoices.load(std::memory_order_acquire); }

    template <typename Operation>
    void ForEachVoice(Operation&& operation) const noexcept
    {
        for (int32_t i = 0; i < capacity; ++i)
            if (Voice* voice = voices[size_t(i)].load(std::memory_order_acquire))
                operation(*voice);
    }

protected:
    // Whether the voice is now the entry's only one.
    bool InsertVoice(Voice& voice) noexcept;
    // Whether the voice was there; a voice that never started also leaves the pending users.
    bool EraseVoice(Voice& voice) noexcept;
    // A new note: no voices, no pending users (voices of an entry given back early do
    // not count for the next note).
    void ResetForNote() noexcept;

private:
    int32_t capacity;
    std::unique_ptr<std::atomic<Voice*>[]> voices;
    std::atomic<int32_t> numVoices{0};
    std::atomic<int32_t> pendingUsers{0};
};

// The entry a note-on takes: the voices of the note follow the envelope it started.
class PerformanceNoteVectorEG : public PerformanceVectorEG
{
public:
    enum State : int32_t
    {
        kFree = 0,
        // Taken by a note-on; its block is not in use until a voice joins.
        kTaken = 1,
        // The first voice is starting the block.
        kStarting = 2,
        kInUse = 3,
    };

    PerformanceNoteVectorEG(int32_t index, VectorEGPool* pool, int32_t maxVoices);

    void AddVoice(Voice& voice) noexcept override;
    void RemoveVoice(Voice& voice) noexcept override;

    int32_t GetIndex() const noexcept { return index; }
    int32_t GetState() const noexcept { return state.load(std::memory_order_acquire); }
    bool IsBlockInUse() const noexcept { return GetState() == kInUse; }
    bool IsActive() const noexcept { return GetState() != kFree; }
    Performance* GetPerformance() const noexcept { return performance.load(std::memory_order_acquire); }
    int32_t GetNote() const noexcept { return note; }
    int32_t GetVelocity() const noexcept { return velocity; }
    int32_t GetReleaseVelocity() const noexcept { return releaseVelocity; }
    bool IsReleased() const noexcept { return released; }

private:
    friend class VectorEGPool;

    int32_t index;
    VectorEGPool* pool;
    std::atomic<int32_t> state{kFree};
    std::atomic<Performance*> performance{nullptr};
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t releaseVelocity = 0;
    std::atomic<bool> started{false};
    bool released = false;
};

// What a note entry's envelope is evaluated under: the performance's own channel state,
// with the entry's note, velocity and release velocity in lane 0. Built on the stack for
// each use; it holds nothing that allocates.
class PerformanceVectorEGChannelValues : public ModulationSourceData
{
public:
    explicit PerformanceVectorEGChannelValues(Performance& performance);

    void SetLaneZero(int32_t note, int32_t velocity, int32_t releaseVelocity) noexcept;

    const ChannelValuesBase* GetChannelValues() const noexcept override;
    Performance* GetPerformance() const noexcept override { return &performance; }
    void GetNoteNumbers(FourInts& out) const noexcept override { out = notes; }
    void GetVelocities(FourInts& out) const noexcept override { out = velocities; }
    void GetReleaseVelocities(FourInts& out) const noexcept override { out = releaseVelocities; }
    void GetPitches(FourFloats& out) const noexcept override;
    void GetPolyAftertouch(FourFloats& out) const noexcept override;
    bool UsesLatchedValues() const noexcept override;
    EngineContext* GetEngineContext() const noexcept override;

private:
    Performance& performance;
    const ModulationSourceData& channel;
    FourInts notes{};
    FourInts velocities{};
    FourInts releaseVelocities{};
};

// Ids 443 to 446, "Performance Vector EG" X+, X-, Y+, Y-: for a voice, what its entry
// wrote into the voice block; for a channel, the fixed block of its performance's slot.
class ModulationSourcePerformanceVectorEG : public GlobalModulationSource<ModulationSourcePerformanceVectorEG>
{
public:
    static constexpr int32_t kFirstId = 443;
    static constexpr int32_t kLastId = 446;

    ModulationSourcePerformanceVectorEG() : GlobalModulationSource("Performance Vector EG") {}

    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
    bool HasOutput(int outputIndex) const override { return outputIndex >= 0 && outputIndex < 4; }
    std::string GetName(int sourceId) const override;
};

// The running states of the performances' vector envelopes for both performance slots:
// one note entry per note-on, one fixed entry per slot. Several synthesis threads take
// and give back entries at once: free entries form a lock-free stack (a Treiber stack
// whose head carries a tag against reuse of a popped index), an entry's state moves by
// compare-and-swap so that it goes back once, and the pool grows inside storage reserved
// at construction, so nothing allocates after it. The pool grows (by kGrowth when no entry
// is free) because its design has it grow; the reserve bounds that growth, and a note-on
// that finds the reserve used up gets no entry and is counted.
class VectorEGPool
{
public:
    using Params = RhythmicStepGeneratorSubRateParams;

    static constexpr int32_t kNumSlots = 2;
    static_assert(kNumSlots == SynthLimits::kNumQmtPerformances, "a slot's fixed entry is found by & 1");
    static constexpr int32_t kGrowth = 16;
    // Growths of kGrowth the storage holds beyond the first entries.
    static constexpr int32_t kReservedGrowths = 8;
    static constexpr int32_t kNone = -1;

    // SynthLimits::GetMaxNumVoices() entries at first.
    explicit VectorEGPool(EngineContext* context);
    // The context's pool where the product has the performance vector envelope, else null.
    static VectorEGPool* OfProduct(EngineContext* context);
    VectorEGPool(EngineContext* context, int32_t initialEntries, int32_t maxVoices);
    ~VectorEGPool();
    VectorEGPool(const VectorEGPool&) = delete;
    VectorEGPool& operator=(const VectorEGPool&) = delete;

    // Appends up to n entries (fewer when the reserved storage ends), their indexes pushed
    // on the free stack in increasing order; answers how many.
    int32_t Grow(int32_t n) noexcept;

    PerformanceVectorEG* AcquireEntry(const ProgramPatchBase& patch) noexcept;
    void AddUser(PerformanceVectorEG& entry, VoiceRecord& record) noexcept;
    void HandleMidiEvent(Performance& performance, const MidiMessage& event) noexcept;
    void ProcessSubRate(Performance& performance) noexcept;
    void ReleaseAllForPerformance(Performance& performance) noexcept;
    // Output k (value vector) of the fixed block of the performance's slot; zeros without one.
    FourFloats GetOutputValue(const Performance* performance, int32_t output) const noexcept;

    // The four corner gains of the block's position: 1 "Smooth", otherwise "Loud".
    static FourFloats VectorVolume(const Params& block, int32_t volumeMode) noexcept;
    void WriteVoiceGains(const PerformanceVectorEG& entry, const Params& block, int32_t volumeMode) noexcept;
    void ReleaseNote(PerformanceNoteVectorEG& entry) noexcept;
    void ReleasePending(Performance& performance) noexcept;
    // Back to the free stack; false when the entry was free already.
    bool ReleaseEntry(PerformanceNoteVectorEG& entry) noexcept;

    // A free entry for a note-on (growing the pool when none is free): taken, not in use;
    // kNone when the reserved storage is used up.
    int32_t TakeEntry() noexcept;
    // The first voice of a taken entry: its block starts anew and is in use.
    void StartEntryBlock(PerformanceNoteVectorEG& entry) noexcept;

    EngineContext* GetEngineContext() const noexcept { return context; }
    int32_t GetNumEntries() const noexcept { return numEntries.load(std::memory_order_acquire); }
    int32_t GetCapacity() const noexcept { return capacity; }
    int32_t CountFreeEntries() const noexcept;
    int32_t GetLastNoteOn() const noexcept { return lastNoteOn.load(std::memory_order_acquire); }
    int32_t GetNumActive() const noexcept { return numActive.load(std::memory_order_acquire); }
    // Note-ons that found every entry of the reserved storage taken.
    uint32_t GetNumDroppedNoteOns() const noexcept { return droppedNoteOns.load(std::memory_order_relaxed); }
    PerformanceNoteVectorEG& GetNoteEntry(int32_t index) noexcept { return *entries[size_t(index)]; }
    Params& GetBlock(int32_t index) noexcept { return blocks[size_t(index)].params; }
    PerformanceVectorEG& GetFixedEntry(int32_t slot) noexcept { return *fixedEntries[size_t(slot & 1)]; }
    Params& GetFixedBlock(int32_t slot) noexcept { return fixedBlocks[size_t(slot & 1)].params; }
    bool IsSostenutoHeld(int32_t note) const noexcept { return sostenutoSet.test(size_t(note & 0x7F)); }

private:
    struct alignas(16) PooledBlock
    {
        Params params;
    };

    static uint64_t Pack(uint32_t tag, int32_t index) noexcept { return (uint64_t(tag) << 32) | uint32_t(index + 1); }
    static int32_t IndexOf(uint64_t head) noexcept { return int32_t(uint32_t(head)) - 1; }
    static uint32_t TagOf(uint64_t head) noexcept { return uint32_t(head >> 32); }

    void PushFree(int32_t index) noexcept;
    int32_t PopFree() noexcept;
    void Bind(Params& block, const Performance& performance) const noexcept;
    bool IsDamperUp(const Performance& performance) const noexcept;
    void ReleaseNoteOff(Performance& performance, int32_t note, int32_t releaseVelocity) noexcept;

    EngineContext* context;
    int32_t maxVoices;
    int32_t capacity;
    std::unique_ptr<PooledBlock[]> blocks;
    std::unique_ptr<std::unique_ptr<PerformanceNoteVectorEG>[]> entries;
    std::unique_ptr<std::atomic<int32_t>[]> nextFree;
    std::atomic<uint64_t> freeHead{Pack(0, kNone)};
    std::atomic<int32_t> numEntries{0};
    std::atomic<int32_t> numActive{0};
    std::atomic<uint32_t> droppedNoteOns{0};
    std::atomic<int32_t> lastNoteOn{kNone};
    std::array<PooledBlock, kNumSlots> fixedBlocks;
    std::array<std::unique_ptr<PerformanceVectorEG>, kNumSlots> fixedEntries;
    std::array<uint8_t, kNumSlots> previousGate{};
    std::bitset<128> sostenutoSet;
    bool damperDown = false;
    bool sostenutoDown = false;
};

} // namespace Corvane
