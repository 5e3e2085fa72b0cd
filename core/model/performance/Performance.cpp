/*
 * Builds a performance as a tree of child objects, and carries its state between that tree, the
 * stored message and the pool it is loaded through. ReadFromMessage takes the sounding data away
 * from the tracks on the engine side, empties the lists and rebuilds them in the order their
 * references need; WriteToMessage is its counterpart. Changes to the tree come back as callbacks,
 * which mark the routing as changed, recompute the transposition or switch the scale objects.
 * State shared with the engine is changed through calls that run there, while the lists for it are
 * prepared and disposed of on the calling side.
 */
#include "Performance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bus.h"
#include "DefaultsManager.h"
#include "DynamicObjectPoolManager.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "MidiStatus.h"
#include "NotificationPublishers.h"
#include "ParameterDescriptor.h"
#include "PerformanceDescriptors.h"
#include "PerformancePool.h"
#include "Program.h"
#include "ProductBase.h"
#include "ProgressManager.h"
#include "ScopeGuard.h"
#include "SharedDescriptors.h"
#include "SoundingTrackData.h"
#include "SynthLimits.h"
#include "SystemDescriptors.h"
#include "SystemPreferences.h"
#include "ValueKinds.h"
#include "VectorEGPool.h"
#include "VoiceModelManager.h"
#include "WMQServer.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace {
constexpr uint8_t kDamperController = 64;
constexpr uint8_t kResetAllControllers = 121;
constexpr int32_t kControlChangeLength = 3;
constexpr int32_t kProgressDone = 100;
constexpr int32_t kDefaultVoiceModelType = 2; // the voice model a new performance plays

int GetUndoBudget()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr ? product->GetUndoLimit() : ProductBase::kDefaultUndoLimit;
}

Mixer* MixerOf(EngineContext* context)
{
    return context != nullptr ? context->GetMixer() : nullptr;
}

// The member pointer selects the input or output list of the mixer, so one helper serves both
// channel lists. Without a context or mixer the result is null.
template <typename PortList>
const PortList* PortsOf(EngineContext* context, PortList& (Mixer::*ports)())
{
    Mixer* mixer = MixerOf(context);
    return mixer != nullptr ? &(mixer->*ports)() : nullptr;
}

} // namespace

Performance::PerformanceChannelValues::PerformanceChannelValues(Performance& owner, bool common)
    : ChannelValues(owner.GetContext(), 0, common), performance(owner)
{
}

