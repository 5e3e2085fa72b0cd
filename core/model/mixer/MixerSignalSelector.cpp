/*
 * Turns one integer parameter into a choice among mixer signals and keeps it on the same signal
 * while tracks and buses come, go or move. The value counts through the source groups in order,
 * and DecodeValue and EncodePosition translate between it and a group, item and sub-index. List
 * listeners correct the value when entries shift and announce the new choices through the
 * descriptor. A value change leads to UpdateRegistration, which enters the selector in the user
 * list of the chosen track or bus. Identifiers carry the choice in messages, and one read without
 * a performance waits in pendingIdentifier until one is attached.
 */
#include "MixerSignalSelector.h"

#include <algorithm>

#include "Bus.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "SoundingTrackData.h"
#include "Track.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr int32_t kTrackTypeAux = 3;
// Must equal the place of the aux group in the selector's group list: off, outputs, buses and aux
// tracks take 0 to 3.
constexpr int32_t kAuxGroupIndex = 3;
} // namespace

// A selector is entered once at most, so the single erase in RemoveUser is enough to take it out
// completely.
void SignalUserList::AddUser(MixerSignalSelector* selector)
{
    if (std::find(users.begin(), users.end(), selector) == users.end())
        users.push_back(selector);
}

void SignalUserList::RemoveUser(MixerSignalSelector* selector)
{
    auto found = std::find(users.begin(), users.end(), selector);
    if (found != users.end())
        users.erase(found);
}

void SignalUserList::DetachUsers()
{
    // The loop walks users itself, so ForgetRegisteredUsers must not add or remove entries in this
    // list; the list is emptied afterwards in one step.
    for (MixerSignalSelector* selector : users)
        selector->ForgetRegisteredUsers();
    users.clear();
}

void MixerSignalSelector::OffSourceGroup::WriteIdentifier(Identifier& identifier, const Position&) const
{
    identifier.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OFF);
}

bool MixerSignalSelector::OffSourceGroup::ReadIdentifier(const Identifier& identifier, Position& position) const
{
    if (identifier.type() != TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OFF)
        return false;
    position = {0, 0, 0};
    return true;
}

MixerSignalSelector::OutputSourceGroup::OutputSourceGroup(Mixer* engineMixer, int32_t index) : mixer(engineMixer)
{
    groupIndex = index;
    // Without a mixer the group has no items and adds nothing to the range of values.
    itemCount = mixer != nullptr ? mixer->GetOutputs().GetNumPorts() : 0;
}

EngineSignal MixerSignalSelector::OutputSourceGroup::GetSignal(const Position& position) const
{
    return {EngineSignal::kOutputPort, uint8_t(position.item), 0};
}

std::string MixerSignalSelector::OutputSourceGroup::GetText(const Position& position) const
{
    AudioOutput* port = mixer != nullptr ? mixer->GetOutputs().GetPort(position.item) : nullptr;
    return port != nullptr ? port->GetDisplayName() : std::string();
}

// The port is stored by name, not by number, so a choice can be found again when the ports are in
// another order. If there is no such port, only the type is written.
void MixerSignalSelector::OutputSourceGroup::WriteIdentifier(Identifier& identifier, const Position& position) const
{
    identifier.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT);
    if (AudioOutput* port = mixer != nullptr ? mixer->GetOutputs().GetPort(position.item) : nullptr)
        identifier.set_name(port->GetName());
}

bool MixerSignalSelector::OutputSourceGroup::ReadIdentifier(const Identifier& identifier, Position& position) const
{
    if (identifier.type() != TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_OUTPUT || mixer == nullptr)
        return false;
    const int index = mixer->GetOutputs().FindIndexByPortName(identifier.name());
    // An unknown port name is refused, and ApplyIdentifier then falls back to value 0.
    if (index < 0)
        return false;
    position = {groupIndex, index, 0};
    return true;
}

MixerSignalSelector::BusSourceGroup::BusSourceGroup(MixerSignalSelector& owner, int32_t index) : selector(owner)
{
    groupIndex = index;
    // The count stays at zero until SetBusCount reads it from an attached performance.
    itemCount = 0;
}

