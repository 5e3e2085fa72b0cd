/*
 * Holds a set of velocity layers, each wrapping either a multisample zone or a wave sequence, and
 * moves them to and from protocol messages and database records. A multisample zone resolves its
 * uuid to a multisample in a loaded bank, derives from it which settings apply, and takes
 * references on the sample start data it needs. Changing a setting that affects those references
 * runs in a fixed order: release with the old values, resolve, refresh, acquire with the new ones.
 * Edits, bank changes and loading share this state under one recursive mutex per zone, and a flag
 * keeps the zone's own parameter writes from starting the cycle again.
 */
#include "MultiSampleSet.h"

#include <algorithm>
#include <cmath>

#include "EffectDescriptors.h"
#include "EngineContext.h"
#include "ObjectId.h"
#include "ProgramPatchBase.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "ScopeGuard.h"
#include "SoundLibrary.h"
#include "UuidConversions.h"
#include "ValueKinds.h"
#include "ZR3WaveSequencer.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
using ZoneMessage = MultiSampleSetVelocityZoneBase::ZoneMessage;

// GetDatabaseDataType hands this out as a bare pointer without a count, so the closing 0 has to
// stay last.
const int kMultiSampleSetDataTypes[] = {kDataTypeMultiSampleSet, 0};

// Stored offsets and channel selections are written through their descriptors.
int32_t StoredIntOf(const ServerObject& parameter)
{
    return IntOfValue(parameter.GetValueForStorage());
}

} // namespace

// ---- zone base ----

MultiSampleSetVelocityZoneBase::MultiSampleSetVelocityZoneBase(const char* name) : TypedStorableObjectBase(name)
{
    AddParameter(&level, "Level", &PercentUnsignedDescriptor, IntValue(100), 1);
    AddParameter(&detune, "Detune", &VelocityZoneDetuneDescriptor, IntValue(0), 1);
    velocityZone.Init("Bottom Velocity", "Top Velocity", &NonModulatableVelocityDescriptor, "Bottom Fade Range",
                      "Top Fade Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top Curve Type",
                      &MSVelocityFadeRangeDescriptor, true, &MSVelocityFadeStateRangeDescriptor);
    velocityZone.SetName("Velocity Zone");
    AddChild(&velocityZone);
}

MultiSampleSetVelocityZoneBase::~MultiSampleSetVelocityZoneBase()
{
    NotifyDeletedOnce();
}

// Both ends of the velocity range are included. A level of 0 makes the zone unplayable, so the
// layer search can move on to another one.
bool MultiSampleSetVelocityZoneBase::IsPlayableAtVelocity(int32_t velocity) const
{
    return const_cast<SlopedDiscreteRange&>(velocityZone).GetBottomValue() <= velocity
           && velocity <= velocityZone.GetTopValue() && level.GetStoredValue() != 0;
}

// Key zone levels are offsets around 1, not factors. With a fade gain of 0.5 and a level of 80 the
// common gain is 0.4; a key zone level of 0.25 then gives 0.5, 0 leaves 0.4, and -1 gives silence.
std::array<float, 4> MultiSampleSetVelocityZoneBase::GetVelocityGain(int32_t velocity,
                                                                     const std::array<float, 4>& keyZoneLevels) const
{
    const float g = velocityZone.GetFadeGain(velocity) * float(level.GetStoredValue()) * 0.01f;
    std::array<float, 4> gains{};
    for (size_t i = 0; i < gains.size(); ++i)
        gains[i] = g * (1.0f + keyZoneLevels[i]);
    return gains;
}

void MultiSampleSetVelocityZoneBase::WriteCommonToMessage(ZoneMessage& message) const
{
    message.set_level_percent(float(level.GetStoredValue()));
    message.set_detune_cents(float(detune.GetStoredValue()));
    velocityZone.WriteToMessage(*message.mutable_velocity_zone());
}

