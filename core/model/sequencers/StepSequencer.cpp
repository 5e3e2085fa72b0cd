/*
 * Sets up a rhythmic step generator as a step sequencer and carries it to and from its protobuf
 * message. The constructor fixes which lane types may be present and adds the first value lane.
 * The kind-message methods take an untyped message, check its type and pass it to the typed
 * methods, which handle the name, the generator and the identifier of the copied sound.
 */
#include "StepSequencer.h"

#include "DynamicModulator.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

StepSequencer::StepSequencer(ModulationContext* owner, int32_t subRateMultiple, bool voiceLevel)
    : StorableServerObject("Step Sequencer", owner, subRateMultiple, voiceLevel, false)
{
    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    // Closes all lane types first, so that a type not opened below stays unavailable.
    RhythmicStepGeneratorLaneList& lanes = GetLaneList();
    for (int32_t type = 0; type < kNumLaneTypes; ++type)
        lanes.SetTypeLimit(type, 0);
    // Type 0 is never counted against; its limit is only kept.
    lanes.SetTypeLimit(kLaneTypeOff, 16);
    lanes.SetTypeLimit(kLaneTypeStepSequencer, 1);
    lanes.SetTypeLimit(kLaneTypeGate, 1);
    lanes.SetTypeLimit(kLaneTypeShape, 1);
    AddValueLane(kLaneTypeStepSequencer);
}

StepSequencer::~StepSequencer()
{
    NotifyDeletedOnce();
}

// Returns a newly allocated object that the caller has to own; its context comes from the slot.
ModulatorBase* StepSequencer::Create(DynamicModulator& slot, int32_t subRateMultiple, bool voiceLevel)
{
    return new StepSequencer(slot.GetOwnerContext(), subRateMultiple, voiceLevel);
}

const int* StepSequencer::GetDatabaseDataType() const
{
    // Static, so the returned pointer stays valid after the call; the list ends with 0.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER, 0};
    return types;
}

std::string StepSequencer::GetOutputName(int outputIndex) const
{
    return HasOutput(outputIndex) ? " Output" : "";
}

void StepSequencer::WriteToMessage(TavuProtocolMessage::StepSequencer& message) const
{
    message.set_name(name.GetStoredValue());
    WriteGeneratorMessage(*message.mutable_rhythmic_step_generator());
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    // Leaves the field unset when there is no identifier to store.
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
}

void StepSequencer::ReadFromMessage(const TavuProtocolMessage::StepSequencer& message)
{
    name.SetValue(TextValue(message.name()), kChangeModeDirect);
    // Without a generator part the default instance is read, so loading still runs the generator's
    // own read.
    ReadGeneratorMessage(message.has_rhythmic_step_generator()
                             ? message.rhythmic_step_generator()
                             : TavuProtocolMessage::RhythmicStepGenerator::default_instance());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
}

void StepSequencer::WriteToKindMessage(google::protobuf::Message& message) const
{
    // A message of another type is left untouched.
    if (auto* typed = dynamic_cast<TavuProtocolMessage::StepSequencer*>(&message))
        WriteToMessage(*typed);
}

void StepSequencer::ReadFromKindMessage(const google::protobuf::Message* message)
{
    auto* typed = message != nullptr ? dynamic_cast<const TavuProtocolMessage::StepSequencer*>(message) : nullptr;
    // A null pointer or another message type loads the default instance, so the call replaces the
    // present settings and does not keep them.
    ReadFromMessage(typed != nullptr ? *typed : TavuProtocolMessage::StepSequencer::default_instance());
}

} // namespace Corvane
