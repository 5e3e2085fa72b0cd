/*
 * Runs an instrument track: MIDI passes through an arpeggiator into the track's dispatch, and the
 * track plays a program that can be replaced while it sounds. A replacement travels as one
 * request, from SubmitProgramChange through RunStartStep to a load task, then ApplyProgram,
 * FinishProgramChange and InstallProgram. At most one request waits in pendingChange and one runs
 * in runningChange; the steps of a change move them inside RunOnEngine closures. The change
 * context is shared by track and task, and its mutex guards the pointer back to the track, which
 * the track's destructor clears. Where locks are combined, the context write lock comes first,
 * then the change's mutex, then the engine closure.
 */
#include "InstrumentTrack.h"

#include <google/protobuf/arena.h>

#include "ContextWriteLock.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Performance.h"
#include "ModulationDescriptors.h"
#include "ObjectFile.h"
#include "PerformancePool.h"
#include "PerformanceDescriptors.h"
#include "ProductBase.h"
#include "ProgressManager.h"
#include "SharedDescriptors.h"
#include "SoundLibrary.h"
#include "SoundingInstrumentTrackData.h"
#include "TaskQueue.h"
#include "UuidConversions.h"

#include <Poco/File.h>

namespace Corvane {

MultiSoundingTrack::MixerParameterChannelValues::MixerParameterChannelValues(EngineContext* context, Track& owner,
                                                                             bool common)
    : ChannelValues(context, 0, common), track(owner)
{
}

Performance* MultiSoundingTrack::MixerParameterChannelValues::GetPerformance() const
{
    return track.GetPerformance();
}

// The two sets differ in the last argument alone. Incoming messages and smoothing act on the first
// set, the mixer outputs are computed with the second.
MultiSoundingTrack::MultiSoundingTrack(DynamicTrack& owner)
    : Track(owner), first(owner.GetContext(), *this, false), second(owner.GetContext(), *this, true)
{
}

MultiSoundingTrack::~MultiSoundingTrack() = default;

bool MultiSoundingTrack::FinishBlockUpdate()
{
    first.UpdateSmoothing();
    return true;
}

bool MultiSoundingTrack::ComputeMixerOutputs()
{
    ComputeOutputs(&second);
    return true;
}

void MultiSoundingTrack::OnMidiEvent(uint64_t, const MidiMessage& message)
{
    first.ProcessMidiMessage(message);
}

// OnMidiEvent writes to the first set only, so a message reaches the second set, and with it
// ComputeMixerOutputs, through this copy on the next tick.
void MultiSoundingTrack::OnTick()
{
    second.CopyStateFrom(first);
}

// Reads the track's context while the track is still being constructed. That works because
// InstrumentTrack declares its context member ahead of the container; keep that order.
ProgramContainer::ProgramContainer(InstrumentTrack& owner)
    : DatabaseObject<ServerObject>("Program"),
      track(owner),
      program(std::make_shared<Program>("Program", owner.GetContext(), &owner))
{
    // The program's path is the container's: both hang below the track as "Program".
    program->SetOwnerObject(&owner, this);
}

ProgramContainer::~ProgramContainer()
{
    // A sounding data may still hold the program; it must not name a track that is gone.
    if (program != nullptr && program->GetParent() == &track)
        program->SetOwnerObject(nullptr, nullptr);
    // From here on the getters find no program and answer with their fallbacks (0, null, the null
    // UUID), which is what a listener of the deletion notice below gets to see.
    program.reset();
    NotifyDeletedOnce();
}

int ProgramContainer::GetNumChildren() const
{
    return program != nullptr ? program->GetNumChildren() : 0;
}

Object* ProgramContainer::GetChild(int index) const
{
    return program != nullptr ? program->GetChild(index) : nullptr;
}

// Hands the old program back instead of dropping it, so that the caller decides where it is
// destroyed. There is no locking here: InstallProgram calls this inside its engine closure and
// gives up the old program after the closure has ended.
std::shared_ptr<Program> ProgramContainer::Swap(std::shared_ptr<Program> incoming)
{
    std::shared_ptr<Program> old = std::move(program);
    program = std::move(incoming);
    return old;
}

TavuProtocolMessage::ObjectInfo* ProgramContainer::GetObjectInfo()
{
    return program != nullptr ? program->GetObjectInfo() : DatabaseObject<ServerObject>::GetObjectInfo();
}

void ProgramContainer::SetObjectInfo(const TavuProtocolMessage::ObjectInfo& info)
{
    if (program != nullptr)
        program->SetObjectInfo(info);
}

const int* ProgramContainer::GetDatabaseDataType() const
{
    return program != nullptr ? program->GetDatabaseDataType() : nullptr;
}

Poco::UUID ProgramContainer::GetUuid() const
{
    return program != nullptr ? program->GetUuid() : Poco::UUID::null();
}

int64_t ProgramContainer::GetRowId() const
{
    return program != nullptr ? program->GetRowId() : 0;
}

Poco::UUID ProgramContainer::GetCopiedFromUuid() const
{
    return program != nullptr ? program->GetCopiedFromUuid() : Poco::UUID::null();
}

int64_t ProgramContainer::GetCopiedFromRowId() const
{
    return program != nullptr ? program->GetCopiedFromRowId() : 0;
}

void ProgramContainer::SetCopiedFromUuid(const Poco::UUID& uuid)
{
    if (program != nullptr)
        program->SetCopiedFromUuid(uuid);
}

int64_t ProgramContainer::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid)
{
    return program != nullptr ? program->WriteToDatabase(rowId, uuid) : 0;
}