// The message holds floats but the parameters are whole numbers, so values are rounded to the
// nearest: 99.6 is read as 100. Direct mode applies them without an undoable change.
void MultiSampleSetVelocityZoneBase::ReadCommonFromMessage(const ZoneMessage& message)
{
    level.SetValue(IntValue(int32_t(std::lround(message.level_percent()))), kChangeModeDirect);
    detune.SetValue(IntValue(int32_t(std::lround(message.detune_cents()))), kChangeModeDirect);
    velocityZone.ReadFromMessage(message.velocity_zone());
}

// ---- multisample zone ----

MultiSampleSetVelocityZone::MultiSampleSetVelocityZone(const char* name)
    : MultiSampleSetVelocityZoneBase(name), selectorDescriptor(this)
{
    AddParameter(&multiSampleUuid, "MultiSample", &selectorDescriptor, UuidValue(Poco::UUID::null()), 1);
    AddParameter(&hasReverseSample, "Has Reverse Sample", &BoolNonModulatableDescriptor, IntValue(0), 0);
    AddParameter(&channelSelect, "Channel Select", &StereoChannelSelectDescriptor, IntValue(0), 1);
    // Both offsets share one descriptor, so a single update from the multisample changes what is
    // valid for the two of them.
    AddParameter(&startOffset, "Start Offset", &startOffsetDescriptor, IntValue(0), 1);
    AddParameter(&alternateStartOffset, "Alternate Start Offset", &startOffsetDescriptor, IntValue(0), 1);
    AddParameter(&reverseOneShot, "Reverse One-Shot", &BoolNonModulatableDescriptor, IntValue(0), 0);
}

MultiSampleSetVelocityZone::~MultiSampleSetVelocityZone()
{
    {
        std::lock_guard<std::recursive_mutex> lock(bindingMutex);
        // Runs in the destructor body because the release needs the current parameter values, and
        // the members holding them still exist here.
        Unbind(GetStartOffset(), GetAlternateStartOffset(), IsReverseOneShot(), true);
    }
    // The callbacks reach into this zone, so the listener must be gone before its members are
    // destroyed. The mutex those callbacks take is no longer held at this point.
    if (listenedManager != nullptr)
        listenedManager->RemoveListener(&bankListener);
    NotifyDeletedOnce();
}

// Adds to the base test that the uuid resolved to a multisample and that nothing plays in reverse.
bool MultiSampleSetVelocityZone::IsPlayableAtVelocity(int32_t velocity) const
{
    return MultiSampleSetVelocityZoneBase::IsPlayableAtVelocity(velocity) && multiSample != nullptr
           && !hasReverseSample.GetStoredValue() && !IsReverseOneShot();
}

// A disabled selection counts as 0, stereo, but the stored choice is kept and applies again once a
// multisample with stereo samples enables it.
int32_t MultiSampleSetVelocityZone::GetEffectiveChannelSelect() const
{
    return channelSelect.IsEnabled() ? channelSelect.GetStoredValue() : 0;
}

// The enabled test matters: without stereo samples the effective selection is also 0, yet this
// must answer false.
bool MultiSampleSetVelocityZone::IsStereoSelected() const
{
    return channelSelect.IsEnabled() && GetEffectiveChannelSelect() == 0;
}

// Looks up the multisample named by the uuid and updates the offset descriptor to match; an
// unresolved uuid leaves just "Off". The old pointer is dropped without releasing anything, so
// start data must have been given back through Unbind first, unless its bank is already gone.
// Refresh has to follow to bring the parameters in line.
void MultiSampleSetVelocityZone::Resolve()
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    multiSample = nullptr;
    EngineContext* context = GetContext();
    SampleBankManager* banks = context != nullptr ? context->GetSampleBankManager() : nullptr;
    const Poco::UUID uuid = multiSampleUuid.GetStoredValue();
    // Registers once, when a bank manager can first be reached, and before the uuid is resolved. A
    // zone whose bank is not loaded yet is therefore still told when that bank arrives.
    if (banks != nullptr && listenedManager == nullptr) {
        listenedManager = banks;
        banks->AddListener(&bankListener);
    }
    if (banks != nullptr && !uuid.isNull()) {
        const ObjectId id = SampleBankManager::GetSampleBankId(SampleBankManager::GetSampleBankId(uuid).ToUuid());
        if (SampleBankBase* bank = banks->GetBank(SampleBankManager::MakeBankKey(id)))
            multiSample = bank->GetMultiSample(id.GetIndex());
    }
    startOffsetDescriptor.UpdateFromMultiSample(multiSample);
}

