#include "MultiSampleReferenceRemapping.h"

#include <mutex>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"

namespace Corvane {

namespace {
std::mutex remapperMutex;
std::map<std::string, PatchReferenceRemapper>& Remappers()
{
    static std::map<std::string, PatchReferenceRemapper> remappers;
    return remappers;
}
} // namespace

void SetPatchReferenceRemapper(const std::string& voiceModelTypeId, PatchReferenceRemapper remapper)
{
    std::lock_guard<std::mutex> lock(remapperMutex);
    if (remapper)
        Remappers()[voiceModelTypeId] = std::move(remapper);
    else
        Remappers().erase(voiceModelTypeId);
}

int32_t RemapMultiSampleSetReferences(TavuProtocolMessage::MultiSampleSet& set, const MultiSampleRemapTable& table,
                                      std::string& log)
{
    int32_t count = 0;
    for (auto& zone : *set.mutable_velocity_zone()) {
        if (!zone.has_multisample_reference())
            continue;
        TavuProtocolMessage::SampleReference& reference = *zone.mutable_multisample_reference();
        // Sixteen zero bytes, or anything that is no UUID, name no multisample.
        if (reference.uuid().size() != 16)
            continue;
        Poco::UUID uuid;
        uuid.copyFrom(reference.uuid().data());
        if (uuid.isNull())
            continue;
        const auto found = table.find(uuid);
        if (found == table.end()) {
            log += "ERROR: Unable to remap unknown sample reference '" + uuid.toString() + "'\n";
            continue;
        }
        if (found->second == uuid)
            continue;
        std::string bytes(16, '\0');
        found->second.copyTo(&bytes[0]);
        reference.set_uuid(bytes);
        log += "Remapped '" + uuid.toString() + "' to '" + found->second.toString() + "'\n";
        ++count;
    }
    return count;
}

int32_t RemapPianoTypeReferences(TavuProtocolMessage::VylPianoType& pianoType, const MultiSampleRemapTable& table,
                                 std::string& log)
{
    int32_t count = 0;
    for (TavuProtocolMessage::PcmOsc* osc :
         {pianoType.mutable_osc(), pianoType.mutable_resonance_osc(), pianoType.mutable_note_release_osc()}) {
        count += RemapMultiSampleSetReferences(*osc->mutable_multi_sample_set(), table, log);
        count += RemapMultiSampleSetReferences(*osc->mutable_alternate_multi_sample_set(), table, log);
    }
    count += RemapMultiSampleSetReferences(*pianoType.mutable_mechanical_noise_osc()->mutable_multi_sample_set(),
                                           table, log);
    count += RemapMultiSampleSetReferences(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_on(),
                                           table, log);
    count += RemapMultiSampleSetReferences(*pianoType.mutable_damper_noise_osc()->mutable_multi_sample_set_off(),
                                           table, log);
    return count;
}

int32_t RemapProgramReferences(TavuProtocolMessage::Program& program, const MultiSampleRemapTable& table,
                               std::string& log)
{
    int32_t count = 0;
    for (auto& patch : *program.mutable_patch()) {
        PatchReferenceRemapper remapper;
        {
            std::lock_guard<std::mutex> lock(remapperMutex);
            const auto found = Remappers().find(patch.type_uuid());
            if (found != Remappers().end())
                remapper = found->second;
        }
        if (remapper)
            count += remapper(*patch.mutable_data(), table, log);
    }
    return count;
}

int32_t RemapPerformanceReferences(TavuProtocolMessage::Performance& performance,
                                   const MultiSampleRemapTable& table, std::string& log)
{
    int32_t count = 0;
    for (auto& track : *performance.mutable_track())
        if (track.has_instrument_track())
            count += RemapProgramReferences(*track.mutable_instrument_track()->mutable_program(), table, log);
    return count;
}

} // namespace Corvane