// In the direct case true means that the change was submitted, not that the row exists or could be
// read. A failed read shows up later, in FinishProgramChange, as a null program.
bool ProgramContainer::CopyFromDatabase(int64_t rowId, int changeMode)
{
    // The undoable path records an action whose recall comes back here with mode 1.
    if (changeMode == kChangeModeUndoable)
        return DatabaseObject<ServerObject>::CopyFromDatabase(rowId, changeMode);
    track.ChangeProgramFromDatabase(rowId);
    return true;
}

void ProgramContainer::WriteToMessage(TavuProtocolMessage::Program& message) const
{
    if (program != nullptr)
        program->WriteToMessage(message);
}

// Changes the held program in place and on the calling thread, unlike ReadFromBuffer, which
// replaces the whole Program object through a background change.
void ProgramContainer::ReadFromMessage(const TavuProtocolMessage::Program& message)
{
    if (program != nullptr)
        program->ReadFromMessage(message);
}

// The bytes are not parsed here, so malformed input also returns true. LoadProgramFromBuffer finds
// out, and the held program then stays in place.
bool ProgramContainer::ReadFromBuffer(const std::string& bytes)
{
    track.ChangeProgramFromBuffer(bytes);
    return true;
}

bool ProgramContainer::WriteToBuffer(std::string& bytes) const
{
    return program != nullptr && program->WriteToBuffer(bytes);
}

bool ProgramContainer::RecallDefaultSettings()
{
    track.ChangeProgramToDefault();
    return true;
}

// Runs the edit immediately on the caller's thread and takes no lock of its own.
void ProgramContainer::ExecuteEdit(const std::function<void()>& edit)
{
    edit();
}

InstrumentTrackDynamicArpeggiator::InstrumentTrackDynamicArpeggiator(const char* name, InstrumentTrack& track)
    : DynamicArpeggiator(name), track(track)
{
}

void InstrumentTrackDynamicArpeggiator::HandleArpeggiatorMessage(const MidiMessage& message)
{
    // Past the arpeggiator, or it would take its own notes again.
    track.Track::DispatchMidiEvent(0, message);
}

// TakeTrackControllerState uses these flags too, so the arpeggiator and both channel-value sets
// obey the same two switches.
ChannelValuesBase::ReceiveFlags InstrumentTrackDynamicArpeggiator::GetChannelFlags() const
{
    ChannelValuesBase::ReceiveFlags flags;
    flags.damper = track.GetEnableDamper().GetStoredValue() != 0;
    flags.controllers = track.GetEnableOtherControllers().GetStoredValue() != 0;
    return flags;
}

// The source is the track's own channel state, not the first or second set, which are filtered
// copies of it.
const ChannelValues* InstrumentTrackDynamicArpeggiator::GetSourceChannelValues() const
{
    return &track.GetChannelValues();
}