namespace {
Bus* BusAt(Performance* performance, int32_t item)
{
    return performance != nullptr ? dynamic_cast<Bus*>(performance->GetBusList().GetServerChild(item)) : nullptr;
}

DynamicTrack* TrackAt(Performance* performance, int32_t index)
{
    return performance != nullptr ? dynamic_cast<DynamicTrack*>(performance->GetTrackList().GetServerChild(index))
                                  : nullptr;
}

// An empty text is replaced by the kind and the object's name in brackets: an unnamed bus whose
// object is called B1 is shown as "(Bus B1)".
std::string NameOr(const ServerObject& object, const std::string& text, const char* kind)
{
    if (!text.empty())
        return text;
    return std::string("(") + kind + " " + object.GetName() + ")";
}
} // namespace

EngineSignal MixerSignalSelector::BusSourceGroup::GetSignal(const Position& position) const
{
    Bus* bus = BusAt(selector.GetPerformance(), position.item);
    // The signal carries the bus's own number, not its place in the list; a place that holds no
    // bus gives number 0.
    return {EngineSignal::kBus, uint8_t(bus != nullptr ? bus->GetBusNumber() : 0),
            uint8_t(selector.GetBusSignalExtra())};
}

std::string MixerSignalSelector::BusSourceGroup::GetText(const Position& position) const
{
    Bus* bus = BusAt(selector.GetPerformance(), position.item);
    return bus != nullptr ? NameOr(*bus, bus->GetNameText(), "Bus") : std::string();
}

void MixerSignalSelector::BusSourceGroup::WriteIdentifier(Identifier& identifier, const Position& position) const
{
    identifier.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_BUS);
    identifier.set_index(position.item);
}

bool MixerSignalSelector::BusSourceGroup::ReadIdentifier(const Identifier& identifier, Position& position) const
{
    // With no performance attached itemCount is 0, so every bus index is refused here.
    // ReadIdentifier of the selector keeps the identifier for this reason and tries again on
    // attachment.
    if (identifier.type() != TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_BUS || identifier.index() < 0
        || identifier.index() >= itemCount)
        return false;
    position = {groupIndex, identifier.index(), 0};
    return true;
}

MixerSignalSelector::SelectorDescriptor::SelectorDescriptor(MixerSignalSelector& selector, const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr), owner(selector)
{
}

void MixerSignalSelector::SelectorDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    out = owner.GetChoiceText(IntOfValue(value));
}

void MixerSignalSelector::SelectorDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    const int32_t count = owner.GetNumChoices();
    // The lowest matching value wins, so of two choices with the same text only the first can be
    // reached by text. Unknown text gives 0.
    for (int32_t value = 0; value < count; ++value)
        if (owner.GetChoiceText(value) == text) {
            out = IntValue(value);
            return;
        }
    out = IntValue(0);
}

MixerSignalSelector::MixerSignalSelector(const char* descriptorName, const char* parameterName, Performance* attachedTo,
                                         int32_t selectorUsage, const char* offText)
    : descriptor(*this, descriptorName),
      usage(selectorUsage),
      trackListListener(*this),
      busListListener(*this),
      trackTypeListener(*this),
      offGroup(offText)
{
    // Off must be the first group: its ReadIdentifier returns group 0, and a rejected identifier
    // or a removed signal sets value 0.
    groups.push_back(&offGroup);
    Init(parameterName, &descriptor, IntValue(0), 1);
    // The selector listens to itself, so its own value changes come back to ObjectValueChanged,
    // which updates the user list.
    AddListener(this);
    if (attachedTo != nullptr)
        SetPerformance(attachedTo);
}

MixerSignalSelector::~MixerSignalSelector()
{
    // Unregister reads the performance's lists, so it must run before the pointer is cleared. A
    // derived class that has already detached leaves nothing to do here.
    if (performance != nullptr)
        Unregister();
    performance = nullptr;
    RemoveListener(this);
    if (registeredUsers != nullptr)
        registeredUsers->RemoveUser(this);
    registeredUsers = nullptr;
    NotifyDeletedOnce();
}

EngineContext* MixerSignalSelector::GetContext() const
{
    if (performance != nullptr)
        return performance->GetContext();
    return IntParameter::GetContext();
}