void MultiSampleSetVelocityZone::Refresh()
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    // With nothing bound, the offsets and enabled states stay as they are. A zone with a missing
    // bank thus keeps its stored offsets until the bank appears and they can be checked.
    if (multiSample == nullptr) {
        hasReverseSample.SetValue(IntValue(0), kChangeModeDirect);
        return;
    }
    // The writes below include binding parameters. Without this flag their callbacks would unbind
    // the multisample and resolve it again in the middle of the refresh.
    updating = true;
    SampleBankBase* bank = multiSample->GetBank();
    // A bank whose precache is loaded needs no separate start data, so acquire and release then do
    // nothing.
    needsStartData = bank == nullptr || !bank->IsPrecacheLoaded();
    RefreshDerivedState();

    // Offsets the new multisample lacks fall back to 0. If offset 3 was chosen and the new one has
    // four start offsets, two are additional and 3 is reset.
    for (IntParameter* offset : {&startOffset, &alternateStartOffset})
        if (!startOffsetDescriptor.IsValidValue(IntValue(offset->GetStoredValue())))
            offset->SetValue(IntValue(0), kChangeModeDirect);
    // Sent after the correction, so listeners that read the offsets again find values the
    // descriptor accepts.
    startOffsetDescriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);

    const auto [anyForward, anyReverse, anyStereo] = SurveyKeyZoneSamples(multiSample);
    // Offsets make sense just for forward playback. Loop only is the first kind to become
    // available, so it doubles as the test for at least one start offset.
    const bool offsetsEnabled = startOffsetDescriptor.IsLoopOnlyAvailable() && !IsReverseOneShot() && anyForward;
    startOffset.SetEnabled(offsetsEnabled);
    alternateStartOffset.SetEnabled(offsetsEnabled);
    channelSelect.SetEnabled(anyStereo);
    hasReverseSample.SetValue(IntValue(anyReverse ? 1 : 0), kChangeModeDirect);
    updating = false;

    // Start data is taken here just in these two load states of the owning patch; in other states
    // it waits for a call to AcquireStartData. It comes after the offsets are corrected, so the
    // references are taken for the values a later release will pass.
    auto* patch = dynamic_cast<ProgramPatchBase*>(GetOwningPatch());
    if (patch != nullptr && (patch->GetLoadState() == 2 || patch->GetLoadState() == 3))
        AcquireStartDataFor(nullptr);
}

// The old settings are passed in because a caller may be replacing the parameter values. The
// release must come before the pointer is cleared, since it walks the key zones of that
// multisample to find the samples.
void MultiSampleSetVelocityZone::Unbind(int32_t oldStartOffset, int32_t oldAlternateOffset, bool oldReverseOneShot,
                                        bool unloadNow)
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (multiSample == nullptr)
        return;
    if (startDataAcquisitions > 0)
        ReleaseStartDataFor(oldStartOffset, oldAlternateOffset, oldReverseOneShot, unloadNow);
    multiSample = nullptr;
    startOffsetDescriptor.UpdateFromMultiSample(nullptr);
}

// The counter goes up once per call, however many samples the key zones hold. The mutex is
// recursive because this also runs inside Refresh, which already holds it.
void MultiSampleSetVelocityZone::AcquireStartDataFor(PoolObject::LoadStatusListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (multiSample == nullptr || !needsStartData)
        return;
    ++startDataAcquisitions;
    EngineContext* context = GetContext();
    const int32_t offset = GetStartOffset();
    const int32_t alternate = GetAlternateStartOffset();
    const bool reverse = IsReverseOneShot();
    ForEachKeyZoneSample(multiSample, [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.AcquireStartData(context, offset, alternate, reverse, listener);
    });
}

