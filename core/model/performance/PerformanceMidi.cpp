// The MIDI dispatch of a performance: which events it takes, "Hold", the chord processor
// and arpeggiator turns, and the routing of notes to the tracks and audio channels whose
// channel and zones accept them, with every started note remembered so that its note-off
// reaches exactly the track that played it. Engine thread only; nothing here allocates
// once the performance is activated.
#include "Performance.h"

#include <algorithm>

#include "ContextWriteLock.h"
#include "DebugSettings.h"
#include "DynamicTrack.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "LayerRotate.h"
#include "MidiStatus.h"
#include "ParameterDescriptorTrackType.h"
#include "SoundingInstrumentTrackData.h"
#include "VectorEGPool.h"
#include "SystemPreferences.h"
#include "Track.h"

namespace Corvane {

namespace {
constexpr uint8_t kDispatchDamper = 64;
constexpr uint8_t kDispatchSostenuto = 66;
constexpr uint8_t kDispatchAllSoundOff = 120;
constexpr uint8_t kDispatchAllNotesOff = 123;
constexpr uint8_t kDispatchDamperRelease = 64; // below: the pedal is up
// A pedal value from 64 to 79 lies between the two limits: "Hold" does not keep it back as a
// release, yet a new note still replaces the held ones. At 70, for example, both are true.
constexpr uint8_t kDispatchDamperDownFrom = 80;
constexpr uint8_t kDispatchReleaseVelocity = 64;
// The source kind decides how an event finds its targets. Kinds 0 and 2 go to what follows the
// global channel and are subject to "Hold"; kind 1 goes by the channel in the message and skips
// "Hold", the chord processor and the arpeggiator. Kind 0 is always transposed, the others only
// when the source's transposeFlag is 1.
constexpr int32_t kDispatchKindNotes = 0;
constexpr int32_t kDispatchKindChannel = 1;
constexpr int32_t kDispatchKindRouted = 2;
constexpr int32_t kDispatchMaxTracks = 32;

uint8_t DispatchStatusKind(const MidiMessage& message)
{
    return MidiStatus::KindOf(message.GetStatus());
}

// A note-on of velocity 0 counts as a note-off everywhere.
bool DispatchIsNoteRelease(const MidiMessage& message)
{
    const uint8_t kind = DispatchStatusKind(message);
    return kind == MidiStatus::kNoteOff || (kind == MidiStatus::kNoteOn && message.GetData2() == 0);
}

bool DispatchIsNoteStart(const MidiMessage& message)
{
    return DispatchStatusKind(message) == MidiStatus::kNoteOn && message.GetData2() > 0;
}

bool DispatchIsController(const MidiMessage& message, uint8_t controller)
{
    return DispatchStatusKind(message) == MidiStatus::kControlChange && message.GetData1() == controller;
}

int32_t DispatchClampChannel(int32_t channel)
{
    return std::clamp(channel, 0, 15);
}

MidiMessage DispatchBytes(uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t bytes[3] = {status, data1, data2};
    return MidiMessage(bytes, 3);
}

// The message on another channel; system messages keep their status. Channel messages are
// short, so the copy stays inline.
MidiMessage DispatchOnChannel(const MidiMessage& message, int32_t channel)
{
    // Empty, system and longer messages come back unchanged, which also keeps the copy below
    // within the fixed buffer.
    if (message.IsSystemMessage() || message.GetLength() == 0 || message.GetLength() > MidiMessage::kInlineSize)
        return message;
    uint8_t bytes[MidiMessage::kInlineSize] = {};
    std::copy(message.GetData(), message.GetData() + message.GetLength(), bytes);
    // The kind stays and only the low four bits change: status 0x93 sent to channel 5 becomes
    // 0x95.
    bytes[0] = uint8_t(MidiStatus::KindOf(bytes[0]) | (DispatchClampChannel(channel) & 0x0F));
    return MidiMessage(bytes, message.GetLength());
}

// Zero-based, 0 to 15. Without a context or preferences the answer is channel 0.
int32_t DispatchGlobalChannel(EngineContext* context)
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    return DispatchClampChannel(preferences != nullptr ? preferences->GetGlobalChannelValue() : 0);
}

// Compares by note number alone, in both argument orders, because std::equal_range calls the
// comparison with the entry on either side.
struct DispatchNoteOrder
{
    bool operator()(const Performance::SoundingNote& entry, int32_t note) const { return entry.note < note; }
    bool operator()(int32_t note, const Performance::SoundingNote& entry) const { return note < entry.note; }
};

// The sounding data of every instrument track that is active or deactivating: its current
// one first (current true), then those it released.
template <typename Visit>
void DispatchForEachInstrumentData(TrackList& tracks, Visit&& visit)
{
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        if (holder == nullptr || holder->GetTrackType() != int32_t(TrackType::kInstrument))
            continue;
        // A deactivating track is still visited, since its voices may still have to be released or
        // stolen.
        const int32_t state = holder->GetActivationState();
        Track* track = holder->GetTrack();
        if (track == nullptr || (state != DynamicTrack::kActive && state != DynamicTrack::kDeactivating))
            continue;
        if (SoundingTrackData* current = track->GetCurrentSoundingData())
            visit(*current, true);
        for (const auto& data : track->GetReleasedSoundingData())
            if (data != nullptr)
                visit(*data, false);
    }
}

