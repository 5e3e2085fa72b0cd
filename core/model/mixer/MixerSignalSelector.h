#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Parameter.h"
#include "PerformanceSignalListListener.h"
#include "ServerParameterDescriptor.h"

#include "SubRate/Mixer/MixerSignalIdentifier.pb.h"

namespace Corvane {

class EngineContext;
class Mixer;
class MixerSignalSelector;
class Performance;
class Track;

// The selectors that currently select a bus or a track, so that deleting it can be undone
// with their selections restored. Its owner's destruction detaches them.
class SignalUserList
{
public:
    SignalUserList() = default;
    ~SignalUserList() { DetachUsers(); }
    SignalUserList(const SignalUserList&) = delete;
    SignalUserList& operator=(const SignalUserList&) = delete;

    void AddUser(MixerSignalSelector* selector);
    void RemoveUser(MixerSignalSelector* selector);
    void DetachUsers();
    const std::vector<MixerSignalSelector*>& GetUsers() const { return users; }

private:
    std::vector<MixerSignalSelector*> users;
};

// What the engine is told of a selection.
struct EngineSignal
{
    enum Type : uint8_t
    {
        kNone = 0,
        kInputPort = 1,
        kAuxTrack = 2,
        kBus = 3,
        kOutputPort = 4,
    };
    uint8_t type = kNone;
    uint8_t index = 0;
    uint8_t extra = 0;
};

// An integer parameter whose value names a place in the mixer: off, an output port, a bus
// of the performance, an aux track. The value indexes a list of choices built from groups;
// the selection keeps pointing at the same thing while buses and tracks come, go and move,
// and is stored as an identifier (kind, position, port name) rather than as the value.
class MixerSignalSelector : public IntParameter, public Object::Listener
{
public:
    using Identifier = TavuProtocolMessage::MixerSignalIdentifier;

    struct Position
    {
        int32_t group = 0;
        int32_t item = 0;
        int32_t subIndex = 0;
    };

    class SourceGroup
    {
    public:
        virtual ~SourceGroup() = default;
        virtual EngineSignal GetSignal(const Position& position) const = 0;
        virtual std::string GetText(const Position& position) const = 0;
        virtual void WriteIdentifier(Identifier& identifier, const Position& position) const = 0;
        virtual bool ReadIdentifier(const Identifier& identifier, Position& position) const = 0;

        int32_t GetSize() const { return entriesPerItem * itemCount; }
        int32_t entriesPerItem = 1;
        int32_t itemCount = 1;
        int32_t groupIndex = 0;
    };

    class OffSourceGroup : public SourceGroup
    {
    public:
        explicit OffSourceGroup(const char* text) : offText(text) {}
        EngineSignal GetSignal(const Position&) const override { return {}; }
        std::string GetText(const Position&) const override { return offText; }
        void WriteIdentifier(Identifier& identifier, const Position&) const override;
        bool ReadIdentifier(const Identifier& identifier, Position& position) const override;

    private:
        const char* offText;
    };

    class OutputSourceGroup : public SourceGroup
    {
    public:
        OutputSourceGroup(Mixer* mixer, int32_t index);
        EngineSignal GetSignal(const Position& position) const override;
        std::string GetText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ReadIdentifier(const Identifier& identifier, Position& position) const override;

    private:
        Mixer* mixer;
    };

    class BusSourceGroup : public SourceGroup
    {
    public:
        BusSourceGroup(MixerSignalSelector& selector, int32_t index);
        EngineSignal GetSignal(const Position& position) const override;
        std::string GetText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ReadIdentifier(const Identifier& identifier, Position& position) const override;

    private:
        MixerSignalSelector& selector;
    };

    MixerSignalSelector(const char* descriptorName, const char* parameterName, Performance* performance, int32_t usage,
                        const char* offText);
    ~MixerSignalSelector() override;

    // Attaches to a performance (or detaches with none), carrying the selection over.
    void SetPerformance(Performance* performance);
    Performance* GetPerformance() const { return performance; }
    EngineContext* GetContext() const override;