// Only the pointer is stored, so the group must live as long as the selector uses it. The order of
// the calls sets the numbering, and a group's groupIndex must match its place in this list.
void MixerSignalSelector::AddGroup(SourceGroup* group)
{
    groups.push_back(group);
}

int32_t MixerSignalSelector::GetNumChoices() const
{
    int32_t total = 0;
    for (const SourceGroup* group : groups)
        total += group->GetSize();
    return total;
}

// Takes off the size of one group after another until the rest fits. With group sizes 1, 4 and 2
// and one entry per item, value 6 becomes 5, then 1, which is item 1 of group 2. A negative value
// or one past the last group gives a default Position.
MixerSignalSelector::Position MixerSignalSelector::DecodeValue(int32_t value) const
{
    if (value < 0)
        return {};
    int32_t remaining = value;
    for (size_t g = 0; g < groups.size(); ++g) {
        const int32_t size = groups[g]->GetSize();
        if (remaining < size) {
            const int32_t perItem = groups[g]->entriesPerItem;
            // With two entries per item, a rest of 3 means item 1, sub-index 1.
            return {int32_t(g), remaining / perItem, remaining % perItem};
        }
        remaining -= size;
    }
    return {};
}

// The reverse of DecodeValue: with group sizes 1, 4 and 2 and one entry per item, item 1 of group
// 2 gives 1 + 4 + 1 = 6. The size of the position's own group plays no part, only the sizes of the
// groups before it.
int32_t MixerSignalSelector::EncodePosition(const Position& position) const
{
    int32_t value = 0;
    for (int32_t g = 0; g < position.group && g < int32_t(groups.size()); ++g)
        value += groups[size_t(g)]->GetSize();
    const int32_t perItem =
        position.group < int32_t(groups.size()) ? groups[size_t(position.group)]->entriesPerItem : 1;
    return value + position.item * perItem + position.subIndex;
}

std::string MixerSignalSelector::GetChoiceText(int32_t value) const
{
    const Position position = DecodeValue(value);
    return groups[size_t(position.group)]->GetText(position);
}

EngineSignal MixerSignalSelector::GetEngineSignal() const
{
    const Position position = DecodeValue(GetStoredValue());
    return groups[size_t(position.group)]->GetSignal(position);
}

void MixerSignalSelector::WriteIdentifier(Identifier& identifier) const
{
    const Position position = DecodeValue(GetStoredValue());
    groups[size_t(position.group)]->WriteIdentifier(identifier, position);
}

// The first group that accepts the identifier decides. If none does, the value becomes 0 rather
// than keeping the former choice.
void MixerSignalSelector::ApplyIdentifier(const Identifier& identifier)
{
    Position position;
    bool accepted = false;
    for (const SourceGroup* group : groups)
        if (group->ReadIdentifier(identifier, position)) {
            accepted = true;
            break;
        }
    SetOwnValue(accepted ? EncodePosition(position) : 0);
}

void MixerSignalSelector::ReadIdentifier(const Identifier& identifier)
{
    ApplyIdentifier(identifier);
    // Set after the value, whose change drops any pending identifier.
    if (performance == nullptr)
        pendingIdentifier = std::make_unique<Identifier>(identifier);
    else
        pendingIdentifier.reset();
}

void MixerSignalSelector::SetOwnValue(int32_t value)
{
    SetValue(IntValue(value), kChangeModeDirect);
}

void MixerSignalSelector::AnnounceChoices()
{
    descriptor.NotifyChanged(&ParameterDescriptor::Listener::DescriptorChanged);
}

// The bus count is part of the numbering of the groups after it, so it has to follow the bus list
// before a value is decoded or encoded for them.
void MixerSignalSelector::SetBusCount()
{
    if (BusSourceGroup* group = GetBusSourceGroup())
        group->itemCount = performance != nullptr ? performance->GetBusList().GetNumChildren() : 0;
}

