#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DynamicTypedObject.h"
#include "MixerSignalSelector.h"
#include "StorableServerObject.h"
#include "Track.h"
#include "UndoableActions.h"

#include "Bank/Track.pb.h"

namespace Corvane {

class Performance;

// The kinds a track of a performance can be; the values are those of "Type".
enum class TrackType : int32_t
{
    kOff = 0,
    kInstrument = 1,
    kAudio = 2,
    kAux = 3,
};

// An undoable change of a track's kind. Besides the holder's stored state it saves the
// selections of every selector that selected the track, since the change of kind would
// otherwise leave them pointing elsewhere after the undo.
class DynamicTrackTypeChangeAction : public TypeChangeAction
{
public:
    DynamicTrackTypeChangeAction(ServerObject& typeParameter, ServerObject& owner, const Value& newValue);

    bool Perform() override;
    bool Undo() override;
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override;

    struct SavedValue
    {
        EngineContext* context;
        std::string path;
        Value value;
    };
    const std::vector<SavedValue>& GetSavedValues() const { return savedValues; }

private:
    DynamicTrackTypeChangeAction(const DynamicTrackTypeChangeAction& first, const DynamicTrackTypeChangeAction& next);

    EngineContext* engineContext;
    std::vector<SavedValue> savedValues;
    bool valuesSaved = false;
};

using DynamicTrackBase =
    StorableServerObject<TavuProtocolMessage::Track,
                         NamedDynamicTypedObject<Track, TrackType, DynamicTrackTypeChangeAction>, 1>;

// An entry of a performance's "Tracks": "Name", "Type" and the track of that type as
// "Object". It decides at block boundaries when its track starts and stops sounding: the
// sounding data are made and destroyed on the edit side, and only swapped and moved on
// the engine. A stored track of a kind without a class yet keeps its stored settings so
// that storing it again loses nothing.
class DynamicTrack : public DynamicTrackBase, public Object::Listener
{
public:
    // Blocks between the fade-out of a switched-off track and its detachment.
    static constexpr int32_t kDeactivationDelayBlocks = 19;

    enum ActivationState : int32_t
    {
        kInactive = 0,
        kActivating = 1,
        kActive = 2,
        kDeactivating = 3,
    };
    enum PostingState : uint8_t
    {
        kNothingPosted = 0,
        kActivationPosted = 1,
        kDeactivationPosted = 2,
    };

    DynamicTrack(const char* name, Performance* performance);
    ~DynamicTrack() override;

    EngineContext* GetContext() const override { return context; }
    Performance* GetPerformance() const { return performance; }
    void ExecuteEdit(const std::function<void()>& edit) override;

    Track* CreateObjectOfType(TrackType type) override;
    void OnTypedObjectReplaced(Track* old) override;
    void OnTypedObjectInstalled(Track* installed) override;
    std::string GetDefaultName() const override;

    Track* GetTrack() const { return GetTypedObject(); }
    int32_t GetTrackType() const { return typeParameter.GetStoredValue(); }
    std::string GetNameText() const;
    // Sets "Name" to the default name unless someone renamed the track; the position is
    // the track's place in its list.
    void RefreshDefaultName(int position);
    // The selectors that currently select this track.
    SignalUserList& GetUsers() { return users; }

    int32_t GetActivationState() const { return activationState.load(std::memory_order_acquire); }
    void SetActivationState(int32_t state) { activationState.store(state, std::memory_order_release); }
    uint8_t GetPostingState() const { return postingState.load(std::memory_order_acquire); }
    int32_t GetDeadlineBlock() const { return deadlineBlock; }
    bool GetDeactivateWhenActivated() const { return deactivateWhenActivated; }

    // Per-block steps on the engine side.
    virtual void UpdateActivation(); // engine side
    void TickPerBlock();             // engine side
    void ProcessSubRate();           // engine side
    void ProcessMixer();             // engine side

    // Engine side: installs the data as the track's current one and activates the track;
    // data hands back what it replaced.
    void AttachAndActivate(SoundingTrackData*& data, bool mode); // engine side
    // Engine side: every sounding data of the track goes into the list, the track inactive.
    void DetachAll(SoundingTrackDataList& list, bool keepNotes); // engine side
    // Edit side: a list for DetachAll with room for every sounding data the track holds,
    // so that the engine side allocates nothing.
    SoundingTrackDataList MakeHandOverList() const; // edit side
    // Edit side: a new sounding data for a track that can sound and is enabled, else null.
    SoundingTrackData* PrepareSoundingData() const; // edit side
    // Engine side: an inactive track with nothing posted takes the prepared data and
    // sounds at once; data hands back what is left to destroy.
    void InstallPrepared(SoundingTrackData*& data, bool mode); // engine side

    // Edit side: detaches all sounding data on the engine and destroys them here.
    void Deactivate(bool keepNotes); // edit side
    // Posts the activation step to the audio-thread edit path.
    void RequestActivation();
    // Posts a deactivation to the audio-thread edit path, once.
    void RequestDeactivation();
    // After "Enable" of the contained track changed: fade out and deactivate later.
    void OnEnableChanged();

    void ObjectValueChanged(Object* object, int changeMode) override;

    void WriteToMessage(TavuProtocolMessage::Track& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Track& message) override;
    // The two halves of a read, for a performance that reads all types before any content.
    void ReadTypeFromMessage(const TavuProtocolMessage::Track& message);
    void ReadNameAndContentFromMessage(const TavuProtocolMessage::Track& message);

protected:
    // The edit-side step that the per-block step posts.
    void RunActivationStep();

private:
    bool TrackCanSoundAndIsEnabled() const;
    bool IsReadyToActivate() const;
    bool CounterPassed(int32_t block) const;
    int32_t CurrentBlock() const;
    void OnActivated() {}
    void RunOnEngine(const std::function<void()>& closure);

    EngineContext* context;
    Performance* performance;
    SignalUserList users;
    const std::atomic<uint32_t>* blockCounter = nullptr;
    std::atomic<int32_t> activationState{kInactive};
    int32_t deadlineBlock = 0;
    bool deactivateWhenActivated = false;
    std::atomic<uint8_t> postingState{kNothingPosted};
    BoolParameter* listenedEnable = nullptr;
    // The stored settings of a kind that has no class yet.
    std::unique_ptr<TavuProtocolMessage::Track> keptKind;
};

} // namespace Corvane
