/*
 * Keeps the track and bus lists of a performance consistent while children come, go and move. Each
 * structural change first renames the shifted children, then tells the signal listeners, then lets
 * the list refresh itself; a removal is also announced beforehand, while the children still exist.
 * Deletions run through an undoable action that records which selectors pointed at the children
 * and sets them again on undo. The bus list also hands out bus numbers, and the track list adds up
 * costs and counts over its tracks.
 */
#include "PerformanceSignalList.h"

#include <algorithm>

#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "MixerSignalSelector.h"
#include "ObjectDirectory.h"
#include "Performance.h"
#include "SoundingTrackData.h"
#include "SynthLimits.h"
#include "Track.h"

namespace Corvane {

void PerformanceSignalListSupport::AddSignalListener(PerformanceSignalListListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A listener is entered once, so one removal is enough however often it was added.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void PerformanceSignalListSupport::RemoveSignalListener(PerformanceSignalListListener* listener)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// A listener may remove itself while it is called: the walk works on a copy.
void PerformanceSignalListSupport::NotifyAdded(int index, int count)
{
    // The mutex stays held through the calls, so a removal from another thread waits until the
    // round is over. A listener removed by an earlier one in the same round is still called from
    // the copy and must therefore outlive it.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::vector<PerformanceSignalListListener*> current = listeners;
    for (PerformanceSignalListListener* listener : current)
        listener->ChildrenAdded(index, count);
}

void PerformanceSignalListSupport::NotifyAboutToBeRemoved(int index, int count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::vector<PerformanceSignalListListener*> current = listeners;
    for (PerformanceSignalListListener* listener : current)
        listener->ChildrenAboutToBeRemoved(index, count);
}

void PerformanceSignalListSupport::NotifyRemoved(int index, int count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::vector<PerformanceSignalListListener*> current = listeners;
    for (PerformanceSignalListListener* listener : current)
        listener->ChildrenRemoved(index, count);
}

void PerformanceSignalListSupport::NotifyRearranged(const std::vector<int>& permutation)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::vector<PerformanceSignalListListener*> current = listeners;
    for (PerformanceSignalListListener* listener : current)
        listener->ChildrenRearranged(permutation);
}

ChildSignalDeleteAction::ChildSignalDeleteAction(ServerObject& list, int32_t at, int32_t number)
    : ChildDeleteAction(list, at, number)
{
}

ChildSignalDeleteAction::~ChildSignalDeleteAction() = default;

namespace {
// The returned pointer is only good while holder keeps its reference, so the caller has to keep
// holder in scope. Null means that there is no directory or that the path leads to no signal list.
PerformanceSignalListBase* ResolveSignalList(EngineContext* context, const std::string& path, ObjectReference& holder)
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return nullptr;
    holder = directory->GetObject(path);
    return dynamic_cast<PerformanceSignalListBase*>(holder.get());
}
} // namespace

bool ChildSignalDeleteAction::Perform()
{
    // Recorded before the deletion, because the user lists belong to the children that are about
    // to go. With index 2 and count 2 the users of children 2 and 3 are saved. Selections already
    // saved are not overwritten.
    if (saved.empty()) {
        ObjectReference holder;
        if (PerformanceSignalListBase* list = ResolveSignalList(context, parentPath, holder)) {
            ObjectDirectory* directory = context->GetObjectDirectory();
            for (int32_t i = index; i < index + count; ++i) {
                SignalUserList* users = list->GetUsersOfChild(i);
                if (users == nullptr)
                    continue;
                for (MixerSignalSelector* selector : users->GetUsers()) {
                    const std::string path = selector->GetFullPath();
                    // Undo finds a selector by its path alone, so one that the directory does not
                    // know is not worth saving.
                    if (directory->GetObject(path) != nullptr)
                        saved.push_back({selector->GetContext(), path, selector->GetValue()});
                }
            }
        }
    }
    return ChildDeleteAction::Perform();
}

