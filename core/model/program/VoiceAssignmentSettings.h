#pragma once

#include "Chord.h"
#include "DiscreteRange.h"
#include "Parameter.h"
#include "ServerObject.h"

#include "Bank/VoiceAssignmentSettings.pb.h"

namespace Corvane {

// How a program's notes become voices ("Voice Assign"): poly or mono with priority,
// legato and single trigger, the note limit, unison, a chord on every key and a hold
// over a key range. Stored inside the program.
class VoiceAssignmentSettings : public ServerObject
{
public:
    explicit VoiceAssignmentSettings(const char* name = "Voice Assign");
    ~VoiceAssignmentSettings() override;

    // Mono, unless the owning performance's chord processor plays chords.
    bool IsEffectivelyMono() const;
    // "Max # of Notes" for poly play, "Mono Legato" and "Mono Priority" for mono play.
    void UpdateEnablement();
    void SetMonoPriorityChoice(bool withDuo);

    void OnChildValueChanged(Object* child, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::VoiceAssignmentSettings& message) const;
    void ReadFromMessage(const TavuProtocolMessage::VoiceAssignmentSettings& message);

    BoolParameter& GetStealingPriority() { return stealingPriority; }
    IntParameter& GetMode() { return mode; }
    BoolParameter& GetSingleTrigger() { return singleTrigger; }
    IntParameter& GetMaxNumNotes() { return maxNumNotes; }
    BoolParameter& GetMonoLegato() { return monoLegato; }
    IntParameter& GetMonoPriority() { return monoPriority; }
    IntParameter& GetNumUnisonVoices() { return numUnisonVoices; }
    IntParameter& GetUnisonDetune() { return unisonDetune; }
    IntParameter& GetUnisonThickness() { return unisonThickness; }
    IntParameter& GetUnisonStereoSpread() { return unisonStereoSpread; }
    Chord& GetChord() { return chord; }
    const Chord& GetChord() const { return chord; }
    BoolParameter& GetChordMode() { return chordMode; }
    BoolParameter& GetHold() { return hold; }
    DiscreteRange& GetHoldRange() { return holdRange; }

private:
    BoolParameter stealingPriority;
    IntParameter mode;
    BoolParameter singleTrigger;
    IntParameter maxNumNotes;
    BoolParameter monoLegato;
    IntParameter monoPriority;
    IntParameter numUnisonVoices;
    IntParameter unisonDetune;
    IntParameter unisonThickness;
    IntParameter unisonStereoSpread;
    Chord chord;
    BoolParameter chordMode;
    BoolParameter hold;
    DiscreteRange holdRange;
};

} // namespace Corvane