// The context may be null: the port lists then get null and no undo publisher is attached. Most of
// the children are members, so the constructor links existing objects into the tree rather than
// creating them.
Performance::Performance(const char* objectName, EngineContext* engineContext)
    : PerformanceBase(objectName),
      QmtStateMachine(engineContext, 0),
      DynamicModulatorOwner(*this, engineContext, nullptr, "Modulation Source Performance",
                            "Modulation Target Performance", kFirstModulatorSourceId, kLastModulatorSourceId,
                            "Performance"),
      context(engineContext),
      undoManager(std::make_unique<UndoManager>(GetUndoBudget(), 0)),
      loadingProgress("Loading Performance Data", kProgressDone),
      tracks("Tracks", this),
      buses("Buses", this),
      audioInputs("Audio Inputs", this, PortsOf(engineContext, &Mixer::GetInputs)),
      audioOutputs("Audio Outputs", this, PortsOf(engineContext, &Mixer::GetOutputs)),
      commonFxLfos("Common Effect LFO"),
      vectorEG(this, 1, 1),
      physics(this, 1, ProductBase::GetProduct() != nullptr && ProductBase::GetProduct()->HasTumbraPhysics()),
      chordProcessor("Chord Processor"),
      arpeggiator("Arpeggiator", *this),
      layerRotate(std::make_unique<LayerRotate>(this, "Layer Rotate")),
      macros("Macro Modifiers", this),
      scaleList("Scale List", false),
      scaleIndex("Scale", &scaleList),
      channelValues(*this, false),
      commonChannelValues(*this, true)
{
    // Clients follow the history of every performance built while a server runs.
    if (Server* server = context != nullptr ? context->GetServer() : nullptr)
        if (UndoNotificationPublisher* publisher = server->GetUndoPublisher())
            undoManager->AddChangeListener(publisher);

    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddChild(&loadingProgress);
    AddChild(&tracks);
    AddChild(&buses);
    AddChild(&audioInputs);
    AddChild(&audioOutputs);
    for (int i = 0; i < kNumCommonFxLfos; ++i)
        commonFxLfos[i].Init(i, this);
    AddChild(&commonFxLfos);
    AddChild(&vectorEG);
    AddChild(&physics);
    AddChild(&chordProcessor);
    AddChild(&arpeggiator);
    AddChild(layerRotate.get());
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
    AddParameter(&tempo, "Tempo", &BpmDescriptor, IntValue(kDefaultTempo), 1);
    AddParameter(&octaveShift, "Octave Shift", &KeyboardOctaveShiftDescriptor, IntValue(0), 1);
    AddParameter(&transpose, "Transpose", &KeyboardTransposeDescriptor, IntValue(0), 1);
    AddParameter(&randomPitchRange, "Random Pitch Range", &PerformanceRandomPitchDescriptor, IntValue(0), 1);
    AddChild(&macros);
    AddParameter(&useScale, "Use Performance Scale", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddChild(&scaleList);
    AddChild(&scaleIndex);
    scaleIndex.CreateIntensityDescriptor();
    AddParameter(&hold, "Hold", &BoolModulatableDescriptor, IntValue(0), 1);
    // The scale switch starts at 0, so its two dependants start disabled; OnChildValueChanged
    // keeps them in step with the switch from here on.
    scaleList.SetEnabled(false);
    scaleIndex.SetEnabled(false);

    // This parameter carries the id of loadingProgress, but it is not a child of the performance.
    // OnChildValueChanged hangs it under the progress manager while a load is under way.
    progressId.Init("Loading Performance Data", &ObjectIdDescriptor, Int64Value(loadingProgress.GetID()), 1);
    tracks.AddSignalListener(this);
    tracks.AddSignalListener(&engineTrackUpdater);
    buses.AddSignalListener(this);
    // The flag starts out set, so a new performance counts as changed even before its first track
    // or bus arrives.
    routingChanged.Set();
}

// The order matters. The loader is stopped first, so that it does not fill an object being taken
// apart; then the links from outside go, then the modulation matrix, and only then the tracks and
// buses.
Performance::~Performance()
{
    if (PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr)
        loader->CancelLoad(this);
    // The progress manager may still list this member as a child, for example after a load that
    // did not finish. It has to leave that list before its memory goes.
    if (ServerObject* holder = progressId.GetServerParent())
        holder->RemoveChildren(holder->IndexOfChild(&progressId), 1, false);
    // The listeners go before the lists are emptied, so the deletions below no longer signal back
    // into this object.
    tracks.RemoveSignalListener(this);
    tracks.RemoveSignalListener(&engineTrackUpdater);
    buses.RemoveSignalListener(this);
    ListenToSystemTransposition(false);
    ClearModulationMatrix();
    // Out of every slot by now: no engine walks the tracks that go next.
    engineTracks.clear();
    tracks.DeleteAllChildObjects();
    buses.DeleteAllChildObjects();
    ReleaseModulatorList();
    // The matrix belongs to the context part, which goes after the object part.
    RemoveChildren(IndexOfChild(&GetModulationMatrix()), 1, false);
    NotifyDeletedOnce();
}

// The search starts at the parent, so passing a performance does not return that performance
// itself. A null object, or one without a performance above it, gives null.
Performance* Performance::FindParentPerformance(const Object* object)
{
    for (Object* parent = object != nullptr ? object->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
        if (auto* performance = dynamic_cast<Performance*>(parent))
            return performance;
    return nullptr;
}

const int* Performance::GetDatabaseDataType() const
{
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};
    return types;
}

std::string Performance::GetNameText() const
{
    return TextOfValue(name.GetValue());
}

// Replaces the tracks by a single instrument track and leaves everything else as it is. Each step
// needs the object made by the one before, and the method returns early when one is not there.
void Performance::BuildDefaultPerformance()
{
    tracks.DeleteAllChildObjects();
    if (tracks.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
        return;
    DynamicTrack* track = tracks.GetTrack(0);
    if (track == nullptr)
        return;
    // The type has to be set before the track is asked for, because the holder's content is an
    // InstrumentTrack only once it has that type.
    track->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    // Its program plays one patch of the standard voice model.
    auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack());
    Program* program = instrument != nullptr ? instrument->GetProgram().get() : nullptr;
    if (program == nullptr)
        return;
    Program::PatchList& patches = program->GetPatches();
    if (patches.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
        return;
    // The patch's type parameter takes the position of the voice model in the manager's list, not
    // the model type number, hence the lookup.
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (DynamicProgramPatch* patch = patches.GetSlot(patches.GetNumChildren() - 1);
        patch != nullptr && models != nullptr)
        patch->GetTypeParameter().SetValue(IntValue(models->IndexOfType(kDefaultVoiceModelType)), kChangeModeDirect);
}

// Defaults saved by the user's DefaultsManager take precedence and decide the result; without any,
// the built-in performance is made.
bool Performance::RecallDefaultSettings()
{
    DefaultsManager* defaults = DefaultsManager::GetInstance();
    if (defaults != nullptr && defaults->HasDefaults(GetTypeName()))
        return PerformanceBase::RecallDefaultSettings();
    BuildDefaultPerformance();
    return true;
}

// Either list may be null. Names are appended, one entry per program to each list given, so equal
// positions added by one call describe the same program before and after.
void Performance::ReloadProgramsFromDatabase(std::vector<std::string>* before, std::vector<std::string>* after)
{
    ProductBase* product = ProductBase::GetProduct();
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        if (holder == nullptr || holder->GetTrackType() != int32_t(TrackType::kInstrument))
            continue;
        auto* track = dynamic_cast<InstrumentTrack*>(holder->GetTrack());
        Program* program = track != nullptr ? track->GetProgram().get() : nullptr;
        if (program == nullptr)
            continue;
        // A program without a row of its own falls back to the row it was copied from: own row 0
        // and source row 42 reloads 42. With both at 0 nothing is copied, and the second list gets
        // the "missing" text with the UUID instead.
        const int64_t row = program->GetRowId() != 0 ? program->GetRowId() : program->GetCopiedFromRowId();
        if (before != nullptr)
            before->push_back(program->GetNameParameter().GetStoredValue());
        if (row != 0) {
            if (product != nullptr)
                product->BeforeProgramReload(this, i, program);
            program->CopyFromDatabase(row, kChangeModeDirect);
            if (product != nullptr)
                product->AfterProgramReload(this, i, program);
            if (after != nullptr)
                after->push_back(program->GetNameParameter().GetStoredValue());
        } else if (after != nullptr) {
            after->push_back("(!!! missing in database !!! UUID: " + program->GetCopiedFromUuid().toString() + ")");
        }
    }
}

// Compares the name that the descriptor reports, not its C++ type, and goes through the whole
// subtree, setting an object before visiting its children. Several matches all get the same value;
// a null object just ends its branch.
void SetValueOfParametersWithDescriptor(Object* root, Object* current, const char* descriptorType, const Value& value)
{
    if (current == nullptr || descriptorType == nullptr)
        return;
    const ParameterDescriptor* descriptor = current->GetParameterDescriptor();
    if (descriptor != nullptr && descriptor->GetName() != nullptr
        && std::strcmp(descriptor->GetName(), descriptorType) == 0)
        current->SetValue(value, kChangeModeDirect);
    for (int i = 0; i < current->GetNumChildren(); ++i)
        SetValueOfParametersWithDescriptor(root, current->GetChild(i), descriptorType, value);
}

// Two passes over the subtree: the first points every matching selector to the same multi-sample,
// the second sets the channel selectors to 0, so an earlier channel choice does not carry over to
// the new sample.
void SetAllMultiSampleSelectors(Object* root, const Poco::UUID& multiSample)
{
    SetValueOfParametersWithDescriptor(root, root, "MultiSampleSelectorParameterDescriptor", UuidValue(multiSample));
    SetValueOfParametersWithDescriptor(root, root, "StereoChannelSelectParameterDescriptor", IntValue(0));
}

// The lookup goes by the parameter's name, so renaming a system preference breaks it without a
// compile error. Anything missing on the way reads as 0, which adds nothing to the transposition.
int32_t Performance::SystemValue(const char* parameterName) const
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    Object* parameter = preferences != nullptr ? preferences->FindChildByName(parameterName) : nullptr;
    return parameter != nullptr ? IntOfValue(parameter->GetValue()) : 0;
}