void MixerSignalSelector::SetPerformance(Performance* attachTo)
{
    if (attachTo == performance)
        return;
    if (performance != nullptr) {
        // The old performance is kept in a local because its counts are still needed after the
        // member is cleared. Clearing it first makes the rebuilt track list and the bus count come
        // out empty, and reporting all entries as removed sends a choice of a track or bus back to
        // 0.
        Performance* old = performance;
        Unregister();
        performance = nullptr;
        OnTracksRemoved(0, old->GetTrackList().GetNumChildren());
        busListListener.ChildrenRemoved(0, old->GetBusList().GetNumChildren());
    }
    if (attachTo == nullptr)
        return;
    performance = attachTo;
    // The choices must be complete before a pending identifier is applied, since the groups can
    // accept only tracks and buses they already know.
    OnTracksInserted(0, performance->GetTrackList().GetNumChildren());
    SetBusCount();
    AnnounceChoices();
    Register();
    if (pendingIdentifier != nullptr) {
        // A copy is needed: applying it changes the value, and ObjectValueChanged then destroys
        // the object pendingIdentifier points to while it would still be in use.
        const Identifier pending = *pendingIdentifier;
        ApplyIdentifier(pending);
        pendingIdentifier.reset();
    }
    // The value may be the same as before although the track or bus behind it can only be found
    // now, so the registration is checked without waiting for a value change.
    UpdateRegistration();
}

// Needs an attached performance. Each listener added here is taken off again in Unregister, so the
// two must be kept in step.
void MixerSignalSelector::Register()
{
    performance->GetTrackList().AddSignalListener(&trackListListener);
    performance->GetBusList().AddSignalListener(&busListListener);
    for (int32_t i = 0; i < performance->GetTrackList().GetNumChildren(); ++i)
        WatchTrack(i, true);
    for (int32_t i = 0; i < performance->GetBusList().GetNumChildren(); ++i)
        WatchBus(i, true);
    if (usage == 1) {
        // With usage 1 the routing flag listens to this selector's value, and it is set at once
        // because attaching alone already alters the routing. Unregister sets it again for the
        // same reason.
        AddListener(&performance->GetRoutingChangedFlag());
        performance->GetRoutingChangedFlag().Set();
    }
}

void MixerSignalSelector::Unregister()
{
    if (usage == 1) {
        RemoveListener(&performance->GetRoutingChangedFlag());
        performance->GetRoutingChangedFlag().Set();
    }
    for (int32_t i = 0; i < performance->GetTrackList().GetNumChildren(); ++i)
        WatchTrack(i, false);
    for (int32_t i = 0; i < performance->GetBusList().GetNumChildren(); ++i)
        WatchBus(i, false);
    performance->GetTrackList().RemoveSignalListener(&trackListListener);
    performance->GetBusList().RemoveSignalListener(&busListListener);
    // The user list belongs to a track or bus of the performance being left, so the entry must not
    // stay behind.
    if (registeredUsers != nullptr)
        registeredUsers->RemoveUser(this);
    registeredUsers = nullptr;
}

void MixerSignalSelector::WatchTrack(int32_t index, bool watch)
{
    DynamicTrack* track = TrackAt(performance, index);
    if (track == nullptr)
        return;
    if (watch) {
        // A changed name only alters the text of a choice and goes to ObjectValueChanged. A
        // changed type can add or remove a choice and so has a listener of its own.
        track->GetNameParameter().AddListener(this);
        track->GetTypeParameter().AddListener(&trackTypeListener);
    } else {
        track->GetNameParameter().RemoveListener(this);
        track->GetTypeParameter().RemoveListener(&trackTypeListener);
    }
}

void MixerSignalSelector::WatchBus(int32_t index, bool watch)
{
    Bus* bus = BusAt(performance, index);
    if (bus == nullptr)
        return;
    if (watch)
        bus->GetNameParameter().AddListener(this);
    else
        bus->GetNameParameter().RemoveListener(this);
}

// Finds the user list that belongs to the stored value and moves the selector's entry there. Off,
// ports and a missing track or bus have no list, so the selector is then entered nowhere.
void MixerSignalSelector::UpdateRegistration()
{
    SignalUserList* target = nullptr;
    const Position position = DecodeValue(GetStoredValue());
    if (performance != nullptr) {
        const int32_t track = GetTrackIndexForPosition(position);
        BusSourceGroup* busGroup = GetBusSourceGroup();
        // A result of -1 means the position is not a track, and only then is the bus group tried.
        if (track != -1) {
            if (DynamicTrack* holder = TrackAt(performance, track))
                target = &holder->GetUsers();
        } else if (busGroup != nullptr && busGroup->groupIndex == position.group) {
            if (Bus* bus = BusAt(performance, position.item))
                target = &bus->GetUsers();
        }
    }
    // Value shifts that follow a list change usually lead to the same track or bus, whose list is
    // then left untouched.
    if (target == registeredUsers)
        return;
    if (registeredUsers != nullptr)
        registeredUsers->RemoveUser(this);
    registeredUsers = target;
    if (registeredUsers != nullptr)
        registeredUsers->AddUser(this);
}

