#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "DatabaseObject.h"
#include "DynamicTypedObject.h"
#include "ObjectGroups.h"
#include "RhythmicStepGeneratorLaneBase.h"
#include "UndoableActions.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

class RhythmicStepGeneratorLaneList;

enum RhythmicStepGeneratorLaneType
{
    kLaneTypeOff = 0,
    kLaneTypePV6 = 1,
    kLaneTypeQM7 = 2,
    kLaneTypeSample = 3,
    kLaneTypePitch = 4,
    kLaneTypeStepSequencer = 5,
    kLaneTypeVectorEG = 6,
    kLaneTypeVolume = 7,
    kLaneTypeGate = 8,
    kLaneTypeShape = 9,
    kLaneTypeFixedModPitch = 10,
    kLaneTypeFixedModStepSequencer = 11,
    kNumLaneTypes = 12,
};

// "Type" of one lane slot: its valid types follow the other lanes of the list.
class ValueLaneTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::RhythmicStepGeneratorLane::LaneCase,
                                              RhythmicStepGeneratorLaneType, kNumLaneTypes, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    ValueLaneTypeParameterDescriptor();

    // Bit t set: type t may be chosen; type 0 always may.
    void SetValidTypes(uint32_t mask);
    void AllowType(int32_t type);
    bool IsValidValue(const Value& value) const override;

    static const char* const kNames[kNumLaneTypes];
    static const char* const kTypeNames[kNumLaneTypes];
    static const char* const kDisplayPrefixes[kNumLaneTypes];

private:
    std::array<bool, kNumLaneTypes> valid{};
};

// One lane slot of "Value Lanes": "Name", "Type" and the typed lane "Object". A sound of
// its own kind (".rsgvaluelane").
class DynamicRhythmicStepGeneratorLane
    : public StorableServerObject<
          TavuProtocolMessage::RhythmicStepGeneratorLane,
          DatabaseObject<NamedDynamicTypedObject<RhythmicStepGeneratorLaneBase, int, TypeChangeAction>>, 0>
{
public:
    explicit DynamicRhythmicStepGeneratorLane(RhythmicStepGeneratorLaneList* list = nullptr, const char* name = "",
                                              int32_t index = 0, bool loopOnly = false);
    ~DynamicRhythmicStepGeneratorLane() override;

    RhythmicStepGeneratorLaneBase* CreateObjectOfType(int type) override;
    std::string GetDefaultName() const override { return GetDisplayName(); }
    std::string GetDisplayName() const;
    const int* GetDatabaseDataType() const override;
    std::string GetTypeName() const override { return "RhythmicStepGeneratorLane"; }
    void PrepareObjectInfoForWrite(ObjectInfo& info) override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    void WriteToMessage(TavuProtocolMessage::RhythmicStepGeneratorLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::RhythmicStepGeneratorLane& message) override;

    int32_t GetLaneType() const { return typeParameter.GetStoredValue(); }
    int32_t GetLaneIndex() const { return laneIndex; }
    void SetLaneIndex(int32_t index) { laneIndex = index; }
    bool IsPaused() const { return GetPauseCount() != 0; }
    ValueLaneTypeParameterDescriptor& GetTypeDescriptor() { return typeDescriptor; }

private:
    int32_t laneIndex;
    bool loopOnly;
    RhythmicStepGeneratorLaneList* list;
    ValueLaneTypeParameterDescriptor typeDescriptor;
};

// "Value Lanes": up to six lane slots, limits per type, and the order in which the
// generator evaluates them.
class RhythmicStepGeneratorLaneList : public DynamicSizeObjectGroup<DynamicRhythmicStepGeneratorLane, 6>
{
public:
    static constexpr int32_t kMaxLanes = 6;
    static constexpr int32_t kNumRanks = 16;

    RhythmicStepGeneratorLaneList(const char* name, bool loopOnly);
    ~RhythmicStepGeneratorLaneList() override;

    ServerObject* CreateChild(int index) override;
    int GetNumCreatableChildren(int requested) const override;
    std::string GetChildTypeName() const override { return "RhythmicStepGeneratorLane"; }
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;

    void UpdateLaneTypeCounts();
    void RefreshLaneIndices();
    RhythmicStepGeneratorLaneBase* FindLaneByType(int32_t type) const;
    DynamicRhythmicStepGeneratorLane* GetLane(int32_t index) const;
    int32_t GetNumLanes() const { return GetNumChildren(); }

    void SetTypeLimit(int32_t type, int32_t limit) { typeLimits[size_t(type)] = limit; }
    int32_t GetTypeLimit(int32_t type) const { return typeLimits[size_t(type)]; }
    int32_t GetTypeCount(int32_t type) const { return typeCounts[size_t(type)]; }
    void SetTypeRank(int32_t type, int32_t rank)
    {
        typeRanks[size_t(type)] = rank;
        ranked = true;
    }
    // Lanes run in ascending rank of their types, ties in list order, once ranks are set.
    void UpdateEvaluationOrder();
    // Bit t clear: no lane may take type t other than one that has it.
    void SetSelectableTypes(uint32_t mask) { selectableTypes = mask; }
    // The lane at the position of the evaluation order.
    int32_t GetEvaluationIndex(int32_t position) const { return evaluationOrder[size_t(position)]; }
    void FillRanksAndOrder();

private:
    bool loopOnly;
    std::array<int32_t, kNumLaneTypes> typeLimits{};
    std::array<int32_t, kNumLaneTypes> typeCounts{};
    std::array<int32_t, kNumRanks> typeRanks{};
    std::array<int32_t, kNumRanks> evaluationOrder{};
    bool ranked = false;
    uint32_t selectableTypes = ~0u;
};

} // namespace Corvane