bool ChildSignalDeleteAction::Undo()
{
    ObjectReference holder;
    PerformanceSignalListBase* list = ResolveSignalList(context, parentPath, holder);
    if (list == nullptr) {
        saved.clear();
        return false;
    }
    bool result = false;
    // Recreating the children and setting the selectors form one edit. The children come first,
    // since the saved values are meant to select them again.
    list->ExecuteEdit([&] {
        result = ChildDeleteAction::Undo();
        if (!result)
            return;
        for (const SavedSignalSelection& selection : saved) {
            ObjectDirectory* directory =
                selection.context != nullptr ? selection.context->GetObjectDirectory() : nullptr;
            ObjectReference selector = directory != nullptr ? directory->GetObject(selection.path) : nullptr;
            if (selector == nullptr) {
                // A selector that is gone makes the undo report failure, but the remaining ones
                // are still set.
                result = false;
                continue;
            }
            selector->SetValue(selection.value, kChangeModeDirect);
        }
    });
    // A redo saves the selections afresh.
    saved.clear();
    return result;
}

PerformanceSignalListBase::PerformanceSignalListBase(const char* name, Performance* owner)
    : DynamicSizeObjectGroupBase(name), PerformanceSignalListSupport(owner)
{
}

PerformanceSignalListBase::~PerformanceSignalListBase()
{
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

void PerformanceSignalListBase::OnChildrenInserted(int index, int count)
{
    // The inserted children were named when created; only those behind them moved. One child
    // inserted at 2 means renaming from 3 on. Names are settled before listeners hear of the
    // change.
    RenameChildrenFrom(index + count);
    NotifyAdded(index, count);
    RefreshAfterChange(index);
}

void PerformanceSignalListBase::OnChildrenAboutToBeRemoved(int index, int count)
{
    NotifyAboutToBeRemoved(index, count);
}

void PerformanceSignalListBase::OnChildrenRemoved(int index, int count)
{
    // The children behind the gap have moved down: after removing one at 2, the former 3 is now at
    // 2 and needs that name.
    RenameChildrenFrom(index);
    NotifyRemoved(index, count);
    RefreshAfterChange(index);
}

void PerformanceSignalListBase::OnChildrenRearranged(const std::vector<int>& permutation)
{
    RenameChildrenFrom(0);
    NotifyRearranged(permutation);
    RefreshAfterChange(0);
}

void PerformanceSignalListBase::ExecuteEdit(const std::function<void()>& edit)
{
    // A list without a performance runs the edit directly.
    if (Performance* performance = GetPerformance())
        performance->ExecuteEdit(edit);
    else
        edit();
}

std::unique_ptr<UndoableAction> PerformanceSignalListBase::CreateChildDeleteAction(int index, int count)
{
    return std::make_unique<ChildSignalDeleteAction>(*this, index, count);
}

BusList::BusList(const char* name, Performance* owner) : PerformanceSignalList<Bus>(name, owner) {}

BusList::~BusList()
{
    // The buses give their numbers back while the allocator still exists.
    DeleteAllChildObjects();
}

ServerObject* BusList::CreateChild(int index)
{
    return new Bus(GetChildName(index), this);
}

SignalUserList* BusList::GetUsersOfChild(int index) const
{
    Bus* bus = GetTypedChild(index);
    return bus != nullptr ? &bus->GetUsers() : nullptr;
}

int32_t BusList::TakeBusNumber()
{
    std::lock_guard<std::mutex> lock(numberMutex);
    // The search starts at 0, so a returned number is reused first: with 0, 1 and 2 taken and 1
    // given back, the next bus gets 1, not 3.
    for (int32_t number = 0; number < kNumBusNumbers; ++number)
        if (!numbersInUse.test(size_t(number))) {
            numbersInUse.set(size_t(number));
            ++numbersUsed;
            return number;
        }
    return -1;
}

void BusList::ReleaseBusNumber(int32_t number)
{
    std::lock_guard<std::mutex> lock(numberMutex);
    // Ignores the -1 of a failed TakeBusNumber as well as a number given back twice, which keeps
    // numbersUsed equal to the number of set bits.
    if (number < 0 || number >= kNumBusNumbers || !numbersInUse.test(size_t(number)))
        return;
    numbersInUse.reset(size_t(number));
    --numbersUsed;
}

int32_t BusList::GetNumBusNumbersInUse() const
{
    std::lock_guard<std::mutex> lock(numberMutex);
    return numbersUsed;
}

TrackList::TrackList(const char* name, Performance* owner) : PerformanceSignalList<DynamicTrack>(name, owner) {}

TrackList::~TrackList()
{
    // Done here and not left to the base destructor, where virtual calls would no longer reach the
    // overrides of TrackList.
    DeleteAllChildObjects();
}

int TrackList::GetMaxNumChildren() const
{
    return SynthLimits::GetNominalMaxInstrumentTracks() + SynthLimits::GetNominalMaxAuxTracks();
}

ServerObject* TrackList::CreateChild(int index)
{
    return new DynamicTrack(GetChildName(index), GetPerformance());
}

SignalUserList* TrackList::GetUsersOfChild(int index) const
{
    DynamicTrack* track = GetTrack(index);
    return track != nullptr ? &track->GetUsers() : nullptr;
}

DynamicTrack* TrackList::GetTrack(int index) const
{
    return GetTypedChild(index);
}

void TrackList::RefreshDefaultNames(int index)
{
    // The default name depends on the position, so all tracks from the changed one on are
    // refreshed, not just that one. A negative index starts at 0.
    for (int i = std::max(0, index); i < GetNumChildren(); ++i)
        if (DynamicTrack* track = GetTrack(i))
            track->RefreshDefaultName(i);
}

namespace {
template <typename Count>
int32_t SumOverTracks(const TrackList& list, Count count)
{
    int32_t total = 0;
    for (int i = 0; i < list.GetNumChildren(); ++i)
        if (DynamicTrack* holder = list.GetTrack(i))
            if (Track* track = holder->GetTrack())
                total += count(*track);
    return total;
}

bool IsEnabledTrack(const Track& track)
{
    // The cast only serves to call GetEnable on a const track; the value is read, not changed.
    return track.CanSound() && const_cast<Track&>(track).GetEnable().GetStoredValue() != 0;
}
} // namespace

CostRecord TrackList::GetTotalSoundingCost() const
{
    CostRecord total;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicTrack* holder = GetTrack(i))
            if (Track* track = holder->GetTrack())
                if (SoundingTrackData* data = track->GetCurrentSoundingData()) {
                    // A fresh record for each track, so that total receives the cost of that track
                    // alone.
                    CostRecord cost;
                    data->GetCost(cost);
                    total += cost;
                }
    return total;
}

