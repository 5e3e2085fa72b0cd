/*
 * Holds the value lanes of a generator: a list of slots, each with a type parameter and a typed
 * lane object that follows it. When slots come, go or change type, the list counts the types,
 * tells the slots which types they may still choose, and sorts the slots by type rank into the
 * order in which the generator runs them. Loading sets a slot's type first, since that decides
 * which lane object receives the stored data. The tables of names and stored numbers are indexed
 * by type and have to stay in step with each other.
 */
#include "RhythmicStepGeneratorLaneList.h"

#include <algorithm>

#include "PitchLane.h"
#include "PulseWidthLane.h"
#include "ShapeLane.h"
#include "StepSeqLane.h"
#include "VectorEGLane.h"
#include "VolumeLane.h"
#include "ZR3Lane.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

// The lane type descriptor.

const char* const ValueLaneTypeParameterDescriptor::kNames[kNumLaneTypes] = {
    "Off",       "PV6",    "QM7",  "Sample", "Pitch",           "Step Sequencer",
    "Vector EG", "Volume", "Gate", "Shape",  "Fixed Mod Pitch", "Fixed Mod Step Sequencer"
};

// Written into an object's info by PrepareObjectInfoForWrite, so these texts become part of stored
// data, unlike the shorter names above that the descriptor lists.
const char* const ValueLaneTypeParameterDescriptor::kTypeNames[kNumLaneTypes] = {
    "Off Lane",       "PV6 Lane",    "QM7 Lane",  "Sample Lane", "Pitch Lane",           "Step Seq Lane",
    "Vector EG Lane", "Volume Lane", "Gate Lane", "Shape Lane",  "Fixed Mod Pitch Lane", "Fixed Mod Step Sequencer Lane"
};

// Each text ends in a space because GetDisplayName appends a number. The first three entries read
// as volume lanes, which matches the object that CreateObjectOfType makes for those types.
const char* const ValueLaneTypeParameterDescriptor::kDisplayPrefixes[kNumLaneTypes] = {
    "Volume Lane ", "Volume Lane ",        "Volume Lane ",          "Sample Lane ",
    "Pitch Lane ",  "Step Sequence Lane ", "Vector EG Lane ",       "Volume Lane ",
    "Gate Lane ",   "Shape Lane ",         "Fixed Mod Pitch Lane ", "Fixed Mod Step Sequence Lane "
};

// Entry t is the stored number of type t, so 3 (Sample) is stored as 55 and 55 reads back as 3.
// ReadFromMessage feeds in the message's lane case, so the numbers must agree with the message's
// fields, and 0, no lane set, becomes Off. Reordering the types without this table would change
// what saved lanes mean.
ValueLaneTypeParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({ 0, 50, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63 })
{
}

const ValueLaneTypeParameterDescriptor::StorageConverter&
ValueLaneTypeParameterDescriptor::StorageConverter::GetInstance()
{
    // Built on first use and shared, so the descriptor of each slot can hold a plain pointer to
    // it.
    static const StorageConverter instance;
    return instance;
}

ValueLaneTypeParameterDescriptor::ValueLaneTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Lane Types", kNames, kNumLaneTypes, &StorageConverter::GetInstance(), false,
                                         0)
{
    // Off is permitted from the start, and neither SetValidTypes nor AllowType can take it away.
    valid[0] = true;
}

