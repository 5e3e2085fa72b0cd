/*
 * Holds one track of a performance, replaces it when its type changes, and moves it through
 * activation and deactivation. The block update on the engine side checks state and deadlines and
 * posts work to the edit side, which creates sounding data, swaps it in through a short engine
 * call and destroys what comes back. The atomic posting state keeps a request from being queued
 * twice and lets a later request cancel an activation under way. Undoing a type change also
 * restores the selectors that pointed at the track. Stored settings of a type without a class are
 * kept as a message and written back.
 */
#include "DynamicTrack.h"

#include "EngineContext.h"
#include "AudioTrack.h"
#include "InstrumentTrack.h"
#include "ObjectDirectory.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "PerformanceSignalList.h"

namespace Corvane {

namespace {
ServerObject* ResolveServerObject(EngineContext* context, const std::string& path, ObjectReference& keep)
{
    // The result is a raw pointer into the object held by keep, so the caller must let keep live
    // as long as it uses the pointer. A null context, a missing directory, an unknown path or an
    // object of another class gives null.
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    keep = directory != nullptr ? directory->GetObject(path) : nullptr;
    return dynamic_cast<ServerObject*>(keep.get());
}
} // namespace

DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(ServerObject& typeParameter, ServerObject& owner,
                                                           const Value& newValue)
    : TypeChangeAction(typeParameter, owner, newValue), engineContext(owner.GetContext())
{
}

DynamicTrackTypeChangeAction::DynamicTrackTypeChangeAction(const DynamicTrackTypeChangeAction& first,
                                                           const DynamicTrackTypeChangeAction& next)
    : TypeChangeAction(first, next), engineContext(first.engineContext)
{
}

bool DynamicTrackTypeChangeAction::Perform()
{
    // Selections are saved before the base changes the type, and only once until an Undo clears
    // them. Selectors are recorded by path, not by pointer, and looked up again on undo. If the
    // holder can't be found, nothing is saved or changed.
    if (!valuesSaved) {
        ObjectReference keep;
        auto* holder = dynamic_cast<DynamicTrack*>(ResolveServerObject(engineContext, GetOwnerPath(), keep));
        if (holder == nullptr)
            return false;
        for (MixerSignalSelector* selector : holder->GetUsers().GetUsers())
            savedValues.push_back(SavedValue{engineContext, selector->GetFullPath(), selector->GetValue()});
        valuesSaved = true;
    }
    return TypeChangeAction::Perform();
}

bool DynamicTrackTypeChangeAction::Undo()
{
    ObjectReference keep;
    if (ResolveServerObject(engineContext, GetOwnerPath(), keep) == nullptr)
        return false;
    // The holder's restore runs its own engine calls, so it goes first and the selectors
    // follow in one engine call of their own.
    bool result = TypeChangeAction::Undo();
    // The closure captures this local by reference, so the engine call has to finish before Undo
    // goes on. A selector that no longer resolves is skipped and makes the result false, but the
    // remaining ones are still restored.
    bool allFound = true;
    RunOnEngine(engineContext, [this, &allFound] {
        for (const SavedValue& saved : savedValues) {
            ObjectReference found;
            ServerObject* object = ResolveServerObject(saved.context, saved.path, found);
            if (object == nullptr) {
                allFound = false;
                continue;
            }
            object->SetValue(saved.value, kChangeModeDirect);
        }
    });
    // Clearing the flag with the list makes a redo collect the selections afresh in Perform.
    savedValues.clear();
    valuesSaved = false;
    return result && allFound;
}

std::unique_ptr<UndoableAction> DynamicTrackTypeChangeAction::CreateCoalescedAction(UndoableAction* next)
{
    // Merges only with another type change of the same object; otherwise null tells the caller
    // that nothing was merged.
    auto* change = dynamic_cast<DynamicTrackTypeChangeAction*>(next);
    if (change == nullptr || change->GetObjectPath() != GetObjectPath())
        return nullptr;
    std::unique_ptr<DynamicTrackTypeChangeAction> merged(new DynamicTrackTypeChangeAction(*this, *change));
    merged->TakeSavedStateFrom(*this);
    // The merged action takes the selections of the earlier action, not those of next. For changes
    // from type 0 to 2 and then 2 to 3, one undo thus restores the selections as they were at type
    // 0. This action is left empty.
    merged->savedValues = std::move(savedValues);
    merged->valuesSaved = valuesSaved;
    savedValues.clear();
    valuesSaved = false;
    return merged;
}

// The owner may be null; the context is then null too, and posted steps run directly instead of
// through the audio-thread manager.
DynamicTrack::DynamicTrack(const char* name, Performance* owner)
    : DynamicTrackBase(name), context(owner != nullptr ? owner->GetContext() : nullptr), performance(owner)
{
    InitialiseTypedObject(&TrackTypeDescriptor, TrackType::kOff);
}

DynamicTrack::~DynamicTrack()
{
    // Selectors let go first, then the sounding data is detached while the track that owns it
    // still exists.
    users.DetachUsers();
    const int32_t state = GetActivationState();
    if (state == kActive || state == kDeactivating)
        Deactivate(false);
    // The listened parameter belongs to the contained track, so the listener must be removed
    // before DeleteTypedObject destroys it.
    if (listenedEnable != nullptr)
        listenedEnable->RemoveListener(this);
    listenedEnable = nullptr;
    NotifyDeletedOnce();
    // The track asks this holder for its context on its way out.
    DeleteTypedObject();
}

void DynamicTrack::ExecuteEdit(const std::function<void()>& edit)
{
    if (performance != nullptr)
        performance->ExecuteEdit(edit);
    else
        DynamicTrackBase::ExecuteEdit(edit);
}

Track* DynamicTrack::CreateObjectOfType(TrackType type)
{
    // A change of kind drops what an earlier read kept for the old kind.
    keptKind.reset();
    switch (type) {
    case TrackType::kInstrument:
        return new InstrumentTrack(*this);
    case TrackType::kAudio:
        return new AudioTrack(*this);
    case TrackType::kAux:
        return new AuxTrack(*this);
    // Off and any value without a case end up with an OffTrack, so the function does not return
    // null.
    case TrackType::kOff:
        break;
    }
    return new OffTrack(*this);
}

void DynamicTrack::OnTypedObjectReplaced(Track* old)
{
    // Stops listening only if the parameter belongs to the outgoing track, which still exists
    // here; afterwards no pointer into it remains.
    if (listenedEnable != nullptr && old != nullptr && listenedEnable == &old->GetEnable()) {
        listenedEnable->RemoveListener(this);
        listenedEnable = nullptr;
    }
    Deactivate(false);
}

void DynamicTrack::OnTypedObjectInstalled(Track* installed)
{
    // Before the old object goes: the engine's list of tracks still names it.
    if (performance != nullptr)
        performance->OnTrackKindChanged(*this);
    if (installed->CanSound())
        installed->GetOutput().AttachToPerformance();
    if (listenedEnable != nullptr)
        listenedEnable->RemoveListener(this);
    // From here on, changes of the new track's Enable arrive in ObjectValueChanged.
    listenedEnable = &installed->GetEnable();
    listenedEnable->AddListener(this);
}

std::string DynamicTrack::GetNameText() const
{
    return TextOfValue(const_cast<DynamicTrack*>(this)->GetNameParameter().GetValue());
}

std::string DynamicTrack::GetDefaultName() const
{
    // Outside a track list the name has no number. Inside one, the number counts tracks of the
    // same type up to and including this one: with types 2, 1, 2 the third track gets 2.
    std::string name = typeParameter.GetValueText(typeParameter.GetValue()) + " Track";
    auto* list = dynamic_cast<TrackList*>(GetServerParent());
    if (list == nullptr)
        return name;
    int ordinal = 0;
    const int32_t type = GetTrackType();
    for (int i = 0; i < list->GetNumChildren(); ++i) {
        DynamicTrack* track = list->GetTrack(i);
        if (track == nullptr)
            continue;
        if (track->GetTrackType() == type)
            ++ordinal;
        if (track == this)
            break;
    }
    return name + " " + std::to_string(ordinal);
}

void DynamicTrack::RefreshDefaultName(int)
{
    ApplyDefaultName();
}

bool DynamicTrack::TrackCanSoundAndIsEnabled() const
{
    Track* track = GetTrack();
    return track != nullptr && track->CanSound() && track->GetEnable().GetStoredValue() != 0;
}

int32_t DynamicTrack::CurrentBlock() const
{
    return blockCounter != nullptr ? int32_t(blockCounter->load(std::memory_order_acquire)) : 0;
}

bool DynamicTrack::CounterPassed(int32_t block) const
{
    // Subtracting as unsigned keeps the comparison right when the counter wraps. A deadline set 19
    // blocks after 0xFFFFFFFE is 17; at 0xFFFFFFFF the difference is -18, not passed, and at 18 it
    // is 1, passed. Reaching the deadline itself is not enough.
    return int32_t(uint32_t(CurrentBlock()) - uint32_t(block)) > 0;
}

bool DynamicTrack::IsReadyToActivate() const
{
    return CounterPassed(deadlineBlock);
}

void DynamicTrack::RunOnEngine(const std::function<void()>& closure)
{
    // The qualifier is needed because this member hides the namespace function of the same name.
    Corvane::RunOnEngine(context, closure);
}

void DynamicTrack::UpdateActivation()
{
    AssertEngineSide(GetContext());
    // A paused track makes no progress at all: deadlines are not checked and nothing is posted.
    if (GetPauseCount() != 0)
        return;
    const int32_t state = GetActivationState();
    if (state == kActivating) {
        if (IsReadyToActivate()) {
            SetActivationState(kActive);
            OnActivated();
            if (deactivateWhenActivated)
                RequestDeactivation();
        }
    } else if (state == kDeactivating) {
        // This holds on every block after the deadline until the posted step has run;
        // RequestDeactivation drops the repeats.
        if (CounterPassed(deadlineBlock))
            RequestDeactivation();
    }
    // An inactive track is picked up here on any block, so switching Enable on needs no request of
    // its own.
    if (GetPostingState() == kNothingPosted && GetActivationState() == kInactive && TrackCanSoundAndIsEnabled())
        RequestActivation();
    // The state is read again because the steps above can change it, for instance when a null
    // context makes the activation run at once.
    const int32_t now = GetActivationState();
    if (now == kActive || now == kDeactivating)
        if (Track* track = GetTrack())
            track->UpdateSoundingData();
}

void DynamicTrack::RequestActivation()
{
    // Marked before posting, so that the next block update does not post a second activation.
    postingState.store(kActivationPosted, std::memory_order_release);
    if (context == nullptr) {
        RunActivationStep();
        return;
    }
    context->GetAudioThreadManager().PostEditTransaction(this, [this] { RunActivationStep(); });
}

SoundingTrackData* DynamicTrack::PrepareSoundingData() const
{
    AssertEditSide(GetContext());
    // The caller owns the new data until an attach takes it over.
    return TrackCanSoundAndIsEnabled() ? GetTrack()->CreateSoundingData(1) : nullptr;
}

void DynamicTrack::InstallPrepared(SoundingTrackData*& data, bool mode)
{
    AssertEngineSide(GetContext());
    // If the track is already active or has a request posted, data stays untouched and the caller
    // still has to destroy it.
    if (data != nullptr && GetActivationState() == kInactive && GetPostingState() == kNothingPosted)
        AttachAndActivate(data, mode);
}

void DynamicTrack::RunActivationStep()
{
    SoundingTrackData* data = PrepareSoundingData();
    if (data == nullptr) {
        // Nothing to attach: a later block may post again.
        RunOnEngine([this] {
            // Clears only a posted activation; a deactivation posted in the meantime keeps its
            // mark.
            uint8_t posted = kActivationPosted;
            postingState.compare_exchange_strong(posted, kNothingPosted, std::memory_order_acq_rel);
        });
        return;
    }
    RunOnEngine([this, &data] {
        // Checked again on the engine, because a deactivation may have been requested or carried
        // out since the posting. The data is then not installed and is deleted below.
        if (GetPostingState() == kActivationPosted)
            AttachAndActivate(data, false);
    });
    // What the attach handed back: the replaced data, or the new one when it was not installed.
    delete data;
}

void DynamicTrack::AttachAndActivate(SoundingTrackData*& data, bool mode)
{
    AssertEngineSide(GetContext());
    if (Track* track = GetTrack())
        track->AttachSoundingData(data, mode);
    // Releases the posting mark first, since the RequestDeactivation below would otherwise have
    // its own mark overwritten.
    postingState.store(kNothingPosted, std::memory_order_release);
    SetActivationState(kActive);
    OnActivated();
    if (deactivateWhenActivated) {
        RequestDeactivation();
    } else if (!TrackCanSoundAndIsEnabled()) {
        // The data switched the track off while it was attached (its cost was refused);
        // the switch-off reached the listener before the track counted as active.
        blockCounter = context != nullptr ? context->GetBlockCounterPointer() : nullptr;
        deadlineBlock = int32_t(uint32_t(CurrentBlock()) + uint32_t(kDeactivationDelayBlocks));
        SetActivationState(kDeactivating);
    }
}

void DynamicTrack::RequestDeactivation()
{
    // The exchange lets only the first request through. It also overwrites a posted activation,
    // whose step then finds a different mark and installs nothing.
    if (postingState.exchange(kDeactivationPosted, std::memory_order_acq_rel) == kDeactivationPosted)
        return;
    if (context == nullptr) {
        Deactivate(false);
        return;
    }
    context->GetAudioThreadManager().PostEditTransaction(this, [this] { Deactivate(false); });
}

SoundingTrackDataList DynamicTrack::MakeHandOverList() const
{
    AssertEditSide(GetContext());
    // The released list changes only in engine calls made under the write lock that the
    // caller holds; the spare room covers a change that slipped in before.
    constexpr size_t kSpare = 4;
    // The list starts with one null entry, which whoever walks it must accept. For 2 sounding data
    // the reserve is 6 places, one of them already taken by that entry.
    SoundingTrackDataList list(1, nullptr);
    if (const Track* track = GetTrack())
        list.reserve(track->CountSoundingData() + kSpare);
    return list;
}

void DynamicTrack::Deactivate(bool keepNotes)
{
    AssertEditSide(GetContext());
    SoundingTrackDataList list = MakeHandOverList();
    // The engine call must be finished before the list is disposed of, as the closure fills this
    // local by reference.
    RunOnEngine([this, &list, keepNotes] { DetachAll(list, keepNotes); });
    DisposeSoundingData(list);
}

void DynamicTrack::DetachAll(SoundingTrackDataList& list, bool keepNotes)
{
    AssertEngineSide(GetContext());
    const int32_t state = GetActivationState();
    // Notes are forgotten before the data goes, and only for a track that was sounding and whose
    // caller did not ask to keep them.
    if (performance != nullptr && !keepNotes && (state == kActive || state == kDeactivating))
        performance->ForgetTrackNotes(GetTrack(), true);
    if (Track* track = GetTrack())
        track->DetachAllSoundingData(list);
    // Resets state, flag and posting mark together, so a later block update can activate the track
    // afresh.
    SetActivationState(kInactive);
    deactivateWhenActivated = false;
    postingState.store(kNothingPosted, std::memory_order_release);
}

void DynamicTrack::ObjectValueChanged(Object* object, int)
{
    if (object == listenedEnable && object != nullptr)
        OnEnableChanged();
}

void DynamicTrack::OnEnableChanged()
{
    RunOnEngine([this] {
        if (performance == nullptr || performance->GetState() == QmtStateMachine::kIdle)
            return;
        // Only switching off is handled here. Switching on again during the delay does not cancel
        // it: the data is still detached after the deadline, and a later block update activates
        // the track anew.
        if (TrackCanSoundAndIsEnabled())
            return;
        const int32_t state = GetActivationState();
        if (state == kActive || state == kDeactivating)
            if (Track* track = GetTrack())
                track->ForceTransitions();
        blockCounter = context != nullptr ? context->GetBlockCounterPointer() : nullptr;
        if (state == kActivating) {
            // A track still activating has nothing to fade, so the flag defers the deactivation
            // until it has become active.
            deactivateWhenActivated = true;
        } else if (state == kActive) {
            // Switched off at block 100, the track gets deadline 119, and the block update
            // requests the detachment from block 120 on.
            deadlineBlock = int32_t(uint32_t(CurrentBlock()) + uint32_t(kDeactivationDelayBlocks));
            SetActivationState(kDeactivating);
        }
    });
}

void DynamicTrack::TickPerBlock()
{
    AssertEngineSide(GetContext());
    const int32_t state = GetActivationState();
    // A deactivating track is still ticked, as it is in the sub-rate and mixer steps, so its data
    // keeps running until it is detached.
    if ((state == kActive || state == kDeactivating) && GetPauseCount() == 0)
        if (Track* track = GetTrack())
            track->TickSoundingData();
}

void DynamicTrack::ProcessSubRate()
{
    AssertEngineSide(GetContext());
    const int32_t state = GetActivationState();
    if (GetPauseCount() == 0 && (state == kActive || state == kDeactivating))
        if (Track* track = GetTrack())
            track->OnTickPerBlock();
}

void DynamicTrack::ProcessMixer()
{
    AssertEngineSide(GetContext());
    const int32_t state = GetActivationState();
    if ((state == kActive || state == kDeactivating) && GetPauseCount() == 0)
        if (Track* track = GetTrack())
            track->ProcessSoundingDataMixer();
}

void DynamicTrack::WriteToMessage(TavuProtocolMessage::Track& message) const
{
    // Kept settings are written back whole, since the contained track knows nothing of them.
    if (keptKind != nullptr) {
        message.CopyFrom(*keptKind);
    } else {
        switch (TrackType(GetTrackType())) {
        case TrackType::kInstrument:
            if (auto* instrument = dynamic_cast<InstrumentTrack*>(GetTrack()))
                instrument->WriteToMessage(*message.mutable_instrument_track());
            else
                message.mutable_instrument_track();
            break;
        case TrackType::kAudio:
            if (auto* audio = dynamic_cast<AudioTrack*>(GetTrack()))
                audio->WriteToMessage(*message.mutable_audio_track());
            else
                message.mutable_audio_track();
            break;
        case TrackType::kAux:
            if (auto* aux = dynamic_cast<AuxTrack*>(GetTrack()))
                aux->WriteToMessage(*message.mutable_aux_track());
            else
                message.mutable_aux_track();
            break;
        case TrackType::kOff:
            message.clear_track_type();
            break;
        }
    }
    // Set last because the copy above replaces the whole message and the kept one has no name.
    message.set_name(GetNameText());
}

void DynamicTrack::ReadFromMessage(const TavuProtocolMessage::Track& message)
{
    // The old data is detached first; the type is read next, so that the object that takes the
    // content exists.
    Deactivate(false);
    ReadTypeFromMessage(message);
    ReadNameAndContentFromMessage(message);
}

void DynamicTrack::ReadTypeFromMessage(const TavuProtocolMessage::Track& message)
{
    // The case number of the message's oneof serves as the type; an unset oneof gives 0, which is
    // kOff.
    typeParameter.SetValueFromStorage(IntValue(int32_t(message.track_type_case())));
}

void DynamicTrack::ReadNameAndContentFromMessage(const TavuProtocolMessage::Track& message)
{
    GetNameParameter().SetValue(TextValue(message.name()), kChangeModeDirect);
    const int32_t type = GetTrackType();
    // The class of the contained object decides which part is read. If the message holds another
    // type, the track reads a default instance and so doesn't keep its old settings.
    if (auto* instrument = dynamic_cast<InstrumentTrack*>(GetTrack())) {
        keptKind.reset();
        instrument->ReadFromMessage(message.has_instrument_track()
                                        ? message.instrument_track()
                                        : TavuProtocolMessage::InstrumentTrack::default_instance());
    } else if (auto* audio = dynamic_cast<AudioTrack*>(GetTrack())) {
        keptKind.reset();
        audio->ReadFromMessage(message.has_audio_track() ? message.audio_track()
                                                         : TavuProtocolMessage::AudioTrack::default_instance());
    } else if (auto* aux = dynamic_cast<AuxTrack*>(GetTrack())) {
        keptKind.reset();
        aux->ReadFromMessage(message.has_aux_track() ? message.aux_track()
                                                     : TavuProtocolMessage::AuxTrack::default_instance());
    } else if (type != int32_t(TrackType::kOff)) {
        // Reached when the type is not off but the object is none of the three classes. It must
        // follow the type read, because creating the object resets the kept message.
        keptKind = std::make_unique<TavuProtocolMessage::Track>(message);
        keptKind->clear_name();
    } else {
        keptKind.reset();
    }
}

} // namespace Corvane
