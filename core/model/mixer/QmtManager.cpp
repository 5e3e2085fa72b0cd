/*
 * Moves performances in and out of two slots and runs the per-block audio work of whatever
 * occupies them. SelectPerformance makes a still sounding performance current again or leaves it
 * pending; the timer empties slots whose performance has finished and installs the pending one
 * once it is loaded and its slot is free. The audio loops read the slots without locks, so changes
 * made while running go through RunOnEngine. A separate list holds the running transitions, which
 * the reclaiming methods end from the front under the cost mutex.
 */
#include "QmtManager.h"

#include <algorithm>

#include "ContextWriteLock.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EffectSlotManager.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "Mixer.h"
#include "ParameterSmoother.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceOutputStage.h"
#include "PerformanceSignalList.h"
#include "ProductBase.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtStateMachine.h"
#include "SoundingInstrumentTrackData.h"
#include "StealRequest.h"
#include "SynthLimits.h"
#include "TimbreVoiceAllocator.h"

namespace Corvane {

// The slots' blocks, stages and outputs are found by slot & 1.
static_assert(QmtManager::kNumSlots == SynthLimits::kNumQmtPerformances && QmtManager::kNumSlots == 2);

QmtManager::QmtManager(EngineContext* engineContext) : context(engineContext)
{
    for (int slot = 0; slot < kNumSlots; ++slot)
        outputStages[size_t(slot)] = std::make_unique<PerformanceOutputStage>(engineContext, int8_t(slot));
    // Registration must not allocate on the audio side.
    running.reserve(size_t(2 * SynthLimits::GetNominalMaxPerformanceTracks() + 2));
    if (context != nullptr)
        StartTimer(context, kTimerPeriodMs);
    if (SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr)
        banks->AddListener(this);
}

QmtManager::~QmtManager()
{
    // The listener and the timer go first, because their callbacks walk the slots and the pending
    // performance that are released below.
    if (SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr)
        banks->RemoveListener(this);
    if (context != nullptr)
        SharedThreadTimer::StopTimer(context, true);
    ReleaseUse(pending);
    pending = nullptr;
    for (auto& slot : slots)
        ReleaseUse(slot.exchange(nullptr));
}

void QmtManager::ReleaseUse(Performance* performance)
{
    // The cast picks the pool's Release, which gives back a use. The state machine has a Release
    // of its own, the one SelectPerformance calls on the outgoing performance.
    if (performance != nullptr)
        static_cast<PoolObject*>(performance)->Release(false);
}

void QmtManager::RunOnEngine(const std::function<void()>& closure)
{
    Corvane::RunOnEngine(context, closure);
}

// A suspended performance does not count as active, so the loops over tracks and sounding programs
// pass it by. The mixer, sub-rate and MIDI loops test the state alone and still call it.
bool QmtManager::IsSlotActive(int slot) const
{
    const Performance* performance = PerformanceOfSlot(slot);
    return performance != nullptr && performance->GetSuspendCount() == 0
           && performance->GetState() > QmtStateMachine::kIdle;
}

// Asks the patches in track order, then patch order, and stops at the first that answers true;
// that patch's call is the last to be handed delay.
bool QmtManager::RouteArpeggiatorNote(int32_t clocksPerStep, int32_t tempoSlot, double& delay, int32_t flag) const
{
    if (!IsSlotActive(tempoSlot))
        return false;
    Performance* performance = PerformanceOfSlot(tempoSlot);
    TrackList& tracks = performance->GetTrackList();
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        auto* track = dynamic_cast<InstrumentTrack*>(holder != nullptr ? holder->GetTrack() : nullptr);
        if (track == nullptr || !track->GetProgram())
            continue;
        Program::PatchList& patches = track->GetProgram()->GetPatches();
        for (int j = 0; j < patches.GetNumChildren(); ++j) {
            DynamicProgramPatch* slot = patches.GetSlot(j);
            ProgramPatchBase* patch = slot != nullptr ? slot->GetPatch() : nullptr;
            if (patch != nullptr && patch->GetArpeggiatorStartDelay(clocksPerStep, tempoSlot, delay, flag))
                return true;
        }
    }
    return false;
}