// The arguments must be those used when acquiring: references taken for offset 1 have to be
// returned for offset 1, even if the parameter is about to become 2. The counter test stops a
// release that has no acquisition before it.
void MultiSampleSetVelocityZone::ReleaseStartDataFor(int32_t oldStartOffset, int32_t oldAlternateOffset,
                                                     bool oldReverseOneShot, bool unloadNow)
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (multiSample == nullptr || !needsStartData || startDataAcquisitions <= 0)
        return;
    EngineContext* context = GetContext();
    ForEachKeyZoneSample(multiSample, [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.ReleaseStartData(context, oldStartOffset, oldAlternateOffset, oldReverseOneShot, unloadNow);
    });
    --startDataAcquisitions;
}

// Without rebind it takes references on the multisample already bound. With rebind it looks the
// multisample up afresh, and Refresh decides whether to acquire; the listener is not used on that
// path.
void MultiSampleSetVelocityZone::AcquireStartData(PoolObject::LoadStatusListener* listener, bool rebind)
{
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (!rebind) {
        AcquireStartDataFor(listener);
        return;
    }
    // The old bank's blocks are gone with it: nothing to give back.
    multiSample = nullptr;
    Resolve();
    Refresh();
}

void MultiSampleSetVelocityZone::ReleaseStartData()
{
    ReleaseStartDataFor(GetStartOffset(), GetAlternateStartOffset(), IsReverseOneShot(), false);
}

// Compares bank keys alone, so it holds for whichever multisample of the bank is selected. It
// works from the stored uuid and so also answers while nothing is bound.
bool MultiSampleSetVelocityZone::NamesBank(const Poco::UUID& bankId) const
{
    const Poco::UUID uuid = multiSampleUuid.GetStoredValue();
    if (uuid.isNull())
        return false;
    const ObjectId id = SampleBankManager::GetSampleBankId(SampleBankManager::GetSampleBankId(uuid).ToUuid());
    return SampleBankManager::MakeBankKey(id) == SampleBankManager::MakeBankKey(ObjectId(bankId));
}

// Clears the pointer while the old bank still exists, because it would dangle once the bank is
// replaced. The uuid parameter is untouched, which lets BankChanged recognise the bank and bind
// again.
void MultiSampleSetVelocityZone::BankListener::BankAboutToChange(SampleBankManager*, const Poco::UUID& bankId)
{
    std::lock_guard<std::recursive_mutex> lock(zone.bindingMutex);
    // The old bank's blocks go with it: nothing is given back.
    if (zone.multiSample != nullptr && zone.NamesBank(bankId)) {
        zone.multiSample = nullptr;
        zone.startOffsetDescriptor.UpdateFromMultiSample(nullptr);
    }
}

void MultiSampleSetVelocityZone::BankListener::BankChanged(SampleBankManager*, const Poco::UUID& bankId)
{
    std::lock_guard<std::recursive_mutex> lock(zone.bindingMutex);
    if (zone.NamesBank(bankId))
        zone.AcquireStartData(nullptr, true);
}

// These four decide which start data is referenced. Channel selection is left out because it is no
// argument of acquire or release, and the reverse flag is a result of the binding.
bool MultiSampleSetVelocityZone::IsBindingParameter(const Object* child) const
{
    return child == &multiSampleUuid || child == &startOffset || child == &alternateStartOffset
           || child == &reverseOneShot;
}

// First half of a change. Moving the start offset from 1 to 2 releases with 1 here and clears the
// binding; OnChildValueChanged then finds the same multisample again and refreshes with 2.
void MultiSampleSetVelocityZone::OnChildValueAboutToChange(Object* child, const Value& newValue)
{
    MultiSampleSetVelocityZoneBase::OnChildValueAboutToChange(child, newValue);
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (updating || !IsBindingParameter(child))
        return;
    // The references taken for the values before the change go back first.
    Unbind(GetStartOffset(), GetAlternateStartOffset(), IsReverseOneShot(), false);
}

// Second half of a change. Resolve is needed even when just an offset moved, because the step
// before the change cleared the multisample.
void MultiSampleSetVelocityZone::OnChildValueChanged(Object* child, int changeMode)
{
    MultiSampleSetVelocityZoneBase::OnChildValueChanged(child, changeMode);
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (updating || !IsBindingParameter(child))
        return;
    Resolve();
    Refresh();
}