void MixerSignalSelector::ObjectValueChanged(Object* object, int)
{
    // The selector's own change comes first: a newly set value overrides an identifier still
    // waiting for a performance. Other senders, such as name parameters, only cause the choices to
    // be announced again.
    if (object == static_cast<Object*>(this)) {
        UpdateRegistration();
        pendingIdentifier.reset();
        return;
    }
    if (performance != nullptr && object == &performance->GetTrackList())
        return;
    AnnounceChoices();
}

void MixerSignalSelector::TrackListListener::ChildrenAdded(int index, int count)
{
    owner.OnTracksInserted(index, count);
    // Indices refer to the list after the insertion, so index to index + count - 1 are exactly the
    // new tracks.
    for (int i = index; i < index + count; ++i)
        owner.WatchTrack(i, true);
}

void MixerSignalSelector::TrackListListener::ChildrenAboutToBeRemoved(int index, int count)
{
    // The listeners are removed while the tracks are still in the list; afterwards the same
    // indices would name other tracks or none.
    for (int i = index; i < index + count; ++i)
        owner.WatchTrack(i, false);
}

void MixerSignalSelector::BusListListener::ChildrenAdded(int index, int count)
{
    BusSourceGroup* group = owner.GetBusSourceGroup();
    if (group == nullptr)
        return;
    // The new count must be in place before the value is set, because setting it decodes the value
    // at once. With an old count, a choice in a group behind the buses would be decoded to the
    // wrong item.
    owner.SetBusCount();
    const int32_t start = owner.EncodePosition({group->groupIndex, index, 0});
    const int32_t value = owner.GetStoredValue();
    // Buses at or behind the insertion and all later groups move up. If buses start at 5 with one
    // entry each, adding one at index 0 turns value 6 into 7, which is the same bus.
    if (value >= start)
        owner.SetOwnValue(value + count * group->entriesPerItem);
    owner.AnnounceChoices();
    for (int i = index; i < index + count; ++i)
        owner.WatchBus(i, true);
}

void MixerSignalSelector::BusListListener::ChildrenAboutToBeRemoved(int index, int count)
{
    if (owner.GetBusSourceGroup() == nullptr)
        return;
    for (int i = index; i < index + count; ++i)
        owner.WatchBus(i, false);
}

void MixerSignalSelector::BusListListener::ChildrenRemoved(int index, int count)
{
    BusSourceGroup* group = owner.GetBusSourceGroup();
    if (group == nullptr)
        return;
    const int32_t start = owner.EncodePosition({group->groupIndex, index, 0});
    owner.SetBusCount();
    const int32_t value = owner.GetStoredValue();
    // Values behind the removed buses move down, and a removed choice becomes 0. If buses start at
    // 5 with one entry each, removing bus 0 turns 6 into 5 and 5 into 0.
    if (value >= start + count * group->entriesPerItem)
        owner.SetOwnValue(value - count * group->entriesPerItem);
    else if (value >= start)
        owner.SetOwnValue(0);
    owner.AnnounceChoices();
}

void MixerSignalSelector::BusListListener::ChildrenRearranged(const std::vector<int>& permutation)
{
    BusSourceGroup* group = owner.GetBusSourceGroup();
    if (group == nullptr)
        return;
    const Position position = owner.DecodeValue(owner.GetStoredValue());
    // The permutation is indexed by the old place and gives the new one. Other groups keep their
    // values, as a rearrangement does not change the number of buses.
    if (position.group == group->groupIndex && position.item < int32_t(permutation.size()))
        owner.SetOwnValue(owner.EncodePosition({group->groupIndex, permutation[size_t(position.item)], 0}));
    owner.AnnounceChoices();
}