// Builds the whole sum anew in semitones instead of applying a difference, so repeated calls do no
// harm. Transpose 3, octave shift -1, system octave shift 1 and system transpose 2 give 3 - 12 +
// 12 + 2 = 5.
void Performance::UpdateEffectiveTransposition()
{
    const int32_t value = transpose.GetStoredValue() + octaveShift.GetStoredValue() * 12
                          + SystemValue("Octave Shift") * 12 + SystemValue("Transpose");
    effectiveTransposition.store(value, std::memory_order_release);
}

// Poly pressure belongs to single keys, so values gathered under the old transposition would end
// up on the wrong keys after a change. It is cleared at every level: the performance, the audio
// ports and, through their own method, the tracks.
void Performance::ResetControllers()
{
    if (ArpeggiatorSlotBase* arp = arpeggiator.GetArpeggiator())
        arp->ResetSlotState();
    channelValues.ClearPolyPressure();
    commonChannelValues.ClearPolyPressure();
    for (int i = 0; i < audioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = audioInputs.GetChannel(i)) {
            channel->GetChannelValues().ClearPolyPressure();
            channel->GetCommonChannelValues().ClearPolyPressure();
        }
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = audioOutputs.GetChannel(i)) {
            channel->GetChannelValues().ClearPolyPressure();
            channel->GetCommonChannelValues().ClearPolyPressure();
        }
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(i))
            if (Track* track = holder->GetTrack())
                track->ResetControllers();
}