// This count and the two active ones below read the current sounding data, so a track without any
// counts as 0 even if it is enabled.
int32_t TrackList::CountTracksWithMixerChannel() const
{
    return SumOverTracks(*this, [](Track& track) {
        SoundingTrackData* data = track.GetCurrentSoundingData();
        return data != nullptr && data->HoldsMixerChannel() ? 1 : 0;
    });
}

int32_t TrackList::CountActiveInsertEffects() const
{
    return SumOverTracks(*this, [](Track& track) {
        SoundingTrackData* data = track.GetCurrentSoundingData();
        return data != nullptr ? data->CountActiveInsertEffects() : 0;
    });
}

int32_t TrackList::CountActivePatches() const
{
    return SumOverTracks(*this, [](Track& track) {
        SoundingTrackData* data = track.GetCurrentSoundingData();
        return data != nullptr ? data->CountActivePatches() : 0;
    });
}

// The counts of enabled tracks ask the track itself and need no sounding data, so they can differ
// from the active counts above.
int32_t TrackList::CountEnabledTracks() const
{
    return SumOverTracks(*this, [](Track& track) { return IsEnabledTrack(track) ? 1 : 0; });
}

int32_t TrackList::CountInsertEffectsOfEnabledTracks() const
{
    return SumOverTracks(*this, [](Track& track) { return IsEnabledTrack(track) ? track.GetNumInsertEffects() : 0; });
}

int32_t TrackList::CountPatchesOfEnabledTracks() const
{
    return SumOverTracks(*this, [](Track& track) { return IsEnabledTrack(track) ? track.GetNumPatches() : 0; });
}

// Disabled tracks count here too: with 2, 1 and 4 insert effects and the middle track disabled,
// this gives 7 and the count for enabled tracks 6.
int32_t TrackList::CountInsertEffects() const
{
    return SumOverTracks(*this, [](Track& track) { return track.GetNumInsertEffects(); });
}

int32_t TrackList::CountPatches() const
{
    return SumOverTracks(*this, [](Track& track) { return track.GetNumPatches(); });
}

} // namespace Corvane
