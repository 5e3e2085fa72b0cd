#pragma once

#include "DynamicTrack.h"
#include "InstrumentTrack.h"
#include "Performance.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "PerformanceSignalList.h"

namespace Corvane::Testing {

// Whether every track of the performance is an active instrument track whose sounding data
// and first patch are active: what a performance needs before a key plays on each track.
// Call it where the engine side does not run (between blocks, or under the write lock).
inline bool EveryTrackPlays(Performance& performance)
{
    TrackList& tracks = performance.GetTrackList();
    for (int t = 0; t < tracks.GetNumChildren(); ++t) {
        DynamicTrack& holder = *tracks.GetTrack(t);
        auto* track = dynamic_cast<InstrumentTrack*>(holder.GetTrack());
        if (track == nullptr || holder.GetActivationState() != DynamicTrack::kActive)
            return false;
        SoundingTrackData* data = track->GetCurrentSoundingData();
        if (data == nullptr || data->GetActivationState() != SoundingTrackData::kActive)
            return false;
        ProgramPatchBase* patch = track->GetProgram()->GetPatches().GetSlot(0)->GetPatch();
        if (patch == nullptr || patch->GetActivationState() != ProgramPatchBase::kActive)
            return false;
    }
    return true;
}

} // namespace Corvane::Testing