// Tracks that took a note-off in one call; a handful at most.
class DispatchTrackSet
{
public:
    bool Contains(const Track* track) const { return std::find(tracks, tracks + count, track) != tracks + count; }
    void Add(Track* track)
    {
        // Past 32 tracks an addition is ignored, so Contains keeps answering false for that track.
        if (count < kDispatchMaxTracks)
            tracks[count++] = track;
    }

private:
    Track* tracks[kDispatchMaxTracks] = {};
    int count = 0;
};
} // namespace

// What gets through while the performance is not in the sounding state: events that end notes,
// plus pitch bend and both pedals at any value. A note-on with velocity above 0 is refused, so no
// new note starts then.
bool Performance::AcceptsMidiEvent(const MidiMessage& message)
{
    const uint8_t kind = DispatchStatusKind(message);
    if (DispatchIsNoteRelease(message) || kind == MidiStatus::kPitchBend)
        return true;
    if (kind != MidiStatus::kControlChange)
        return false;
    const uint8_t controller = message.GetData1();
    return controller == kDispatchDamper || controller == kDispatchSostenuto || controller == kDispatchAllSoundOff
           || controller == kDispatchAllNotesOff;
}

// The result is added when a note starts and stored with its SoundingNote entry. Releases read the
// stored value, so changing the transposition cannot separate a note from its note-off.
int32_t Performance::GetTransposeForContext(const MidiMessageContext& source) const
{
    if (source.sourceKind != kDispatchKindNotes && source.transposeFlag != 1)
        return 0;
    return GetEffectiveTransposition();
}

bool Performance::IsHoldOn() const
{
    return hold.GetModulatedValue(&channelValues)[0] != 0;
}

// Also called for events that "Hold" keeps back, so the channel values follow the player at once
// while the tracks get the event later.
void Performance::SeeInChannelValues(const MidiMessage& message)
{
    channelValues.ProcessMidiMessage(message);
    ApplyToChannelState(message);
}

