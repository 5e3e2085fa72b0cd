#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <Poco/UUID.h>

namespace TavuProtocolMessage {
class MultiSampleSet;
class Performance;
class Program;
class VylPianoType;
} // namespace TavuProtocolMessage

namespace Corvane {

// Old multisample UUID to the UUID that replaces it.
using MultiSampleRemapTable = std::map<Poco::UUID, Poco::UUID>;

// Each rewrites the multisample references of one stored message through the table and
// answers how many it replaced. Per reference met, the log gets "Remapped 'old' to 'new'"
// or, for a UUID the table does not hold, "ERROR: Unable to remap unknown sample
// reference 'uuid'"; a reference that maps to itself is left alone silently.
int32_t RemapMultiSampleSetReferences(TavuProtocolMessage::MultiSampleSet& set, const MultiSampleRemapTable& table,
                                      std::string& log);
// The nine multisample sets of a piano type: main and alternate set of the oscillator,
// the resonance and the note-release oscillators, the mechanical noise's set and the
// damper noise's on and off sets.
int32_t RemapPianoTypeReferences(TavuProtocolMessage::VylPianoType& pianoType, const MultiSampleRemapTable& table,
                                 std::string& log);
// Every patch whose voice model has a remapper (below); other patches stay as they are.
int32_t RemapProgramReferences(TavuProtocolMessage::Program& program, const MultiSampleRemapTable& table,
                               std::string& log);
// The program of every instrument track, in track order.
int32_t RemapPerformanceReferences(TavuProtocolMessage::Performance& performance,
                                   const MultiSampleRemapTable& table, std::string& log);

// A patch's data is its voice model's own form, so only the voice model can rewrite the
// references in it. A sample-playing voice model registers its rewriter here under its
// 16-byte type id (VoiceModelPatch.type_uuid); null removes it.
using PatchReferenceRemapper =
    std::function<int32_t(std::string& patchData, const MultiSampleRemapTable& table, std::string& log)>;
void SetPatchReferenceRemapper(const std::string& voiceModelTypeId, PatchReferenceRemapper remapper);

} // namespace Corvane
