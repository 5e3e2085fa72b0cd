/*
 * Builds the piano voice's tree of oscillators, filter, amp, envelope and parameters, and carries
 * it to and from its stored message. The constructor gives each part its name, range and default,
 * and ends by registering the object; the destructor begins by undoing that. Writing and reading
 * go through the same fields, so a new parameter needs a line in the constructor and in both of
 * them. Sample data is held separately, through an acquire and release pair passed on to the
 * oscillators.
 */
#include "VylPianoType.h"

#include "EffectDescriptors.h"
#include "PianoTypeEditSwitch.h"
#include "SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

namespace {

// The closing 0 marks the end, since GetDatabaseDataType hands out a bare pointer without a count.
const int kPianoTypeDataTypes[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_PIANO_TYPE, 0};

} // namespace

// The amp and its envelope receive the address of the modulators here, which works because members
// are built in declaration order and the modulators are declared first.
VylPianoType::VylPianoType(const char* name, EngineContext* engineContext)
    : VylPianoTypeBase(name),
      context(engineContext),
      modulators("Voice Modulators", *this),
      pianoOsc("Piano Osc"),
      resonanceOsc("Resonance Osc"),
      noteReleaseOsc("Note Release Osc"),
      mechanicalNoiseOsc("Mechanical Noise Osc"),
      damperNoiseOsc("Damper Noise Osc"),
      stringResonanceLevels("String Resonance Levels"),
      filter("Filter"),
      amp(&modulators, "Amp", 100, true, nullptr),
      ampEG(&modulators, 1, "Amp EG", nullptr)
{
    modulators.AttachToPianoType();
    AddChild(&pianoOsc);
    AddChild(&resonanceOsc);
    AddChild(&noteReleaseOsc);
    AddChild(&mechanicalNoiseOsc);
    AddChild(&damperNoiseOsc);
    AddChild(&stringResonanceLevels);
    // Passing each level its own name back keeps the name the group gave it, while the range
    // becomes a percentage and the default 100.
    for (int i = 0; i < kNumStringResonanceLevels; ++i)
        stringResonanceLevels[i].Init(stringResonanceLevels[i].GetName(), &PercentUnsignedDescriptor,
                                      IntValue(kDefaultResonanceLevel), 1);
    AddChild(&filter);
    AddChild(&amp);
    AddChild(&ampEG);
    AddParameter(&keybedSize, "Keybed Size", &KeybedSizeDescriptor, IntValue(0), 1);
    AddParameter(&resonanceAttack, "Resonance Attack", &PercentUnsignedDescriptor, IntValue(40), 1);
    AddParameter(&resonanceRelease, "Resonance Release", &PercentUnsignedDescriptor, IntValue(30), 1);
    AddParameter(&repedalScale, "Repedal Scale", &PercentUnsignedDescriptor, IntValue(50), 1);
    AddParameter(&damperResonanceTrim, "Damper Resonance Trim", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&mechanicalNoiseTrim, "Mechanical Noise Trim", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&noteReleaseTrim, "Note Release Trim", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&damperDownNoiseTrim, "Damper Down Noise Trim", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&damperUpNoiseTrim, "Damper Up Noise Trim", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&damperResonanceTrimUnaCorda, "Damper Resonance Trim Una Corda", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&noteReleaseTrimUnaCorda, "Note Release Trim Una Corda", &TrimDescriptor, IntValue(0), 1);
    AddParameter(&lastNoteWithDamper, "Last Note With Damper", &LastDamperNoteDescriptor,
                 IntValue(kDefaultLastNoteWithDamper), 1);
    AddParameter(&outputSelect, "Output Select", &OutputSelectDescriptor, IntValue(0), 1);
    // Comes last, so that the piano type is registered only once all its children and parameters
    // are in place.
    RegisterPianoType(this);
}

VylPianoType::~VylPianoType()
{
    // Taken off the register before anything is torn down, so it can no longer be reached there
    // half destroyed. The modulators are then detached while the amp and envelope that point to
    // them still exist.
    UnregisterPianoType(this);
    modulators.Detach();
    NotifyDeletedOnce();
}

EngineContext* VylPianoType::GetContext() const
{
    // A context given at construction wins; without one the base class supplies it.
    return context != nullptr ? context : VylPianoTypeBase::GetContext();
}

const int* VylPianoType::GetDatabaseDataType() const
{
    return kPianoTypeDataTypes;
}