// Members are initialised in the order of their declaration, and the arpeggiator and the container
// already receive a reference to this track. Their constructors may rely on the base class and the
// context, but not on the parameters declared after them.
InstrumentTrack::InstrumentTrack(DynamicTrack& owner)
    : InstrumentTrackBase(owner),
      context(owner.GetContext()),
      arpeggiator("Arpeggiator", *this),
      container(*this),
      progress("Loading Track Data", kProgressTotal)
{
    AddChild(&progress);
    AddChild(&container);
    AddChild(&arpeggiator);
    // Counted in octaves: a stored 2 makes GetTransposeSemitones return 24.
    AddParameter(&octaveShift, "Octave Shift", &TrackOctaveShiftDescriptor, IntValue(0), 1);
    // Counted in hundredths: a stored 50 makes GetTuneOffset return 0.5.
    AddParameter(&tune, "Tune", &TrackTuneDescriptor, IntValue(0), 1);
    AddParameter(&vectorEGOutput, "Vector EG Volume Control Output", &VEGOutputSelectDescriptor, IntValue(kOff), 1);
    InitCommonChildren(true);
    AddParameter(&gateLed, "Gate Led", &BoolNonModulatableDescriptor, IntValue(0), 0);
    progressEntry.Init("Loading Track Data", &ObjectIdDescriptor, Int64Value(progress.GetID()), 1);
    // Nothing loads yet.
    progress.SetValue(IntValue(kProgressTotal), kChangeModeDirect);
}

// The progress entry is a member of this track, so it has to leave the progress manager's children
// before it is destroyed. Setting the event ends a wait in ApplyProgram, and clearing the change's
// track pointer makes FinishProgramChange release the loaded program's patches instead of
// installing it.
InstrumentTrack::~InstrumentTrack()
{
    if (ServerObject* holder = progressEntry.GetServerParent())
        holder->RemoveChildren(holder->IndexOfChild(&progressEntry), 1, false);
    loadEvent.set();
    if (runningChange != nullptr) {
        // The guard ends with this block, before the reset below. That reset may drop the last
        // reference to the change and destroy the mutex along with it.
        std::lock_guard<std::mutex> lock(runningChange->mutex);
        runningChange->track = nullptr;
    }
    runningChange.reset();
    pendingChange.reset();
    NotifyDeletedOnce();
}

// Callers capture their locals by reference and read the results right after the call, so the
// closure has to have run by the time this returns.
void InstrumentTrack::RunOnEngine(const std::function<void()>& closure)
{
    Corvane::RunOnEngine(context, closure);
}

void InstrumentTrack::WriteToMessage(TavuProtocolMessage::InstrumentTrack& message) const
{
    WriteCommonToMessage(*message.mutable_common());
    if (const std::shared_ptr<Program>& program = GetProgram())
        program->WriteToMessage(*message.mutable_program());
    arpeggiator.WriteToMessage(*message.mutable_arpeggiator());
    IntParameter::WriteToMessage(octaveShift, *message.mutable_octave_shift());
    FloatParameter::WriteToMessage(tune, *message.mutable_tune_cents());
    IntParameter::WriteToMessage(vectorEGOutput, *message.mutable_vector_eg_volume_control_output_select());
}

// Changes under way are cancelled first; otherwise a program still loading could be installed
// later over the one read here. The held Program object is kept and only its contents are
// replaced.
void InstrumentTrack::ReadFromMessage(const TavuProtocolMessage::InstrumentTrack& message)
{
    CancelProgramChanges();
    ReadCommonFromMessage(message.common());
    if (const std::shared_ptr<Program>& program = GetProgram())
        program->ReadFromMessage(message.program());
    arpeggiator.ReadFromMessage(message.arpeggiator());
    IntParameter::ReadFromMessage(octaveShift, message.octave_shift());
    FloatParameter::ReadFromMessage(tune, message.tune_cents());
    // A message without this field leaves the selection as it is. Zero could not stand for "not
    // set", because 0 is kXPlus while kOff is 4.
    if (message.has_vector_eg_volume_control_output_select())
        IntParameter::ReadFromMessage(vectorEGOutput, message.vector_eg_volume_control_output_select());
}

int32_t InstrumentTrack::GetNumInsertEffects() const
{
    const std::shared_ptr<Program>& program = GetProgram();
    return program != nullptr ? program->GetEffectRack().CountInsertEffects() : 0;
}

int32_t InstrumentTrack::GetNumPatches() const
{
    const std::shared_ptr<Program>& program = GetProgram();
    return program != nullptr ? program->GetPatches().GetNumChildren() : 0;
}

