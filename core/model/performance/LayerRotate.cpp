/*
 * Picks the instrument tracks that sound for a note-on and keeps the place of the rotation between
 * notes. ComputeLayerOrder gathers the enabled layers, moves on from the layer that led last time
 * and hands back up to three of them. A restart is not carried out where it is asked for: the
 * trigger, the start of playback and switching the rotation on set resetPending, which the next
 * note that rotates takes and clears. The place is kept as a layer number, not as an index into
 * the eligible list, so tracks can be switched on or off between notes.
 */
#include "LayerRotate.h"

#include <algorithm>

#include "DynamicTrack.h"
#include "ModulationDescriptors.h"
#include "Performance.h"
#include "SharedDescriptors.h"
#include "Track.h"

namespace Corvane {

LayerRotate::LayerRotate(Performance* owner, const char* name)
    : StorableServerObject(name),
      performance(owner),
      resetTrigger(owner != nullptr ? owner->GetModulationContext() : nullptr, "Reset", false)
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&direction, "Direction", &LayerRotateDirectionDescriptor, IntValue(kForward), 1);
    AddParameter(&layersPerNote, "Layers Per Note", &LayerRotateLayersPerNoteDescriptor, IntValue(1), 1);
    AddChild(&resetTrigger);
}

LayerRotate::~LayerRotate()
{
    // The children are members of this object, so they leave the child list before they are
    // destroyed with it.
    RemoveChildren(0, GetNumChildren(), false);
    NotifyDeletedOnce();
}

int32_t LayerRotate::CollectEligibleLayers(std::array<int32_t, kMaxEligibleLayers>& eligible) const
{
    int32_t count = 0;
    if (performance == nullptr)
        return 0;
    TrackList& tracks = performance->GetTrackList();
    int32_t layer = 0;
    for (int i = 0; i < tracks.GetNumChildren() && count < kMaxEligibleLayers; ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        if (holder == nullptr || holder->GetTrackType() != int32_t(TrackType::kInstrument))
            continue;
        Track* track = holder->GetTrack();
        if (track != nullptr && track->GetEnable().GetStoredValue() != 0)
            eligible[size_t(count++)] = layer;
        // Disabled and empty instrument tracks use up a number too, so switching one off does not
        // renumber the others: enabled, audio, disabled, enabled gives layers 0 and 2.
        ++layer;
    }
    return count;
}

// Draws without repeats by closing the gap in the pool after each pick. The caller ensures n <
// count, so remaining stays above 0 and the clamp range is valid. From state 0 the first step
// gives 907633515, about 0.211 of the 32-bit range; with five layers that is 1.06, so index 1.
void LayerRotate::DrawRandomLayers(const std::array<int32_t, kMaxEligibleLayers>& eligible, int32_t count, int32_t n,
                                   LayerOrder& result)
{
    std::array<int32_t, kMaxEligibleLayers> pool = eligible;
    int32_t remaining = count;
    for (int32_t draw = 0; draw < n; ++draw) {
        randomState = randomState * 196314165u + 907633515u;
        const double scaled = double(randomState) * (1.0 / 4294967296.0) * double(remaining);
        const int32_t k = std::clamp(int32_t(scaled), 0, remaining - 1);
        result.layers[size_t(draw)] = pool[size_t(k)];
        std::copy(pool.begin() + k + 1, pool.begin() + remaining, pool.begin() + k);
        --remaining;
    }
    result.count = n;
}

void LayerRotate::ComputeLayerOrder(LayerOrder& result)
{
    std::array<int32_t, kMaxEligibleLayers> eligible{};
    const int32_t m = CollectEligibleLayers(eligible);
    const int32_t n = std::clamp(layersPerNote.GetStoredValue(), 1, LayerOrder::kMaxLayers);
    result.count = 0;
    // With no eligible layer m is 0 and the result is empty; past this branch m is at least 2.
    if (n >= m) {
        // Every layer sounds: the rotation starts again with the next note that fits.
        std::copy(eligible.begin(), eligible.begin() + m, result.layers.begin());
        result.count = m;
        resetPending.store(true, std::memory_order_release);
        return;
    }
    const bool restart = resetPending.exchange(false, std::memory_order_acq_rel);
    const int32_t mode = direction.GetStoredValue();
    if (mode == kRandom) {
        DrawRandomLayers(eligible, m, n, result);
        lastFirstLayer = result.layers[0];
        return;
    }
    const int32_t* begin = eligible.data();
    // The first entry not below the last first layer.
    int32_t p = int32_t(std::lower_bound(begin, begin + m, lastFirstLayer) - begin);
    const bool found = p < m && eligible[size_t(p)] == lastFirstLayer;
    if (mode == kBackward) {
        // Works whether or not the last layer is still eligible: with {0, 2, 5} and last layer 3,
        // p is 2 and becomes 1, so layer 2 follows.
        p = (restart || p == 0 ? m : p) - 1;
        movingBackwards = true;
    } else if (mode == kForwardBackward) {
        if (restart) {
            p = 0;
            movingBackwards = false;
        } else if (found) {
            // At either end the direction turns without repeating the end layer: three layers give
            // 0, 1, 2, 1, 0. Both p = 1 and m - 2 exist because m is at least 2.
            if (p == 0) {
                p = 1;
                movingBackwards = false;
            } else if (p == m - 1) {
                p = m - 2;
                movingBackwards = true;
            } else {
                p += movingBackwards ? -1 : 1;
            }
        } else if (p == 0) {
            movingBackwards = false;
        } else if (p == m) {
            p = m - 1;
            movingBackwards = true;
        } else if (movingBackwards) {
            p -= 1;
        }
    } else {
        if (restart)
            p = 0;
        else if (found)
            p = p + 1 < m ? p + 1 : 0;
        else if (p >= m)
            p = 0;
        movingBackwards = false;
    }
    // Takes n neighbours, wrapping at the end. Only the first is remembered, so the window moves
    // by one layer per note: four layers, two per note, forwards gives 0-1, 1-2, 2-3, 3-0.
    for (int32_t k = 0; k < n; ++k)
        result.layers[size_t(k)] = eligible[size_t((p + k) % m)];
    result.count = n;
    lastFirstLayer = result.layers[0];
}

void LayerRotate::PollResetTrigger(const ModulationSourceData* data)
{
    if (resetTrigger.LaneZeroTriggered(data, triggerState))
        resetPending.store(true, std::memory_order_release);
}

void LayerRotate::Reset(const ModulationSourceData* data)
{
    playing.store(true, std::memory_order_release);
    resetPending.store(true, std::memory_order_release);
    resetTrigger.ResetLaneZero(data, triggerState);
}

void LayerRotate::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    if (child == &enable && IsEnabled() && playing.load(std::memory_order_acquire))
        resetPending.store(true, std::memory_order_release);
}

void LayerRotate::WriteToMessage(TavuProtocolMessage::LayerRotate& message) const
{
    BoolParameter::WriteToMessage(enable, *message.mutable_enable());
    IntParameter::WriteToMessage(direction, *message.mutable_direction());
    IntParameter::WriteToMessage(layersPerNote, *message.mutable_num_layers_per_note());
    resetTrigger.WriteToMessage(*message.mutable_reset_trigger());
}

void LayerRotate::ReadFromMessage(const TavuProtocolMessage::LayerRotate& message)
{
    BoolParameter::ReadFromMessage(enable, message.enable());
    IntParameter::ReadFromMessage(direction, message.direction());
    IntParameter::ReadFromMessage(layersPerNote, message.num_layers_per_note());
    resetTrigger.ReadFromMessage(message.reset_trigger());
}

} // namespace Corvane