// Takes an event through "Hold", then the chord processor, then the arpeggiator, then the tracks;
// each stage may end the journey. damperHandOver lets a damper event pass "Hold" without being
// deferred.
void Performance::DispatchMidiEvent(const MidiMessageContext& source, const MidiMessage& message, bool damperHandOver)
{
    if (message.GetLength() == 0 || message.IsSystemMessage())
        return;
    if (GetState() != QmtStateMachine::kSounding && !AcceptsMidiEvent(message))
        return;
    // The engine has no MIDI hook of its own, so nothing is consumed before "Hold".
    const bool seen = source.releaseOnly == 0 && source.sourceKind != kDispatchKindChannel;
    const bool playedKind = source.sourceKind == kDispatchKindNotes || source.sourceKind == kDispatchKindRouted;
    // Channel-addressed events and release-only sources pass by "Hold" and reach their notes
    // directly.
    if (source.releaseOnly == 0 && playedKind && IsHoldOn()) {
        SuppressedMidiEventList& held = channelValues.GetSuppressedEvents();
        std::vector<SuppressedMidiEventList::Entry>& entries = held.GetEntries();
        if (DispatchIsNoteRelease(message)) {
            // A full list lets the note end now rather than never.
            if (entries.size() < entries.capacity()) {
                if (seen)
                    SeeInChannelValues(message);
                SuppressedMidiEventList::Entry entry;
                entry.note = message.GetData1();
                // Source id and kind are kept because the later note-off must match the sounding
                // entry of the same source. The channel is not kept; ReleaseHeldNotes sends on the
                // global one.
                entry.sourceId = uint64_t(source.sourceId);
                entry.sourceKind = source.sourceKind;
                entry.releaseOnly = source.releaseOnly;
                entries.push_back(entry);
                return;
            }
        } else if (DispatchIsNoteStart(message)) {
            // With the pedal below 80 a new note replaces the held ones; from 80 up it is added to
            // them and the kept note-offs stay in the list.
            if (damperPedalState < kDispatchDamperDownFrom) {
                ReleaseAllTrackVoices(true, true);
                // These note-offs belong to notes that were just released. Left in the list, one
                // for note 60 could later end a newly played note 60 of the same source.
                entries.clear();
            }
        } else if (DispatchIsController(message, kDispatchDamper) && !damperHandOver) {
            // A pedal release under "Hold" is put off: the flag and the source are saved, and
            // ReleaseHeldNotes sends it later. A newer deferred release overwrites the saved
            // source.
            if (message.GetData2() < kDispatchDamperRelease) {
                if (seen)
                    SeeInChannelValues(message);
                channelValues.SetDamperDeferred(true);
                SuppressedMidiEventList::DamperContext& saved = held.GetDamperContext();
                saved.sourceId = uint64_t(source.sourceId);
                saved.sourceKind = source.sourceKind;
                saved.releaseOnly = source.releaseOnly;
                return;
            }
            // The pedal is down again, so a release put off earlier must no longer be sent. The
            // event itself goes on to the tracks.
            channelValues.SetDamperDeferred(false);
        }
    }
    // A release-only source goes to both receivers whatever the arpeggiator answers. Both act on
    // its note releases only, and the channel values, chord processor and audio channels are left
    // out.
    if (source.releaseOnly != 0) {
        PassToArpeggiator(source, message);
        RouteToInstrumentTracks(source, message);
        return;
    }
    // A velocity 0 note-on comes here too, since it is the release of a chord's key.
    if (playedKind && (DispatchIsNoteRelease(message) || DispatchStatusKind(message) == MidiStatus::kNoteOn)
        && PassToChordProcessor(source, message))
        return;
    if (!PassToArpeggiator(source, message))
        RouteToTracks(source, message);
}

// True means the event was consumed and the caller must not route it again.
bool Performance::PassToChordProcessor(const MidiMessageContext& source, const MidiMessage& message)
{
    // Each chord note goes on as the event itself would.
    return chordProcessor.ProcessMidiEvent(channelValues, source, message,
                                           [this](const MidiMessageContext& chordSource, const MidiMessage& note) {
                                               if (!PassToArpeggiator(chordSource, note))
                                                   RouteToTracks(chordSource, note);
                                           });
}