void MixerSignalSelector::TrackTypeListener::ObjectValueChanged(Object* object, int)
{
    Performance* performance = owner.GetPerformance();
    if (performance == nullptr)
        return;
    TrackList& tracks = performance->GetTrackList();
    // The callback names only the parameter that changed, so its track is found by comparing
    // addresses.
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (auto* track = dynamic_cast<DynamicTrack*>(tracks.GetServerChild(i)))
            if (&track->GetTypeParameter() == object) {
                owner.OnTrackTypeChanged(i);
                return;
            }
}

OutputBusSelector::AuxTrackSourceGroup::AuxTrackSourceGroup(OutputBusSelector& owner, int32_t index) : selector(owner)
{
    groupIndex = index;
    itemCount = 0;
}

EngineSignal OutputBusSelector::AuxTrackSourceGroup::GetSignal(const Position& position) const
{
    if (position.item < 0 || position.item >= int32_t(auxTracks.size()))
        return {};
    DynamicTrack* holder = TrackAt(selector.GetPerformance(), auxTracks[size_t(position.item)]);
    Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
    SoundingTrackData* data = track != nullptr ? track->GetCurrentSoundingData() : nullptr;
    // A track that is not sounding has no mixer slot to name, so a default signal is returned. One
    // that is still deactivating keeps its signal.
    if (track == nullptr || !track->IsActive() || data == nullptr)
        return {};
    const int32_t state = data->GetActivationState();
    if (state != SoundingTrackData::kActive && state != SoundingTrackData::kDeactivating)
        return {};
    return {EngineSignal::kAuxTrack, uint8_t(data->GetMixerSlot()), 0};
}

std::string OutputBusSelector::AuxTrackSourceGroup::GetText(const Position& position) const
{
    if (position.item < 0 || position.item >= int32_t(auxTracks.size()))
        return std::string();
    DynamicTrack* holder = TrackAt(selector.GetPerformance(), auxTracks[size_t(position.item)]);
    return holder != nullptr ? NameOr(*holder, holder->GetNameText(), "Track") : std::string();
}

// Stores the index in the whole track list, not the place among aux tracks. With auxTracks holding
// 2 and 5, item 1 is written as 5, and ReadIdentifier turns 5 back into item 1.
void OutputBusSelector::AuxTrackSourceGroup::WriteIdentifier(Identifier& identifier, const Position& position) const
{
    identifier.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_AUX_TRACK);
    if (position.item >= 0 && position.item < int32_t(auxTracks.size()))
        identifier.set_index(auxTracks[size_t(position.item)]);
}

bool OutputBusSelector::AuxTrackSourceGroup::ReadIdentifier(const Identifier& identifier, Position& position) const
{
    if (identifier.type() != TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_AUX_TRACK)
        return false;
    auto found = std::find(auxTracks.begin(), auxTracks.end(), identifier.index());
    if (found == auxTracks.end())
        return false;
    position = {groupIndex, int32_t(found - auxTracks.begin()), 0};
    return true;
}

namespace {
Mixer* MixerOfTrack(Track* track)
{
    EngineContext* context = track != nullptr ? track->GetContext() : nullptr;
    return context != nullptr ? context->GetMixer() : nullptr;
}
} // namespace

OutputBusSelector::OutputBusSelector(const char* parameterName, Performance* attachedTo, int32_t selectorUsage,
                                     Track* owner)
    : MixerSignalSelector("Output Bus Selector", parameterName, nullptr, selectorUsage, "None"),
      ownerTrack(owner),
      outputGroup(MixerOfTrack(owner), 1),
      busGroup(*this, 2),
      auxGroup(*this, kAuxGroupIndex)
{
    // The order must follow the indices 1, 2 and 3 given to the groups above, behind the off group
    // at 0.
    AddGroup(&outputGroup);
    AddGroup(&busGroup);
    AddGroup(&auxGroup);
    if (attachedTo != nullptr)
        SetPerformance(attachedTo);
    UpdateRegistration();
}

OutputBusSelector::~OutputBusSelector()
{
    // The groups go before the base: detach while they are whole.
    SetPerformance(nullptr);
}

// The argument is a place among the aux tracks, not an index in the track list.
void OutputBusSelector::SelectAuxTrack(int32_t place)
{
    SetOwnValue(AuxPosition(place));
}