void VylPianoType::WriteToMessage(TavuProtocolMessage::VylPianoType& message) const
{
    modulators.GetModulatorList().WriteModulators(*message.mutable_voice_modulator());
    pianoOsc.WriteToMessage(*message.mutable_osc());
    resonanceOsc.WriteToMessage(*message.mutable_resonance_osc());
    noteReleaseOsc.WriteToMessage(*message.mutable_note_release_osc());
    mechanicalNoiseOsc.WriteToMessage(*message.mutable_mechanical_noise_osc());
    damperNoiseOsc.WriteToMessage(*message.mutable_damper_noise_osc());
    // The loop below appends, so a message that is used twice would otherwise hold 34 levels, with
    // the old ones first.
    message.clear_string_resonance_tone_level_percent();
    for (int i = 0; i < kNumStringResonanceLevels; ++i)
        FloatParameter::WriteToMessage(stringResonanceLevels[i], *message.add_string_resonance_tone_level_percent());
    filter.WriteToMessage(*message.mutable_filter());
    amp.WriteToMessage(*message.mutable_amp());
    ampEG.WriteToMessage(*message.mutable_amp_eg());
    IntParameter::WriteToMessage(keybedSize, *message.mutable_keybed_size());
    // Percentages and decibel trims are int parameters stored through FloatParameter's conversion,
    // while the keybed size, last damper note and output selection use IntParameter's. Reading
    // must use the same conversion for each field.
    FloatParameter::WriteToMessage(resonanceAttack, *message.mutable_resonance_attack_percent());
    FloatParameter::WriteToMessage(resonanceRelease, *message.mutable_resonance_release_percent());
    FloatParameter::WriteToMessage(repedalScale, *message.mutable_resonance_repedal_scale_percent());
    FloatParameter::WriteToMessage(damperResonanceTrim, *message.mutable_damper_resonance_trim_db());
    FloatParameter::WriteToMessage(mechanicalNoiseTrim, *message.mutable_mechanical_noise_trim_db());
    FloatParameter::WriteToMessage(noteReleaseTrim, *message.mutable_note_release_trim_db());
    FloatParameter::WriteToMessage(damperDownNoiseTrim, *message.mutable_damper_down_noise_trim_db());
    FloatParameter::WriteToMessage(damperUpNoiseTrim, *message.mutable_damper_up_noise_trim_db());
    FloatParameter::WriteToMessage(damperResonanceTrimUnaCorda, *message.mutable_damper_resonance_trim_una_corda_db());
    FloatParameter::WriteToMessage(noteReleaseTrimUnaCorda, *message.mutable_note_release_trim_una_corda_db());
    IntParameter::WriteToMessage(lastNoteWithDamper, *message.mutable_last_note_with_damper());
    IntParameter::WriteToMessage(outputSelect, *message.mutable_output_select());
}

void VylPianoType::ReadFromMessage(const TavuProtocolMessage::VylPianoType& message)
{
    VoiceModulatorList& list = modulators.GetModulatorList();
    // The matrix is cleared while the old modulators still exist, then they are deleted. The list
    // must be empty before the stored modulators are read, or the old ones would stay beside them.
    modulators.ClearModulationMatrix();
    if (list.GetNumChildren() > 0)
        list.DeleteAllChildObjects();
    list.ReadModulators(message.voice_modulator());
    pianoOsc.ReadFromMessage(message.osc());
    resonanceOsc.ReadFromMessage(message.resonance_osc());
    noteReleaseOsc.ReadFromMessage(message.note_release_osc());
    mechanicalNoiseOsc.ReadFromMessage(message.mechanical_noise_osc());
    damperNoiseOsc.ReadFromMessage(message.damper_noise_osc());
    // The message may hold fewer or more levels than the piano type. With 10 stored, levels 0 to 9
    // are read and 10 to 16 are set to 100, so no value of the previous sound survives; entries
    // from the eighteenth on are ignored.
    const int stored = message.string_resonance_tone_level_percent_size();
    for (int i = 0; i < kNumStringResonanceLevels; ++i) {
        if (i < stored)
            FloatParameter::ReadFromMessage(stringResonanceLevels[i], message.string_resonance_tone_level_percent(i));
        else
            stringResonanceLevels[i].SetValue(IntValue(kDefaultResonanceLevel), kChangeModeDirect);
    }
    filter.ReadFromMessage(message.filter());
    amp.ReadFromMessage(message.amp());
    ampEG.ReadFromMessage(message.amp_eg());
    IntParameter::ReadFromMessage(keybedSize, message.keybed_size());
    FloatParameter::ReadFromMessage(resonanceAttack, message.resonance_attack_percent());
    FloatParameter::ReadFromMessage(resonanceRelease, message.resonance_release_percent());
    FloatParameter::ReadFromMessage(repedalScale, message.resonance_repedal_scale_percent());
    FloatParameter::ReadFromMessage(damperResonanceTrim, message.damper_resonance_trim_db());
    FloatParameter::ReadFromMessage(mechanicalNoiseTrim, message.mechanical_noise_trim_db());
    FloatParameter::ReadFromMessage(noteReleaseTrim, message.note_release_trim_db());
    FloatParameter::ReadFromMessage(damperDownNoiseTrim, message.damper_down_noise_trim_db());
    FloatParameter::ReadFromMessage(damperUpNoiseTrim, message.damper_up_noise_trim_db());
    FloatParameter::ReadFromMessage(damperResonanceTrimUnaCorda, message.damper_resonance_trim_una_corda_db());
    FloatParameter::ReadFromMessage(noteReleaseTrimUnaCorda, message.note_release_trim_una_corda_db());
    // A message without this field, the default instance included, sets note 91 instead of the
    // value an empty field would read as.
    if (&message == &TavuProtocolMessage::VylPianoType::default_instance() || !message.has_last_note_with_damper())
        lastNoteWithDamper.SetValue(IntValue(kDefaultLastNoteWithDamper), kChangeModeDirect);
    else
        IntParameter::ReadFromMessage(lastNoteWithDamper, message.last_note_with_damper());
    IntParameter::ReadFromMessage(outputSelect, message.output_select());
}

// Calls do not nest. The string, resonance and release oscillators ignore a second acquire, so
// after two acquires the first release already lets their data go.
void VylPianoType::AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force)
{
    pianoOsc.AcquireSampleData(listener, force);
    resonanceOsc.AcquireSampleData(listener, force);
    noteReleaseOsc.AcquireSampleData(listener, force);
    mechanicalNoiseOsc.AcquireSampleData(listener, force);
}

void VylPianoType::ReleaseSampleData()
{
    pianoOsc.ReleaseSampleData();
    resonanceOsc.ReleaseSampleData();
    noteReleaseOsc.ReleaseSampleData();
    mechanicalNoiseOsc.ReleaseSampleData();
}

} // namespace Corvane
