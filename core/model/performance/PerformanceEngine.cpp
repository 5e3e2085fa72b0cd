// What a performance does while it sounds from one of the QMT manager's transition slots.
#include "Performance.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "DynamicTrack.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "MidiSyncManager.h"
#include "Mixer.h"
#include "MixerDsp.h"
#include "PerformanceOutputStage.h"
#include "ProductBase.h"
#include "QmtManager.h"
#include "ScopeGuard.h"
#include "SystemPreferences.h"
#include "SoundingInstrumentTrackData.h"
#include "SynthLimits.h"
#include "Track.h"
#include "WaveSequencerParamsPool.h"
#include "VectorEGPool.h"

namespace Corvane {

namespace {
constexpr int kEditRetryMs = 24;
constexpr int32_t kLoadingDone = 100;
constexpr uint8_t kDamperDownFrom = 80;

template <typename Visit>
void ForEachSoundingData(TrackList& tracks, Visit&& visit)
{
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(i))
            if (Track* track = holder->GetTrack())
                if (SoundingTrackData* data = track->GetCurrentSoundingData())
                    visit(*data);
}
} // namespace

bool Performance::EngineTrack::IsCurrent() const
{
    return holder->GetTrack() == track;
}

bool Performance::IsInTransitionSlot() const
{
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    if (qmt == nullptr)
        return false;
    // Both slots: the slot index follows the slot only once the performance is activated.
    for (int slot = 0; slot < QmtManager::kNumSlots; ++slot)
        if (qmt->PerformanceOfSlot(slot) == this)
            return true;
    return false;
}

void Performance::HandOverToEngine(const std::function<void()>& swap)
{
    // Slots change under the context write lock, as the lists do, so the answer holds
    // until the swap is done.
    if (IsInTransitionSlot())
        RunOnEngine(context, swap);
    else
        swap();
}

void Performance::InstallEngineTracks(int skipStart, int skipCount)
{
    std::vector<EngineTrack> entries;
    entries.reserve(size_t(tracks.GetNumChildren()));
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        if (i >= skipStart && i < skipStart + skipCount)
            continue;
        DynamicTrack* holder = tracks.GetTrack(i);
        if (holder == nullptr)
            continue;
        EngineTrack entry;
        entry.holder = holder;
        entry.track = holder->GetTrack();
        entry.instrument = dynamic_cast<InstrumentTrack*>(holder->GetTrack());
        entry.hasSolo = entry.track != nullptr && entry.track->HasSolo();
        entries.push_back(entry);
    }
    HandOverToEngine([this, &entries] { engineTracks.swap(entries); });
}

void Performance::OnTrackKindChanged(const DynamicTrack& holder)
{
    if (tracks.IndexOfChild(&holder) >= 0)
        InstallEngineTracks(0, 0);
}

void Performance::ListenToSystemTransposition(bool listen)
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    if (preferences == nullptr)
        return;
    for (Object* parameter :
         {static_cast<Object*>(&preferences->GetTranspose()), static_cast<Object*>(&preferences->GetOctaveShift())}) {
        if (listen)
            parameter->AddListener(static_cast<Object::Listener*>(this));
        else
            parameter->RemoveListener(static_cast<Object::Listener*>(this));
    }
}

namespace {
void ActivatePerformanceAudioChannels(Performance& performance, QmtManager::PerformanceBlock& block)
{
    Performance::AudioInputChannelList& inputs = performance.GetAudioInputs();
    block.inputCount = int8_t(std::min(inputs.GetNumChildren(), int(block.inputRecords.size())));
    block.outputCount =
        int8_t(std::min(performance.GetAudioOutputs().GetNumChildren(), int(block.outputSlices.size())));
    for (int i = 0; i < inputs.GetNumChildren() && i < int(block.inputRecords.size()); ++i)
        if (AudioInputChannel* channel = inputs.GetChannel(i))
            channel->Activate(block.inputRecords[size_t(i)], 0);
    Performance::AudioOutputChannelList& outputs = performance.GetAudioOutputs();
    for (int i = 0; i < outputs.GetNumChildren() && i < int(block.outputSlices.size()); ++i)
        if (AudioOutputChannel* channel = outputs.GetChannel(i))
            channel->Activate(block.outputSlices[size_t(i)], 0);
}

void DeactivatePerformanceAudioChannels(Performance& performance, QmtManager::PerformanceBlock& block)
{
    Performance::AudioOutputChannelList& outputs = performance.GetAudioOutputs();
    for (int i = 0; i < outputs.GetNumChildren() && i < int(block.outputSlices.size()); ++i)
        if (AudioOutputChannel* channel = outputs.GetChannel(i))
            channel->Deactivate(block.outputSlices[size_t(i)]);
}
} // namespace