// Returns true when the event must stop here. HandleMidiEvent answers the opposite question,
// whether the event should also go on, hence the negation. A note start leaves an entry without a
// track, which tells the arpeggiator's notes from those PlayOnTrack remembers; one key can have
// both.
bool Performance::PassToArpeggiator(const MidiMessageContext& source, const MidiMessage& message)
{
    if (DispatchIsNoteRelease(message)) {
        const auto range = std::equal_range(soundingNotes.begin(), soundingNotes.end(), int32_t(message.GetData1()),
                                            DispatchNoteOrder());
        const auto entry = std::find_if(range.first, range.second, [&](const SoundingNote& candidate) {
            return candidate.track == nullptr && candidate.source == uint64_t(source.sourceId)
                   && candidate.channel == message.GetChannel();
        });
        // The arpeggiator was never given this note, so the caller sends the release to the
        // tracks.
        if (entry == range.second)
            return false;
        // Uses the transposition of the note's start. A note 60 started at +2 is released as 62
        // even if the transposition has since gone back to 0.
        const MidiMessage transposed = message.Transposed(entry->transposition);
        soundingNotes.erase(entry);
        return !arpeggiator.HandleMidiEvent(transposed);
    }
    if (source.releaseOnly != 0 || source.sourceKind == kDispatchKindChannel)
        return false;
    const int32_t transposition = GetTransposeForContext(source);
    if (DispatchIsNoteStart(message)) {
        // With the list full the arpeggiator is passed by, as it could not get the matching
        // release. Growing the vector here would allocate on the engine thread.
        if (soundingNotes.size() >= soundingNotes.capacity())
            return false;
        SoundingNote entry;
        entry.note = message.GetData1();
        entry.source = uint64_t(source.sourceId);
        entry.channel = message.GetChannel();
        entry.transposition = transposition;
        InsertSoundingNote(entry);
    }
    return !arpeggiator.HandleMidiEvent(message.Transposed(transposition));
}

// The last stage, reached by events from DispatchMidiEvent, by chord and arpeggiator notes and by
// what ReleaseHeldNotes sends. It does not check "Hold" again, so a kept event is not kept a
// second time.
void Performance::RouteToTracks(const MidiMessageContext& source, const MidiMessage& message)
{
    if (source.releaseOnly == 0 && source.sourceKind != kDispatchKindChannel)
        SeeInChannelValues(message);
    // What "Hold" keeps back reaches neither of these until it is routed.
    if (VectorEGPool* pool = VectorEGPool::OfProduct(context))
        pool->HandleMidiEvent(*this, message);
    if (source.sourceKind == kDispatchKindRouted && HasPhysicsFeature())
        if (TumbraPhysicsSubRateParams* ball = GetPhysicsBlock())
            physics.HandleControlChange(*ball, message);
    RouteToInstrumentTracks(source, message);
    const int32_t global = DispatchGlobalChannel(context);
    auto offer = [&](AudioBusChannel& channel) {
        // A channel-addressed event needs the audio channel's own effective channel. Otherwise the
        // channel must follow the global one or be set to the same number: with global 3, a
        // channel stored as 3 accepts even without the follow setting.
        const bool accepts = source.sourceKind == kDispatchKindChannel
                                 ? message.GetChannel() == channel.GetEffectiveMidiChannel()
                                 : channel.GetUseGlobalMidiChannel().GetStoredValue() != 0
                                       || channel.GetMidiChannel().GetStoredValue() == global;
        if (accepts)
            channel.ProcessMidiMessage(message);
    };
    for (int i = 0; i < audioInputs.GetNumChildren(); ++i)
        if (AudioInputChannel* channel = audioInputs.GetChannel(i))
            offer(*channel);
    for (int i = 0; i < audioOutputs.GetNumChildren(); ++i)
        if (AudioOutputChannel* channel = audioOutputs.GetChannel(i))
            offer(*channel);
    // Has to come after the tracks were served, since this event may have been the note-off that
    // released the last of them.
    StartHoldIfReleased();
}