// Plays the program held at this moment. InstallProgram constructs its sounding data itself,
// because its new program is not yet in the container at that point.
SoundingTrackData* InstrumentTrack::CreateSoundingData(int32_t mode)
{
    return new SoundingInstrumentTrackData(*this, GetProgram(), mode);
}

void InstrumentTrack::NotifyHeldNotes(bool held)
{
    // Told on every note: only changes are posted, and the closure is small enough to be
    // held without an allocation.
    if (held == gateReported)
        return;
    // Recorded before the posted closure runs, so repeats in the meantime post nothing: reports of
    // true, true, false lead to two posts.
    gateReported = held;
    if (context == nullptr) {
        gateLed.SetValue(IntValue(held ? 1 : 0), kChangeModeDirect);
        return;
    }
    context->GetAudioThreadManager().PostEditTransaction(
        &gateLed, [this, held] { gateLed.SetValue(IntValue(held ? 1 : 0), kChangeModeDirect); });
}

// Both sets are filled from the track's own channel values, so flipping a switch back on picks up
// the current controller state rather than an old one.
void InstrumentTrack::TakeTrackControllerState()
{
    const ChannelValuesBase::ReceiveFlags flags = arpeggiator.GetChannelFlags();
    GetFirstChannelValues().SetReceiveFlags(flags, GetChannelValues());
    GetSecondChannelValues().SetReceiveFlags(flags, GetChannelValues());
}

// The controller state is taken over before the arpeggiator is activated, so it starts with both
// sets up to date. The start flag is set even when there is no arpeggiator slot at the moment.
void InstrumentTrack::OnSoundingDataAttached()
{
    TakeTrackControllerState();
    ownerActive = true;
    arpeggiator.SetStartActive(true);
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->Activate();
}

// Puts both sets back to the shared prototype's state, a full reset, whereas OnControllersReset
// clears just the note state.
void InstrumentTrack::OnChannelValuesRefreshed(int32_t)
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance();
    GetFirstChannelValues().CopyStateFrom(prototype);
    GetSecondChannelValues().CopyStateFrom(prototype);
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->ResetSlotState();
}

// Which switch changed does not matter: the flags of both are read again, and the arpeggiator then
// rebuilds its mapping from the same flags.
void InstrumentTrack::OnControllerSwitchChanged(ServerObject*)
{
    TakeTrackControllerState();
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->RefreshChannelMapping();
}

void InstrumentTrack::OnControllersReset()
{
    GetFirstChannelValues().ResetNoteState();
    GetSecondChannelValues().ResetNoteState();
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->ResetNotes();
}

// A true result from ProcessMidiEvent lets the event go on to the track and false ends it here.
// Without an arpeggiator slot every event goes through.
void InstrumentTrack::DispatchMidiEvent(uint64_t source, const MidiMessage& message)
{
    ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator();
    if (arp == nullptr || arp->ProcessMidiEvent(message))
        Track::DispatchMidiEvent(source, message);
}

void InstrumentTrack::OnTickPerBlock()
{
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->ProcessSubRate();
}

// An idle arpeggiator settles the question alone, even if sounding data are still busy. Otherwise
// the arpeggiator, if there is one, must not be running and all sounding data must be idle; a
// running one that is not idle gives false whatever the sounding data do.
bool InstrumentTrack::IsQuietForTransition() const
{
    const ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator();
    if (arp != nullptr && arp->IsIdle())
        return true;
    return (arp == nullptr || !arp->IsRuntimeRunning()) && AllSoundingDataIdle();
}

// With the sounding data gone there is no old sound left to wait for, so MayStart is asked with
// active = false. A change held back by a fade-out can start from here, without waiting for
// another block update.
void InstrumentTrack::OnSoundingDataDetached(SoundingTrackDataList&)
{
    ownerActive = false;
    arpeggiator.SetStartActive(false);
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->Deactivate();
    if (pendingChange != nullptr && runningChange == nullptr && MayStart(false) && context != nullptr)
        context->GetAudioThreadManager().PostEditTransaction(this, [this] { RunStartStep(); });
    // Through the small closure of the held-note report: nothing is allocated here.
    NotifyHeldNotes(false);
}

// SubmitProgramChange tries to start a change just once. A change that must wait for the old sound
// is taken up here, on the first block after that sound has reached kFinished.
void InstrumentTrack::OnBlockUpdate()
{
    TryStartPendingProgramChange(IsActive());
}