void Performance::Activate(int slot, bool mode)
{
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    // Playing never grows the note lists: a note-off could not wait for an allocation.
    soundingNotes.reserve(size_t(kSoundingNotesPerTrack) * size_t(SynthLimits::GetNominalMaxPerformanceTracks()));
    channelValues.GetSuppressedEvents().GetEntries().reserve(size_t(kSoundingNotesPerTrack));
    // Looked up by name, so off the engine side.
    UpdateEffectiveTransposition();
    ListenToSystemTransposition(true);
    // Every track that can sound brings its sounding data along, made here, so that it
    // plays from the first block on.
    std::vector<SoundingTrackDataList> prepared(size_t(tracks.GetNumChildren()), SoundingTrackDataList(1, nullptr));
    for (size_t i = 0; i < prepared.size(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(int(i)))
            prepared[i][0] = holder->PrepareSoundingData();
    RunOnEngine(context, [&] {
        QmtStateMachine::Restart();
        if (MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
            sync->SetTempo(slot, float(tempo.GetStoredValue()) * 0.01f);
        SetSlotIndex(int8_t(slot));
        arpeggiator.SetStartActive(true);
        if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
            arp->Activate();
        // A refusal leaves the modulators without their sub-rate step; the sound goes on.
        GetModulatorList().AllocateFixedCosts(this, &channelValues);
        for (size_t i = 0; i < prepared.size(); ++i)
            if (DynamicTrack* holder = tracks.GetTrack(int(i)))
                holder->InstallPrepared(prepared[i][0], mode);
        if (qmt != nullptr) {
            QmtManager::PerformanceBlock& block = qmt->GetPerformanceBlock(slot);
            block = QmtManager::PerformanceBlock();
            block.gain = GetTransitionGain();
            ActivatePerformanceAudioChannels(*this, block);
            qmt->GetOutputStage(slot).Activate(block);
            qmt->ActivateMixerSide(slot);
        }
        routingChanged.Set();
        if (ProductBase* product = ProductBase::GetProduct())
            product->OnPerformanceActivated(this);
        if (layerRotate != nullptr)
            layerRotate->Reset(&channelValues);
    });
    // What a track did not take (it had started on its own meanwhile).
    for (SoundingTrackDataList& list : prepared)
        DisposeSoundingData(list);
}

void Performance::Deactivate()
{
    if (GetState() == QmtStateMachine::kIdle)
        return;
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    ListenToSystemTransposition(false);
    loadingProgress.SetDone(kLoadingDone);
    std::vector<SoundingTrackDataList> handOver = MakeHandOverLists();
    RunOnEngine(context, [&] {
        heldNotes = HeldNoteList();
        latchedHeldNotes = HeldNoteList();
        soundingNotes.clear();
        const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance();
        channelValues.CopyStateFrom(defaults);
        commonChannelValues.CopyStateFrom(defaults);
        channelValues.GetSuppressedEvents().Clear();
        channelValues.SetDamperDeferred(false);
        routedNotes.store(0, std::memory_order_release);
        damperPedalState = 0;
        // The tracks fall silent with the performance: their voices, mixer channels, patch
        // slots and fixed cost go now, not when the performance sounds again.
        HandOverTrackStates(handOver, true);
        for (int i = 0; i < tracks.GetNumChildren(); ++i)
            if (DynamicTrack* holder = tracks.GetTrack(i))
                if (Track* track = holder->GetTrack())
                    track->RefreshChannelValues();
        if (layerRotate != nullptr)
            layerRotate->ClearActive();
        if (VectorEGPool* pool = VectorEGPool::OfProduct(context))
            pool->ReleaseAllForPerformance(*this);
        arpeggiator.SetStartActive(false);
        if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
            arp->Deactivate();
        if (Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr)
            mixer->ClearChain(GetSlotIndex());
        if (qmt != nullptr) {
            qmt->GetOutputStage(GetSlotIndex()).Deactivate();
            DeactivatePerformanceAudioChannels(*this, qmt->GetPerformanceBlock(GetSlotIndex()));
        }
        GetModulatorList().CompleteFixedCostChanges();
        // Unregisters the machine from the manager's running transitions.
        Reset();
    });
    for (SoundingTrackDataList& list : handOver)
        DisposeSoundingData(list);
}

void Performance::Reselect()
{
    // The only place where the machine of a performance still sounding from its slot
    // restarts: the product's one hook for the moment is named after the reselection; a hook
    // named after the restart would be the same call, so there is none.
    QmtStateMachine::Restart();
    routingChanged.Set();
    if (ProductBase* product = ProductBase::GetProduct())
        product->OnPerformanceReselected(this);
}

void Performance::RefreshControllerDefaults()
{
    const ChannelValuesBase& defaults = ChannelValuesPrototype::GetInstance();
    channelValues.CopyStateFrom(defaults);
    commonChannelValues.CopyStateFrom(defaults);
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->RefreshChannelMapping();
    if (TumbraPhysicsSubRateParams* ball = GetPhysicsBlock())
        *ball = TumbraPhysicsSubRateParams();
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(i))
            if (Track* track = holder->GetTrack())
                track->RefreshChannelValues();
    auto refresh = [&defaults](ChannelValues& voices, ChannelValues& common) {
        voices.CopyStateFrom(defaults);
        common.CopyStateFrom(defaults);
    };
    for (int i = 0; i < audioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = audioInputs.GetChannel(i))
            refresh(channel->GetChannelValues(), channel->GetCommonChannelValues());
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            refresh(channel->GetChannelValues(), channel->GetCommonChannelValues());
}

void Performance::GetTumbraPhysicsPosition(TumbraPhysicsPosition& position)
{
    constexpr float kPadUnit = 0.01f;
    RunOnEngine(context, [&] {
        const TumbraPhysicsSubRateParams* ball = GetState() > QmtStateMachine::kIdle ? GetPhysicsBlock() : nullptr;
        if (ball == nullptr)
            return;
        position.physicsEnabled = ball->physicsOn != 0;
        position.positionX = ball->x * kPadUnit;
        position.positionY = ball->y * kPadUnit;
        position.gravityPointX = ball->gravityX * kPadUnit;
        position.gravityPointY = ball->gravityY * kPadUnit;
        position.inverseGravityPointStrength = ball->strength * kPadUnit;
    });
}

void Performance::SetTumbraPhysicsPosition(bool padPressed, float positionX, float positionY, float velocityX,
                                           float velocityY)
{
    RunOnEngine(context, [&] {
        if (TumbraPhysicsSubRateParams* ball = GetState() > QmtStateMachine::kIdle ? GetPhysicsBlock() : nullptr)
            TumbraPhysics::SetPadPosition(*ball, padPressed, positionX, positionY, velocityX, velocityY);
    });
}

namespace {
// The common set takes over the whole state of the voice set, held notes included; both
// lists hold their reserved room, so the copy does not allocate.
void TakeOverChannelState(ChannelValuesBase& common, const ChannelValuesBase& voices)
{
    common = voices;
}
} // namespace

void Performance::TickBlock()
{
    if (GetSuspendCount() != 0)
        return;
    TakeOverChannelState(commonChannelValues, channelValues);
    for (AudioInputChannel* channel : audioInputs.GetEngineChannels())
        TakeOverChannelState(channel->GetCommonChannelValues(), channel->GetChannelValues());
    for (const EngineTrack& entry : engineTracks)
        entry.holder->TickPerBlock();
    for (AudioOutputChannel* channel : audioOutputs.GetEngineChannels())
        TakeOverChannelState(channel->GetCommonChannelValues(), channel->GetChannelValues());
}

TumbraPhysicsSubRateParams* Performance::GetPhysicsBlock()
{
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    const int slot = GetSlotIndex();
    if (qmt == nullptr || qmt->PerformanceOfSlot(slot) != this)
        return nullptr;
    return &qmt->GetPerformanceBlock(slot).physics;
}

bool Performance::HasPhysicsFeature()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr && product->HasTumbraPhysics();
}