// Serves tracks of every type, not just instrument tracks. A release goes by the remembered notes
// alone, without asking zones or channel settings, so changing those during a note leaves nothing
// hanging. Other events go by the current settings.
void Performance::RouteToInstrumentTracks(const MidiMessageContext& source, const MidiMessage& message)
{
    if (DispatchIsNoteRelease(message)) {
        const auto range = std::equal_range(soundingNotes.begin(), soundingNotes.end(), int32_t(message.GetData1()),
                                            DispatchNoteOrder());
        // Positions are kept as indices because each erase invalidates iterators behind it.
        size_t index = size_t(range.first - soundingNotes.begin());
        size_t end = size_t(range.second - soundingNotes.begin());
        // One release ends one entry per track. A key struck twice on the same track leaves two
        // entries and takes two note-offs, the older entry going first.
        DispatchTrackSet done;
        while (index < end) {
            const SoundingNote entry = soundingNotes[index];
            if (entry.track == nullptr || entry.source != uint64_t(source.sourceId)
                || entry.channel != message.GetChannel() || done.Contains(entry.track)) {
                ++index;
                continue;
            }
            // Erased before the track is told, so that HasSoundingNotesOn below counts only what
            // remains. The next entry moves into this index, which is why index stays and end
            // shrinks.
            soundingNotes.erase(soundingNotes.begin() + std::ptrdiff_t(index));
            --end;
            done.Add(entry.track);
            // Repeats the transposition and channel the note was started with, so the track sees
            // the same note number in both messages.
            entry.track->HandleChannelMessage(
                entry.source, DispatchOnChannel(message.Transposed(entry.transposition), entry.outputChannel));
            entry.track->NotifyHeldNotes(HasSoundingNotesOn(entry.track));
        }
        return;
    }
    if (source.releaseOnly != 0)
        return;
    const bool channelAddressed = source.sourceKind == kDispatchKindChannel;
    auto accepts = [&](const Track& track) {
        return channelAddressed ? track.GetEffectiveMidiChannel() == message.GetChannel()
                                : track.IsOnGlobalMidiChannel();
    };
    if (!DispatchIsNoteStart(message)) {
        const int32_t transposition = GetTransposeForContext(source);
        for (int i = 0; i < tracks.GetNumChildren(); ++i) {
            DynamicTrack* holder = tracks.GetTrack(i);
            Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
            if (track == nullptr || !accepts(*track))
                continue;
            // Poly pressure carries a note number and must follow the transposition of the notes
            // played: pressure on 60 with the track at +12 and the performance at -2 goes out for
            // 70. Other messages have no note to move.
            if (DispatchStatusKind(message) == MidiStatus::kPolyPressure)
                track->HandleChannelMessage(uint64_t(source.sourceId),
                                            message.Transposed(track->GetTransposeSemitones() + transposition));
            else
                track->HandleChannelMessage(uint64_t(source.sourceId), message);
        }
        return;
    }
    // A note offered to the tracks counts as played even when no track takes it: the
    // transition then holds the performance as it would for a played one.
    routedNotes.store(1, std::memory_order_release);
    if (!channelAddressed && layerRotate != nullptr && layerRotate->IsEnabled()) {
        // The rotation picks which instrument tracks ("layers") this note goes to; the
        // other tracks take it as usual.
        LayerOrder order;
        layerRotate->ComputeLayerOrder(order);
        // A layer number counts instrument tracks only, as GetInstrumentTrack does. A number
        // without a track, or a track that does not accept the event, is passed over.
        for (int32_t i = 0; i < order.count; ++i)
            if (InstrumentTrack* track = GetInstrumentTrack(order.layers[size_t(i)]);
                track != nullptr && accepts(*track))
                PlayOnTrack(source, message, track, 0, true);
        for (int i = 0; i < tracks.GetNumChildren(); ++i) {
            DynamicTrack* holder = tracks.GetTrack(i);
            Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
            if (track != nullptr && holder->GetTrackType() != int32_t(TrackType::kInstrument) && accepts(*track))
                PlayOnTrack(source, message, track, 0, true);
        }
        return;
    }
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
        if (track != nullptr && accepts(*track))
            PlayOnTrack(source, message, track, 0, true);
    }
}