void ValueLaneTypeParameterDescriptor::SetValidTypes(uint32_t mask)
{
    // Bit t stands for type t: a mask with bits 0 and 3 set leaves Off and Sample. Bit 0 is not
    // read, since Off stays valid regardless.
    for (int32_t t = 1; t < kNumLaneTypes; ++t)
        valid[size_t(t)] = (mask & (1u << t)) != 0;
    // Sent after the last flag is written, so a listener that asks at once sees the complete new
    // set.
    NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

// Adds one type to the current set without notifying listeners. Type 0 and numbers out of range
// change nothing.
void ValueLaneTypeParameterDescriptor::AllowType(int32_t type)
{
    if (type > 0 && type < kNumLaneTypes)
        valid[size_t(type)] = true;
}

bool ValueLaneTypeParameterDescriptor::IsValidValue(const Value& value) const
{
    // Only integers are judged here; values of another kind pass. The range test that follows must
    // come before `valid` is indexed.
    if (value.GetTag() != Value::kInt)
        return true;
    const int32_t type = value.ToInt();
    if (type < 0 || type >= kNumLaneTypes)
        return false;
    return valid[size_t(type)];
}

// The lane slot.

DynamicRhythmicStepGeneratorLane::DynamicRhythmicStepGeneratorLane(RhythmicStepGeneratorLaneList* owner,
                                                                   const char* name, int32_t index, bool onlyLoop)
    : StorableServerObject(name), laneIndex(index), loopOnly(onlyLoop), list(owner)
{
    // A new slot begins as Off, and its real type is set afterwards by AddValueLane, by loading or
    // through the parameter.
    InitialiseTypedObject(&typeDescriptor, kLaneTypeOff);
}

DynamicRhythmicStepGeneratorLane::~DynamicRhythmicStepGeneratorLane()
{
    NotifyDeletedOnce();
}

// Builds a new lane with this slot's index and loop setting. Nothing is carried over from the lane
// it replaces, so a binding to the master has to be made again by the caller that changed the
// type.
RhythmicStepGeneratorLaneBase* DynamicRhythmicStepGeneratorLane::CreateObjectOfType(int type)
{
    // Off and the two types no generator admits hold a volume lane that no generator
    // operation visits.
    switch (type) {
    case kLaneTypeSample:
        return new ZR3Lane("Sample Lane", laneIndex, loopOnly);
    case kLaneTypeStepSequencer:
        return new StepSeqLane("Step Seq Lane", laneIndex, loopOnly);
    case kLaneTypeShape:
        return new ShapeLane("Shape Lane", laneIndex, loopOnly);
    case kLaneTypeFixedModStepSequencer:
        return new FixedModStepSeqLane("Fixed Mod Step Seq Lane", laneIndex, loopOnly);
    case kLaneTypePitch:
        return new PitchLane("Pitch Lane", laneIndex, loopOnly);
    case kLaneTypeVectorEG:
        return new VectorEGLane("Vector EG Lane", laneIndex, loopOnly);
    case kLaneTypeGate:
        return new PulseWidthLane("Gate Lane", laneIndex, loopOnly);
    case kLaneTypeFixedModPitch:
        return new FixedModPitchLane("Fixed Mod Pitch Lane", laneIndex, loopOnly);
    default:
        return new VolumeLane("Volume Lane", laneIndex, loopOnly);
    }
}

std::string DynamicRhythmicStepGeneratorLane::GetDisplayName() const
{
    // The type is limited to the table's range before it is used as an index. The number shown
    // counts from one, so a gate lane at index 2 reads "Gate Lane 3".
    const int32_t type = std::min(std::max(GetLaneType(), 0), int32_t(kNumLaneTypes) - 1);
    return ValueLaneTypeParameterDescriptor::kDisplayPrefixes[type] + std::to_string(laneIndex + 1);
}

const int* DynamicRhythmicStepGeneratorLane::GetDatabaseDataType() const
{
    static const int types[] = { TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, 0 };
    return types;
}

void DynamicRhythmicStepGeneratorLane::PrepareObjectInfoForWrite(ObjectInfo& info)
{
    const int32_t type = std::min(std::max(GetLaneType(), 0), int32_t(kNumLaneTypes) - 1);
    // Cleared first, so the info names just the present type and not an earlier one as well.
    info.clear_additional_type();
    info.add_additional_type(ValueLaneTypeParameterDescriptor::kTypeNames[type]);
}

void DynamicRhythmicStepGeneratorLane::OnChildValueChanged(Object* child, int changeMode)
{
    // The list recounts before the change is passed on, so whoever hears of it through the base
    // class finds valid types and evaluation order already up to date. A slot without a list skips
    // this.
    if (child == &typeParameter && list != nullptr)
        list->UpdateLaneTypeCounts();
    StorableServerObject::OnChildValueChanged(child, changeMode);
}

void DynamicRhythmicStepGeneratorLane::WriteToMessage(TavuProtocolMessage::RhythmicStepGeneratorLane& message) const
{
    if (const RhythmicStepGeneratorLaneBase* lane = GetTypedObject())
        lane->GetSequenceControl().WriteToMessage(*message.mutable_sequence_control());
    message.set_name(TextOfValue(const_cast<DynamicRhythmicStepGeneratorLane*>(this)->GetNameParameter().GetValue()));
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    // The field is set only when there is an id, so its absence tells that the lane was not marked
    // as a copy.
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
    const RhythmicStepGeneratorLaneBase* lane = GetTypedObject();
    // Both tests are needed. An Off slot holds a VolumeLane, so the cast alone would store it as a
    // volume lane; with the type test no lane field is set, and the slot reads back as Off. At
    // most one branch writes.
    if (auto* samples = dynamic_cast<const ZR3Lane*>(lane); samples != nullptr && GetLaneType() == kLaneTypeSample)
        samples->WriteToMessage(*message.mutable_zr3());
    else if (auto* steps = dynamic_cast<const StepSeqLane*>(lane);
             steps != nullptr && GetLaneType() == kLaneTypeStepSequencer)
        steps->WriteToMessage(*message.mutable_step_seq());
    else if (auto* shape = dynamic_cast<const ShapeLane*>(lane); shape != nullptr && GetLaneType() == kLaneTypeShape)
        shape->WriteToMessage(*message.mutable_shape());
    else if (auto* fixed = dynamic_cast<const FixedModStepSeqLane*>(lane);
             fixed != nullptr && GetLaneType() == kLaneTypeFixedModStepSequencer)
        fixed->WriteToMessage(*message.mutable_fixed_mod_step_seq());
    else if (auto* gate = dynamic_cast<const PulseWidthLane*>(lane); gate != nullptr && GetLaneType() == kLaneTypeGate)
        gate->WriteToMessage(*message.mutable_pulse_width());
    else if (auto* volume = dynamic_cast<const VolumeLane*>(lane);
             volume != nullptr && GetLaneType() == kLaneTypeVolume)
        volume->WriteToMessage(*message.mutable_volume());
    else if (auto* pitch = dynamic_cast<const PitchLane*>(lane); pitch != nullptr && GetLaneType() == kLaneTypePitch)
        pitch->WriteToMessage(*message.mutable_pitch());
    else if (auto* vectorEG = dynamic_cast<const VectorEGLane*>(lane);
             vectorEG != nullptr && GetLaneType() == kLaneTypeVectorEG)
        vectorEG->WriteToMessage(*message.mutable_vector_eg());
    else if (auto* fixedPitch = dynamic_cast<const FixedModPitchLane*>(lane);
             fixedPitch != nullptr && GetLaneType() == kLaneTypeFixedModPitch)
        fixedPitch->WriteToMessage(*message.mutable_fixed_mod_pitch());
}

void DynamicRhythmicStepGeneratorLane::ReadFromMessage(const TavuProtocolMessage::RhythmicStepGeneratorLane& message)
{
    Value type;
    // The lane field that is set serves as the stored type, so the type is not stored a second
    // time.
    ValueLaneTypeParameterDescriptor::StorageConverter::GetInstance().FromStorage(
        type, &typeDescriptor, IntValue(int32_t(message.lane_case())));
    // A stored type is taken even where the list's limits leave no room for another.
    typeDescriptor.AllowType(IntOfValue(type));
    typeParameter.SetValue(type, kChangeModeDirect);
    // The recount gives the slots their valid types from the new counts, and keeps this slot's own
    // type valid even above its limit.
    if (list != nullptr)
        list->UpdateLaneTypeCounts();
    GetNameParameter().SetValue(TextValue(message.name()), kChangeModeDirect);
    MarkNameChanged();
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    RhythmicStepGeneratorLaneBase* lane = GetTypedObject();
    // The type is already set here, so the typed object matches it. Should the message hold
    // another kind of lane than the type asks for, the lane reads a default message and takes
    // default settings instead of foreign data.
    if (auto* samples = dynamic_cast<ZR3Lane*>(lane); samples != nullptr && GetLaneType() == kLaneTypeSample)
        samples->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kZr3
                                     ? message.zr3()
                                     : TavuProtocolMessage::ZR3Lane::default_instance());
    else if (auto* steps = dynamic_cast<StepSeqLane*>(lane);
             steps != nullptr && GetLaneType() == kLaneTypeStepSequencer)
        steps->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kStepSeq
                                   ? message.step_seq()
                                   : TavuProtocolMessage::StepSeqLane::default_instance());
    else if (auto* shape = dynamic_cast<ShapeLane*>(lane); shape != nullptr && GetLaneType() == kLaneTypeShape)
        shape->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kShape
                                   ? message.shape()
                                   : TavuProtocolMessage::ShapeLane::default_instance());
    else if (auto* fixed = dynamic_cast<FixedModStepSeqLane*>(lane);
             fixed != nullptr && GetLaneType() == kLaneTypeFixedModStepSequencer)
        fixed->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kFixedModStepSeq
                                   ? message.fixed_mod_step_seq()
                                   : TavuProtocolMessage::FixedModStepSeqLane::default_instance());
    else if (auto* gate = dynamic_cast<PulseWidthLane*>(lane); gate != nullptr && GetLaneType() == kLaneTypeGate)
        gate->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kPulseWidth
                                  ? message.pulse_width()
                                  : TavuProtocolMessage::PulseWidthLane::default_instance());
    else if (auto* volume = dynamic_cast<VolumeLane*>(lane); volume != nullptr && GetLaneType() == kLaneTypeVolume)
        volume->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kVolume
                                    ? message.volume()
                                    : TavuProtocolMessage::VolumeLane::default_instance());
    else if (auto* pitch = dynamic_cast<PitchLane*>(lane); pitch != nullptr && GetLaneType() == kLaneTypePitch)
        pitch->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kPitch
                                   ? message.pitch()
                                   : TavuProtocolMessage::PitchLane::default_instance());
    else if (auto* vectorEG = dynamic_cast<VectorEGLane*>(lane);
             vectorEG != nullptr && GetLaneType() == kLaneTypeVectorEG)
        vectorEG->ReadFromMessage(message.lane_case() == TavuProtocolMessage::RhythmicStepGeneratorLane::kVectorEg
                                      ? message.vector_eg()
                                      : TavuProtocolMessage::VectorEGLane::default_instance());
    else if (auto* fixedPitch = dynamic_cast<FixedModPitchLane*>(lane);
             fixedPitch != nullptr && GetLaneType() == kLaneTypeFixedModPitch)
        fixedPitch->ReadFromMessage(message.lane_case()
                                            == TavuProtocolMessage::RhythmicStepGeneratorLane::kFixedModPitch
                                        ? message.fixed_mod_pitch()
                                        : TavuProtocolMessage::FixedModPitchLane::default_instance());
    // Read last, because lanes that load through ReadSteps replace their steps and set the step
    // list on this control again. It also applies to an Off slot, whose volume lane was skipped
    // above.
    if (lane != nullptr)
        lane->GetSequenceControl().ReadFromMessage(message.sequence_control());
}