// Visits the program of each track's current sounding data, then those of its released data, so a
// program the track has moved away from is still processed while its data is active or
// deactivating. The data is passed along for visitors that need its voice allocator.
template <typename Visit>
void QmtManager::ForEachSoundingProgram(Visit&& visit) const
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        if (!IsSlotActive(slot))
            continue;
        for (const Performance::EngineTrack& entry : PerformanceOfSlot(slot)->GetEngineTracks()) {
            DynamicTrack* holder = entry.holder;
            // Only instrument tracks sound programs; a holder amid a change of kind is
            // inactive, and its entry names the object it held before.
            if (entry.instrument == nullptr || holder->GetPauseCount() != 0)
                continue;
            const int32_t state = holder->GetActivationState();
            if (state != DynamicTrack::kActive && state != DynamicTrack::kDeactivating)
                continue;
            if (!entry.IsCurrent())
                continue;
            // An instrument track makes instrument data only.
            auto visitData = [&visit](SoundingTrackData* data) {
                auto* instrument = static_cast<SoundingInstrumentTrackData*>(data);
                if (instrument == nullptr || !instrument->IsActiveOrDeactivating())
                    return;
                if (Program* program = instrument->GetProgram().get())
                    visit(*program, *instrument);
            };
            const Track& track = *entry.instrument;
            visitData(track.GetCurrentSoundingData());
            for (const auto& data : track.GetReleasedSoundingData())
                visitData(data.get());
        }
    }
}

namespace {
// Walks the engine's own view of the patch slots rather than the patch list, and skips slots that
// hold no patch.
template <typename Visit>
void ForEachPatchOf(Program& program, Visit&& visit)
{
    for (DynamicProgramPatch* slot : program.GetPatches().GetEngineSlots())
        if (ProgramPatchBase* patch = slot->GetPatch())
            visit(*patch);
}
} // namespace

// ---- per block, on the audio side; no locks ----

void QmtManager::UpdateSlotPatches()
{
    ForEachSoundingProgram([](Program& program, SoundingInstrumentTrackData&) {
        ForEachPatchOf(program, [](ProgramPatchBase& patch) { patch.PackVoiceVectors(); });
    });
}

void QmtManager::ProcessSynthesisPhase1(int synthesisIndex) noexcept
{
    ForEachSoundingProgram([synthesisIndex](Program& program, SoundingInstrumentTrackData&) {
        program.GetPatches().ProcessSynthesisPhase1(synthesisIndex);
    });
}

void QmtManager::ProcessSynthesisPhase2(int synthesisIndex) noexcept
{
    ForEachSoundingProgram([synthesisIndex](Program& program, SoundingInstrumentTrackData&) {
        program.GetPatches().ProcessSynthesisPhase2(synthesisIndex);
    });
}

void QmtManager::ProcessSynthesisPhase3(int synthesisIndex) noexcept
{
    ForEachSoundingProgram([synthesisIndex](Program& program, SoundingInstrumentTrackData&) {
        program.GetPatches().ProcessSynthesisPhase3(synthesisIndex);
    });
}

bool QmtManager::QueryActivePatchLists(LoadBalancer::BalanceQuery& query)
{
    bool assigned = true;
    ForEachSoundingProgram([&query, &assigned](Program& program, SoundingInstrumentTrackData&) {
        // A failure does not stop the walk: the remaining programs still get their threads
        // assigned, and the result is false if one of them failed. With nothing sounding the
        // answer is true.
        if (!program.GetPatches().AssignSynthesisThreads(query))
            assigned = false;
    });
    return assigned;
}

void QmtManager::TickSlotPerformances()
{
    // No state is tested here, so a performance ticks for as long as it occupies a slot, even idle
    // or finished.
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (Performance* performance = PerformanceOfSlot(slot))
            performance->TickBlock();
}

void QmtManager::ProcessSlotPerformancesSubRate()
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance != nullptr && performance->GetState() > QmtStateMachine::kIdle)
            performance->ProcessSubRate();
    }
}

void QmtManager::UpdateSlotStates()
{
    ForEachSoundingProgram([](Program& program, SoundingInstrumentTrackData&) {
        ForEachPatchOf(program, [](ProgramPatchBase& patch) {
            // Finished voices are released before the count is read, so a patch left without
            // voices is not packed again.
            patch.ReleaseFinishedVoices();
            if (patch.allocatedVoices > 0)
                patch.PackVoiceVectors();
        });
    });
}

void QmtManager::PrepareTracksForBlock() noexcept
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        if (!IsSlotActive(slot))
            continue;
        for (const Performance::EngineTrack& entry : PerformanceOfSlot(slot)->GetEngineTracks())
            entry.holder->UpdateActivation();
    }
}