// Goes straight to RouteToTracks. Sent through DispatchMidiEvent, the arpeggiator's output could
// come back to the arpeggiator as input.
void Performance::RouteArpeggiatorNote(const MidiMessage& message)
{
    MidiMessageContext source;
    source.sourceKind = kDispatchKindRouted;
    const uint8_t kind = DispatchStatusKind(message);
    if (kind == MidiStatus::kNoteOn)
        source.velocity = message.GetData2() > 0 ? message.GetData2() : kDispatchReleaseVelocity;
    else if (kind == MidiStatus::kNoteOff)
        source.velocity = message.GetData2();
    RouteToTracks(source, message);
}

// Starts the note on one track and remembers it, or returns false having done neither. A note must
// pass the active check, the room check, the velocity zone and, when checkKeyZone is set, the key
// zone; both zone limits are inclusive.
bool Performance::PlayOnTrack(const MidiMessageContext& source, const MidiMessage& message, Track* track,
                              int32_t channel, bool checkKeyZone)
{
    if (track == nullptr || !track->IsActive())
        return false;
    // Without room to remember it, its note-off could never find it.
    if (soundingNotes.size() >= soundingNotes.capacity())
        return false;
    const uint8_t kind = DispatchStatusKind(message);
    int32_t velocity = 0;
    if (kind == MidiStatus::kNoteOn || kind == MidiStatus::kNoteOff)
        velocity =
            kind == MidiStatus::kNoteOn && message.GetData2() == 0 ? kDispatchReleaseVelocity : message.GetData2();
    SlopedDiscreteRange& velocityZone = track->GetVelocityZone();
    if (velocity < velocityZone.GetBottomValue() || velocity > velocityZone.GetTopValue())
        return false;
    const int32_t transposition = GetTransposeForContext(source);
    if (checkKeyZone) {
        // The key zone is tested with the performance's transposition but without the track's own.
        // With +3 and +12, key 60 is tested as 63 and played as 75.
        const int32_t note = FoldNoteIntoRange(int32_t(message.GetData1()) + transposition);
        SlopedDiscreteRange& keyZone = track->GetKeyZone();
        if (note < keyZone.GetBottomValue() || note > keyZone.GetTopValue())
            return false;
    }
    const int32_t forced = DebugSettings::GetForcedInTrackMidiChannel();
    // A forced debug channel of 0 or above wins over the caller's channel. The result is stored in
    // the entry so that the note-off uses the same one.
    const int32_t output = forced >= 0 ? forced : channel;
    const int32_t total = transposition + track->GetTransposeSemitones();
    track->HandleChannelMessage(uint64_t(source.sourceId), DispatchOnChannel(message.Transposed(total), output));
    SoundingNote entry;
    // The note and channel as they came in, not as sent, because the later note-off is looked up
    // by its incoming values. In the example above the entry holds note 60 and transposition 15.
    entry.note = message.GetData1();
    entry.source = uint64_t(source.sourceId);
    entry.channel = message.GetChannel();
    entry.track = track;
    entry.outputChannel = output;
    entry.transposition = total;
    InsertSoundingNote(entry);
    track->NotifyHeldNotes(true);
    routedNotes.store(1, std::memory_order_release);
    return true;
}

// Keeps soundingNotes sorted by note, which the equal_range searches rely on, with the oldest of
// equal notes first. Callers check for spare capacity beforehand, so the insertion does not
// allocate.
void Performance::InsertSoundingNote(const SoundingNote& entry)
{
    // Behind the entries of the same note.
    const auto at = std::upper_bound(soundingNotes.begin(), soundingNotes.end(), entry.note, DispatchNoteOrder());
    soundingNotes.insert(at, entry);
}