// The list.

RhythmicStepGeneratorLaneList::RhythmicStepGeneratorLaneList(const char* name, bool onlyLoop)
    : DynamicSizeObjectGroup(name), loopOnly(onlyLoop)
{
    // Gives a usable order from the start: list order, with type numbers as ranks.
    FillRanksAndOrder();
}

RhythmicStepGeneratorLaneList::~RhythmicStepGeneratorLaneList()
{
    NotifyDeletedOnce();
}

// Sets rank = type number and order = list position. Sorting with these ranks puts lower type
// numbers first, so a Sample lane (3) runs before a Gate lane (8).
void RhythmicStepGeneratorLaneList::FillRanksAndOrder()
{
    for (int32_t i = 0; i < kNumRanks; ++i) {
        typeRanks[size_t(i)] = i;
        evaluationOrder[size_t(i)] = i;
    }
}

ServerObject* RhythmicStepGeneratorLaneList::CreateChild(int index)
{
    return new DynamicRhythmicStepGeneratorLane(this, GetChildName(index), index, loopOnly);
}

// The tightest of three bounds wins. Say 4 are requested, the type limits add up to 7, kMaxLanes
// is 6 and 5 lanes exist: min(4, 2, 1) allows 1. Off slots count as lanes too. A list already over
// a bound gives 0, not a negative number.
int RhythmicStepGeneratorLaneList::GetNumCreatableChildren(int requested) const
{
    int32_t limits = 0;
    for (int32_t t = 1; t < kNumLaneTypes; ++t)
        limits += typeLimits[size_t(t)];
    const int32_t lanes = GetNumChildren();
    return std::max(0, std::min({ requested, limits - lanes, kMaxLanes - lanes }));
}