// Prefetches for a value that is suggested but not yet set. The binding and the acquisition
// counter stay untouched, so there is nothing to give back afterwards.
void MultiSampleSetVelocityZone::OnChildValueSuggested(ServerObject* child, const Value& value)
{
    MultiSampleSetVelocityZoneBase::OnChildValueSuggested(child, value);
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    if (updating || !IsBindingParameter(child) || !NeedsStartData() || multiSample == nullptr)
        return;
    const int32_t offset = GetStartOffset();
    const int32_t alternate = GetAlternateStartOffset();
    const bool reverse = IsReverseOneShot();
    ForEachKeyZoneSample(multiSample, [&](MultiSampleKeyZoneBase&, SampleBase& sample) {
        sample.PrefetchStartData(offset, alternate, reverse);
    });
}

void MultiSampleSetVelocityZone::WriteToMessage(ZoneMessage& message) const
{
    WriteCommonToMessage(message);
    // Asking for the mutable reference also selects this alternative of the message. It happens
    // even for a null uuid, so that reading finds the zone type again.
    TavuProtocolMessage::SampleReference& reference = *message.mutable_multisample_reference();
    std::string bytes;
    UuidToBytes(multiSampleUuid.GetStoredValue(), bytes);
    reference.set_uuid(bytes);
    reference.set_channel_select(TavuProtocolMessage::SampleReference::ChannelSelect(StoredIntOf(channelSelect)));
    // Offsets are written in their stored form: offset 3 goes out as 12.
    message.set_sample_start_offset(StoredIntOf(startOffset));
    message.set_alternate_sample_start_offset(StoredIntOf(alternateStartOffset));
    message.set_reverse_one_shot(IsReverseOneShot());
}

void MultiSampleSetVelocityZone::ReadFromMessage(const ZoneMessage& message)
{
    ReadCommonFromMessage(message);
    std::lock_guard<std::recursive_mutex> lock(bindingMutex);
    // Keeps the parameter writes below from each unbinding and resolving. The method does that
    // work itself, once, and compares with the values saved here.
    updating = true;
    const Poco::UUID oldUuid = multiSampleUuid.GetStoredValue();
    const int32_t oldOffset = GetStartOffset();
    const int32_t oldAlternate = GetAlternateStartOffset();
    const bool oldReverse = IsReverseOneShot();
    Poco::UUID uuid = Poco::UUID::null();
    // Bytes that do not form a uuid count as no selection, whatever the failed conversion left
    // behind.
    if (message.has_multisample_reference() && !UuidFromBytes(message.multisample_reference().uuid(), uuid))
        uuid = Poco::UUID::null();
    multiSampleUuid.SetValue(UuidValue(uuid), kChangeModeDirect);
    // The parameter already names the new multisample, but the pointer still refers to the old
    // one, so the release reaches the right samples. Resolving now also updates the offset
    // descriptor before the offsets are read.
    if (uuid != oldUuid) {
        Unbind(oldOffset, oldAlternate, oldReverse, false);
        Resolve();
    }
    channelSelect.SetValueFromStorage(IntValue(int32_t(message.multisample_reference().channel_select())));
    // The offsets are taken as stored: the refresh below resets what the multisample
    // does not offer.
    Value offset;
    startOffsetDescriptor.ConvertValueFromStorage(offset, IntValue(message.sample_start_offset()));
    startOffset.SetValue(offset, kChangeModeDirect);
    startOffset.StoreValue(offset);
    startOffsetDescriptor.ConvertValueFromStorage(offset, IntValue(message.alternate_sample_start_offset()));
    alternateStartOffset.SetValue(offset, kChangeModeDirect);
    alternateStartOffset.StoreValue(offset);
    reverseOneShot.SetValue(IntValue(message.reverse_one_shot() ? 1 : 0), kChangeModeDirect);
    // Cleared before Refresh, which sets and clears the flag itself. When nothing relevant
    // changed, Refresh is skipped and the binding stays as it was.
    updating = false;
    if (uuid != oldUuid || GetStartOffset() != oldOffset || GetAlternateStartOffset() != oldAlternate
        || IsReverseOneShot() != oldReverse)
        Refresh();
}