bool Performance::HasSoundingNotesOn(const Track* track) const
{
    return std::any_of(soundingNotes.begin(), soundingNotes.end(),
                       [track](const SoundingNote& entry) { return entry.track == track; });
}

// Ends every note of a source on a channel; source 0 stands for all sources. Unlike a played
// release, this ends each matching entry, even several on one track.
void Performance::SendNoteOffsForSource(uint64_t source, int32_t channel)
{
    // The argument counts channels from 1 while entries count from 0, so channel 1 looks for 0. An
    // argument of 0 is clamped to the same channel.
    const int32_t wanted = DispatchClampChannel(channel - 1);
    size_t index = 0;
    while (index < soundingNotes.size()) {
        const SoundingNote entry = soundingNotes[index];
        if (entry.channel != wanted || (source != 0 && entry.source != source)) {
            ++index;
            continue;
        }
        soundingNotes.erase(soundingNotes.begin() + std::ptrdiff_t(index));
        // Rebuilt from the entry: the played note plus its stored transposition, folded into range
        // as at the start, on the channel it was sent to.
        const MidiMessage noteOff =
            DispatchBytes(uint8_t(MidiStatus::kNoteOff | (DispatchClampChannel(entry.outputChannel) & 0x0F)),
                          uint8_t(FoldNoteIntoRange(entry.note + entry.transposition)), 0);
        if (entry.track != nullptr) {
            entry.track->HandleChannelMessage(entry.source, noteOff);
            entry.track->NotifyHeldNotes(HasSoundingNotesOn(entry.track));
        } else {
            // The answer is ignored on purpose of the list: notes that also reached tracks have
            // entries of their own and get their note-offs in this same loop.
            arpeggiator.HandleMidiEvent(noteOff);
        }
    }
}

// Sends what "Hold" kept back: first the note-offs in the order they arrived, then the pedal
// release. With no kept events it does nothing.
void Performance::ReleaseHeldNotes()
{
    const uint8_t global = uint8_t(DispatchGlobalChannel(context));
    SuppressedMidiEventList& held = channelValues.GetSuppressedEvents();
    std::vector<SuppressedMidiEventList::Entry>& entries = held.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        MidiMessageContext source;
        source.sourceId = int64_t(entries[i].sourceId);
        source.sourceKind = entries[i].sourceKind;
        source.releaseOnly = entries[i].releaseOnly;
        RouteToTracks(source,
                      DispatchBytes(uint8_t(MidiStatus::kNoteOff | global), uint8_t(entries[i].note & 0x7F), 0));
    }
    // clear() leaves the capacity as it was, and DispatchMidiEvent uses that capacity as the limit
    // of the list.
    entries.clear();
    if (!channelValues.IsDamperDeferred())
        return;
    channelValues.SetDamperDeferred(false);
    const SuppressedMidiEventList::DamperContext saved = held.GetDamperContext();
    MidiMessageContext source;
    source.sourceId = int64_t(saved.sourceId);
    source.sourceKind = saved.sourceKind;
    source.releaseOnly = saved.releaseOnly;
    // The pedal's original value was not saved, only that it was below 64, so a deferred 30 is
    // sent as 0.
    RouteToTracks(source, DispatchBytes(uint8_t(MidiStatus::kControlChange | global), kDispatchDamper, 0));
}