// The entry is in the progress manager exactly while loading is unfinished. Checking the holder
// keeps repeated values from adding or removing it twice: 0 adds the entry, 40 changes nothing,
// 100 removes it.
void InstrumentTrack::OnChildValueChanged(Object* child, int changeMode)
{
    if (child == &progress) {
        const bool done = progress.GetStoredValue() >= kProgressTotal;
        ServerObject* holder = progressEntry.GetServerParent();
        if (done && holder != nullptr) {
            holder->RemoveChildren(holder->IndexOfChild(&progressEntry), 1, false);
        } else if (!done && holder == nullptr) {
            if (ProgressManager* manager = context != nullptr ? context->GetProgressManager() : nullptr)
                manager->AddChild(&progressEntry);
        }
    } else if (child == &octaveShift) {
        RunOnEngine([this] { ResetControllers(); });
    }
    InstrumentTrackBase::OnChildValueChanged(child, changeMode);
}

// Other states are ignored here, and the wait in ApplyProgram is not ended from here but by
// AllLoaded or the track's destruction.
void InstrumentTrack::LoadFailed(PoolObject*, int32_t state)
{
    // 3: the sample data does not fit into PCM memory.
    if (state == 3)
        DisableTrack(kPcmMemoryReason);
}

// The event stays set until a wait consumes it, so a load that completes before ApplyProgram has
// begun to wait is not missed.
void InstrumentTrack::AllLoaded()
{
    loadEvent.set();
}

void InstrumentTrack::ChangeProgramFromDatabase(int64_t rowId)
{
    auto change = std::make_shared<ProgramChangeContext>();
    change->context = context;
    change->track = this;
    // 1 lets the old sound play on during loading and hands it over at installation. 0, as in the
    // two methods below, fades the old sound out before loading starts.
    change->fromDatabase = 1;
    SubmitProgramChange(change, [change, rowId] { LoadProgramFromDatabase(change, rowId); });
}

void InstrumentTrack::ChangeProgramFromBuffer(const std::string& bytes)
{
    auto change = std::make_shared<ProgramChangeContext>();
    change->context = context;
    change->track = this;
    change->fromDatabase = 0;
    // The task runs after the caller has returned, so it needs its own copy of the bytes. Sharing
    // the copy keeps copies of the task itself cheap.
    auto shared = std::make_shared<const std::string>(bytes);
    SubmitProgramChange(change, [change, shared] { LoadProgramFromBuffer(change, shared); });
}

void InstrumentTrack::ChangeProgramToDefault()
{
    auto change = std::make_shared<ProgramChangeContext>();
    change->context = context;
    change->track = this;
    change->fromDatabase = 0;
    SubmitProgramChange(change, [change] { LoadDefaultProgram(change); });
}

// The latest request wins. With A running and B pending, submitting C flags A as cancelled, drops
// B and leaves C pending until A has finished. The dropped request is moved out to a local, so it
// is destroyed after the engine closure and not inside it.
void InstrumentTrack::SubmitProgramChange(std::shared_ptr<ProgramChangeContext> change, Task task)
{
    auto request = std::make_unique<ProgramChangeRequest>();
    request->context = std::move(change);
    request->task = std::move(task);
    std::unique_ptr<ProgramChangeRequest> superseded;
    RunOnEngine([this, &request, &superseded] {
        SoundingTrackData* current = GetCurrentSoundingData();
        if (request->context->fromDatabase == 0 && IsActive() && current != nullptr)
            current->ForceFadeOut();
        if (runningChange != nullptr)
            runningChange->cancelled.store(true);
        superseded = std::move(pendingChange);
        pendingChange = std::move(request);
        TryStartPendingProgramChange(IsActive());
    });
}

// Changes run one at a time. For a buffer or default change on an active track the current
// sounding data must also be finished; a database change needs no such wait. The caller passes the
// active state because OnSoundingDataDetached has to ask as if the track were inactive.
bool InstrumentTrack::MayStart(bool active) const
{
    if (pendingChange == nullptr || runningChange != nullptr)
        return false;
    SoundingTrackData* current = GetCurrentSoundingData();
    // A change that ends the old sound first waits until that sound has finished.
    return !(pendingChange->context->fromDatabase == 0 && active && current != nullptr
             && current->GetState() != QmtStateMachine::kFinished);
}

