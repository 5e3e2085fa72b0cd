/*
 * Builds a step generator preset as a five-point vector envelope and keeps it in step with a few
 * simple settings. The constructor limits the lane types, adds the vector lane and the points,
 * then registers the parameters and gives the sequence controls their start values. Later changes
 * arrive in OnChildValueChanged, which copies the mode, loop type and repeat count into the timing
 * lane and the vector lane. On release a sounding voice is sent to the last point. Storing and
 * loading wrap the generator's own message, with the settings read after it.
 */
#include "ClassicVectorEG.h"

#include "DynamicModulator.h"
#include "ModulationDescriptors.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace {
// What one loop type means to a sequence control: direction 0 runs forward and 1 back and forth,
// startStep is the point the loop returns to. The end of the loop is not part of it, since the
// constructor fixes that at point 3.
struct VectorLoopSetting
{
    int32_t direction;
    int32_t startStep;
};

// By "Loop Type": the sequence controls' "Loop Type" and "Loop Start Step".
constexpr VectorLoopSetting kVectorLoopSettings[ParameterDescriptorClassicVEGLoopType::kNumLoopTypes] = {
    {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};

// Indexed by lane type; the constructor hands entry i to SetTypeRank for type i, so the order of
// the entries matters.
constexpr int32_t kVectorTypeRanks[RhythmicStepGeneratorLaneList::kNumRanks] = {9, 8, 7, 6, 5, 0, 1, 3,
                                                                                4, 2, 0, 0, 0, 0, 0, 0};
} // namespace

ClassicVectorEG::ClassicVectorEG(ModulationContext* owner, int32_t subRateMultiple, bool triggerFlag)
    : StorableServerObject("Vector EG", owner, subRateMultiple, triggerFlag, false)
{
    RhythmicStepGeneratorLaneList& lanes = GetLaneList();
    // One bit per lane type: bit n admits type n.
    const uint32_t admitted = (1u << kLaneTypeVectorEG) | (1u << kLaneTypeGate) | (1u << kLaneTypeShape);
    // Each existing lane also keeps its own present type among the valid ones, so narrowing the
    // choice does not make the type it already has invalid. Empty slots are skipped.
    for (int32_t i = 0; i < lanes.GetNumLanes(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = lanes.GetLane(i))
            slot->GetTypeDescriptor().SetValidTypes(admitted | (1u << uint32_t(slot->GetLaneType())));
    // First every type is limited to 0, then three are raised to 1. The order matters: run last,
    // this loop would wipe the three exceptions.
    for (int32_t type = 0; type < kNumLaneTypes; ++type)
        lanes.SetTypeLimit(type, 0);
    lanes.SetTypeLimit(kLaneTypeVectorEG, 1);
    lanes.SetTypeLimit(kLaneTypeGate, 1);
    lanes.SetTypeLimit(kLaneTypeShape, 1);
    for (int32_t type = 0; type < RhythmicStepGeneratorLaneList::kNumRanks; ++type)
        lanes.SetTypeRank(type, kVectorTypeRanks[type]);
    // Must come before ForEachFollowingControl below, which finds the vector lane by its type;
    // without the lane only the timing lane would get the loop defaults.
    AddValueLane(kLaneTypeVectorEG);

    TimingStepList& steps = GetTimingLane().GetSteps();
    // Appends the points one at a time, since the insert position is the child count at that
    // moment.
    for (int32_t i = 0; i < kNumPoints; ++i)
        steps.CreateChildObjects(steps.GetNumChildren(), 1, kChangeModeDirect);

    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&timeTempoMode, "Time/Tempo Mode", &SequenceModeDescriptor, IntValue(0), 1);
    AddParameter(&loopType, "Loop Type", &ClassicVEGLoopTypeDescriptor, IntValue(0), 1);
    AddParameter(&loopRepeatCount, "Loop Repeat Count", &LoopRepeatDescriptor, IntValue(0), 1);
    AddParameter(&volumeControl, "Volume Control", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&volumeMode, "Volume Mode", &ClassicVEGVolumeModeDescriptor, IntValue(0), 1);

    // These values match loop type 0, "0->3": forward, start 0, end 3. The sequence itself ends at
    // point 4, which lies outside the loop and so is left for the release.
    ForEachFollowingControl([](SequenceControl& control) {
        control.GetLoopType().StoreValue(IntValue(0));
        control.GetLoopStartStepIndex().StoreValue(IntValue(0));
        control.GetLoopEndStepIndex().StoreValue(IntValue(3));
        control.GetEndStepIndex()->StoreValue(IntValue(kReleasePoint));
    });
    // Brings the timing lane's mode in line with the parameter just added; later changes take the
    // same path from OnChildValueChanged.
    ApplyTimeTempoMode();
}

ClassicVectorEG::~ClassicVectorEG()
{
    // Called in this body because the parameters and lanes still exist here; once it ends the
    // members are destroyed, then the base classes.
    NotifyDeletedOnce();
}

// Fits the factory signature of the modulator slots: the slot supplies the owner context and
// voiceLevel becomes the trigger flag. The caller receives a newly allocated object.
ModulatorBase* ClassicVectorEG::Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    return new ClassicVectorEG(slot.GetOwnerContext(), subRateMultiple, voiceLevel);
}

const int* ClassicVectorEG::GetDatabaseDataType() const
{
    // Static, so the returned pointer stays valid after the call.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_CLASSIC_VECTOR_EG, 0};
    return types;
}

const char* ClassicVectorEG::OutputName(int32_t output) noexcept
{
    static const char* const names[kNumOutputs] = {" X+", " X-", " Y+", " Y-"};
    // An index outside 0 to 3 gives an empty text rather than a null pointer, so GetOutputName can
    // build a std::string from the result.
    return output >= 0 && output < kNumOutputs ? names[output] : "";
}

