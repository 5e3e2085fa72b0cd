#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <Poco/UUID.h>

namespace TavuProtocolMessage {
class MultiSampleSet;
class Performance;
class Program;
class SampleReference;
class VylPianoType;
} // namespace TavuProtocolMessage

namespace Corvane {

// Old multisample UUID to the UUID that replaces it.
using MultiSampleRemapTable = std::map<Poco::UUID, Poco::UUID>;
// Multisample UUID to its name, for listings.
using MultiSampleNameMap = std::map<Poco::UUID, std::string>;

// Rewrites one reference through the table: 1 when it changed. The report gets
// "Remapped 'old' to 'new'" for a rewrite and "ERROR: Unable to remap unknown sample
// reference 'uuid'" for a UUID the table does not hold; a reference that maps to itself is
// left alone silently. Its channel selection stays.
int32_t RemapSampleReference(TavuProtocolMessage::SampleReference& reference, const MultiSampleRemapTable& table,
                             std::string& report);

// Each rewrites the multisample references of one stored message and answers how many
// it replaced; references are met in stored order.
int32_t RemapMultiSampleSetReferences(TavuProtocolMessage::MultiSampleSet& set, const MultiSampleRemapTable& table,
                                      std::string& report);
// The nine multisample sets of a piano type: main and alternate set of the oscillator,
// the resonance and the note-release oscillators, the mechanical noise's set and the
// damper noise's on and off sets.
int32_t RemapPianoTypeReferences(TavuProtocolMessage::VylPianoType& pianoType, const MultiSampleRemapTable& table,
                                 std::string& report);
// A patch's data is its voice model's own form: each patch is handed to the voice model
// of its type id, which rewrites it in place (the "Off" model of unknown types changes
// nothing).
int32_t RemapProgramReferences(TavuProtocolMessage::Program& program, const MultiSampleRemapTable& table,
                               std::string& report);
// The program of every instrument track, in track order.
int32_t RemapPerformanceReferences(TavuProtocolMessage::Performance& performance, const MultiSampleRemapTable& table,
                                   std::string& report);

// Lists every multisample reference of the performance's instrument tracks, one line
// each: "Track t, Patch p, Zone z: " and the name, or "Unable to find sample reference in
// name map 'uuid'". Answers how many references it met.
int32_t ListPerformanceMultiSamples(const TavuProtocolMessage::Performance& performance,
                                    const MultiSampleNameMap& names, std::string& report);

} // namespace Corvane