// Without a context there is nowhere to post to, so the change is started on the calling thread
// and may be complete when this returns.
void InstrumentTrack::TryStartPendingProgramChange(bool active)
{
    if (!MayStart(active))
        return;
    if (context == nullptr) {
        RunStartStep();
        return;
    }
    context->GetAudioThreadManager().PostEditTransaction(this, [this] { RunStartStep(); });
}

// Several blocks may post this step before the first one runs, so the condition is tested again
// inside the closure. The first step takes the request; later ones find nothing to start and
// return.
void InstrumentTrack::RunStartStep()
{
    std::unique_ptr<ProgramChangeRequest> request;
    RunOnEngine([this, &request] {
        if (MayStart(IsActive())) {
            runningChange = pendingChange->context;
            request = std::move(pendingChange);
        }
    });
    if (request == nullptr)
        return;
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    // Without an engine, or when the queue does not accept the task, the load runs right here. A
    // request already moved to runningChange must be carried through, or it would block later
    // changes.
    if (engine == nullptr || !engine->GetTaskQueue().Post(request->task, false))
        request->task();
}

namespace {

// The program of a stored performance's first instrument track, named after the record
// when the program has no name of its own.
bool ReadProgramOfPerformance(EngineContext* context, int64_t rowId, const TavuProtocolMessage::ObjectInfo& info,
                              TavuProtocolMessage::Program& message)
{
    PerformancePool* pool = context != nullptr ? context->GetPerformancePool() : nullptr;
    if (pool == nullptr)
        return false;
    // Once acquired, the object must be released on every path, also when it turns out not to be a
    // performance or has not loaded.
    PoolObject* object = pool->Acquire(rowId, kLoadModeNow, nullptr);
    if (object == nullptr)
        return false;
    bool found = false;
    if (auto* performance = dynamic_cast<Performance*>(object)) {
        performance->SetRowId(rowId);
        if (performance->GetLoadState() == kLoadStateLoaded) {
            ContextWriteLock lock(context);
            TrackList& tracks = performance->GetTrackList();
            for (int index = 0; index < tracks.GetNumChildren() && !found; ++index) {
                DynamicTrack* holder = tracks.GetTrack(index);
                auto* track = holder != nullptr ? dynamic_cast<InstrumentTrack*>(holder->GetTrack()) : nullptr;
                // Tracks of another kind and tracks without a program are passed over. If track 0
                // is of another kind and tracks 1 and 2 hold programs, the program of track 1 is
                // taken.
                if (track == nullptr || track->GetProgram() == nullptr)
                    continue;
                track->GetProgram()->WriteToMessage(message);
                found = true;
            }
        }
    }
    // Comes after the program has been written to the message, since the tracks belong to the
    // performance, and after the write lock has been given up.
    object->Release(false);
    if (!found)
        return false;
    if (message.name().empty())
        message.set_name(info.name());
    // The origin is the performance's own record and replaces whatever origin the program carried.
    message.set_copied_from_uuid(info.uuid());
    return true;
}

} // namespace

// Works from the row id and the change alone and does not touch the track. Every failure, such as
// a missing row, another data type, a bad UUID or an unreadable file, still ends in
// FinishProgramChange with a null program; without that call runningChange would stay set and no
// later change could start.
void InstrumentTrack::LoadProgramFromDatabase(const std::shared_ptr<ProgramChangeContext>& change, int64_t rowId)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    TavuProtocolMessage::SoundDatabase::Record record;
    TavuProtocolMessage::Program message;
    bool read = false;
    if (library != nullptr && library->SelectRecordById(rowId, record)) {
        const TavuProtocolMessage::ObjectInfo& info = record.info();
        if (record.data_type() == TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM) {
            Poco::UUID uuid;
            if (UuidFromBytes(info.uuid(), uuid)) {
                const std::string path = library->GetFilePath(uuid);
                // The object reader takes the program's extra entries and its information
                // block; a scratch program holds what it read.
                Program scratch("", nullptr, nullptr);
                TavuProtocolMessage::ObjectInfo stored;
                if (!path.empty() && Poco::File(path).exists() && Corvane::ReadObjectFromFile(scratch, path, &stored)) {
                    scratch.WriteToMessage(message);
                    // Name and origin come from the library record and override what the file
                    // holds, so a sound renamed in the library appears under its current name.
                    message.set_name(info.name());
                    message.set_copied_from_uuid(info.uuid());
                    read = true;
                }
            }
        } else if (record.data_type() == TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE) {
            read = ReadProgramOfPerformance(change->context, rowId, info, message);
        }
    }
    if (read)
        ApplyProgram(change, message);
    else
        FinishProgramChange(change, nullptr);
}