int32_t OutputBusSelector::GetTrackIndexForPosition(const Position& position) const
{
    if (position.group != kAuxGroupIndex || position.item < 0 || position.item >= int32_t(auxGroup.auxTracks.size()))
        return -1;
    return auxGroup.auxTracks[size_t(position.item)];
}

// Collects the track list indices of the aux tracks in ascending order, which FindRange relies on.
// The owner's own track is left out, so it cannot be chosen as its own output. Without a
// performance the list becomes empty.
void OutputBusSelector::RebuildAuxList()
{
    std::vector<int32_t>& list = auxGroup.auxTracks;
    list.clear();
    if (Performance* attached = GetPerformance()) {
        TrackList& tracks = attached->GetTrackList();
        for (int32_t i = 0; i < tracks.GetNumChildren(); ++i) {
            auto* holder = dynamic_cast<DynamicTrack*>(tracks.GetServerChild(i));
            if (holder != nullptr && holder->GetTrackType() == kTrackTypeAux && holder->GetTrack() != ownerTrack)
                list.push_back(i);
        }
    }
    auxGroup.itemCount = int32_t(list.size());
}

namespace {
// The place of the first entry at or after index, and the number of entries in
// [index, index + count).
void FindRange(const std::vector<int32_t>& list, int32_t index, int32_t count, int32_t& place, int32_t& inRange)
{
    // Both searches need a sorted list. For the list 2, 5, 6 with index 5 and count 2, the first
    // stops at place 1 and the second at the end, so place is 1 and inRange 2.
    auto first = std::lower_bound(list.begin(), list.end(), index);
    auto last = std::lower_bound(list.begin(), list.end(), index + count);
    place = int32_t(first - list.begin());
    inRange = int32_t(last - first);
}
} // namespace

void OutputBusSelector::OnTracksInserted(int32_t index, int32_t count)
{
    // The list is rebuilt first, because the inserted range is given in new indices. From 2 and 5,
    // a new aux track at index 3 gives 2, 3 and 6; place is 1, and a choice of the former track 5
    // moves from place 1 to 2.
    RebuildAuxList();
    int32_t place = 0;
    int32_t inRange = 0;
    FindRange(auxGroup.auxTracks, index, count, place, inRange);
    const int32_t value = GetStoredValue();
    // Inserted tracks of other types change the stored indices but not the places, so the value
    // stays.
    if (inRange > 0 && value >= AuxPosition(place))
        SetOwnValue(value + inRange);
    AnnounceChoices();
}

void OutputBusSelector::OnTracksRemoved(int32_t index, int32_t count)
{
    int32_t place = 0;
    int32_t inRange = 0;
    // The removed range is given in old indices, so it has to be looked up before the list is
    // rebuilt.
    FindRange(auxGroup.auxTracks, index, count, place, inRange);
    const int32_t start = AuxPosition(place);
    RebuildAuxList();
    const int32_t value = GetStoredValue();
    if (inRange > 0) {
        // A choice behind the removed aux tracks moves down by their number, and a choice among
        // them becomes 0.
        if (value >= start + inRange)
            SetOwnValue(value - inRange);
        else if (value >= start)
            SetOwnValue(0);
    }
    AnnounceChoices();
}

void OutputBusSelector::OnTracksRearranged(const std::vector<int>& permutation)
{
    const Position position = DecodeValue(GetStoredValue());
    if (position.group == kAuxGroupIndex && position.item < int32_t(auxGroup.auxTracks.size())) {
        // The old track index is read before the rebuild overwrites it. With aux tracks 2 and 5
        // and track 2 moved to 7, the new list is 5 and 7, so the choice goes from place 0 to 1.
        const int32_t old = auxGroup.auxTracks[size_t(position.item)];
        const int32_t moved = old < int32_t(permutation.size()) ? permutation[size_t(old)] : old;
        RebuildAuxList();
        auto found = std::find(auxGroup.auxTracks.begin(), auxGroup.auxTracks.end(), moved);
        SetOwnValue(found != auxGroup.auxTracks.end() ? AuxPosition(int32_t(found - auxGroup.auxTracks.begin())) : 0);
    } else {
        RebuildAuxList();
    }
    AnnounceChoices();
}

