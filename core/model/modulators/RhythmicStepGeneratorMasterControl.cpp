/*
 * Registers the sequence control and parameters of a generator's master, resolves its duration
 * settings for a voice, and converts the whole to and from the stored protobuf message. The
 * modulated getters only read their own setting, so it is up to the caller to choose between the
 * time and the note with its multiplier. Writing and reading are not exact mirrors: the mode is
 * written as a constant, and a stored duration of zero seconds is replaced on loading.
 */
#include "RhythmicStepGeneratorMasterControl.h"

#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

RhythmicStepGeneratorMasterControl::RhythmicStepGeneratorMasterControl(const char* name, bool loopOnly)
    : StorableServerObject(name),
      sequenceControl("Sequence Control", RhythmicStepGeneratorSubRateParams::kMasterLaneIndex, true, loopOnly)
{
    // The control was built with lane index 6, the slot that the master occupies among a voice
    // block's lane states. It is added ahead of the parameters, which fixes its place in the
    // registration order.
    AddChild(&sequenceControl);
    AddParameter(&nameParameter, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&masterMode, "Master Mode", &GeneratorMasterModeDescriptor, IntValue(0), 1);
    AddParameter(&durationTime, "Master Duration Time", &MasterDurationDescriptor, IntValue(kDefaultDurationTime), 1);
    AddParameter(&durationNote, "Master Duration Note", &NoteLengthDescriptor, IntValue(kDefaultDurationNote), 1);
    AddParameter(&durationMultiplier, "Master Duration Note Multiplier", &MasterNoteMultiplierDescriptor,
                 IntValue(kDefaultMultiplier), 1);
    masterMode.SetEnabled(false);
}

RhythmicStepGeneratorMasterControl::~RhythmicStepGeneratorMasterControl()
{
    NotifyDeletedOnce();
    // The sequence control and the parameters are members, destroyed as soon as this body ends and
    // before the base destructor runs. Detaching them here keeps the base from holding pointers to
    // dead objects.
    RemoveChildren(0, GetNumChildren(), false);
}

const int* RhythmicStepGeneratorMasterControl::GetDatabaseDataType() const
{
    // Static storage keeps the returned pointer valid after the call; the 0 marks the end, as the
    // bare pointer carries no length.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL,
                                0};
    return types;
}

int32_t RhythmicStepGeneratorMasterControl::GetModulatedDurationTime(const ModulationSourceData* vector,
                                                                     int32_t voice) const noexcept
{
    return MasterDurationDescriptor.GetModulatedValue(durationTime, vector, voice);
}

int32_t RhythmicStepGeneratorMasterControl::GetModulatedDurationNote(const ModulationSourceData* vector,
                                                                     int32_t voice) const noexcept
{
    // The modulated result has one entry for each of four voices, and the low two bits of the
    // index pick the entry: voice 6 reads entry 2.
    return durationNote.GetModulatedValue(vector)[size_t(voice & 3)];
}

int32_t RhythmicStepGeneratorMasterControl::GetModulatedDurationMultiplier(const ModulationSourceData* vector,
                                                                           int32_t voice) const noexcept
{
    return durationMultiplier.GetModulatedValue(vector)[size_t(voice & 3)];
}

void RhythmicStepGeneratorMasterControl::WriteToMessage(
    TavuProtocolMessage::RhythmicStepGeneratorMasterControl& message) const
{
    message.set_name(TextOfValue(nameParameter.GetValue()));
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
    // Whatever "Master Mode" holds.
    message.mutable_master_mode()->set_value(kStoredMode);
    // Calling the mutable accessor is enough to make the list present in the message, though
    // nothing is added to it.
    message.mutable_master_mode()->mutable_modulation_list();
    FloatParameter::WriteToMessage(durationTime, *message.mutable_master_duration_seconds());
    IntParameter::WriteToMessage(durationNote, *message.mutable_master_duration_base_note());
    IntParameter::WriteToMessage(durationMultiplier, *message.mutable_master_duration_multiplier());
    sequenceControl.WriteToMessage(*message.mutable_master_sequence_control());
}

void RhythmicStepGeneratorMasterControl::ReadFromMessage(
    const TavuProtocolMessage::RhythmicStepGeneratorMasterControl& message)
{
    nameParameter.SetValue(TextValue(message.name()), kChangeModeDirect);
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    IntParameter::ReadFromMessage(masterMode, message.master_mode());
    // The message is const, so the zero check works on a copy. A duration that was never set also
    // reads as 0 and loads as 2 seconds, while 0.5 passes unchanged.
    TavuProtocolMessage::FloatParameter seconds = message.master_duration_seconds();
    if (seconds.value() == 0.0f)
        seconds.set_value(2.0f);
    FloatParameter::ReadFromMessage(durationTime, seconds);
    IntParameter::ReadFromMessage(durationNote, message.master_duration_base_note());
    IntParameter::ReadFromMessage(durationMultiplier, message.master_duration_multiplier());
    sequenceControl.ReadFromMessage(message.master_sequence_control());
}

} // namespace Corvane
