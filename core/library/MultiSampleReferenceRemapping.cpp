/*
 * Replaces the multisample UUIDs inside stored messages according to a table, and can list the
 * ones a performance uses. The remapping functions nest: a performance hands its programs on, a
 * program hands each patch's data to its voice model, and sets and piano types come down to
 * RemapSampleReference for single references. Each adds up the number of references changed and
 * appends to the caller's report without clearing it.
 */
#include "MultiSampleReferenceRemapping.h"

#include <vector>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "ObjectId.h"
#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"
#include "VoiceModelBase.h"
#include "VoiceModelManager.h"

namespace Corvane {

namespace {
Poco::UUID UuidOfBytes(const std::string& bytes)
{
    // Anything but 16 bytes names no multisample: it reads as the null UUID.
    Poco::UUID uuid;
    // copyFrom reads 16 bytes without knowing the buffer's length, so a shorter string must not
    // reach it.
    if (bytes.size() == 16)
        uuid.copyFrom(bytes.data());
    return uuid;
}

// Callers must expect null, for instance when there is no manager, and skip the patch.
VoiceModelBase* ModelOfPatch(const std::string& typeUuid)
{
    VoiceModelManager* manager = VoiceModelManager::GetInstance();
    if (manager == nullptr)
        return nullptr;
    return manager->FindByUuid(ObjectId(UuidOfBytes(typeUuid)));
}
} // namespace

// Returns 1 only if the reference was changed. An unknown UUID adds an error line and gives 0,
// while one that maps to itself gives 0 silently, so a table can list unchanged multisamples to
// avoid errors. Bytes of the wrong length are looked up as the null UUID.
int32_t RemapSampleReference(TavuProtocolMessage::SampleReference& reference, const MultiSampleRemapTable& table,
                             std::string& report)
{
    const Poco::UUID old = UuidOfBytes(reference.uuid());
    const auto found = table.find(old);
    if (found == table.end()) {
        report += "ERROR: Unable to remap unknown sample reference '" + old.toString() + "'\n";
        return 0;
    }
    if (found->second == old)
        return 0;
    // copyTo writes 16 bytes in place, so the string needs its full size beforehand.
    std::string bytes(16, '\0');
    found->second.copyTo(&bytes[0]);
    reference.set_uuid(bytes);
    report += "Remapped '" + old.toString() + "' to '" + found->second.toString() + "'\n";
    return 1;
}

int32_t RemapMultiSampleSetReferences(TavuProtocolMessage::MultiSampleSet& set, const MultiSampleRemapTable& table,
                                      std::string& report)
{
    int32_t count = 0;
    // The has_ test matters because mutable_multisample_reference would create a missing
    // reference, which would then be reported as an unknown null UUID.
    for (auto& zone : *set.mutable_velocity_zone())
        if (zone.has_multisample_reference())
            count += RemapSampleReference(*zone.mutable_multisample_reference(), table, report);
    return count;
}

// Covers nine sets: a main and an alternate one for each of the three oscillators, one for
// mechanical noise and two for damper noise. The mutable_ accessors create parts that are absent;
// their sets have no zones and add nothing to the count.
int32_t RemapPianoTypeReferences(TavuProtocolMessage::VylPianoType& pianoType, const MultiSampleRemapTable& table,
                                 std::string& report)
{
    int32_t count = 0;
    for (TavuProtocolMessage::PcmOsc* osc :
         {pianoType.mutable_osc(), pianoType.mutable_resonance_osc(), pianoType.mutable_note_release_osc()}) {
        count += RemapMultiSampleSetReferences(*osc->mutable_multi_sample_set(), table, report);
        count += RemapMultiSampleSetReferences(*osc->mutable_alternate_multi_sample_set(), table, report);
    }
    count += RemapMultiSampleSetReferences(*pianoType.mutable_mechanical_noise_osc()->mutable_multi_sample_set(), table,
                                           report);
    count += RemapMultiSampleSetReferences(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_on(), table,
                                           report);
    count += RemapMultiSampleSetReferences(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_off(), table,
                                           report);
    return count;
}

// The layout of a patch's data depends on its voice model, so the model does the remapping and
// returns its count. A patch whose model is not found is left as it is, with no line in the
// report.
int32_t RemapProgramReferences(TavuProtocolMessage::Program& program, const MultiSampleRemapTable& table,
                               std::string& report)
{
    int32_t count = 0;
    for (auto& patch : *program.mutable_patch())
        if (VoiceModelBase* model = ModelOfPatch(patch.type_uuid()))
            count += model->RemapMultiSampleReferences(*patch.mutable_data(), table, report);
    return count;
}

int32_t RemapPerformanceReferences(TavuProtocolMessage::Performance& performance, const MultiSampleRemapTable& table,
                                   std::string& report)
{
    int32_t count = 0;
    // Tracks without an instrument track are passed over, as mutable_instrument_track would
    // otherwise add one. With three changes in one track and two in another, the result is 5.
    for (auto& track : *performance.mutable_track())
        if (track.has_instrument_track())
            count += RemapProgramReferences(*track.mutable_instrument_track()->mutable_program(), table, report);
    return count;
}

// Leaves the performance unchanged and returns the number of references met, including those whose
// UUID has no name in the map.
int32_t ListPerformanceMultiSamples(const TavuProtocolMessage::Performance& performance,
                                    const MultiSampleNameMap& names, std::string& report)
{
    int32_t visited = 0;
    // Counted loops, because the positions go into the report, starting at 0.
    for (int t = 0; t < performance.track_size(); ++t) {
        const TavuProtocolMessage::Track& track = performance.track(t);
        if (!track.has_instrument_track())
            continue;
        const TavuProtocolMessage::Program program = track.instrument_track().program();
        for (int p = 0; p < program.patch_size(); ++p) {
            VoiceModelBase* model = ModelOfPatch(program.patch(p).type_uuid());
            if (model == nullptr)
                continue;
            std::vector<TavuProtocolMessage::MultiSampleSet> sets;
            model->CollectMultiSampleSets(program.patch(p).data(), sets);
            // Zone numbers start again for each set, so a patch with two sets can produce two
            // lines that both begin "Track 0, Patch 1, Zone 0: ".
            for (const TavuProtocolMessage::MultiSampleSet& set : sets)
                for (int z = 0; z < set.velocity_zone_size(); ++z) {
                    if (!set.velocity_zone(z).has_multisample_reference())
                        continue;
                    ++visited;
                    const Poco::UUID uuid = UuidOfBytes(set.velocity_zone(z).multisample_reference().uuid());
                    report += "Track " + std::to_string(t) + ", Patch " + std::to_string(p) + ", Zone "
                              + std::to_string(z) + ": ";
                    const auto found = names.find(uuid);
                    if (found != names.end())
                        report += found->second + "\n";
                    else
                        report += "Unable to find sample reference in name map '" + uuid.toString() + "'\n";
                }
        }
    }
    return visited;
}

} // namespace Corvane
