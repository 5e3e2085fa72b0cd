#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "DatabaseObject.h"
#include "DiscreteRange.h"
#include "DynamicTypedObject.h"
#include "MultiSampleDescriptors.h"
#include "Parameter.h"
#include "PoolObject.h"
#include "SampleBankManager.h"
#include "StorableServerObject.h"
#include "UndoableActions.h"

#include "Bank/PCM/MultiSampleSet.pb.h"

namespace Corvane {

class MultiSampleBase;
class ZR3WaveSequencer;

// One velocity layer's sound source: level, detune and a sloped velocity range whose
// fades shape the layer's gain over velocity.
class MultiSampleSetVelocityZoneBase
    : public TypedStorableObjectBase<TavuProtocolMessage::MultiSampleSet_VelocityZone, ServerObject>
{
public:
    using ZoneMessage = TavuProtocolMessage::MultiSampleSet_VelocityZone;

    explicit MultiSampleSetVelocityZoneBase(const char* name);
    ~MultiSampleSetVelocityZoneBase() override;

    virtual const char* GetZoneNamePrefix() const { return ""; }
    virtual bool IsPlayableAtVelocity(int32_t velocity) const;
    virtual MultiSampleBase* GetMultiSample() const { return nullptr; }
    virtual int32_t GetStartOffset() const { return 0; }
    virtual int32_t GetAlternateStartOffset() const { return GetStartOffset(); }
    virtual bool IsReverseOneShot() const { return false; }
    virtual int32_t GetEffectiveChannelSelect() const { return 0; }
    // Counts are read as truth values.
    virtual int32_t HasReverseSample() const = 0;
    virtual bool IsStereoSelected() const { return true; }
    virtual int32_t NeedsStartData() const { return 0; }
    virtual void AcquireStartData(PoolObject::LoadStatusListener* /*listener*/, bool /*rebind*/) {}
    virtual void ReleaseStartData() {}

    // The range's fade gain times Level, then per output i times (1 + keyZoneLevels[i]):
    // the key zone's signed level offsets as fractions (left, right, 0, 0).
    std::array<float, 4> GetVelocityGain(int32_t velocity, const std::array<float, 4>& keyZoneLevels) const;

    IntParameter& GetLevel() { return level; }
    IntParameter& GetDetune() { return detune; }
    const IntParameter& GetDetune() const { return detune; }
    SlopedDiscreteRange& GetVelocityZone() { return velocityZone; }

protected:
    void WriteCommonToMessage(ZoneMessage& message) const;
    void ReadCommonFromMessage(const ZoneMessage& message);

    IntParameter level;
    IntParameter detune;
    SlopedDiscreteRange velocityZone;
};

// Layer type 0: plays a multisample of a loaded sample bank, named by UUID. Binding the
// UUID decides which parameters are enabled, and the zone takes and gives back the start
// data of its samples for its patch.
class MultiSampleSetVelocityZone : public MultiSampleSetVelocityZoneBase
{
public:
    explicit MultiSampleSetVelocityZone(const char* name = "Multisample Velocity Zone");
    ~MultiSampleSetVelocityZone() override;

    const char* GetZoneNamePrefix() const override { return "MultiSample Zone "; }
    bool IsPlayableAtVelocity(int32_t velocity) const override;
    MultiSampleBase* GetMultiSample() const override { return multiSample; }
    int32_t GetStartOffset() const override { return startOffset.GetStoredValue(); }
    int32_t GetAlternateStartOffset() const override { return alternateStartOffset.GetStoredValue(); }
    bool IsReverseOneShot() const override { return reverseOneShot.GetStoredValue() != 0; }
    int32_t GetEffectiveChannelSelect() const override;
    int32_t HasReverseSample() const override { return hasReverseSample.GetStoredValue() ? 1 : 0; }
    bool IsStereoSelected() const override;
    int32_t NeedsStartData() const override { return needsStartData ? 1 : 0; }
    void AcquireStartData(PoolObject::LoadStatusListener* listener, bool rebind) override;
    void ReleaseStartData() override;
    void WriteToMessage(ZoneMessage& message) const override;
    void ReadFromMessage(const ZoneMessage& message) override;

    // Binding of the UUID to a multisample of a loaded bank.
    void Resolve();
    void Refresh();
    void Unbind(int32_t oldStartOffset, int32_t oldAlternateOffset, bool oldReverseOneShot, bool unloadNow);
    void AcquireStartDataFor(PoolObject::LoadStatusListener* listener);
    void ReleaseStartDataFor(int32_t oldStartOffset, int32_t oldAlternateOffset, bool oldReverseOneShot,
                             bool unloadNow);

    void OnChildValueAboutToChange(Object* child, const Value& newValue) override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    void OnChildValueSuggested(ServerObject* child, const Value& value) override;

    UuidParameter& GetMultiSampleParameter() { return multiSampleUuid; }
    ReadOnlyBoolParameter& GetHasReverseSampleParameter() { return hasReverseSample; }
    IntParameter& GetChannelSelect() { return channelSelect; }
    IntParameter& GetStartOffsetParameter() { return startOffset; }
    IntParameter& GetAlternateStartOffsetParameter() { return alternateStartOffset; }
    BoolParameter& GetReverseOneShot() { return reverseOneShot; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return startOffsetDescriptor; }
    MultiSampleSelectorParameterDescriptor& GetSelectorDescriptor() { return selectorDescriptor; }
    int32_t GetStartDataAcquisitions() const { return startDataAcquisitions; }

private:
    // A bank that goes or is replaced takes its multisamples with it: the zone lets go of
    // the old one first and binds again once the change is done.
    class BankListener : public SampleBankManager::Listener
    {
    public:
        explicit BankListener(MultiSampleSetVelocityZone& owner) : zone(owner) {}
        void BankAboutToChange(SampleBankManager* manager, const Poco::UUID& bankId) override;
        void BankChanged(SampleBankManager* manager, const Poco::UUID& bankId) override;