// ---- wave-sequence zone ----

WaveSequenceVelocityZone::WaveSequenceVelocityZone(const char* name, int32_t layerIndex)
    : MultiSampleSetVelocityZoneBase(name), sequencer(std::make_unique<ZR3WaveSequencer>(name, layerIndex))
{
    sequencer->SetName("Wave Sequencer");
    // The sequencer is a child for the object tree but is owned by the unique_ptr, which deletes
    // it after the destructor body has run.
    AddChild(sequencer.get());
}

WaveSequenceVelocityZone::~WaveSequenceVelocityZone()
{
    NotifyDeletedOnce();
}

int32_t WaveSequenceVelocityZone::HasReverseSample() const
{
    return sequencer->AnyStepHasReverseSample() ? 1 : 0;
}

int32_t WaveSequenceVelocityZone::NeedsStartData() const
{
    return sequencer->AnyStepNeedsStartData() ? 1 : 0;
}

void WaveSequenceVelocityZone::WriteToMessage(ZoneMessage& message) const
{
    sequencer->WriteToMessage(*message.mutable_wave_sequencer());
}

// If the message holds no wave sequence, an empty one is read in its place instead of leaving the
// read out.
void WaveSequenceVelocityZone::ReadFromMessage(const ZoneMessage& message)
{
    sequencer->ReadFromMessage(message.has_wave_sequencer() ? message.wave_sequencer()
                                                            : TavuProtocolMessage::WaveSequencer::default_instance());
}

// ---- layer ----

DynamicMultiSampleSetVelocityZone::DynamicMultiSampleSetVelocityZone(const char* name, int32_t index)
    : TypedStorableObjectBase(name), layerIndex(index)
{
    // The index is set in the initialiser list, before this call, because creating a wave sequence
    // reads it.
    InitialiseTypedObject(&VelocityZoneTypeDescriptor, ParameterDescriptorVelocityZoneType::kMultiSample);
}

// Announces the deletion while the contained zone still exists, then deletes that zone.
DynamicMultiSampleSetVelocityZone::~DynamicMultiSampleSetVelocityZone()
{
    NotifyDeletedOnce();
    DeleteTypedObject();
}

// Values other than the wave sequence, including unknown ones, give a multisample zone, so a layer
// is never left without a zone by an odd type.
MultiSampleSetVelocityZoneBase* DynamicMultiSampleSetVelocityZone::CreateObjectOfType(int type)
{
    if (type == ParameterDescriptorVelocityZoneType::kWaveSequence)
        return new WaveSequenceVelocityZone("Wave Sequence", layerIndex);
    return new MultiSampleSetVelocityZone("Multisample Velocity Zone");
}

std::string DynamicMultiSampleSetVelocityZone::GetDefaultName() const
{
    MultiSampleSetVelocityZoneBase* zone = GetTypedObject();
    return zone != nullptr ? zone->GetZoneNamePrefix() : "";
}

// Repeats the name given at creation, this time with a notification.
void DynamicMultiSampleSetVelocityZone::OnTypedObjectInstalled(MultiSampleSetVelocityZoneBase* installed)
{
    installed->SetNameAndNotify(GetZoneType() == ParameterDescriptorVelocityZoneType::kWaveSequence
                                    ? "Wave Sequence"
                                    : "Multisample Velocity Zone");
}

void DynamicMultiSampleSetVelocityZone::WriteToMessage(TavuProtocolMessage::MultiSampleSet_VelocityZone& message) const
{
    if (const MultiSampleSetVelocityZoneBase* zone = GetTypedObject())
        zone->WriteToMessage(message);
}