void Performance::OnChildValueChanged(Object* child, int changeMode)
{
    if (child == &octaveShift || child == &transpose) {
        UpdateEffectiveTransposition();
        // The new sum is already stored when the reset is queued. The reset touches the channel
        // state and the arpeggiator, so it is run through the engine's queue rather than directly
        // here.
        if (SystemValue("Convert Position") == kMidiConvertPositionPost && context != nullptr)
            context->GetEngineCallQueue().CallAndWait([this] { ResetControllers(); });
    } else if (child == &useScale) {
        const bool on = useScale.GetStoredValue() != 0;
        scaleList.SetEnabled(on);
        scaleIndex.SetEnabled(on);
    } else if (child == &loadingProgress) {
        // Keeps progressId listed just while the value is below 100. At 40 without a holder it is
        // added, at 60 it is already there and nothing happens, at 100 it is taken out. Checking
        // the holder prevents adding it twice or removing it from nowhere.
        const bool done = loadingProgress.GetStoredValue() >= kProgressDone;
        ServerObject* holder = progressId.GetServerParent();
        if (done && holder != nullptr) {
            holder->RemoveChildren(holder->IndexOfChild(&progressId), 1, false);
        } else if (!done && holder == nullptr) {
            if (ProgressManager* progress = context != nullptr ? context->GetProgressManager() : nullptr)
                progress->AddChild(&progressId);
        }
    }
    PerformanceBase::OnChildValueChanged(child, changeMode);
}

const char* Performance::GetPoolName() const
{
    return PerformancePool::kPoolName;
}