void Performance::ProcessSubRate()
{
    if (GetSuspendCount() != 0)
        return;
    channelValues.UpdateSmoothing();
    CommonModulatorList& modulators = GetModulatorList();
    if (const ModulationSourceData* vector = modulators.GetOwnerVector())
        modulators.UpdateSubRate(*vector);
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    QmtManager::PerformanceBlock* block = qmt != nullptr ? &qmt->GetPerformanceBlock(GetSlotIndex()) : nullptr;
    // The macros read this block's envelope and ball.
    if (VectorEGPool* pool = VectorEGPool::OfProduct(context))
        pool->ProcessSubRate(*this);
    if (block != nullptr && HasPhysicsFeature())
        physics.ProcessSubRate(channelValues, block->physics, FourInts{-1, -1, -1, -1});
    macros.UpdateValues(&channelValues);
    // The tempo as its modulations move it, with this block's macro values.
    if (MidiSyncManager* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
        sync->SetTempoIncrement(GetSlotIndex(), float(tempo.GetModulatedValue(&channelValues)[0]) * 0.01f);
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->ProcessSubRate();
    if (WaveSequencerParamsPool* waveBlocks = context != nullptr ? context->GetWaveSequencerParamsPool() : nullptr)
        waveBlocks->ProcessBlocks(GetSlotIndex());
    for (AudioInputChannel* channel : audioInputs.GetEngineChannels())
        channel->GetChannelValues().UpdateSmoothing();
    for (const EngineTrack& entry : engineTracks)
        entry.holder->ProcessSubRate();
    for (AudioOutputChannel* channel : audioOutputs.GetEngineChannels())
        channel->GetChannelValues().UpdateSmoothing();
    if (GetState() == QmtStateMachine::kWaitingForRelease && AreAllTracksReleased())
        StartHold();
    // "Hold" as the MIDI dispatch sees it, so that what it kept goes out when it ends.
    const uint8_t holdOn = IsHoldOn() ? 1 : 0;
    if (block != nullptr && block->hold != holdOn) {
        block->hold = holdOn;
        // Hold off: the note-offs it kept go out, and the notes end now unless the damper
        // still holds them.
        if (holdOn == 0) {
            ReleaseHeldNotes();
            if (damperPedalState < kDamperDownFrom)
                ReleaseAllTrackVoices(false, true);
        }
    }
    // After the block's notes and the envelope it may reset on.
    if (layerRotate != nullptr)
        layerRotate->PollResetTrigger(&channelValues);
    ProcessBlock();
    if (block != nullptr) {
        block->gain = GetTransitionGain();
        if (IsKilled() && GetLevel() == 0)
            block->cut = 1;
    }
}

void Performance::ProcessMixer()
{
    // The first performance to mix in a block starts it from silence.
    if (MixerDsp* dsp = context != nullptr ? context->GetMixerDsp() : nullptr)
        dsp->ClearOutputIfNeeded();
    QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr;
    if (qmt == nullptr || GetSlotIndex() < 0) {
        if (GetSuspendCount() != 0)
            return;
        UpdateSoloState();
        for (const EngineTrack& entry : engineTracks)
            entry.holder->ProcessMixer();
        if (MixerDsp* mixerDsp = context != nullptr ? context->GetMixerDsp() : nullptr; mixerDsp != nullptr)
            mixerDsp->ProcessChannelChain(GetSlotIndex() < 0 ? 0 : GetSlotIndex());
        return;
    }
    QmtManager::PerformanceBlock& block = qmt->GetPerformanceBlock(GetSlotIndex());
    PerformanceOutputStage& stage = qmt->GetOutputStage(GetSlotIndex());
    if (GetSuspendCount() == 0) {
        UpdateSoloState();
        for (int i = 0; i < kNumCommonFxLfos; ++i)
            commonFxLfos[i].ProcessSubRate(&channelValues, block.lfoStates[i]);
        const std::vector<AudioInputChannel*>& inputs = audioInputs.GetEngineChannels();
        for (size_t i = 0; i < inputs.size() && i < block.inputRecords.size(); ++i)
            inputs[i]->ProcessMixer(block.inputRecords[i]);
        for (const EngineTrack& entry : engineTracks)
            entry.holder->ProcessMixer();
        // The outputs' settings for this block.
        const std::vector<AudioOutputChannel*>& outputs = audioOutputs.GetEngineChannels();
        for (size_t i = 0; i < outputs.size() && i < block.outputSlices.size(); ++i)
            outputs[i]->ProcessMixer(block.outputSlices[i], &stage.GetOutputState(int(i)).filter);
    }
    // The slot's channels in routing order and the outputs into the engine's, also while an
    // edit holds the performance: its LFO phases and level ramps go on.
    if (stage.IsActive() && qmt->IsMixerSideLive(GetSlotIndex()))
        stage.ProcessBlock(block);
}

void Performance::UpdateSoloState()
{
    bool any = false;
    // A holder amid a change of kind holds a new track, whose "Solo" is still off.
    for (auto entry = engineTracks.begin(); entry != engineTracks.end() && !any; ++entry)
        if (Track* track = entry->holder->GetTrack(); track != nullptr && entry->IsCurrent())
            any = entry->hasSolo && track->GetSolo().GetStoredValue() != 0;
    SetSoloActive(any);
}

bool Performance::AreAllTracksReleased() const
{
    // Keys and pedals count through the tracks: a track whose sounding data hold no voice is
    // quiet whatever the damper, so the transition gives back its channels and slots.
    const bool holding = IsHoldOn();
    for (const EngineTrack& entry : engineTracks)
        if (Track* track = entry.holder->GetTrack();
            track != nullptr && !track->IsQuietForTransition() && !(holding && track->IsOnGlobalMidiChannel()))
            return false;
    return true;
}

int32_t Performance::GetMixerChannelCount() const
{
    int32_t count = 0;
    ForEachSoundingData(const_cast<TrackList&>(tracks),
                        [&](SoundingTrackData& data) { count += data.HoldsMixerChannel() ? 1 : 0; });
    return count;
}

void Performance::GetCost(CostRecord& out) const
{
    out = tracks.GetTotalSoundingCost();
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (const AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            out += channel->GetTotalCost();
}

int32_t Performance::GetEffectSlotCount() const
{
    int32_t count = 0;
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (const AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            count += channel->CountActiveInsertEffects();
    ForEachSoundingData(const_cast<TrackList&>(tracks),
                        [&](SoundingTrackData& data) { count += data.CountActiveInsertEffects(); });
    return count;
}

int32_t Performance::GetPatchSlotCount() const
{
    int32_t count = 0;
    ForEachSoundingData(const_cast<TrackList&>(tracks),
                        [&](SoundingTrackData& data) { count += data.CountActivePatches(); });
    return count;
}

bool Performance::CanApplyDirectly() const
{
    return !IsActiveInEngine() || context == nullptr || context->IsOnEngineSide();
}

void Performance::ExecuteEdit(const std::function<void()>& edit)
{
    // While no block runs, nothing can see the edit half done.
    const bool direct = context == nullptr || !context->IsEngineProcessing();
    if (GetState() < QmtStateMachine::kSounding || GetSuspendCount() != 0 || direct) {
        edit();
        return;
    }
    EngineCallQueue& queue = context->GetEngineCallQueue();
    while (CountSoundingVoices() != 0) {
        queue.CallAndWait([this] { ReleaseAllTrackVoices(); });
        if (queue.IsShutDown() || queue.IsBypassed())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kEditRetryMs));
    }
    queue.CallAndWait([this] { suspendCount.fetch_add(1, std::memory_order_acq_rel); });
    const ScopeGuard resume(
        [this, &queue] { queue.CallAndWait([this] { suspendCount.fetch_sub(1, std::memory_order_acq_rel); }); });
    edit();
}

} // namespace Corvane