    Position DecodeValue(int32_t value) const;
    int32_t EncodePosition(const Position& position) const;
    int32_t GetNumChoices() const;
    std::string GetChoiceText(int32_t value) const;
    EngineSignal GetEngineSignal() const;
    void WriteIdentifier(Identifier& identifier) const;
    // A bus or aux-track selection read while detached waits until the selector joins its
    // performance.
    void ReadIdentifier(const Identifier& identifier);
    bool HasPendingIdentifier() const { return pendingIdentifier != nullptr; }
    SignalUserList* GetRegisteredUsers() const { return registeredUsers; }
    // The users list the selector is in let go of it.
    void ForgetRegisteredUsers() { registeredUsers = nullptr; }

    virtual int32_t GetTrackIndexForPosition(const Position& position) const = 0;
    virtual bool DependsOnTrackTypes() const = 0;
    virtual void OnTracksInserted(int32_t index, int32_t count) = 0;
    virtual void OnTracksRemoved(int32_t index, int32_t count) = 0;
    virtual void OnTracksRearranged(const std::vector<int>& permutation) = 0;
    virtual void OnTrackTypeChanged(int32_t /*trackIndex*/) {}
    virtual BusSourceGroup* GetBusSourceGroup() const = 0;
    virtual int32_t GetBusSignalExtra() const = 0;

    // Object::Listener: the selector's own value and the watched names.
    void ObjectValueChanged(Object* object, int changeMode) override;

protected:
    // Subclasses add their groups after the off group.
    void AddGroup(SourceGroup* group);
    // The choice list changed: clients hear of it through the descriptor.
    void AnnounceChoices();
    // Changes made by the selector itself are direct.
    void SetOwnValue(int32_t value);
    void UpdateRegistration();

private:
    class SelectorDescriptor : public IntParameterDescriptor
    {
    public:
        SelectorDescriptor(MixerSignalSelector& owner, const char* name);
        int32_t GetMinimumInt() const override { return 0; }
        int32_t GetMaximumInt() const override { return owner.GetNumChoices() - 1; }
        ParameterType GetParameterType() const override { return kStringList; }
        bool IsRealTimeParameter() const override { return false; }
        void ConvertValueToText(std::string& out, const Value& value) const override;
        void ConvertTextToValue(Value& out, const std::string& text) const override;

    private:
        MixerSignalSelector& owner;
    };

    class TrackListListener : public PerformanceSignalListListener
    {
    public:
        explicit TrackListListener(MixerSignalSelector& owner) : owner(owner) {}
        void ChildrenAdded(int index, int count) override;
        void ChildrenAboutToBeRemoved(int index, int count) override;
        void ChildrenRemoved(int index, int count) override { owner.OnTracksRemoved(index, count); }
        void ChildrenRearranged(const std::vector<int>& permutation) override { owner.OnTracksRearranged(permutation); }

    private:
        MixerSignalSelector& owner;
    };

    class BusListListener : public PerformanceSignalListListener
    {
    public:
        explicit BusListListener(MixerSignalSelector& owner) : owner(owner) {}
        void ChildrenAdded(int index, int count) override;
        void ChildrenAboutToBeRemoved(int index, int count) override;
        void ChildrenRemoved(int index, int count) override;
        void ChildrenRearranged(const std::vector<int>& permutation) override;

    private:
        MixerSignalSelector& owner;
    };

    class TrackTypeListener : public Object::Listener
    {
    public:
        explicit TrackTypeListener(MixerSignalSelector& owner) : owner(owner) {}
        void ObjectValueChanged(Object* object, int changeMode) override;

    private:
        MixerSignalSelector& owner;
    };

    void Register();
    void Unregister();
    void WatchTrack(int32_t index, bool watch);
    void WatchBus(int32_t index, bool watch);
    void SetBusCount();
    void ApplyIdentifier(const Identifier& identifier);