void Performance::Purge()
{
    RemoveFromPool();
}

// The performance keeps its own atomic count beside that of the base class; both must get the same
// delta to stay in step.
void Performance::AdjustPendingEditCount(int delta)
{
    pendingEditCount.fetch_add(delta, std::memory_order_acq_rel);
    PerformanceBase::AdjustPendingEditCount(delta);
}

int32_t Performance::Load(const std::atomic<bool>& /*cancel*/)
{
    // Notes that come while it loads wait for the loaded performance.
    AdjustLoadingCount(1);
    // The guard takes the count back on every way out, the read error included; otherwise notes
    // would go on waiting.
    const ScopeGuard loading([this] { AdjustLoadingCount(-1); });
    bool loaded = false;
    // Id 0 stands for a performance without a stored row and gets the defaults; any other id is
    // read as a database row. The result leaves the edit through the captured variable.
    ExecuteEdit([&] {
        if (GetId() == 0)
            loaded = RecallDefaultSettings();
        else
            loaded = CopyFromDatabase(GetId(), kChangeModeDirect);
    });
    if (!loaded)
        return kLoadStateReadError;
    // 100 is the value at which OnChildValueChanged takes progressId out of the progress manager.
    loadingProgress.SetDone(kProgressDone);
    return kLoadStateLoaded;
}

// Panel changes are tracked by a flag of their own beside the undo history, so whoever resets the
// modified state has to clear both, as RevertIfModified does.
bool Performance::IsModified() const
{
    return undoManager->IsDirty() || panelStateChanged;
}

// Without a pool nothing happens. A pooled performance is reverted by loading it again, and only
// if it is loaded and modified; one that has lost its place in the pool hands its users over to
// the object now holding the id.
void Performance::RevertIfModified()
{
    DynamicObjectPoolBase* pool = GetPool();
    if (pool == nullptr)
        return;
    if (IsInPool()) {
        if (GetLoadState() != kLoadStateLoaded || !IsModified())
            return;
        // Both marks of a change are cleared and the state is set to unloaded before the request,
        // so the loader meets an object that needs loading.
        undoManager->ClearUndoHistory();
        panelStateChanged = false;
        SetLoadState(kLoadStateUnloaded);
        if (PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr)
            loader->RequestLoad(this, kLoadModeQueue);
        return;
    }
    // Another object took the id: that one takes over the pool's use of this one.
    if (PoolObject* replacement = pool->Acquire(GetId(), kLoadModeQueue, nullptr)) {
        if (auto* performance = dynamic_cast<Performance*>(replacement))
            performance->SetRowId(GetId());
        // Acquire took a hold on the replacement. It is given back only after the users have moved
        // over, so the replacement stays held in between.
        pool->ReplaceHeld(this, replacement);
        replacement->Release(false);
    }
}

// Ids are tried in the order macros, vector envelope, modulators. An id inside the macro range is
// settled there: with three macros present, offset 5 within the maximum gives null and is not
// looked up among the modulators.
ModulationSource* Performance::FindLocalSource(int32_t sourceId) const
{
    const int32_t index = sourceId - kFirstMacroSourceId;
    if (index >= 0 && index < macros.GetMaxNumChildren()) {
        if (index >= macros.GetNumChildren())
            return nullptr;
        return macros.GetMacro(index);
    }
    if (sourceId >= ModulationSourcePerformanceVectorEG::kFirstId
        && sourceId <= ModulationSourcePerformanceVectorEG::kLastId)
        return ModulationSourcePerformanceVectorEG::GetInstance();
    return DynamicModulatorOwner::FindLocalSource(sourceId);
}

// In the pool the id follows the database row. Row 0 is left out, because Load takes id 0 as a
// request for the defaults.
void Performance::OnRowIdChanged(int64_t /*oldRowId*/, int64_t newRowId)
{
    if (newRowId != 0 && IsInPool())
        SetId(newRowId);
}