void RhythmicStepGeneratorLaneList::OnChildrenInserted(int start, int count)
{
    // The base class goes first, so that the new slots are in place when the list is counted and
    // sorted.
    DynamicSizeObjectGroup::OnChildrenInserted(start, count);
    UpdateLaneTypeCounts();
    RefreshLaneIndices();
}

void RhythmicStepGeneratorLaneList::OnChildrenRemoved(int start, int count)
{
    DynamicSizeObjectGroup::OnChildrenRemoved(start, count);
    // Removing a slot may free its type for the others and shifts the positions behind it, so both
    // the counts and the order are worked out again.
    UpdateLaneTypeCounts();
    RefreshLaneIndices();
}

DynamicRhythmicStepGeneratorLane* RhythmicStepGeneratorLaneList::GetLane(int32_t index) const
{
    return GetMember(index);
}

// Works in two passes, because a slot's choices depend on the types of the whole list: the first
// counts, the second hands out the valid sets.
void RhythmicStepGeneratorLaneList::UpdateLaneTypeCounts()
{
    typeCounts.fill(0);
    const int32_t lanes = GetNumChildren();
    for (int32_t i = 0; i < lanes; ++i)
        if (DynamicRhythmicStepGeneratorLane* lane = GetLane(i)) {
            const int32_t type = lane->GetLaneType();
            if (type >= 0 && type < kNumLaneTypes)
                ++typeCounts[size_t(type)];
        }
    // A type stays open while its count is below its limit; bit 0 keeps Off open. With a limit of
    // 1 for Pitch (4) and one such lane present, bit 4 stays clear and no further slot may become
    // a pitch lane.
    uint32_t mask = 1;
    for (int32_t t = 1; t < kNumLaneTypes; ++t)
        if (typeCounts[size_t(t)] < typeLimits[size_t(t)])
            mask |= 1u << t;
    // Types that are not selectable are removed even if their limit leaves room.
    mask &= selectableTypes | 1u;
    // Each slot gets its own type added back. Without that, the one pitch lane in the example
    // would find its current value invalid.
    for (int32_t i = 0; i < lanes; ++i)
        if (DynamicRhythmicStepGeneratorLane* lane = GetLane(i))
            lane->GetTypeDescriptor().SetValidTypes(mask | (1u << uint32_t(lane->GetLaneType())));
    // The types that were just counted also decide the ranks.
    UpdateEvaluationOrder();
}

