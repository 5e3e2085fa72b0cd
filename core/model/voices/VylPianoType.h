/*
 * Declares the piano voice as one storable object that owns all its parts by value. The accessors
 * hand out references to those parts, which stay valid for as long as the piano type lives.
 * Loading a sound rewrites the parts in place through ReadFromMessage, so such references survive
 * it, except those to individual modulators, which are deleted and read anew.
 */
#pragma once

#include <cstdint>

#include "AmpEnvelope.h"
#include "DatabaseObject.h"
#include "ObjectGroups.h"
#include "Parameter.h"
#include "PcmOsc.h"
#include "StorableServerObject.h"
#include "VYLFilter.h"
#include "VoiceAmp.h"
#include "VoiceModulators.h"
#include "VylDamperNoiseOsc.h"
#include "VylOsc.h"

#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"

namespace Corvane {

class EngineContext;

using VylPianoTypeBase = StorableServerObject<TavuProtocolMessage::VylPianoType, DatabaseObject<ServerObject>, 0>;

// The stored description of an acoustic piano voice: the sets that play its strings,
// resonance, key-release, action and pedal noises, its amp envelope, tone filter, trims and
// per-note string resonance levels. Every piano type takes its enabled state from the
// process-wide piano-type-edit switch.
class VylPianoType : public VylPianoTypeBase
{
public:
    // Sizes the group and also sets how many levels are written to a message.
    static constexpr int kNumStringResonanceLevels = 17;
    // Serves both as the parameter's default and as the value for messages that lack the field.
    static constexpr int32_t kDefaultLastNoteWithDamper = 91;
    static constexpr int32_t kDefaultResonanceLevel = 100;

    using StringResonanceLevels = FixedSizeObjectGroup<IntParameter, kNumStringResonanceLevels>;

    // A null context is allowed; GetContext then asks the base class.
    explicit VylPianoType(const char* name = "Piano Type", EngineContext* context = nullptr);
    ~VylPianoType() override;

    std::string GetTypeName() const override { return "VylPianoType"; }
    EngineContext* GetContext() const override;
    // The cast is needed because this const method has to return a context that can be modified.
    ModulationContext* GetModulationContext() const override { return const_cast<VoiceModulators*>(&modulators); }
    const int* GetDatabaseDataType() const override;
    void WriteToMessage(TavuProtocolMessage::VylPianoType& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VylPianoType& message) override;

    // Playing the piano type holds the start data of its oscillators' sets.
    void AcquireSampleData(PoolObject::LoadStatusListener* listener, bool force);
    void ReleaseSampleData();

    VoiceModulators& GetVoiceModulators() { return modulators; }
    VylOsc& GetPianoOsc() { return pianoOsc; }
    VylOsc& GetResonanceOsc() { return resonanceOsc; }
    VylOsc& GetNoteReleaseOsc() { return noteReleaseOsc; }
    PcmOsc& GetMechanicalNoiseOsc() { return mechanicalNoiseOsc; }
    VylDamperNoiseOsc& GetDamperNoiseOsc() { return damperNoiseOsc; }
    StringResonanceLevels& GetStringResonanceLevels() { return stringResonanceLevels; }
    VYLFilter& GetFilter() { return filter; }
    VylVoiceAmp& GetAmp() { return amp; }
    VylAmpEG& GetAmpEG() { return ampEG; }
    IntParameter& GetKeybedSize() { return keybedSize; }
    IntParameter& GetResonanceAttack() { return resonanceAttack; }
    IntParameter& GetResonanceRelease() { return resonanceRelease; }
    IntParameter& GetRepedalScale() { return repedalScale; }
    IntParameter& GetDamperResonanceTrim() { return damperResonanceTrim; }
    IntParameter& GetMechanicalNoiseTrim() { return mechanicalNoiseTrim; }
    IntParameter& GetNoteReleaseTrim() { return noteReleaseTrim; }
    IntParameter& GetDamperDownNoiseTrim() { return damperDownNoiseTrim; }
    IntParameter& GetDamperUpNoiseTrim() { return damperUpNoiseTrim; }
    IntParameter& GetDamperResonanceTrimUnaCorda() { return damperResonanceTrimUnaCorda; }
    IntParameter& GetNoteReleaseTrimUnaCorda() { return noteReleaseTrimUnaCorda; }
    IntParameter& GetLastNoteWithDamper() { return lastNoteWithDamper; }
    IntParameter& GetOutputSelect() { return outputSelect; }

private:
    // Not owned: the destructor leaves it alone.
    EngineContext* context;
    // Must stay declared before amp and ampEG. They are constructed with its address, and the
    // reverse order of destruction lets it outlive them.
    VoiceModulators modulators;
    VylOsc pianoOsc;
    VylOsc resonanceOsc;
    VylOsc noteReleaseOsc;
    // A plain PcmOsc, so unlike the three above it has no una corda set.
    PcmOsc mechanicalNoiseOsc;
    VylDamperNoiseOsc damperNoiseOsc;
    StringResonanceLevels stringResonanceLevels;
    VYLFilter filter;
    VylVoiceAmp amp;
    VylAmpEG ampEG;
    // The constructor registers these parameters by address.
    IntParameter keybedSize;
    IntParameter resonanceAttack;
    IntParameter resonanceRelease;
    IntParameter repedalScale;
    IntParameter damperResonanceTrim;
    IntParameter mechanicalNoiseTrim;
    IntParameter noteReleaseTrim;
    IntParameter damperDownNoiseTrim;
    IntParameter damperUpNoiseTrim;
    // Only the damper resonance and note release trims have a separate una corda value.
    IntParameter damperResonanceTrimUnaCorda;
    IntParameter noteReleaseTrimUnaCorda;
    IntParameter lastNoteWithDamper;
    IntParameter outputSelect;
};

} // namespace Corvane