void QmtManager::CollectVoiceVectors(std::vector<DynamicTrack*>* workLists) noexcept
{
    for (int i = 0; i < kNumWorkLists; ++i)
        workLists[i].clear();
    // Tracks are dealt out in turn, and the turn carries over from one slot to the next. With four
    // lists and three tracks in slot 0, the first track of slot 1 goes to the fourth list.
    int next = 0;
    for (int slot = 0; slot < kNumSlots; ++slot) {
        if (!IsSlotActive(slot))
            continue;
        for (const Performance::EngineTrack& entry : PerformanceOfSlot(slot)->GetEngineTracks()) {
            // The lists hold their capacity from the audio-thread manager.
            std::vector<DynamicTrack*>& list = workLists[next];
            // Growing a list would allocate on the audio side, so a track that meets a full list
            // is left out of it for this block.
            if (list.size() < list.capacity())
                list.push_back(entry.holder);
            next = (next + 1) % kNumWorkLists;
        }
    }
}

void QmtManager::ProcessMixer() noexcept
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance != nullptr && performance->GetState() > QmtStateMachine::kIdle)
            performance->ProcessMixer();
    }
}

void QmtManager::ApplyMixerCuts() noexcept
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        // The cut is a latch: this loop only sets it, and clearing the block's flag does not lift
        // it. ReleaseSlot resets it along with the rest of the slot's mixer state.
        MixerSlotState& mixer = mixerSlotStates[slot];
        if (mixer.active != 0 && mixer.cut == 0 && performanceBlocks[slot].cut != 0)
            mixer.cut = 1;
    }
}

void QmtManager::DispatchMidiEvent(const MidiMessageContext& routing, const MidiMessage& message)
{
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance != nullptr && performance->GetState() > QmtStateMachine::kIdle)
            performance->DispatchMidiEvent(routing, message, false);
    }
}

void QmtManager::RefreshActivePerformances()
{
    // Counted even when no slot holds a running performance. Relaxed order gives a correct count
    // but no ordering for the work that follows.
    refreshes.fetch_add(1, std::memory_order_relaxed);
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance != nullptr && performance->GetState() > QmtStateMachine::kIdle) {
            performance->RefreshControllerDefaults();
            performance->GetRoutingChangedFlag().Set();
        }
    }
}

void QmtManager::ResetActivePerformances()
{
    resets.fetch_add(1, std::memory_order_relaxed);
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance != nullptr && performance->GetState() > QmtStateMachine::kIdle)
            performance->ResetControllers();
    }
}

// ---- selection and the timer, under the context write lock ----

int QmtManager::ChooseTargetSlot() const
{
    // An empty slot wins at once, the lower number first. Past this loop both slots are known to
    // be occupied, so the calls below need no null check.
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (PerformanceOfSlot(slot) == nullptr)
            return slot;
    // With slot 0 current, slot 1 is tried first and then slot 0, and slot 1 is taken if neither
    // is released. The current slot is thus given up only when it is released and the other is
    // not.
    const int after = (GetCurrentSlot() + 1) % kNumSlots;
    for (const int slot : {after, (after + 1) % kNumSlots})
        if (PerformanceOfSlot(slot)->IsReleased())
            return slot;
    return after;
}

