/*
 * Sets up and plays a small performance on the thread that drives the offline stepper.
 * Construction alternates object-model edits with rendering: track types are edited in, one block
 * is rendered, and the test patches are then put into the programs that the tracks have by then.
 * After that a caller renders until the patches are active, sends notes straight to a track's
 * sounding data, and renders on until the voice queue is empty. The patch pointers gathered during
 * construction are what the activation check and the render load setting work on.
 */
#include "PlayedPerformance.h"

#include "ContextWriteLock.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SoundingInstrumentTrackData.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane::Testing {

namespace {
// Answers null both for an index without a track and for a track of another kind, so callers need
// only one check.
InstrumentTrack* InstrumentTrackOf(Performance& performance, int index)
{
    DynamicTrack* holder = performance.GetTrackList().GetTrack(index);
    return holder != nullptr ? dynamic_cast<InstrumentTrack*>(holder->GetTrack()) : nullptr;
}
} // namespace

PlayedPerformance::PlayedPerformance(EngineContext& engineContext, OfflineBlockStepper& blockStepper, int tracks,
                                     const PatchSetUp& setUp)
    : context(engineContext),
      stepper(blockStepper),
      performance(std::make_unique<Performance>("Played Performance", &engineContext))
{
    QmtManager& qmt = *context.GetQmtManager();
    qmt.StopTimer();
    performance->SetLoadState(kLoadStateLoaded);
    // This edit stops at the track types. The patch edit below reads each track's program, so it
    // needs a Between of its own after the rendered block and cannot be merged into this one.
    stepper.Between([&] {
        TrackList& list = performance->GetTrackList();
        list.DeleteChildObjects(0, list.GetNumChildren(), kChangeModeDirect);
        list.CreateChildObjects(-1, tracks, kChangeModeDirect);
        for (int t = 0; t < list.GetNumChildren(); ++t)
            list.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        performance->AddUse(); // the slot takes it over
        qmt.InstallInSlot(performance.get(), 0);
    });
    // The tracks take their programs in the block.
    stepper.Render(1);
    // The index answered here is the value that the slot's type parameter takes below to select
    // the test model.
    const int32_t model = TestVoiceModel::Register();
    stepper.Between([&] {
        for (int t = 0; t < performance->GetTrackList().GetNumChildren(); ++t) {
            InstrumentTrack* track = InstrumentTrackOf(*performance, t);
            if (track == nullptr)
                continue;
            Program::PatchList& list = track->GetProgram()->GetPatches();
            list.DeleteChildObjects(0, list.GetNumChildren(), kChangeModeDirect);
            list.CreateChildObjects(-1, 1, kChangeModeDirect);
            list.GetSlot(0)->GetTypeParameter().SetValue(IntValue(model), kChangeModeDirect);
            if (auto* patch = dynamic_cast<TestVoicePatch*>(list.GetSlot(0)->GetPatch())) {
                if (setUp)
                    setUp(*patch);
                // A plain pointer into the program's patch list: it is valid only while that slot
                // keeps this patch.
                patches.push_back(patch);
            }
        }
    });
}

PlayedPerformance::~PlayedPerformance()
{
    stepper.StopDriver();
    ContextWriteLock lock(&context);
    // The manager is shut down while the performance installed in its slot still exists; the reset
    // comes after, under the same lock.
    context.GetQmtManager()->Shutdown();
    performance.reset();
}

bool PlayedPerformance::RenderUntilActive(int maxBlocks)
{
    auto allActive = [this] {
        // No patches counts as not active, so a set-up that made none renders all of maxBlocks and
        // answers false instead of passing at once.
        if (patches.empty())
            return false;
        for (TestVoicePatch* patch : patches)
            if (patch->GetActivationState() != ProgramPatchBase::kActive)
                return false;
        return true;
    };
    for (int i = 0; i < maxBlocks && !allActive(); ++i)
        stepper.Render(1);
    return allActive();
}

void PlayedPerformance::Press(int track, uint8_t key)
{
    Play(track, MidiStatus::kNoteOn, key, 100);
}

void PlayedPerformance::Lift(int track, uint8_t key)
{
    Play(track, MidiStatus::kNoteOff, key, 0);
}

void PlayedPerformance::Play(int track, uint8_t status, uint8_t key, uint8_t velocity)
{
    DynamicTrack* holder = performance->GetTrackList().GetTrack(track);
    auto* data = holder != nullptr && holder->GetTrack() != nullptr
                     ? dynamic_cast<SoundingInstrumentTrackData*>(holder->GetTrack()->GetCurrentSoundingData())
                     : nullptr;
    // A note for a missing track, or one without instrument sounding data, is dropped silently.
    if (data == nullptr)
        return;
    const uint8_t bytes[3] = {status, key, velocity};
    data->HandleMidiEvent(0, MidiMessage(bytes, 3));
}

bool PlayedPerformance::RenderUntilStarted(int maxBlocks)
{
    VoicePool& pool = *context.GetVoicePool();
    // The queue is checked before each block, so an empty queue renders nothing, and the final
    // check also counts what the last block started.
    for (int i = 0; i < maxBlocks && pool.GetQueueLength() > 0; ++i)
        stepper.Render(1);
    return pool.GetQueueLength() == 0;
}

void PlayedPerformance::SetRenderPasses(int32_t passes)
{
    for (TestVoicePatch* patch : patches)
        patch->SetRenderPasses(passes);
}

int32_t PlayedPerformance::GetSoundingVoices() const
{
    return context.GetVoicePool()->GetSoundingVoiceCount();
}

} // namespace Corvane::Testing
