#pragma once

#include <bitset>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PerformanceSignalListListener.h"
#include "ServerObject.h"
#include "SystemCost.h"
#include "UndoableActions.h"
#include "ValueKinds.h"

namespace Corvane {

class Bus;
class DynamicTrack;
class MixerSignalSelector;
class Performance;
class SignalUserList;

// What a signal list shares whatever its children: the performance and the listeners.
class PerformanceSignalListSupport
{
public:
    explicit PerformanceSignalListSupport(Performance* owner) : performance(owner) {}

    // The mutex is recursive: a listener may read the list it hears from.
    void AddSignalListener(PerformanceSignalListListener* listener);
    void RemoveSignalListener(PerformanceSignalListListener* listener);
    Performance* GetPerformance() const { return performance; }

protected:
    void NotifyAdded(int index, int count);
    void NotifyAboutToBeRemoved(int index, int count);
    void NotifyRemoved(int index, int count);
    void NotifyRearranged(const std::vector<int>& permutation);

private:
    Performance* performance;
    std::vector<PerformanceSignalListListener*> listeners;
    std::recursive_mutex mutex;
};

// The undoable deletion of tracks or buses: the selectors that pointed at the deleted
// children point at them again after an undo. Paths only, so it stays valid while the
// objects are made anew.
class ChildSignalDeleteAction : public ChildDeleteAction
{
public:
    struct SavedSignalSelection
    {
        EngineContext* context;
        std::string path;
        Value value;
    };

    ChildSignalDeleteAction(ServerObject& list, int32_t index, int32_t count);
    ~ChildSignalDeleteAction() override;

    bool Perform() override;
    bool Undo() override;

    const std::vector<SavedSignalSelection>& GetSavedSelections() const { return saved; }

private:
    std::vector<SavedSignalSelection> saved;
};

// A list of tracks or buses of a performance, named by position. Its edits go to the
// performance's ExecuteEdit and its deletions remember the selectors of the children.
class PerformanceSignalListBase : public DynamicSizeObjectGroupBase, public PerformanceSignalListSupport
{
public:
    PerformanceSignalListBase(const char* name, Performance* owner);
    ~PerformanceSignalListBase() override;

    void OnChildrenInserted(int index, int count) override;
    void OnChildrenAboutToBeRemoved(int index, int count) override;
    void OnChildrenRemoved(int index, int count) override;
    void OnChildrenRearranged(const std::vector<int>& permutation) override;
    void ExecuteEdit(const std::function<void()>& edit) override;
    std::unique_ptr<UndoableAction> CreateChildDeleteAction(int index, int count) override;

    // The selectors that currently select the child at the position, or null.
    virtual SignalUserList* GetUsersOfChild(int index) const = 0;
    // After the list's own step of each change.
    virtual void RefreshAfterChange(int /*index*/) {}
};

template <typename T>
class PerformanceSignalList : public PerformanceSignalListBase
{
public:
    using PerformanceSignalListBase::PerformanceSignalListBase;

    // Where T is complete.
    T* GetTypedChild(int index) const { return dynamic_cast<T*>(GetServerChild(index)); }
};

// The performance's "Buses": up to four, each taking the lowest free bus number.
class BusList : public PerformanceSignalList<Bus>
{
public:
    static constexpr int kNumBusNumbers = 4;

    BusList(const char* name, Performance* owner);
    ~BusList() override;

    std::string GetChildTypeName() const override { return "Bus"; }
    int GetMaxNumChildren() const override { return kNumBusNumbers; }
    ServerObject* CreateChild(int index) override;
    SignalUserList* GetUsersOfChild(int index) const override;

    // -1 when all four are taken.
    int32_t TakeBusNumber();
    void ReleaseBusNumber(int32_t number);
    int32_t GetNumBusNumbersInUse() const;

private:
    mutable std::mutex numberMutex;
    std::bitset<kNumBusNumbers> numbersInUse;
    int32_t numbersUsed = 0;
};

// The performance's "Tracks", at most the nominal instrument and aux tracks.
class TrackList : public PerformanceSignalList<DynamicTrack>
{
public:
    TrackList(const char* name, Performance* owner);
    ~TrackList() override;

    std::string GetChildTypeName() const override { return "Track"; }
    int GetMaxNumChildren() const override;
    ServerObject* CreateChild(int index) override;
    void RefreshAfterChange(int index) override { RefreshDefaultNames(index); }
    SignalUserList* GetUsersOfChild(int index) const override;

    // Tracks from the position on whose name is empty show their default name.
    void RefreshDefaultNames(int index);
    DynamicTrack* GetTrack(int index) const;

    // Sums over the tracks, for the performance's cost and resource accounting.
    CostRecord GetTotalSoundingCost() const;
    int32_t CountTracksWithMixerChannel() const;
    int32_t CountActiveInsertEffects() const;
    int32_t CountActivePatches() const;
    int32_t CountEnabledTracks() const;
    int32_t CountInsertEffectsOfEnabledTracks() const;
    int32_t CountPatchesOfEnabledTracks() const;
    int32_t CountInsertEffects() const;
    int32_t CountPatches() const;
};

} // namespace Corvane