// Takes a use of the performance up front. The use stays with pending if the performance has to
// wait, and is given back at the end if it became current at once. Selecting null releases the
// current performance and drops the pending one; the slot itself is emptied later by the timer.
void QmtManager::SelectPerformance(Performance* performance)
{
    if (stopped != 0)
        return;
    Performance* current = GetCurrentPerformance();
    // Unsaved edits would otherwise come back with a later selection of the same sound.
    if (performance != current && current != nullptr && current->IsModified())
        if (DynamicObjectPoolBase* pool = current->GetPool())
            pool->Evict(current);
    if (performance != nullptr)
        performance->AddUse();
    // A displaced pending performance is only noted inside the closure; its use is given back
    // afterwards, outside the engine-side work.
    Performance* toRelease = nullptr;
    bool used = false;
    RunOnEngine([&] {
        if (current != nullptr && current != performance && current->GetState() == QmtStateMachine::kSounding)
            static_cast<QmtStateMachine*>(current)->Release();
        if (performance == nullptr) {
            toRelease = pending;
            pending = nullptr;
            return;
        }
        const QmtStateMachine::State state = performance->GetState();
        if (state == QmtStateMachine::kHolding || state == QmtStateMachine::kFadingOut)
            performance->ForceFadeOut();
        // Read again, because the forced fade above may have moved the performance to another
        // state.
        const QmtStateMachine::State now = performance->GetState();
        const bool fast = performance->IsFastFade() || performance->IsKilled();
        if ((now == QmtStateMachine::kSounding || now == QmtStateMachine::kWaitingForRelease) && !fast) {
            // Still in its slot and sounding: current again at once, at its level.
            currentSlot.store(performance->GetSlotIndex(), std::memory_order_release);
            performance->Reselect();
            if (current != nullptr && current != performance)
                if (ProductBase* product = ProductBase::GetProduct())
                    product->OnPerformanceChanged(current, performance);
            toRelease = pending;
            pending = nullptr;
            return;
        }
        // It still occupies a slot, so it has to wait for that very slot: the timer empties it
        // first and then installs the performance there anew. The use taken above outlasts the one
        // ReleaseSlot gives back in between.
        if (now == QmtStateMachine::kFinished || fast) {
            toRelease = pending;
            pending = performance;
            pendingSlot = performance->GetSlotIndex();
            used = true;
            return;
        }
        // Idle: in no slot.
        if (pending != nullptr) {
            // The newcomer inherits the slot already chosen for the one it replaces, so no second
            // occupant is made to fade. Selecting the same idle performance twice leaves one use,
            // since the earlier one is released.
            toRelease = pending;
        } else {
            pendingSlot = ChooseTargetSlot();
            if (Performance* occupant = PerformanceOfSlot(pendingSlot))
                occupant->ForceFadeOut();
        }
        pending = performance;
        used = true;
    });
    ReleaseUse(toRelease);
    if (!used)
        ReleaseUse(performance);
}

// Empties finished slots before looking at the pending performance, so a slot freed in this pass
// can be filled in the same pass. A pending performance that is not loaded yet, or whose slot is
// still taken, stays pending for a later tick.
void QmtManager::timerCallback()
{
    ContextWriteLock lock(context);
    if (stopped != 0)
        return;
    for (int slot = 0; slot < kNumSlots; ++slot) {
        Performance* performance = PerformanceOfSlot(slot);
        if (performance == nullptr)
            continue;
        const QmtStateMachine::State state = performance->GetState();
        if (state == QmtStateMachine::kIdle || state == QmtStateMachine::kFinished)
            ReleaseSlot(slot);
        else
            performance->UpdateTracksAndRouting(state);
    }
    if (pending == nullptr || pending->GetLoadState() != kLoadStateLoaded || PerformanceOfSlot(pendingSlot) != nullptr)
        return;
    Performance* next = nullptr;
    RunOnEngine([&] {
        // The use held by pending passes to the slot, so the count is not touched here.
        next = pending;
        pending = nullptr;
    });
    Install(next, pendingSlot);
}

// The slot takes over a use that the caller already holds: none is added here, and ReleaseSlot
// gives one back. A slot out of range or a null performance does nothing, and the use stays with
// the caller.
void QmtManager::InstallInSlot(Performance* performance, int slot)
{
    if (slot < 0 || slot >= kNumSlots || performance == nullptr)
        return;
    Install(performance, slot);
}

void QmtManager::Install(Performance* performance, int slot)
{
    // Looked up before the stores below, after which the current performance would be the new one.
    // If the current slot is empty, the other slot's occupant counts as the previous one: with
    // slot 0 current and empty, slot 1 is asked.
    Performance* previous = GetCurrentPerformance();
    if (previous == nullptr)
        previous = PerformanceOfSlot((GetCurrentSlot() + 1) % kNumSlots);
    RunOnEngine([&] {
        // Both stores sit in one closure, so the engine does not run between a new current slot
        // and the performance that belongs in it.
        currentSlot.store(slot, std::memory_order_release);
        slots[slot].store(performance, std::memory_order_release);
    });
    performance->Activate(slot, false);
    if (previous == nullptr || previous == performance)
        return;
    // The product hands over what the new performance takes from the old one; the base
    // product's hook carries a held damper pedal over.
    if (ProductBase* product = ProductBase::GetProduct())
        RunOnEngine([&] { product->OnPerformanceChanged(previous, performance); });
}