const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& ClassicVectorEG::GetStepDurationDescriptor()
    const noexcept
{
    return LongStepTimeDescriptor;
}

void ClassicVectorEG::ReleaseVoice(Voice& voice, ModulatorBaseSubRateParams& block) noexcept
{
    // A voice without a sounding vector has no lane data to move, so its release does nothing
    // here.
    if (const SoundingVoiceVector* vector = voice.GetVector())
        Release(*vector, Of(block), voice.GetLane());
}

void ClassicVectorEG::Release(const ModulationSourceData& vector, RhythmicStepGeneratorSubRateParams& block,
                              int32_t lane) noexcept
{
    // The lanes move first, so that the timing started next belongs to the release point and not
    // to the loop point the voice was on.
    SetAllLaneSteps(&vector, lane, block, kReleasePoint);
    StartStepTiming(&vector, lane, block);
}

void ClassicVectorEG::EvaluateVectorLaneInto(Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneBase* lane = FindLaneByType(kLaneTypeVectorEG);
    const SoundingVoiceVector* vector = voice.GetVector();
    // Either can be missing: the lane when the generator holds none of this type, the vector when
    // the voice is not sounding.
    if (lane == nullptr || vector == nullptr)
        return;
    lane->ApplyStep(vector, voice.GetLane(), block);
}

void ClassicVectorEG::ApplyTimeTempoMode()
{
    GetTimingLane().GetMode().SetValue(IntValue(timeTempoMode.GetStoredValue()), kChangeModeDirect);
}

void ClassicVectorEG::ApplyLoopType(int32_t value)
{
    // Guards the table index; a value outside 0 to 4 leaves the loop as it was.
    if (value < 0 || value >= ParameterDescriptorClassicVEGLoopType::kNumLoopTypes)
        return;
    // For example, value 4, "1<->3", gives direction 1 and start step 1, so the loop swings
    // between points 1 and 3.
    const VectorLoopSetting setting = kVectorLoopSettings[value];
    ForEachFollowingControl([&](SequenceControl& control) {
        control.GetLoopType().StoreValue(IntValue(setting.direction));
        control.GetLoopStartStepIndex().StoreValue(IntValue(setting.startStep));
    });
}

void ClassicVectorEG::ApplyLoopRepeatCount(int32_t value)
{
    ForEachFollowingControl(
        [&](SequenceControl& control) { control.GetLoopRepeatCount().StoreValue(IntValue(value)); });
}

void ClassicVectorEG::OnChildValueChanged(Object* child, int changeMode)
{
    // The base class handles the change first. The child is then recognised by its address; the
    // name and the two volume settings match no branch, as nothing in the generator depends on
    // them.
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child == &timeTempoMode)
        ApplyTimeTempoMode();
    else if (child == &loopType)
        ApplyLoopType(loopType.GetStoredValue());
    else if (child == &loopRepeatCount)
        ApplyLoopRepeatCount(loopRepeatCount.GetStoredValue());
}

void ClassicVectorEG::WriteToMessage(TavuProtocolMessage::ClassicVectorEG& message) const
{
    message.set_name(name.GetStoredValue());
    IntParameter::WriteToMessage(timeTempoMode, *message.mutable_mode());
    IntParameter::WriteToMessage(loopType, *message.mutable_loop_type());
    IntParameter::WriteToMessage(loopRepeatCount, *message.mutable_loop_repeat_count());
    BoolParameter::WriteToMessage(volumeControl, *message.mutable_volume_control());
    IntParameter::WriteToMessage(volumeMode, *message.mutable_volume_mode());
    WriteGeneratorMessage(*message.mutable_rhythmic_step_generator());
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    // The field is set only when there is an id, so a message without one stays distinguishable
    // from a copied sound.
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
}

void ClassicVectorEG::ReadFromMessage(const TavuProtocolMessage::ClassicVectorEG& message)
{
    name.SetValue(TextValue(message.name()), kChangeModeDirect);
    // Without a stored generator the default message is read instead, so that the lanes do not
    // keep what they held before the load.
    ReadGeneratorMessage(message.has_rhythmic_step_generator()
                             ? message.rhythmic_step_generator()
                             : TavuProtocolMessage::RhythmicStepGenerator::default_instance());
    // Read after the generator: a changed setting is applied over what the stored
    // generator held.
    IntParameter::ReadFromMessage(timeTempoMode, message.mode());
    IntParameter::ReadFromMessage(loopType, message.loop_type());
    IntParameter::ReadFromMessage(loopRepeatCount, message.loop_repeat_count());
    BoolParameter::ReadFromMessage(volumeControl, message.volume_control());
    IntParameter::ReadFromMessage(volumeMode, message.volume_mode());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
}

void ClassicVectorEG::WriteToKindMessage(google::protobuf::Message& message) const
{
    // A message of another type is left untouched.
    if (auto* typed = dynamic_cast<TavuProtocolMessage::ClassicVectorEG*>(&message))
        WriteToMessage(*typed);
}

void ClassicVectorEG::ReadFromKindMessage(const google::protobuf::Message* message)
{
    // A null message or one of another type loads the defaults, so this call resets the envelope
    // rather than leaving it as it was.
    auto* typed = message != nullptr ? dynamic_cast<const TavuProtocolMessage::ClassicVectorEG*>(message) : nullptr;
    ReadFromMessage(typed != nullptr ? *typed : TavuProtocolMessage::ClassicVectorEG::default_instance());
}

} // namespace Corvane