void InstrumentTrack::LoadProgramFromBuffer(const std::shared_ptr<ProgramChangeContext>& change,
                                            const std::shared_ptr<const std::string>& bytes)
{
    // The arena uses these 8192 bytes on the stack first and turns to the heap for larger
    // programs. The block must be 8-byte aligned and outlive the arena. The message dies with the
    // arena, so ApplyProgram has to copy what it needs before returning.
    alignas(8) char initialBlock[8192];
    google::protobuf::ArenaOptions options;
    options.initial_block = initialBlock;
    options.initial_block_size = sizeof initialBlock;
    google::protobuf::Arena arena(options);
    auto* message = google::protobuf::Arena::CreateMessage<TavuProtocolMessage::Program>(&arena);
    if (message->ParseFromString(*bytes))
        ApplyProgram(change, *message);
    else
        FinishProgramChange(change, nullptr);
}

void InstrumentTrack::LoadDefaultProgram(const std::shared_ptr<ProgramChangeContext>& change)
{
    // The defaults are recalled into a scratch program and carried over as a message, so they take
    // the same way through ApplyProgram as stored programs.
    Program scratch("", nullptr, nullptr);
    if (!scratch.HasDefaultSettings() || !scratch.RecallDefaultSettings()) {
        FinishProgramChange(change, nullptr);
        return;
    }
    TavuProtocolMessage::Program message;
    scratch.WriteToMessage(message);
    ApplyProgram(change, message);
}

// Builds the program apart from the track, gets its sample data loading if the track is active,
// waits for it and passes the program on. Cancellation is not checked here: a cancelled change
// still loads to the end and is discarded in FinishProgramChange.
void InstrumentTrack::ApplyProgram(const std::shared_ptr<ProgramChangeContext>& change,
                                   const TavuProtocolMessage::Program& message)
{
    auto program = std::make_shared<Program>("new program", change->context, nullptr);
    {
        ContextWriteLock lock(change->context);
        program->ReadFromMessage(message);
        if (ProductBase* product = ProductBase::GetProduct())
            product->OnProgramLoaded(program.get());
    }
    bool wait = false;
    {
        ContextWriteLock lock(change->context);
        std::lock_guard<std::mutex> guard(change->mutex);
        // Null once the track has been destroyed. The pointer may be followed only while the mutex
        // is held, because the destructor clears it under the same mutex.
        InstrumentTrack* track = change->track;
        if (track != nullptr && track->IsActive()) {
            // Clears a signal left by an earlier load. It must happen before the patches register
            // their data, or the reset could wipe out the signal of this very load.
            track->loadEvent.reset();
            track->progress.SetDone(0);
            // The patches register the sample data they need with the track's listener.
            program->AcquirePatchResources(track, 0);
            // With nothing to follow there is no load to wait for, so the progress goes straight
            // to its total.
            wait = track->GetFollowedCount() > 0;
            if (!wait)
                track->progress.SetDone(kProgressTotal);
        }
    }
    if (wait) {
        // Waits without the write lock and the change's mutex, so that loading, edits and
        // the track's destruction go on; the destruction wakes the wait.
        InstrumentTrack* track = nullptr;
        {
            std::lock_guard<std::mutex> guard(change->mutex);
            track = change->track;
        }
        if (track != nullptr)
            track->loadEvent.wait();
        ContextWriteLock lock(change->context);
        std::lock_guard<std::mutex> guard(change->mutex);
        // Read again under the mutex, since the wait may have ended because the track was
        // destroyed.
        if (change->track != nullptr)
            change->track->progress.SetDone(kProgressTotal);
    }
    FinishProgramChange(change, std::move(program));
}