// The type goes first, since setting it can replace the contained zone. The zone is fetched only
// afterwards; a pointer taken earlier could refer to a deleted object.
void DynamicMultiSampleSetVelocityZone::ReadFromMessage(const TavuProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    Value type;
    ParameterDescriptorVelocityZoneType::StorageConverter::GetInstance().FromStorage(
        type, &VelocityZoneTypeDescriptor, IntValue(int32_t(message.zone_multisample_type_case())));
    typeParameter.SetValue(type, kChangeModeDirect);
    if (MultiSampleSetVelocityZoneBase* zone = GetTypedObject())
        zone->ReadFromMessage(message);
}

// ---- layer list ----

DynamicMultiSampleSetVelocityZoneList::DynamicMultiSampleSetVelocityZoneList()
    : DynamicSizeObjectGroupBase("Velocity Layers")
{
}

DynamicMultiSampleSetVelocityZoneList::~DynamicMultiSampleSetVelocityZoneList()
{
    NotifyDeletedOnce();
}

ServerObject* DynamicMultiSampleSetVelocityZoneList::CreateChild(int index)
{
    return new DynamicMultiSampleSetVelocityZone(GetChildName(index), index);
}

DynamicMultiSampleSetVelocityZone* DynamicMultiSampleSetVelocityZoneList::GetLayer(int index) const
{
    return dynamic_cast<DynamicMultiSampleSetVelocityZone*>(GetServerChild(index));
}

// An insertion moves the layers behind it: one new layer at position 1 turns the old 1 and 2 into
// 2 and 3, so the indices are assigned anew.
void DynamicMultiSampleSetVelocityZoneList::OnChildrenInserted(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
    RefreshLayerIndices();
}

// Besides moving the indices, a removal may take away the layer that needed start data, so the
// derived state is worked out again.
void DynamicMultiSampleSetVelocityZoneList::OnChildrenRemoved(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenRemoved(start, count);
    RefreshLayerIndices();
    RefreshDerivedState();
}

// After this, each layer's index equals its position in the list.
void DynamicMultiSampleSetVelocityZoneList::RefreshLayerIndices()
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = GetLayer(i))
            layer->SetLayerIndex(i);
}

// ---- set ----

MultiSampleSet::MultiSampleSet(const char* name) : TypedStorableObjectBase(name)
{
    AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue("Unnamed"), 1);
    AddChild(&layers);
}

MultiSampleSet::~MultiSampleSet()
{
    NotifyDeletedOnce();
    // The layers go before the members they reach through their parents.
    if (layers.GetNumChildren() > 0)
        layers.RemoveChildren(0, layers.GetNumChildren(), true);
}

const int* MultiSampleSet::GetDatabaseDataType() const
{
    return kMultiSampleSetDataTypes;
}

// Layers are written in list order, which FindLayerForVelocity depends on. The origin uuid is left
// unset when there is none.
void MultiSampleSet::WriteToMessage(TavuProtocolMessage::MultiSampleSet& message) const
{
    message.set_name(TextOfValue(nameParameter.GetValue()));
    for (int i = 0; i < layers.GetNumChildren(); ++i)
        if (const DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            layer->WriteToMessage(*message.add_velocity_zone());
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
}

// Replaces the layers completely instead of merging. New layers start as multisample zones, and
// each message entry then sets the type it needs.
void MultiSampleSet::ReadFromMessage(const TavuProtocolMessage::MultiSampleSet& message)
{
    nameParameter.SetValue(TextValue(message.name()), kChangeModeDirect);
    if (layers.GetNumChildren() > 0)
        layers.DeleteAllChildObjects();
    if (message.velocity_zone_size() > 0)
        layers.CreateChildObjects(0, message.velocity_zone_size(), kChangeModeDirect);
    // The second bound covers the case that fewer layers were created than the message asks for.
    for (int i = 0; i < message.velocity_zone_size() && i < layers.GetNumChildren(); ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            layer->ReadFromMessage(message.velocity_zone(i));
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    // Has to come last, because the answer depends on the zones just read.
    RefreshDerivedState();
}

// Wraps the read in the recall notifications, so listeners can treat the many changes as one
// recall.
void MultiSampleSet::ReadStoredMessage(const TavuProtocolMessage::MultiSampleSet& message)
{
    NotifyRecallStarted();
    ServerObject::PostEngineUpdate(this, GetContext(), false);
    ReadFromMessage(message);
    NotifyRecallCompleted();
}

// The first match wins. If layer 0 covers 0 to 80 and layer 1 covers 60 to 127, velocity 70 gives
// layer 0, unless that layer is not playable, for example at level 0. The result is -1 when none
// fits.
int MultiSampleSet::FindLayerForVelocity(int32_t velocity) const
{
    for (int i = 0; i < layers.GetNumChildren(); ++i) {
        DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i);
        MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
        if (zone != nullptr && zone->IsPlayableAtVelocity(velocity))
            return i;
    }
    return -1;
}

// One layer that needs start data is enough for the whole set, so the search stops at the first.
void MultiSampleSet::RefreshDerivedState()
{
    needsStartData = false;
    for (int i = 0; i < layers.GetNumChildren() && !needsStartData; ++i) {
        DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i);
        MultiSampleSetVelocityZoneBase* zone = layer != nullptr ? layer->GetZone() : nullptr;
        needsStartData = zone != nullptr && zone->NeedsStartData() != 0;
    }
}