void Performance::ReleaseAllTrackVoices(bool /*dropQueued*/, bool /*immediate*/)
{
    DispatchForEachInstrumentData(tracks, [](SoundingTrackData& data, bool current) {
        // The current data is released whatever its state; data already replaced is skipped once
        // it has finished. Data of another type has no voices to release here.
        if (current || data.IsActiveOrDeactivating())
            if (auto* instrument = dynamic_cast<SoundingInstrumentTrackData*>(&data))
                instrument->ReleaseAllVoices();
    });
    // The sounding data and the audio channels' channel values queue no events, so there
    // is nothing to drop. The tracks' gate follows the emptied list.
    for (const SoundingNote& entry : soundingNotes)
        if (entry.track != nullptr)
            entry.track->NotifyHeldNotes(false);
    // From here on a note-off for one of these notes finds no entry and is not sent to a track.
    soundingNotes.clear();
}

// The same request is handed to every sounding data in turn, current and released, as long as it
// is active or deactivating.
void Performance::StealHeldVoices(StealRequest* request)
{
    DispatchForEachInstrumentData(tracks, [request](SoundingTrackData& data, bool) {
        if (data.IsActiveOrDeactivating())
            data.StealHeldVoices(request);
    });
}

// Entries hold plain pointers, so a track's entries have to go before the track does; otherwise
// the next matching note-off would call a destroyed object. No note-off is sent, and without
// notify the track is not called at all.
void Performance::ForgetTrackNotes(Track* track, bool notify)
{
    if (track == nullptr)
        return;
    // remove_if keeps the order of the remaining entries, so the list stays sorted by note.
    soundingNotes.erase(std::remove_if(soundingNotes.begin(), soundingNotes.end(),
                                       [track](const SoundingNote& entry) { return entry.track == track; }),
                        soundingNotes.end());
    if (notify)
        track->NotifyHeldNotes(false);
    StartHoldIfReleased();
}

// Acts only while the state waits for release, so callers may use it after any event or removal
// without checking the state first.
void Performance::StartHoldIfReleased()
{
    if (GetState() == QmtStateMachine::kWaitingForRelease && AreAllTracksReleased())
        StartHold();
}

int32_t Performance::CountTracksOfType(int32_t type) const
{
    int32_t count = 0;
    for (int i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* holder = tracks.GetTrack(i); holder != nullptr && holder->GetTrackType() == type)
            ++count;
    return count;
}

// n counts instrument tracks only: with an audio track followed by two instrument tracks, n = 1
// gives the third track. The result is null for an n out of range or a holder without a track.
InstrumentTrack* Performance::GetInstrumentTrack(int32_t n) const
{
    int32_t seen = 0;
    for (int i = 0; i < tracks.GetNumChildren(); ++i) {
        DynamicTrack* holder = tracks.GetTrack(i);
        if (holder == nullptr || holder->GetTrackType() != int32_t(TrackType::kInstrument))
            continue;
        if (seen++ == n)
            return dynamic_cast<InstrumentTrack*>(holder->GetTrack());
    }
    return nullptr;
}

// Bit n stands for the instrument track that GetInstrumentTrack(n) returns, up to 32 of them.
// Notes on the first and third give binary 101, which is 5; an idle performance gives 0.
uint32_t Performance::GetTracksWithSoundingNotes()
{
    ContextWriteLock lock(context);
    uint32_t bits = 0;
    auto collect = [this, &bits] {
        if (GetState() == QmtStateMachine::kIdle)
            return;
        int32_t index = 0;
        for (int i = 0; i < tracks.GetNumChildren() && index < 32; ++i) {
            DynamicTrack* holder = tracks.GetTrack(i);
            if (holder == nullptr || holder->GetTrackType() != int32_t(TrackType::kInstrument))
                continue;
            if (holder->GetTrack() != nullptr && HasSoundingNotesOn(holder->GetTrack()))
                bits |= 1u << uint32_t(index);
            // Holders without a track are counted too, which keeps the bits in step with
            // GetInstrumentTrack.
            ++index;
        }
    };
    // The list of notes belongs to the engine thread, so it is read there. collect writes to a
    // local by reference, so it must have run before the return below.
    RunOnEngine(context, collect);
    return bits;
}

} // namespace Corvane