// Undoes an installation in a fixed order: deactivate, take the performance out of the engine's
// sight, then give back the slot's use. Giving the use back earlier could return it to the pool
// while audio loops still find it. An empty slot is left alone, so a repeated call does no harm.
void QmtManager::ReleaseSlot(int slot)
{
    Performance* performance = PerformanceOfSlot(slot);
    if (performance == nullptr)
        return;
    performance->Deactivate();
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    ParameterSmoother* smoother = engine != nullptr ? engine->GetParameterSmoother() : nullptr;
    RunOnEngine([&] {
        // Its parameters stop where they are: the moves toward values never committed end,
        // and nothing keeps pointing into a performance that may go back to its pool.
        if (smoother != nullptr)
            smoother->FinishSmoothing(performance, false);
        slots[slot].store(nullptr, std::memory_order_release);
        // The next occupant must not inherit a cut or a gain from this one.
        mixerSlotStates[slot] = MixerSlotState();
        performanceBlocks[slot].cut = 0;
        performanceBlocks[slot].gain = 0.0f;
    });
    // Back in the pool the performance drops the edits that were never stored.
    ReleaseUse(performance);
}

void QmtManager::DeactivateAll()
{
    // The performances stay in their slots and keep their uses; emptying a slot is left to
    // ReleaseSlot.
    for (int slot = 0; slot < kNumSlots; ++slot)
        if (Performance* performance = PerformanceOfSlot(slot))
            performance->Deactivate();
}

void QmtManager::Shutdown()
{
    Performance* old = nullptr;
    RunOnEngine([&] {
        // The pending performance goes before the slots are emptied, so none is left waiting to be
        // installed in them. Setting stopped makes later selections and timer ticks return at
        // once.
        old = pending;
        pending = nullptr;
    });
    ReleaseUse(old);
    for (int slot = 0; slot < kNumSlots; ++slot)
        ReleaseSlot(slot);
    stopped = 1;
}

void QmtManager::StopTimer()
{
    if (context != nullptr)
        SharedThreadTimer::StopTimer(context, true);
}

// ---- running transitions, with the cost mutex held ----

void QmtManager::AddActive(QmtStateMachine* machine)
{
    // A machine is listed once at most; a second entry would survive RemoveActive, which erases
    // one match. Appending keeps the oldest transition at the front, where the reclaiming loops
    // begin.
    if (!IsActive(machine))
        running.push_back(machine);
}

void QmtManager::RemoveActive(QmtStateMachine* machine)
{
    auto found = std::find(running.begin(), running.end(), machine);
    if (found != running.end())
        running.erase(found);
}

bool QmtManager::IsActive(const QmtStateMachine* machine) const
{
    return std::find(running.begin(), running.end(), machine) != running.end();
}

// Adds up what the machine occupies before Kill, while it still has it to report, and steals its
// voices first if asked.
void QmtManager::End(QmtStateMachine* machine, Freed& freed, bool stealVoices, StealRequest* request)
{
    CostRecord cost;
    machine->GetCost(cost);
    freed.cost += cost;
    freed.mixerChannels += machine->GetMixerChannelCount();
    freed.effectSlots += machine->GetEffectSlotCount();
    freed.patchSlots += machine->GetPatchSlotCount();
    if (stealVoices)
        machine->StealHeldVoices(request);
    // Kill takes the machine out of the list.
    machine->Kill();
    // Does nothing if Kill has already removed the machine. The callers' loops rely on the list
    // getting shorter with each call.
    RemoveActive(machine);
}

// Hands the total of a whole batch to the four ledgers as pending, not as free already. A ledger
// that does not exist is skipped.
void QmtManager::BookFreed(const Freed& freed)
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    if (SystemCost* ledger = engine != nullptr ? engine->GetSystemCost() : nullptr)
        ledger->AddPendingRelease(freed.cost);
    if (Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr)
        mixer->GetChannelSlots().AddPendingFree(freed.mixerChannels);
    if (EffectSlotManager* effects = context != nullptr ? context->GetEffectSlotManager() : nullptr)
        effects->AddPendingFree(freed.effectSlots);
    if (PatchSlotManager* patches = context != nullptr ? context->GetPatchSlotManager() : nullptr)
        patches->AddPendingFree(freed.patchSlots);
}