void MultiSampleSet::ExecuteEdit(const std::function<void()>& edit)
{
    if (CanApplyDirectly()) {
        edit();
        return;
    }
    AdjustPendingEditCount(1);
    // Lowers the counter on leaving the method, also when the edit throws, so the raise above
    // cannot be left standing.
    const ScopeGuard lower([this] { AdjustPendingEditCount(-1); });
    // The patch keeps no quick-release counters, so there is no release to wait for.
    TypedStorableObjectBase::ExecuteEdit(edit);
}

// Undoable copies go straight to the base class. Otherwise the record's type decides: a set is
// copied as a whole, a multisample becomes a set with one layer, and a sample is refused with
// false. A missing record or another type changes nothing and returns true.
bool MultiSampleSet::CopyFromDatabase(int64_t rowId, int changeMode)
{
    if (changeMode == kChangeModeUndoable)
        return TypedStorableObjectBase::CopyFromDatabase(rowId, changeMode);
    SoundLibrary* library = SoundLibrary::GetInstance();
    Record record;
    if (library == nullptr || !library->SelectRecordById(rowId, record))
        return true;
    switch (int(record.data_type())) {
    case kDataTypeMultiSampleSet:
        return TypedStorableObjectBase::CopyFromDatabase(rowId, kChangeModeDirect);
    case kDataTypeMultiSample:
        return CopyMultiSampleRecord(rowId);
    case kDataTypeSample:
        return false;
    default:
        return true;
    }
}

// Builds a set around a single multisample: the existing layers go, and one new layer selects the
// record's uuid.
bool MultiSampleSet::CopyMultiSampleRecord(int64_t rowId)
{
    SoundLibrary* library = SoundLibrary::GetInstance();
    Record record;
    if (library == nullptr || !library->SelectRecordById(rowId, record))
        return true;
    Poco::UUID uuid;
    UuidFromBytes(record.info().uuid(), uuid);
    if (layers.GetNumChildren() > 0)
        layers.DeleteAllChildObjects();
    layers.CreateChildObjects(0, 1, kChangeModeDirect);
    // A new layer holds a multisample zone by default, so the cast finds it. Setting the uuid
    // resolves and refreshes the zone through its change callbacks.
    if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(0))
        if (auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(layer->GetZone()))
            zone->GetMultiSampleParameter().SetValue(UuidValue(uuid), kChangeModeDirect);
    nameParameter.SetValue(TextValue(record.info().name()), kChangeModeDirect);
    // Copying the same record again leaves the origin alone and sends no notification. Otherwise
    // the origin is set first, and the notification goes out under the context's write lock, which
    // ends with this block.
    if (rowId != GetCopiedFromRowId()) {
        SetCopiedFromUuid(uuid);
        ContextWriteLock lock(GetContext());
        NotifyDatabaseIdChanged();
    }
    RefreshDerivedState();
    return true;
}

} // namespace Corvane