// Compares the list from before the change with the track's present type. Only a track that became
// aux or stopped being aux moves the value; a change between two other types leaves it alone.
void OutputBusSelector::OnTrackTypeChanged(int32_t trackIndex)
{
    std::vector<int32_t>& list = auxGroup.auxTracks;
    auto found = std::find(list.begin(), list.end(), trackIndex);
    const int32_t place = found != list.end() ? int32_t(found - list.begin()) : -1;
    DynamicTrack* holder = TrackAt(GetPerformance(), trackIndex);
    const bool isAux = holder != nullptr && holder->GetTrackType() == kTrackTypeAux;
    const int32_t value = GetStoredValue();
    if (isAux && place == -1) {
        RebuildAuxList();
        auto added = std::find(list.begin(), list.end(), trackIndex);
        // The track is missing from the new list when it is the owner's own, and no place has then
        // been added. Otherwise choices at or behind its place move up by one.
        if (added != list.end() && value >= AuxPosition(int32_t(added - list.begin())))
            SetOwnValue(value + 1);
    } else if (!isAux && place != -1) {
        const int32_t at = AuxPosition(place);
        RebuildAuxList();
        // Choices behind the lost place move down by one, and the lost track itself gives way to
        // 0.
        if (value > at)
            SetOwnValue(value - 1);
        else if (value == at)
            SetOwnValue(0);
    }
    AnnounceChoices();
}

InputSignalSelector::InputSourceGroup::InputSourceGroup(Mixer* engineMixer, int32_t index) : mixer(engineMixer)
{
    groupIndex = index;
    itemCount = mixer != nullptr ? mixer->GetInputs().GetNumPorts() : 0;
}

EngineSignal InputSignalSelector::InputSourceGroup::GetSignal(const Position& position) const
{
    return {EngineSignal::kInputPort, uint8_t(position.item), 0};
}

std::string InputSignalSelector::InputSourceGroup::GetText(const Position& position) const
{
    AudioInput* port = mixer != nullptr ? mixer->GetInputs().GetPort(position.item) : nullptr;
    return port != nullptr ? port->GetDisplayName() : std::string();
}

// Inputs are stored by port name, as outputs are, under their own identifier type, so an input and
// an output of the same name stay distinct.
void InputSignalSelector::InputSourceGroup::WriteIdentifier(Identifier& identifier, const Position& position) const
{
    identifier.set_type(TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_INPUT);
    if (AudioInput* port = mixer != nullptr ? mixer->GetInputs().GetPort(position.item) : nullptr)
        identifier.set_name(port->GetName());
}

bool InputSignalSelector::InputSourceGroup::ReadIdentifier(const Identifier& identifier, Position& position) const
{
    if (identifier.type() != TavuProtocolMessage::MixerSignalIdentifier::SIGNAL_TYPE_INPUT || mixer == nullptr)
        return false;
    const int index = mixer->GetInputs().FindIndexByPortName(identifier.name());
    if (index < 0)
        return false;
    position = {groupIndex, index, 0};
    return true;
}

InputSignalSelector::InputSignalSelector(EngineContext* context, const char* parameterName, Performance* attachedTo,
                                         int32_t selectorUsage, const char* offText)
    : MixerSignalSelector("Input Signal Selector", parameterName, nullptr, selectorUsage, offText),
      usage(selectorUsage),
      inputGroup(context != nullptr ? context->GetMixer() : nullptr, kInputGroup),
      busGroup(*this, kBusGroup),
      outputGroup(context != nullptr ? context->GetMixer() : nullptr, kOutputGroup)
{
    // Each group has to sit at the index it was given, because positions it returns are used to
    // look it up in the group list.
    AddGroup(&inputGroup);
    AddGroup(&busGroup);
    AddGroup(&outputGroup);
    // Attaching waits until the groups are added, so that the bus count has a group to go to and a
    // pending identifier can be matched.
    if (attachedTo != nullptr)
        SetPerformance(attachedTo);
    UpdateRegistration();
}

InputSignalSelector::~InputSignalSelector()
{
    // The groups go before the base: detach while they are whole.
    SetPerformance(nullptr);
}

} // namespace Corvane