void RhythmicStepGeneratorLaneList::UpdateEvaluationOrder()
{
    // Without this flag the order stays as it was last set, by FillRanksAndOrder or
    // RefreshLaneIndices.
    if (!ranked)
        return;
    const int32_t lanes = std::min(GetNumChildren(), int32_t(kNumRanks));
    // Starts from list order again, so that neither positions of removed slots nor the outcome of
    // an earlier sort can influence this one.
    for (int32_t i = 0; i < lanes; ++i)
        evaluationOrder[size_t(i)] = i;
    auto rankOf = [&](int32_t index) {
        const DynamicRhythmicStepGeneratorLane* lane = GetLane(index);
        const int32_t type = lane != nullptr ? lane->GetLaneType() : 0;
        return type >= 0 && type < kNumRanks ? typeRanks[size_t(type)] : 0;
    };
    // Only the entries in use are sorted. Being stable, the sort keeps lanes of equal rank in list
    // order: with ranks equal to type numbers, slots Gate, Sample, Gate give the order 1, 0, 2.
    std::stable_sort(evaluationOrder.begin(), evaluationOrder.begin() + lanes,
                     [&](int32_t a, int32_t b) { return rankOf(a) < rankOf(b); });
}

// Rebuilds the evaluation order by the same sort as UpdateEvaluationOrder, but does not ask for
// `ranked`. The slots' own `laneIndex` is not touched.
void RhythmicStepGeneratorLaneList::RefreshLaneIndices()
{
    const int32_t lanes = GetNumChildren();
    auto rankOf = [&](int32_t index) {
        const DynamicRhythmicStepGeneratorLane* lane = GetLane(index);
        const int32_t type = lane != nullptr ? lane->GetLaneType() : 0;
        // A type outside the rank table uses the rank of type 0, where UpdateEvaluationOrder uses
        // plain 0; the two agree as long as Off has rank 0.
        return typeRanks[size_t(type >= 0 && type < kNumRanks ? type : 0)];
    };
    for (int32_t i = 0; i < lanes; ++i)
        evaluationOrder[size_t(i)] = i;
    std::stable_sort(evaluationOrder.begin(), evaluationOrder.begin() + lanes,
                     [&](int32_t a, int32_t b) { return rankOf(a) < rankOf(b); });
}

// Searches in list order, so the first of several lanes of one type is found. Asking for Off
// returns the volume lane that an Off slot holds.
RhythmicStepGeneratorLaneBase* RhythmicStepGeneratorLaneList::FindLaneByType(int32_t type) const
{
    const int32_t lanes = GetNumChildren();
    for (int32_t i = 0; i < lanes; ++i)
        if (DynamicRhythmicStepGeneratorLane* lane = GetLane(i))
            if (lane->GetLaneType() == type)
                return lane->GetTypedObject();
    return nullptr;
}

} // namespace Corvane