void QmtManager::FreeCost(int32_t synthesis, int32_t mixer)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    while (!running.empty()) {
        // The test follows the ending, so at least one transition ends even for a demand of 0.
        // Asked for synthesis 100 and mixer 50, a first transition worth 60 and 30 is not enough;
        // a second worth 50 and 30 makes 110 and 60, and the loop stops. Voices are stolen only
        // when synthesis cost is wanted.
        End(running.front(), freed, synthesis > 0, nullptr);
        if (freed.cost.mixer >= mixer && freed.cost.synthesis >= synthesis)
            break;
    }
    BookFreed(freed);
}

void QmtManager::ReclaimFromTransitions(int32_t mixerChannels, int32_t effectSlots, int32_t patchSlots)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    // Here the test comes first, so a demand of 0 ends nothing. All three counts must be met:
    // wanting 4 channels and 1 patch slot, a transition that frees 4 channels and no patch slot is
    // followed by another.
    while (!running.empty()
           && (freed.mixerChannels < mixerChannels || freed.effectSlots < effectSlots || freed.patchSlots < patchSlots))
        End(running.front(), freed, false, nullptr);
    BookFreed(freed);
}

bool QmtManager::ReclaimAllTransitions()
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // Noted before the loop empties the list; it says whether there was something to end, not how
    // much it freed.
    const bool any = !running.empty();
    Freed freed;
    while (!running.empty())
        End(running.front(), freed, false, nullptr);
    BookFreed(freed);
    return any;
}

CostRecord QmtManager::ReclaimAllWithVoices(StealRequest* request)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    while (!running.empty())
        End(running.front(), freed, true, request);
    BookFreed(freed);
    return freed.cost;
}

CostRecord QmtManager::ReclaimHeldAndFading(StealRequest* request)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    Freed freed;
    // Ending one takes it out of the list, so each pass starts from the oldest again.
    bool found = true;
    while (found) {
        found = false;
        for (QmtStateMachine* machine : running) {
            const QmtStateMachine::State state = machine->GetState();
            if (state == QmtStateMachine::kHolding || state == QmtStateMachine::kFadingOut) {
                End(machine, freed, true, request);
                found = true;
                // End erases from the list being walked, which invalidates the loop's iterators,
                // so the walk must be left at once. With fading, sounding and holding machines,
                // the first pass ends the first, the second pass ends the third, and the third
                // pass finds nothing.
                break;
            }
        }
    }
    BookFreed(freed);
    return freed.cost;
}

// ---- sample data, under the context write lock ----

void QmtManager::DetachSampleData()
{
    // The voices go first: none may read sample data that is about to go.
    RunOnEngine([this] {
        // Each sounding data has its own voice allocator, so each gets its own request, and all
        // are served within one closure. The patches let go of their data in a second walk, once
        // that closure has run.
        ForEachSoundingProgram([](Program&, SoundingInstrumentTrackData& data) {
            StealRequest request;
            request.allocator = &data.GetVoiceAllocator();
            request.triggerMessage = StealRequest::SystemTrigger();
            data.GetVoiceAllocator().ApplyToHeldVoices(&request);
        });
    });
    ForEachSoundingProgram([](Program& program, SoundingInstrumentTrackData&) {
        ForEachPatchOf(program, [](ProgramPatchBase& patch) { patch.DetachSampleData(); });
    });
}

void QmtManager::ReattachSampleData()
{
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    // Goes by what is sounding now, not by a record of what was detached.
    ForEachSoundingProgram([banks](Program& program, SoundingInstrumentTrackData&) {
        ForEachPatchOf(program, [banks](ProgramPatchBase& patch) { patch.AttachSampleData(banks, true); });
    });
}

// Runs both callables on the calling thread, one after the other: work while no sounding patch
// holds sample data, then once the data is attached again. Both are checked beforehand, so an
// empty one throws before anything is detached.
void QmtManager::PostToEngine(const std::function<void()>& work, const std::function<void()>& then)
{
    if (!work || !then)
        throw std::bad_function_call();
    DetachSampleData();
    work();
    ReattachSampleData();
    then();
}

// The bank and its id are not looked at: sounding patches are detached whichever bank changes.
// BankChanged is the counterpart that attaches them again.
void QmtManager::BankAboutToChange(SampleBankManager*, const Poco::UUID&)
{
    ContextWriteLock lock(context);
    DetachSampleData();
}

void QmtManager::BankChanged(SampleBankManager*, const Poco::UUID&)
{
    ContextWriteLock lock(context);
    ReattachSampleData();
}

} // namespace Corvane