// Every change that was started ends here, whether it loaded, failed or was cancelled. The program
// is installed if the change is still the running one and has not been cancelled; in any case the
// slot is freed and a waiting change gets its chance.
void InstrumentTrack::FinishProgramChange(const std::shared_ptr<ProgramChangeContext>& change,
                                          std::shared_ptr<Program> program)
{
    ContextWriteLock lock(change->context);
    std::lock_guard<std::mutex> guard(change->mutex);
    InstrumentTrack* track = change->track;
    if (track == nullptr) {
        if (program != nullptr)
            program->ReleasePatchResources();
        return;
    }
    bool current = false;
    track->RunOnEngine([track, &change, &current] { current = track->runningChange == change; });
    // Passes a copy of the pointer, so the comparison below can still tell whether the track took
    // the program.
    if (current && !change->cancelled.load())
        track->InstallProgram(*change, program);
    if (program != nullptr) {
        // A program the track did not take lets go of what its patches registered.
        if (track->GetProgram() != program)
            program->ReleasePatchResources();
        // Let go before the change counts as ended: once it has, the track may be deleted,
        // and a program it took must not outlive it here, attached to it.
        program.reset();
    }
    // The change counts as running until its program is in place: whoever waits for the
    // track to be idle then finds the new program.
    track->RunOnEngine([track, &change, current] {
        if (current && track->runningChange == change)
            track->runningChange.reset();
        // After the slot has been cleared, because MayStart refuses as long as a change is
        // running.
        track->TryStartPendingProgramChange(track->IsActive());
    });
}

// The reference lets attaching change the caller's pointer; InstallProgram disposes of whatever it
// still finds there. The transition starts from 0 when the owner is already deactivating and from
// 1 otherwise.
void InstrumentTrack::SwapInSoundingData(SoundingTrackData*& incoming)
{
    const bool fading = GetOwner().GetActivationState() == DynamicTrack::kDeactivating;
    incoming->ResetTransition(fading ? 0 : 1);
    AttachSoundingData(incoming, false);
}

// Three cases: a loaded program is installed with new sounding data; a failed buffer or default
// change gives the kept program new sounding data, because its old sound has been faded out; a
// failed database change returns early and the old program simply plays on.
void InstrumentTrack::InstallProgram(ProgramChangeContext& change, std::shared_ptr<Program> program)
{
    SoundingTrackData* data = nullptr;
    if (program != nullptr) {
        program->AttachToTrack(this, GetProgram().get());
        program->SetNameAndNotify("Program");
        data = new SoundingInstrumentTrackData(*this, program, 0);
    } else if (change.fromDatabase == 0) {
        data = new SoundingInstrumentTrackData(*this, GetProgram(), 0);
    } else {
        return;
    }
    // Declared outside the closure so that the outgoing program is detached and let go after the
    // engine step, not during it.
    std::shared_ptr<Program> old;
    // Where the outgoing sounding data goes among the released ones, made here.
    std::list<std::unique_ptr<SoundingTrackData>> releasedNode(1);
    // The old sound's end, the program swap and the new sounding data take effect in one closure,
    // so the engine does not meet a new program with old sounding data. What the closure needs was
    // allocated beforehand.
    RunOnEngine([this, &change, &program, &data, &old, &releasedNode] {
        const bool active = IsActive();
        if (active) {
            if (program != nullptr && change.fromDatabase == 1)
                ReleaseCurrentSoundingData(&releasedNode);
            else if (SoundingTrackData* current = GetCurrentSoundingData())
                current->Deactivate();
        }
        if (program != nullptr)
            old = container.Swap(program);
        if (active)
            SwapInSoundingData(data);
    });
    // Still set when the track was inactive, as the closure then attached nothing.
    if (data != nullptr) {
        data->OnDispose();
        delete data;
    }
    // Set only if a swap took place, so a failed change that kept its program skips the owner
    // changes and the notifications.
    if (old != nullptr) {
        program->SetOwnerObject(this, &container);
        old->DetachFromTrack();
        if (old->GetParent() == this)
            old->SetOwnerObject(nullptr, nullptr);
        old.reset();
        // Clients read "Program" again: its children and its database identity are new.
        NotifyChildChanged(IndexOfChild(&container), &container);
        container.NotifyDatabaseIdChanged();
    }
}

// Does not stop or wait for a running load. The flag makes FinishProgramChange discard the result,
// while the pending request is dropped outright and destroyed after the closure.
void InstrumentTrack::CancelProgramChanges()
{
    std::unique_ptr<ProgramChangeRequest> dropped;
    RunOnEngine([this, &dropped] {
        dropped = std::move(pendingChange);
        if (runningChange != nullptr)
            runningChange->cancelled.store(true);
    });
}

} // namespace Corvane