    SelectorDescriptor descriptor;
    std::vector<SourceGroup*> groups;
    int32_t usage;
    Performance* performance = nullptr;
    TrackListListener trackListListener;
    BusListListener busListListener;
    TrackTypeListener trackTypeListener;
    OffSourceGroup offGroup;
    SignalUserList* registeredUsers = nullptr;
    std::unique_ptr<Identifier> pendingIdentifier;
};

// The selector of a track's output and of each send: "None", the output ports, the buses,
// then the aux tracks other than the owner track.
class OutputBusSelector : public MixerSignalSelector
{
public:
    class AuxTrackSourceGroup : public SourceGroup
    {
    public:
        AuxTrackSourceGroup(OutputBusSelector& selector, int32_t index);
        EngineSignal GetSignal(const Position& position) const override;
        std::string GetText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ReadIdentifier(const Identifier& identifier, Position& position) const override;

        std::vector<int32_t> auxTracks;

    private:
        OutputBusSelector& selector;
    };

    static constexpr int32_t kFirstOutput = 1;

    OutputBusSelector(const char* parameterName, Performance* performance, int32_t usage, Track* ownerTrack);
    ~OutputBusSelector() override;

    void SelectFirstOutput() { SetOwnValue(kFirstOutput); }
    void SelectAuxTrack(int32_t place);
    Track* GetOwnerTrack() const { return ownerTrack; }
    const std::vector<int32_t>& GetAuxTracks() const { return auxGroup.auxTracks; }

    int32_t GetTrackIndexForPosition(const Position& position) const override;
    bool DependsOnTrackTypes() const override { return true; }
    void OnTracksInserted(int32_t index, int32_t count) override;
    void OnTracksRemoved(int32_t index, int32_t count) override;
    void OnTracksRearranged(const std::vector<int>& permutation) override;
    void OnTrackTypeChanged(int32_t trackIndex) override;
    BusSourceGroup* GetBusSourceGroup() const override { return const_cast<BusSourceGroup*>(&busGroup); }
    int32_t GetBusSignalExtra() const override { return 0; }

private:
    void RebuildAuxList();
    int32_t AuxPosition(int32_t place) const { return EncodePosition({3, place, 0}); }

    Track* ownerTrack;
    OutputSourceGroup outputGroup;
    BusSourceGroup busGroup;
    AuxTrackSourceGroup auxGroup;
};

// The input of an audio track: "None", the engine's audio inputs, the buses of the
// performance, then the audio outputs. Tracks never appear in it.
class InputSignalSelector : public MixerSignalSelector
{
public:
    class InputSourceGroup : public SourceGroup
    {
    public:
        InputSourceGroup(Mixer* mixer, int32_t index);
        EngineSignal GetSignal(const Position& position) const override;
        std::string GetText(const Position& position) const override;
        void WriteIdentifier(Identifier& identifier, const Position& position) const override;
        bool ReadIdentifier(const Identifier& identifier, Position& position) const override;

    private:
        Mixer* mixer;
    };

    static constexpr int32_t kInputGroup = 1;
    static constexpr int32_t kBusGroup = 2;
    static constexpr int32_t kOutputGroup = 3;

    InputSignalSelector(EngineContext* context, const char* parameterName, Performance* performance, int32_t usage,
                        const char* offText);
    ~InputSignalSelector() override;

    int32_t GetTrackIndexForPosition(const Position&) const override { return -1; }
    bool DependsOnTrackTypes() const override { return false; }
    void OnTracksInserted(int32_t, int32_t) override {}
    void OnTracksRemoved(int32_t, int32_t) override {}
    void OnTracksRearranged(const std::vector<int>&) override {}
    BusSourceGroup* GetBusSourceGroup() const override { return const_cast<BusSourceGroup*>(&busGroup); }
    // Selectors that route within their performance give 0; others mark the bus as read
    // from outside the routing order.
    int32_t GetBusSignalExtra() const override { return usage == 1 || usage == 3 ? 0 : -1; }

private:
    int32_t usage;
    InputSourceGroup inputGroup;
    BusSourceGroup busGroup;
    OutputSourceGroup outputGroup;
};

} // namespace Corvane