void Performance::WriteToMessage(TavuProtocolMessage::Performance& message) const
{
    message.set_name(GetNameText());
    // Tracks, buses, LFOs and macros are written in list order, and reading restores them by
    // position. The audio channels further down are different: on reading they are matched by port
    // name.
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* track = tracks.GetTrack(i))
            track->WriteToMessage(*message.add_track());
    for (int i = 0; i < buses.GetNumChildren(); ++i)
        if (Bus* bus = buses.GetTypedChild(i))
            bus->WriteToMessage(*message.add_bus());
    for (int i = 0; i < audioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = audioInputs.GetChannel(i))
            channel->WriteToMessage(*message.add_audio_input_channel());
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            channel->WriteToMessage(*message.add_audio_output_channel());
    GetModulatorList().WriteModulators(*message.mutable_modulator());
    for (int i = 0; i < kNumCommonFxLfos; ++i)
        commonFxLfos[i].WriteToMessage(*message.add_common_fx_lfo());
    vectorEG.WriteToMessage(*message.mutable_vector_eg());
    physics.WriteToMessage(*message.mutable_tumbra_physics());
    FloatParameter::WriteToMessage(tempo, *message.mutable_tempo());
    IntParameter::WriteToMessage(octaveShift, *message.mutable_octave_shift());
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose());
    FloatParameter::WriteToMessage(randomPitchRange, *message.mutable_random_pitch_range());
    for (int i = 0; i < macros.GetNumChildren(); ++i)
        if (AssignableMacroParameterModulation* macro = macros.GetMacro(i))
            macro->WriteToMessage(*message.add_assignable_macro_modifier());
    BoolParameter::WriteToMessage(useScale, *message.mutable_use_scale_selector());
    IntParameter::WriteToMessage(scaleIndex, *message.mutable_scale_selection());
    BoolParameter::WriteToMessage(hold, *message.mutable_hold_notes());
    chordProcessor.WriteToMessage(*message.mutable_chord_processor());
    arpeggiator.WriteToMessage(*message.mutable_arpeggiator());
    if (layerRotate != nullptr)
        layerRotate->WriteToMessage(*message.mutable_layer_rotate());
    for (int i = 0; i < scaleList.GetNumChildren(); ++i)
        if (ScaleAndKey* entry = scaleList.GetEntry(i))
            entry->WriteToMessage(*message.add_scale_and_key());
    // The panel state and the product's own parameters come with a product that keeps them.
}

// One list per track position, even where the holder is null, so that index i means the same track
// in HandOverTrackStates.
std::vector<SoundingTrackDataList> Performance::MakeHandOverLists() const
{
    std::vector<SoundingTrackDataList> lists;
    lists.reserve(size_t(tracks.GetNumChildren()));
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        lists.push_back(holder != nullptr ? holder->MakeHandOverList() : SoundingTrackDataList(1, nullptr));
    }
    return lists;
}

