#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <Poco/UUIDGenerator.h>

#include "AudioBusChannel.h"
#include "Bus.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineOwned.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "ObjectDirectory.h"
#include "StoredMessageExpectations.h"
#include "Performance.h"
#include "Program.h"
#include "ValueKinds.h"

namespace Corvane::Testing {

// A performance that is the root of its context's paths, so that undo actions find its
// objects, and that counts as sounding, so that undoable edits are recorded.
class DirectoryPerformance : public Performance, public ObjectDirectory
{
public:
    explicit DirectoryPerformance(EngineContext* context) : Performance("", context)
    {
        context->SetObjectDirectory(this);
    }
    ~DirectoryPerformance() override
    {
        if (GetContext() != nullptr && GetContext()->GetObjectDirectory() == this)
            GetContext()->SetObjectDirectory(nullptr);
    }
    bool IsActiveInEngine() const override { return true; }
    // Off: edits of its objects cannot apply at once, as from a thread other than the audio
    // threads while the performance sounds, so that the objects pause their engine side.
    bool CanApplyDirectly() const override { return appliesEditsDirectly && Performance::CanApplyDirectly(); }
    bool appliesEditsDirectly = true;
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(FindObjectByPath(path)); }
};

// One block as the audio owner runs it, for a test that plays the audio owner itself: the
// tracks' per-block step under the engine call queue's mutex (the edit thread may run an
// engine-side call meanwhile), then the posted edits, then the block counter.
inline void RunOwnerBlock(EngineContext& context, const std::function<void()>& step)
{
    context.GetEngineCallQueue().WaitUntilEmpty(step);
    context.GetAudioThreadManager().ApplyPendingEdits();
    context.AdvanceBlockCounter();
}

// A performance of a running engine, deleted under its context's write lock.
class EnginePerformance
{
public:
    explicit EnginePerformance(EngineContext* context) : owned(MakeEngineOwned<DirectoryPerformance>(context)) {}

    DirectoryPerformance& operator*() const { return *owned; }

private:
    EngineOwned<DirectoryPerformance> owned;
};

// The performance's tracks replaced by instrument tracks whose programs each play one patch
// of the voice model (its index in the voice model manager).
inline void MakeInstrumentTracks(Performance& performance, int count, int32_t modelIndex)
{
    TrackList& tracks = performance.GetTrackList();
    tracks.DeleteAllChildObjects();
    ASSERT_EQ(tracks.CreateChildObjects(-1, count, kChangeModeDirect), count);
    for (int t = 0; t < count; ++t) {
        tracks.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(t)->GetTrack());
        ASSERT_NE(track, nullptr);
        Program::PatchList& patches = track->GetProgram()->GetPatches();
        patches.DeleteAllChildObjects();
        ASSERT_EQ(patches.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
    }
}

inline std::vector<std::string> ChildNames(const Object& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChild(i)->GetName());
    return names;
}

// Equal in every field, with a readable difference when not.
inline ::testing::AssertionResult SameMessage(const google::protobuf::Message& expected,
                                              const google::protobuf::Message& actual)
{
    std::string difference;
    google::protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&difference);
    if (differencer.Compare(expected, actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

inline void SetDirect(ServerObject& object, const Value& value)
{
    object.SetValue(value, kChangeModeDirect);
}

// A performance with something in every part that it stores.
inline void FillPerformance(Performance& performance)
{
    SetDirect(performance.GetNameParameter(), TextValue("Filled"));
    TrackList& tracks = performance.GetTrackList();
    ASSERT_EQ(tracks.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    SetDirect(tracks.GetTrack(0)->GetTypeParameter(), IntValue(int32_t(TrackType::kInstrument)));
    SetDirect(tracks.GetTrack(1)->GetNameParameter(), TextValue("Bass"));
    SetDirect(tracks.GetTrack(2)->GetTypeParameter(), IntValue(int32_t(TrackType::kAux)));
    BusList& buses = performance.GetBusList();
    ASSERT_EQ(buses.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    SetDirect(buses.GetTypedChild(0)->GetNameParameter(), TextValue("Drums"));
    SetDirect(buses.GetTypedChild(1)->GetNameParameter(), TextValue("Keys"));

    AudioOutputChannel* main = performance.GetAudioOutputs().GetChannel(0);
    ASSERT_NE(main, nullptr);
    SetDirect(main->GetVolume(), IntValue(-60));
    SetDirect(main->GetUseGlobalMidiChannel(), IntValue(0));
    SetDirect(main->GetMidiChannel(), IntValue(5));
    SetDirect(main->GetMixerMidiControl().GetCc7Switch(), IntValue(1));
    TavuProtocolMessage::TrackEffectRack rack;
    rack.add_effect();
    main->GetPreFaderRack().ReadFromMessage(rack);

    ASSERT_EQ(performance.GetModulatorList().CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    TavuProtocolMessage::CommonFxLfo lfo;
    lfo.mutable_lfo_speed_hz()->set_value(2.5f);
    performance.GetCommonFxLfo(0).ReadFromMessage(lfo);
    TavuProtocolMessage::ClassicVectorEG vector;
    vector.set_name("Sweep");
    performance.GetVectorEG().ReadFromMessage(vector);
    TavuProtocolMessage::TumbraPhysics physics;
    physics.mutable_friction_percent()->set_value(30.0f);
    performance.GetTumbraPhysics().ReadFromMessage(physics);

    SetDirect(performance.GetTempo(), IntValue(13050));
    SetDirect(performance.GetOctaveShift(), IntValue(-1));
    SetDirect(performance.GetTranspose(), IntValue(3));
    SetDirect(performance.GetRandomPitchRange(), IntValue(500));
    auto& macros = performance.GetMacroModifiers();
    ASSERT_EQ(macros.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    SetDirect(macros.GetMacro(0)->GetNameParameter(), TextValue("Cutoff"));
    SetDirect(macros.GetMacro(1)->GetNameParameter(), TextValue("Drive"));

    SetDirect(performance.GetUseScale(), IntValue(1));
    ScaleAndKeyList& scales = performance.GetScaleList();
    ASSERT_EQ(scales.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    SetDirect(scales.GetEntry(0)->GetScaleId(), UuidValue(Poco::UUIDGenerator::defaultGenerator().createOne()));
    SetDirect(scales.GetEntry(1)->GetScaleId(), UuidValue(Poco::UUIDGenerator::defaultGenerator().createOne()));
    SetDirect(scales.GetEntry(1)->GetBaseKey(), IntValue(2));
    SetDirect(performance.GetScaleIndex(), IntValue(1));
    SetDirect(performance.GetHold(), IntValue(1));

    TavuProtocolMessage::ChordProcessor chords;
    chords.mutable_enable_chord_mode()->set_value(true);
    chords.add_chord();
    performance.GetChordProcessor().ReadFromMessage(chords);
    TavuProtocolMessage::DynamicArpeggiator arpeggiator;
    arpeggiator.mutable_arpeggiator_standard();
    performance.GetArpeggiator().ReadFromMessage(arpeggiator);
    TavuProtocolMessage::LayerRotate rotate;
    rotate.mutable_enable()->set_value(true);
    performance.GetLayerRotate()->ReadFromMessage(rotate);
}

} // namespace Corvane::Testing
