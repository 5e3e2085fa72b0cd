// The walkers over stored messages that rewrite multisample references through a remap
// table, and the listing of a performance's references; patch data reaches them through
// the voice model of the patch's type, here a model whose patch data is one stored set.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "MultiSampleReferenceRemapping.h"
#include "ObjectId.h"
#include "SubRate/Components/VylPianoType/VylPianoType.pb.h"
#include "VoiceModelBase.h"
#include "VoiceModelManager.h"

namespace Corvane {
namespace {

// The number goes into the first group alone, so Numbered(1) and Numbered(2) differ only in their
// first eight hex digits.
Poco::UUID Numbered(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-000000000000", n);
    return Poco::UUID(text);
}

// Gives the 16 raw bytes in which the messages store a UUID. The string gets its full size first
// because copyTo writes through the pointer and can't grow it.
std::string Bytes(const Poco::UUID& uuid)
{
    std::string bytes(16, '\0');
    uuid.copyTo(&bytes[0]);
    return bytes;
}

// The zone must hold a multisample reference with a full UUID, since copyFrom reads 16 bytes from
// it.
Poco::UUID UuidAt(const TavuProtocolMessage::MultiSampleSet& set, int zone)
{
    Poco::UUID uuid;
    uuid.copyFrom(set.velocity_zone(zone).multisample_reference().uuid().data());
    return uuid;
}

// The channel is set as well, so that a test can see whether a remap leaves the rest of the
// reference alone.
void AddZone(TavuProtocolMessage::MultiSampleSet& set, const Poco::UUID& uuid)
{
    auto* reference = set.add_velocity_zone()->mutable_multisample_reference();
    reference->set_uuid(Bytes(uuid));
    reference->set_channel_select(TavuProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT);
}

// The report line for one rewritten reference, with its newline, so that tests can join lines and
// compare a whole report exactly.
std::string Remapped(const Poco::UUID& from, const Poco::UUID& to)
{
    return "Remapped '" + from.toString() + "' to '" + to.toString() + "'\n";
}

// The line for a UUID that the table lacks. Such a reference adds to the report but not to the
// count of remapped ones.
std::string Unknown(const Poco::UUID& uuid)
{
    return "ERROR: Unable to remap unknown sample reference '" + uuid.toString() + "'\n";
}

// A voice model whose patch data is one stored multisample set.
class SetPatchModel : public VoiceModelBase
{
public:
    // The number agrees with the one that SetPatchTypeId makes the id from; change both together.
    explicit SetPatchModel(const ObjectId& id) : VoiceModelBase(id, 77) {}
    const char* GetName() const override { return "Set Patch"; }
    int32_t RemapMultiSampleReferences(std::string& data, const MultiSampleRemapTable& table,
                                       std::string& report) override
    {
        // Patch data is bytes while the walker takes a message, so the set is parsed, remapped and
        // serialized again. The data is written back even when the count is 0.
        TavuProtocolMessage::MultiSampleSet set;
        set.ParseFromString(data);
        const int32_t count = RemapMultiSampleSetReferences(set, table, report);
        data = set.SerializeAsString();
        return count;
    }
    void CollectMultiSampleSets(const std::string& data,
                                std::vector<TavuProtocolMessage::MultiSampleSet>& sets) const override
    {
        // Adds one set for each call and parses into it in place; sets collected earlier stay in
        // the vector.
        sets.emplace_back();
        sets.back().ParseFromString(data);
    }
};

const std::string& SetPatchTypeId()
{
    // The initializer of a local static runs once, so the model is registered a single time
    // however many tests ask for the id. Asking for the id is also what registers the model, so a
    // program built with it finds its model in the manager.
    static const std::string id = [] {
        const ObjectId model = MakeVoiceModelId(77);
        VoiceModelManager::GetInstance()->Register(std::make_unique<SetPatchModel>(model));
        return Bytes(model.ToUuid());
    }();
    return id;
}

// Each set becomes one patch, in order, and they all get the same type; a test that needs a
// different type changes the patch afterwards.
TavuProtocolMessage::Program ProgramOf(const std::vector<TavuProtocolMessage::MultiSampleSet>& patches,
                                       const std::string& typeId)
{
    TavuProtocolMessage::Program program;
    for (const auto& set : patches) {
        auto* patch = program.add_patch();
        patch->set_type_uuid(typeId);
        patch->set_data(set.SerializeAsString());
    }
    return program;
}

const Poco::UUID kOld = Numbered(1);
const Poco::UUID kNew = Numbered(2);
const Poco::UUID kSame = Numbered(3);
const Poco::UUID kUnknown = Numbered(4);
// Covers the three outcomes of a lookup: kOld maps to another UUID, kSame maps to itself and
// kUnknown is absent. The constants above are initialized in the order written, so the table has
// to come after them.
const MultiSampleRemapTable kTable = {{kOld, kNew}, {kSame, kSame}};

TEST(RemapSampleReference, RewritesKnownReferencesOnly)
{
    struct Case
    {
        Poco::UUID from;
        int32_t count;
        Poco::UUID after;
        std::string report;
    };
    // Each row holds the UUID before, the count, the UUID after and the report. Mapping to the
    // same UUID counts 0 and reports nothing, while an unknown UUID stays as it is and leaves an
    // error line.
    const Case cases[] = {
        {kOld, 1, kNew, Remapped(kOld, kNew)}, {kSame, 0, kSame, ""}, {kUnknown, 0, kUnknown, Unknown(kUnknown)}};
    for (const Case& c : cases) {
        TavuProtocolMessage::SampleReference reference;
        reference.set_uuid(Bytes(c.from));
        reference.set_channel_select(TavuProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
        std::string report;
        EXPECT_EQ(RemapSampleReference(reference, kTable, report), c.count);
        EXPECT_EQ(reference.uuid(), Bytes(c.after));
        EXPECT_EQ(reference.channel_select(), TavuProtocolMessage::SampleReference::CHANNEL_SELECT_RIGHT);
        EXPECT_EQ(report, c.report);
    }
}

TEST(RemapMultiSampleSet, ZonesInOrderAndWaveSequencesSkipped)
{
    TavuProtocolMessage::MultiSampleSet set;
    AddZone(set, kOld);
    // A wave sequencer zone has no reference to remap. It sits between the two others to show that
    // the walk goes on past it.
    set.add_velocity_zone()->mutable_wave_sequencer();
    AddZone(set, kUnknown);
    std::string report;
    // Of three zones only the first counts: the second is skipped and the third is reported as
    // unknown, which adds 0.
    EXPECT_EQ(RemapMultiSampleSetReferences(set, kTable, report), 1);
    EXPECT_EQ(report, Remapped(kOld, kNew) + Unknown(kUnknown));
    EXPECT_EQ(UuidAt(set, 0), kNew);
    EXPECT_EQ(set.velocity_zone(0).multisample_reference().channel_select(),
              TavuProtocolMessage::SampleReference::CHANNEL_SELECT_LEFT);
    EXPECT_TRUE(set.velocity_zone(1).has_wave_sequencer());
}

// Eight sets get one kOld zone each, and seven of them are rewritten for a count of 7. The eighth,
// the alternate set of the mechanical noise, still holds kOld afterwards.
TEST(RemapPianoType, NineSetsAndNotTheMechanicalNoiseAlternate)
{
    TavuProtocolMessage::VylPianoType piano;
    AddZone(*piano.mutable_osc()->mutable_multi_sample_set(), kOld);
    AddZone(*piano.mutable_osc()->mutable_alternate_multi_sample_set(), kOld);
    AddZone(*piano.mutable_resonance_osc()->mutable_alternate_multi_sample_set(), kOld);
    AddZone(*piano.mutable_note_release_osc()->mutable_multi_sample_set(), kOld);
    AddZone(*piano.mutable_mechanical_noise_osc()->mutable_multi_sample_set(), kOld);
    AddZone(*piano.mutable_mechanical_noise_osc()->mutable_alternate_multi_sample_set(), kOld);
    AddZone(*piano.mutable_damper_noise_osc()->mutable_multi_sample_set_on(), kOld);
    AddZone(*piano.mutable_damper_noise_osc()->mutable_multi_sample_set_off(), kOld);
    std::string report;
    EXPECT_EQ(RemapPianoTypeReferences(piano, kTable, report), 7);
    EXPECT_EQ(UuidAt(piano.mechanical_noise_osc().alternate_multi_sample_set(), 0), kOld);
    EXPECT_EQ(UuidAt(piano.damper_noise_osc().multi_sample_set_off(), 0), kNew);
}

TEST(RemapProgram, PatchesGoToTheirVoiceModel)
{
    TavuProtocolMessage::MultiSampleSet set;
    AddZone(set, kOld);
    AddZone(set, kSame);
    TavuProtocolMessage::Program program = ProgramOf({set, set}, SetPatchTypeId());
    // A type no model has is played by "Off", which leaves its data alone.
    program.mutable_patch(1)->set_type_uuid(std::string(16, 'u'));
    std::string report;
    // Patch 0 gives 1 for kOld and 0 for kSame, and patch 1 gives 0, so the report has a single
    // line too.
    EXPECT_EQ(RemapProgramReferences(program, kTable, report), 1);
    EXPECT_EQ(report, Remapped(kOld, kNew));
    TavuProtocolMessage::MultiSampleSet rewritten;
    rewritten.ParseFromString(program.patch(0).data());
    EXPECT_EQ(UuidAt(rewritten, 0), kNew);
    EXPECT_EQ(UuidAt(rewritten, 1), kSame);
    // Compares the serialized bytes, so even a rewrite to the same UUIDs in another encoding would
    // show.
    EXPECT_EQ(program.patch(1).data(), set.SerializeAsString());
}

// The audio track comes first so that the instrument track has index 1. Numbering that counted
// instrument tracks alone would give 0 and show up in the listing.
TavuProtocolMessage::Performance AudioThenInstrumentTrack(const TavuProtocolMessage::Program& program)
{
    TavuProtocolMessage::Performance performance;
    performance.add_track()->mutable_audio_track();
    *performance.add_track()->mutable_instrument_track()->mutable_program() = program;
    return performance;
}

TEST(RemapPerformance, InstrumentTracksOnly)
{
    TavuProtocolMessage::MultiSampleSet set;
    AddZone(set, kOld);
    TavuProtocolMessage::Performance performance = AudioThenInstrumentTrack(ProgramOf({set, set}, SetPatchTypeId()));
    performance.add_track()->mutable_instrument_track(); // no program: contributes nothing
    std::string report;
    // Two patches with one kOld zone each give 1 + 1; the audio track and the track without a
    // program add nothing.
    EXPECT_EQ(RemapPerformanceReferences(performance, kTable, report), 2);
    TavuProtocolMessage::MultiSampleSet rewritten;
    rewritten.ParseFromString(performance.track(1).instrument_track().program().patch(1).data());
    EXPECT_EQ(UuidAt(rewritten, 0), kNew);
}

TEST(ListPerformanceMultiSamples, LinesNameTrackPatchAndZone)
{
    TavuProtocolMessage::MultiSampleSet first;
    AddZone(first, kOld);
    TavuProtocolMessage::MultiSampleSet second;
    second.add_velocity_zone()->mutable_wave_sequencer();
    AddZone(second, kUnknown);
    const TavuProtocolMessage::Performance performance =
        AudioThenInstrumentTrack(ProgramOf({first, second}, SetPatchTypeId()));
    const MultiSampleNameMap names = {{kOld, "Grand Piano"}};
    std::string report;
    // Both references count, with or without a name in the map; the wave sequencer zone doesn't.
    EXPECT_EQ(ListPerformanceMultiSamples(performance, names, report), 2);
    // The numbers are positions from 0, with skipped entries included: the audio track makes this
    // Track 1, and the wave sequencer at zone 0 of the second patch puts kUnknown at Zone 1.
    EXPECT_EQ(report, "Track 1, Patch 0, Zone 0: Grand Piano\n"
                      "Track 1, Patch 1, Zone 1: Unable to find sample reference in name map '"
                          + kUnknown.toString() + "'\n");
}

} // namespace
} // namespace Corvane