// Must run on the engine side, as the assertion checks. Lists and tracks are paired by position,
// so the track list must not change between MakeHandOverLists and this call.
void Performance::HandOverTrackStates(std::vector<SoundingTrackDataList>& lists, bool keep)
{
    AssertEngineSide(GetContext());
    for (size_t i = 0; i < lists.size(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(int(i)))
            holder->DetachAll(lists[i], keep);
}

// Works in three steps: prepare the lists here, fill them on the engine side, then dispose of what
// they hold back here. The lambda refers to local variables, so it has to be finished when
// RunOnEngine returns.
void Performance::DetachAllTracks()
{
    if (tracks.GetNumChildren() == 0)
        return;
    std::vector<SoundingTrackDataList> detached = MakeHandOverLists();
    auto detach = [this, &detached] {
        // The tracks go: no note may point at them any more.
        soundingNotes.clear();
        HandOverTrackStates(detached, false);
    };
    RunOnEngine(context, detach);
    for (SoundingTrackDataList& list : detached)
        DisposeSoundingData(list);
}

// The matrix goes first, while the objects its connections refer to still exist. Audio channels
// and LFOs are not removed, as their number is not taken from the message; ReadFromMessage sets
// them back instead.
void Performance::ClearContents()
{
    ClearModulationMatrix();
    tracks.DeleteAllChildObjects();
    buses.DeleteAllChildObjects();
    macros.DeleteAllChildObjects();
    GetModulatorList().DeleteAllChildObjects();
}

void Performance::ReadFromMessage(const TavuProtocolMessage::Performance& message)
{
    // Held until the method returns, so the whole exchange of contents happens under one write
    // lock.
    ContextWriteLock lock(context);
    // Has to come before ClearContents: the sounding notes refer to the tracks that are deleted
    // there.
    DetachAllTracks();
    ClearContents();
    name.SetValueFromStorage(TextValue(message.name()));

    // Macros and modulators come before the tracks, so the sources that FindLocalSource looks up
    // exist when the track contents are read.
    for (const TavuProtocolMessage::AssignableMacroModifier& stored : message.assignable_macro_modifier()) {
        if (macros.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (AssignableMacroParameterModulation* macro = macros.GetMacro(macros.GetNumChildren() - 1))
            macro->ReadFromMessage(stored);
    }
    GetModulatorList().ReadModulators(message.modulator());

    // Types first, then buses, then the tracks' contents: outputs, sends and inputs find
    // the buses they name.
    const int trackCount = std::min(message.track_size(), tracks.GetMaxNumChildren());
    // Tracks beyond the list's maximum are ignored, and a failed creation ends the loop. New
    // tracks go to the end of an emptied list, so position i matches message entry i.
    for (int i = 0; i < trackCount; ++i) {
        if (tracks.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (DynamicTrack* track = tracks.GetTrack(tracks.GetNumChildren() - 1))
            track->ReadTypeFromMessage(message.track(i));
    }
    const int busCount = std::min(message.bus_size(), int(kMaxBuses));
    for (int i = 0; i < busCount; ++i) {
        if (buses.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (Bus* bus = buses.GetTypedChild(buses.GetNumChildren() - 1))
            bus->ReadFromMessage(message.bus(i));
    }
    // Bounded by the tracks that really exist, since the first loop may have stopped early: with 5
    // of 8 created, entries 5 to 7 are dropped.
    for (int i = 0; i < tracks.GetNumChildren() && i < message.track_size(); ++i)
        if (DynamicTrack* track = tracks.GetTrack(i))
            track->ReadNameAndContentFromMessage(message.track(i));

    Mixer* mixer = MixerOf(context);
    // The message may name only some of the ports, so every channel is reset first and the unnamed
    // ones end up with their defaults.
    for (int i = 0; i < audioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = audioInputs.GetChannel(i))
            channel->ResetToDefaults();
    for (const TavuProtocolMessage::AudioInputChannel& stored : message.audio_input_channel()) {
        // Matches by port name, so a performance still fits when the ports have another order. An
        // entry whose port is not found, or a missing mixer, gives -1 and is skipped.
        const int index = mixer != nullptr ? mixer->GetInputs().FindIndexByPortName(stored.target_port_name()) : -1;
        if (AudioInputChannel* channel = index >= 0 ? audioInputs.GetChannel(index) : nullptr)
            channel->ReadFromMessage(stored);
    }
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            channel->ResetToDefaults();
    for (const TavuProtocolMessage::AudioOutputChannel& stored : message.audio_output_channel()) {
        const int index = mixer != nullptr ? mixer->GetOutputs().FindIndexByPortName(stored.target_port_name()) : -1;
        if (AudioOutputChannel* channel = index >= 0 ? audioOutputs.GetChannel(index) : nullptr)
            channel->ReadFromMessage(stored);
    }

    // An LFO the message lacks gets its defaults, so nothing of the previous performance remains;
    // entries beyond the fixed number are ignored.
    for (int i = 0; i < kNumCommonFxLfos; ++i) {
        if (i < message.common_fx_lfo_size())
            commonFxLfos[i].ReadFromMessage(message.common_fx_lfo(i));
        else
            commonFxLfos[i].RecallDefaults();
    }
    if (&message != &TavuProtocolMessage::Performance::default_instance()) {
        if (message.has_vector_eg())
            vectorEG.ReadFromMessage(message.vector_eg());
        if (message.has_tumbra_physics())
            physics.ReadFromMessage(message.tumbra_physics());
    }
    // For an absent sub-message, protobuf's accessor returns the default instance, so these
    // parameters are read in either case, unlike the two guarded by has_ checks above.
    FloatParameter::ReadFromMessage(tempo, message.tempo());
    IntParameter::ReadFromMessage(octaveShift, message.octave_shift());
    IntParameter::ReadFromMessage(transpose, message.transpose());
    FloatParameter::ReadFromMessage(randomPitchRange, message.random_pitch_range());
    BoolParameter::ReadFromMessage(useScale, message.use_scale_selector());

    // The entries come before the index, which selects one of them.
    scaleList.ReadEntries(message.scale_and_key());
    IntParameter::ReadFromMessage(scaleIndex, message.scale_selection());
    BoolParameter::ReadFromMessage(hold, message.hold_notes());
    chordProcessor.ReadFromMessage(message.chord_processor());
    arpeggiator.ReadFromMessage(message.arpeggiator());
    if (layerRotate != nullptr)
        layerRotate->ReadFromMessage(message.layer_rotate());

    GetModulatorList().DeleteQueuedChildren();

    // Without a product that keeps a panel state, a stored one belongs to no product here.
    panelState.clear();
    // A performance that has just been read must not count as changed in IsModified.
    panelStateChanged = false;
}

// Called for the track list and the bus list alike. The arguments are not needed, as the flag
// stands for the routing as a whole; the same holds for the two callbacks below.
void Performance::ChildrenAdded(int, int)
{
    routingChanged.Set();
}

void Performance::ChildrenRemoved(int, int)
{
    routingChanged.Set();
}

void Performance::ChildrenRearranged(const std::vector<int>&)
{
    routingChanged.Set();
}

// Which object changed does not matter, because the sum is rebuilt from all its parts.
void Performance::ObjectValueChanged(Object*, int)
{
    UpdateEffectiveTransposition();
}

// Follows held keys and the damper pedal from raw messages; short messages and other kinds leave
// the state alone. Keys stay in the order they were pressed: 60, 64, 67 with 64 released leaves
// 60, 67.
void Performance::ApplyToChannelState(const MidiMessage& message)
{
    const uint8_t kind = MidiStatus::KindOf(message.GetStatus());
    if ((kind == MidiStatus::kNoteOn || kind == MidiStatus::kNoteOff) && message.GetLength() >= kControlChangeLength) {
        // The mask keeps the key within 0 to 127; as a held key is not entered twice, the list has
        // at most 128 entries.
        const uint8_t key = message.GetData1() & 0x7F;
        uint8_t* end = heldNotes.notes.data() + heldNotes.count;
        uint8_t* held = std::find(heldNotes.notes.data(), end, key);
        // A note-on of velocity 0 is a note-off.
        if (kind == MidiStatus::kNoteOn && message.GetData2() > 0) {
            if (held == end)
                heldNotes.notes[size_t(heldNotes.count++)] = key;
        } else if (held != end) {
            // Closes the gap by moving the later keys down one place. The ranges overlap, which
            // std::copy allows here because the destination starts before the source.
            std::copy(held + 1, end, held);
            --heldNotes.count;
        }
        return;
    }
    if (kind != MidiStatus::kControlChange || message.GetLength() < kControlChangeLength)
        return;
    // The pedal's raw value is kept, not just on or off. Reset All Controllers sets it to 0 but
    // leaves the held keys as they are.
    if (message.GetData1() == kDamperController)
        damperPedalState = message.GetData2();
    else if (message.GetData1() == kResetAllControllers)
        damperPedalState = 0;
}

} // namespace Corvane