    private:
        MultiSampleSetVelocityZone& zone;
    };

    bool IsBindingParameter(const Object* child) const;
    bool NamesBank(const Poco::UUID& bankId) const;
    void ReleaseHeldStartData(int32_t oldStartOffset, int32_t oldAlternateOffset, bool oldReverseOneShot,
                              bool unloadNow);

    StartOffsetParameterDescriptor startOffsetDescriptor;
    MultiSampleSelectorParameterDescriptor selectorDescriptor;
    UuidParameter multiSampleUuid;
    ReadOnlyBoolParameter hasReverseSample;
    IntParameter channelSelect;
    IntParameter startOffset;
    IntParameter alternateStartOffset;
    BoolParameter reverseOneShot;

    std::recursive_mutex bindingMutex;
    BankListener bankListener{*this};
    SampleBankManager* listenedManager = nullptr;
    MultiSampleBase* multiSample = nullptr; // not owned
    bool updating = false;
    bool needsStartData = false;
    int32_t startDataAcquisitions = 0;
};

// Layer type 1: plays an embedded wave sequence.
class WaveSequenceVelocityZone : public MultiSampleSetVelocityZoneBase
{
public:
    WaveSequenceVelocityZone(const char* name, int32_t layerIndex);
    ~WaveSequenceVelocityZone() override;

    const char* GetZoneNamePrefix() const override { return "Wave Sequence Zone "; }
    int32_t HasReverseSample() const override;
    int32_t NeedsStartData() const override;
    void WriteToMessage(ZoneMessage& message) const override;
    void ReadFromMessage(const ZoneMessage& message) override;

    ZR3WaveSequencer& GetWaveSequencer() { return *sequencer; }

private:
    std::unique_ptr<ZR3WaveSequencer> sequencer;
};

class DynamicMultiSampleSetVelocityZoneList;

// One layer of "Velocity Layers": "Name", "Type" and the typed zone.
class DynamicMultiSampleSetVelocityZone
    : public TypedStorableObjectBase<MultiSampleSetVelocityZoneBase::ZoneMessage,
                                     NamedDynamicTypedObject<MultiSampleSetVelocityZoneBase, int, TypeChangeAction>>
{
public:
    DynamicMultiSampleSetVelocityZone(const char* name, int32_t index);
    ~DynamicMultiSampleSetVelocityZone() override;

    MultiSampleSetVelocityZoneBase* CreateObjectOfType(int type) override;
    std::string GetDefaultName() const override;
    void OnTypedObjectInstalled(MultiSampleSetVelocityZoneBase* installed) override;
    void WriteToMessage(TavuProtocolMessage::MultiSampleSet_VelocityZone& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    MultiSampleSetVelocityZoneBase* GetZone() const { return GetTypedObject(); }
    int32_t GetZoneType() const { return typeParameter.GetStoredValue(); }
    int32_t GetLayerIndex() const { return layerIndex; }
    void SetLayerIndex(int32_t index) { layerIndex = index; }

private:
    int32_t layerIndex;
};

// "Velocity Layers": the layers in order, named "0", "1", ... by index.
class DynamicMultiSampleSetVelocityZoneList : public DynamicSizeObjectGroupBase
{
public:
    DynamicMultiSampleSetVelocityZoneList();
    ~DynamicMultiSampleSetVelocityZoneList() override;

    ServerObject* CreateChild(int index) override;
    std::string GetChildTypeName() const override { return "MultiSampleSetVelocityZone"; }
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;

    DynamicMultiSampleSetVelocityZone* GetLayer(int index) const;

private:
    void RefreshLayerIndices();
};

// A named, ordered list of velocity layers: the sound source of a PCM oscillator. Stored
// in the sound database as data type 3; a multisample record recalls as a one-layer set.
class MultiSampleSet : public TypedStorableObjectBase<TavuProtocolMessage::MultiSampleSet, DatabaseObject<ServerObject>>
{
public:
    explicit MultiSampleSet(const char* name);
    ~MultiSampleSet() override;

    const int* GetDatabaseDataType() const override;
    std::string GetTypeName() const override { return "MultiSampleSet"; }
    void WriteToMessage(TavuProtocolMessage::MultiSampleSet& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::MultiSampleSet& message) override;
    bool CopyFromDatabase(int64_t rowId, int changeMode) override;
    void RefreshDerivedState() override;
    void ExecuteEdit(const std::function<void()>& edit) override;

    StringParameter& GetNameParameter() { return nameParameter; }
    DynamicMultiSampleSetVelocityZoneList& GetLayers() { return layers; }
    const DynamicMultiSampleSetVelocityZoneList& GetLayers() const { return layers; }
    int GetNumLayers() const { return layers.GetNumChildren(); }
    DynamicMultiSampleSetVelocityZone* GetLayer(int index) const { return layers.GetLayer(index); }
    // The first layer whose zone plays at the velocity, -1 when none does.
    int FindLayerForVelocity(int32_t velocity) const;
    bool NeedsStartData() const { return needsStartData; }

protected:
    void ReadStoredMessage(const TavuProtocolMessage::MultiSampleSet& message) override;

private:
    bool CopyMultiSampleRecord(int64_t rowId);

    StringParameter nameParameter;
    DynamicMultiSampleSetVelocityZoneList layers;
    bool needsStartData = false;
};

} // namespace Corvane
