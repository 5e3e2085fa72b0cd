/*
 * Plays MIDI notes through the zones of a multisample, so that edits can be heard as they are
 * made. The GUI thread copies the zones into a list and hands it over through one atomic pointer;
 * processBlock takes it, turns notes into voices, renders them in fixed chunks and converts those
 * to the device rate. Each voice owns one lane of one group for good, so its index alone locates
 * its render state. Zones, audio and lists the audio thread has finished with go back through a
 * FIFO that the GUI thread empties on a timer.
 */
#include "TessaryAudioProcessor.h"

#include "FixedExp2.h"
#include "MultiSample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane::Common
{

namespace
{

// One semitone in 16.16 fixed point, the unit of all pitch sums here.
constexpr int kSemitone = 65536;
constexpr int kRetiredReleaseIntervalMs = 100;
constexpr int kPolyphaseMode = SampleStreamDecoder::kPolyphaseMode;

// Sets all bits of one lane and none of the others, so that a lane operation touches a single
// voice.
LaneVector4 SingleLane(int lane)
{
    int32_t mask[kSampleLaneCount] = {0, 0, 0, 0};
    mask[lane] = -1;
    return LaneVector4::LoadInts(mask);
}

// Saturates instead of wrapping, so an extreme pitch sum stays at the end of the range and does
// not change sign.
int32_t ClampTo32(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Tenths of a cent to 16.16 semitones, truncated toward zero.
int64_t TenthsOfCentsToSemitones(int64_t tenths)
{
    // 1000 tenths make a semitone: 1000 gives 65536, 500 gives 32768 and -5 gives -327. The
    // product is 64-bit, so no 32-bit tune value can overflow it.
    return tenths * kSemitone / 1000;
}

} // namespace

// The list must not be empty. Entries move down one place, which keeps them in the order they were
// appended, oldest first; StartVoice relies on that when it steals a voice.
TessaryAudioProcessor::Voice* TessaryAudioProcessor::VoiceList::TakeFirst()
{
    Voice* first = entries[0];
    std::move(entries.begin() + 1, entries.begin() + count, entries.begin());
    entries[--count] = nullptr;
    return first;
}

// Closes the gap without changing the order of the rest. A voice that is not in the list leaves it
// as it was.
void TessaryAudioProcessor::VoiceList::Remove(Voice* voice)
{
    auto* last = entries.begin() + count;
    auto* found = std::find(entries.begin(), last, voice);
    if (found == last)
        return;
    std::move(found + 1, last, found);
    entries[--count] = nullptr;
}

TessaryAudioProcessor::TessaryAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      volumeData(std::make_shared<VolumeData>()), zoneList(std::make_unique<ZoneList>())
{
    // Every voice sits in exactly one of the two lists, so a free one exists whenever fewer than
    // kNumVoices are active. The index also fixes the lane: voice 5 is lane 1 of group 1.
    for (int i = 0; i < kNumVoices; ++i)
    {
        voices[i].index = i;
        freeVoices.Append(&voices[i]);
    }
    for (auto& group : groups)
        group = std::make_unique<LaneGroup>();
    SizeBuffers(kMinBufferFrames);
    setPlayConfigDetails(0, 2, kInternalRate, kChunkFrames);
    StartHousekeeping();
}

TessaryAudioProcessor::~TessaryAudioProcessor()
{
    // This detaches the listener but also publishes an empty list and may start the timer, so
    // stopping the timer and deleting the published list have to come after it.
    SetMultiSample(nullptr);
    stopTimer();
    delete publishedZones.exchange(nullptr);
    ReleaseRetired();
}

// Retired references are let go on the message thread; without one (headless use) the
// owner calls ReleaseRetired itself.
void TessaryAudioProcessor::StartHousekeeping()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && !isTimerRunning())
        startTimer(kRetiredReleaseIntervalMs);
}

const juce::String TessaryAudioProcessor::getName() const
{
    return "TAVU Tessary";
}

// The staging vectors only grow, while the leftover buffer is resized and emptied on each call. It
// allocates, so it belongs to setup and not to rendering.
void TessaryAudioProcessor::SizeBuffers(int frames)
{
    frames = std::max(frames, kMinBufferFrames);
    if (static_cast<int>(stagingLeft.size()) < frames)
    {
        stagingLeft.assign(frames, 0.0f);
        stagingRight.assign(frames, 0.0f);
    }
    leftover.setSize(2, frames, false, true, false);
    leftover.clear();
}

void TessaryAudioProcessor::prepareToPlay(double sampleRate, int)
{
    // The converter has to know the device rate before it can tell how many frames one chunk may
    // become.
    outputConverter.Prepare(sampleRate);
    // One chunk yields at most trunc(65 * ratio) + 1 frames: 256 at 192 kHz, more above.
    SizeBuffers(outputConverter.GetMaxOutputFrames());
    // Frames left from an earlier run were made for the previous rate and are dropped.
    leftoverRead = 0;
    leftoverCount = 0;
    // The device takes up what was handed over while none ran, and retires what it had.
    prepared.store(true);
    // The timer may have stopped while no device ran. It is needed again because taking a new list
    // retires the old one.
    StartHousekeeping();
}

void TessaryAudioProcessor::releaseResources()
{
    // From here on Housekeep no longer waits for a published list to be taken.
    prepared.store(false);
}

double TessaryAudioProcessor::getTailLengthSeconds() const
{
    return 60.0;
}

bool TessaryAudioProcessor::acceptsMidi() const
{
    return true;
}

bool TessaryAudioProcessor::producesMidi() const
{
    return true;
}

juce::AudioProcessorEditor* TessaryAudioProcessor::createEditor()
{
    return nullptr;
}

bool TessaryAudioProcessor::hasEditor() const
{
    return false;
}

int TessaryAudioProcessor::getNumPrograms()
{
    return 1;
}

int TessaryAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TessaryAudioProcessor::setCurrentProgram(int)
{
}

const juce::String TessaryAudioProcessor::getProgramName(int)
{
    return "Program Name";
}

void TessaryAudioProcessor::changeProgramName(int, const juce::String&)
{
}

void TessaryAudioProcessor::getStateInformation(juce::MemoryBlock&)
{
}

void TessaryAudioProcessor::setStateInformation(const void*, int)
{
}

// ---- GUI thread ----

void TessaryAudioProcessor::SetMultiSample(MultiSample* model)
{
    // The listener comes off the old tree before observedTree is replaced, as the old tree could
    // not be reached afterwards.
    if (observedTree.isValid())
        observedTree.removeListener(this);
    multiSample = model;
    observedTree = model != nullptr ? model->GetState() : juce::ValueTree();
    if (observedTree.isValid())
        observedTree.addListener(this);
    // With a null model this publishes an empty list: new notes find no zone, while sounding
    // voices play on with the references and settings they hold.
    RefreshKeyZones();
}

// Builds a complete new list and then swaps one pointer, so the audio thread sees either the old
// settings or the new ones, never a mixture. Listing order is kept, and it decides which of two
// overlapping zones plays.
void TessaryAudioProcessor::RefreshKeyZones()
{
    auto fresh = std::make_unique<ZoneList>();
    std::vector<const SampleAudioData*> freshAudio;
    if (multiSample != nullptr)
    {
        for (auto* zone : multiSample->GetKeyZones())
        {
            const Sample& sample = zone->GetSample();
            ZoneEntry entry{zone, sample.GetSharedAudioData(), {}};
            ZoneSettings& settings = entry.settings;
            settings.bottomKey = zone->bottomKey.get();
            settings.topKey = zone->topKey.get();
            settings.originalKey = zone->originalKey.get();
            settings.tuneTenthsOfCents = zone->tuneTenthsOfCents.get();
            settings.fixedPitch = zone->fixedPitch.get();
            settings.channelSelect = zone->channelSelect.get();
            settings.leftLevelTenthsOfPercent = zone->leftLevelTenthsOfPercent.get();
            settings.rightLevelTenthsOfPercent = zone->rightLevelTenthsOfPercent.get();
            settings.loopTuneTenthsOfCents = sample.loopTuneTenthsOfCents.get();
            settings.oneShot = sample.oneShot.get();
            settings.boost12dB = sample.boost12dB.get();
            settings.normalStartOffset = sample.normalStartOffset.get();
            settings.endOffset = sample.endOffset.get();
            settings.loopStartOffset = sample.loopStartOffset.get();
            // The address is noted before the entry is moved, since the move empties its audio
            // pointer.
            freshAudio.push_back(entry.audio.get());
            fresh->zones.push_back(std::move(entry));
        }
    }
    // A list the audio thread has not taken yet was never seen there: it goes here.
    delete publishedZones.exchange(fresh.release(), std::memory_order_acq_rel);
    publishedAudio = std::move(freshAudio);
    ReleaseRetired();
    StartHousekeeping();
}

// Compares addresses position by position, so a replaced audio record, a different number of zones
// or a new order of different records all count as stale.
bool TessaryAudioProcessor::PublishedAudioIsStale() const
{
    const int count = multiSample != nullptr ? multiSample->GetNumKeyZones() : 0;
    if (static_cast<size_t>(count) != publishedAudio.size())
        return true;
    for (int i = 0; i < count; ++i)
        if (multiSample->GetKeyZone(i)->GetSample().GetSharedAudioData().get()
            != publishedAudio[static_cast<size_t>(i)])
            return true;
    return false;
}

// Clearing each slot drops the references here and leaves it empty, as Retire expects. The slots
// return to the writer only when the scope ends, after they have been cleared.
void TessaryAudioProcessor::ReleaseRetired()
{
    const auto scope = retiredFifo.read(retiredFifo.getNumReady());
    scope.forEach([this](int slot) {
        retired[static_cast<size_t>(slot)].zone = nullptr;
        retired[static_cast<size_t>(slot)].audio.reset();
        retired[static_cast<size_t>(slot)].list.reset();
    });
}

// Any edit of a zone or its sample reaches the audio thread once the change is done.
void TessaryAudioProcessor::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // Requests made before the update runs merge into one, so a burst of edits costs a single
    // refresh.
    triggerAsyncUpdate();
}

// The model adds a zone's tree before its list entry, so the copy is taken once the change is done.
void TessaryAudioProcessor::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void TessaryAudioProcessor::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    triggerAsyncUpdate();
}

void TessaryAudioProcessor::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    triggerAsyncUpdate();
}

void TessaryAudioProcessor::valueTreeRedirected(juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void TessaryAudioProcessor::handleAsyncUpdate()
{
    RefreshKeyZones();
}

void TessaryAudioProcessor::timerCallback()
{
    Housekeep();
}

// As long as any zone is published the timer keeps running, because reloads are found only by
// polling. An empty list also keeps it running until it is taken, since taking it retires the list
// before it.
void TessaryAudioProcessor::Housekeep()
{
    // A reload replaces a sample's audio without touching the tree.
    if (PublishedAudioIsStale())
        RefreshKeyZones();
    // Without zones there is nothing to reload, and once the audio thread has taken the
    // empty list no voice can start. The voices are read after the list, so that one
    // sounding when it was taken is seen, and the drain comes after both, so that whatever
    // a voice retired before it was counted out is let go here.
    const bool atRest = publishedAudio.empty()
                        && (publishedZones.load(std::memory_order_acquire) == nullptr || !prepared.load())
                        && soundingVoices.load(std::memory_order_acquire) == 0;
    ReleaseRetired();
    if (atRest)
        stopTimer();
}

// ---- audio thread ----

void TessaryAudioProcessor::Retire(KeyZone::Ptr& zone, std::shared_ptr<const SampleAudioData>& audio)
{
    // An unused voice has nothing to hand back and takes up no slot. On every path both arguments
    // end up null, so the caller can drop or reuse them.
    if (zone == nullptr && audio == nullptr)
        return;
    // A single-item write cannot wrap, so blockSize1 is 1 when there is room and 0 when the queue
    // is full. The reader sees the slot only when the scope ends, after it has been filled.
    const auto scope = retiredFifo.write(1);
    if (scope.blockSize1 == 1)
    {
        // The slot is empty, so moving in frees nothing here.
        auto& slot = retired[static_cast<size_t>(scope.startIndex1)];
        slot.zone = std::move(zone);
        slot.audio = std::move(audio);
        return;
    }
    // The GUI thread has not drained the queue for a long time: letting go here is the only way left.
    zone = nullptr;
    audio.reset();
}

void TessaryAudioProcessor::Retire(std::unique_ptr<ZoneList>& list)
{
    if (list == nullptr)
        return;
    const auto scope = retiredFifo.write(1);
    if (scope.blockSize1 == 1)
    {
        // The whole list travels in one slot, so handing back many zones costs no more than one.
        retired[static_cast<size_t>(scope.startIndex1)].list = std::move(list);
        return;
    }
    list.reset();
}

void TessaryAudioProcessor::AdoptPublishedZones()
{
    // Swapping in null makes this thread the sole owner of the list, so RefreshKeyZones cannot
    // delete it as untaken. A null result means nothing new was published.
    std::unique_ptr<ZoneList> previous(publishedZones.exchange(nullptr, std::memory_order_acq_rel));
    if (previous == nullptr)
        return;
    zoneList.swap(previous);
    // Sounding voices follow the edits of their zone (keys, tune, fixed pitch).
    for (int i = 0; i < activeVoices.count; ++i)
    {
        Voice& voice = *activeVoices.entries[i];
        for (const ZoneEntry& entry : zoneList->zones)
            if (entry.zone == voice.zone)
            {
                // Only the settings change; the voice keeps its audio. Of these values only the
                // pitch ones are read again while it sounds, so new offsets, loop points and
                // levels wait for the next StartVoice. A voice whose zone has gone matches nothing
                // and keeps its last settings.
                voice.settings = entry.settings;
                break;
            }
    }
    Retire(previous);
}

// The first zone in list order wins where ranges overlap, and both end keys are included. The
// pointer is good only until the next list is adopted.
const TessaryAudioProcessor::ZoneEntry* TessaryAudioProcessor::FindZoneForNote(int note) const
{
    for (const ZoneEntry& entry : zoneList->zones)
        if (entry.settings.bottomKey <= note && note <= entry.settings.topKey)
            return &entry;
    return nullptr;
}

// Uses the voice already playing this note, else a free one, else the oldest active one. A note
// without a zone or with unusable audio changes nothing.
void TessaryAudioProcessor::StartVoice(int note)
{
    const ZoneEntry* entry = FindZoneForNote(note);
    if (entry == nullptr)
        return;
    const SampleAudioData* found = entry->audio.get();
    // Missing audio counts as zero channels and frames, so the check below turns it away.
    const int channels = found != nullptr ? found->numChannels : 0;
    const int frames = found != nullptr ? found->numFrames : 0;
    // The lane needs the end at least 8 frames after the start, and every frame it may read present.
    if (found == nullptr || channels < 1 || channels > 2 || frames <= Sample::kMinFramesBeforeEnd
        || static_cast<int64_t>(found->frames.size()) < static_cast<int64_t>(frames) * channels)
        return;

    Voice* voice = nullptr;
    for (int i = 0; i < activeVoices.count && voice == nullptr; ++i)
        if (activeVoices.entries[i]->note == note)
            voice = activeVoices.entries[i];
    if (voice == nullptr)
    {
        // A stolen voice is cut at once and goes to the end of the list as the newest. A repeated
        // note skips this branch and keeps its place in the stealing order.
        voice = activeVoices.count == kNumVoices ? activeVoices.TakeFirst() : freeVoices.TakeFirst();
        activeVoices.Append(voice);
    }

    voice->playing = true;
    voice->note = note;
    voice->settings = entry->settings;
    // The new references are copied first and then swapped in, so the locals end up holding the
    // old ones. Retire empties them, and leaving this function frees nothing unless the queue was
    // full.
    KeyZone::Ptr zone = entry->zone;
    std::shared_ptr<const SampleAudioData> audio = entry->audio;
    std::swap(voice->zone, zone);
    std::swap(voice->audio, audio);
    Retire(zone, audio); // whatever the voice played before

    const ZoneSettings& settings = voice->settings;
    const SampleAudioData& data = *voice->audio;
    // The offsets are clamped against the data this voice holds: a reload may have published
    // new frames before the editor clamped the offsets to them.
    const int end = std::clamp(settings.endOffset, Sample::kMinFramesBeforeEnd, frames - 1);
    const int start = std::clamp(settings.normalStartOffset, 0, end - Sample::kMinFramesBeforeEnd);
    const int loopStart = std::clamp(settings.loopStartOffset, start, end - Sample::kMinFramesBeforeEnd);
    const bool oneShot = settings.oneShot;

    LaneGroup& group = *groups[voice->index / kSampleLaneCount];
    const int lane = voice->index % kSampleLaneCount;
    LaneParameters& p = group.parameters;
    // A voice starts at full gain with no ramp. This also cancels a release in progress when the
    // note is struck again.
    group.gain[lane] = 1.0f;
    group.slope[lane] = 0.0f;
    group.activeMask[lane] = -1;
    // From here on positions count from the start offset. The data holds a frame's channels side
    // by side, so frame 10 of a stereo sample is 20 values in.
    p.sampleData[lane] = data.frames.data() + static_cast<size_t>(start) * channels;
    p.framesFromStart[lane] = frames - start;
    p.loopStart[lane] = loopStart - start;
    p.end[lane] = end - start;
    // The end frame belongs to the loop: a loop start of 20 and an end of 99 give a length of 80.
    // Zero goes with a one-shot.
    p.loopLength[lane] = oneShot ? 0 : end - loopStart + 1;
    const auto loopTune = static_cast<int16_t>(settings.loopTuneTenthsOfCents);
    // FixedExp2 returns a ratio with 24 fraction bits, so dividing by 2 to the 24th makes it a
    // plain factor; a tune of 12000, one octave, gives about 2.
    p.loopTuneFactor[lane] =
        oneShot ? 1.0f
                : static_cast<float>(FixedExp2(static_cast<int32_t>(TenthsOfCentsToSemitones(loopTune)))) / 16777216.0f;
    p.oneShot[lane] = oneShot;

    UpdateVoicePitch(*voice);
    // Copied only after UpdateVoicePitch has set the target; earlier, it would be the pitch of the
    // lane's previous note.
    p.startIncrement[lane] = p.targetIncrement[lane];

    // Levels are changes from unity in tenths of a percent: 0 gives 1.0, -500 gives 0.5 and 1000
    // gives 2.0.
    float leftGain = 1.0f + static_cast<float>(settings.leftLevelTenthsOfPercent) / 1000.0f;
    float rightGain = 1.0f;
    if (channels == 1)
    {
        p.stereoOutput[lane] = 0;
        p.channelSelect[lane] = 0;
    }
    else
    {
        // Zero plays both channels, each with its own level. With 1 or 2 the lane counts as mono,
        // uses the left level alone, and RenderChunk sends its left output to both sides.
        const int select = std::clamp(settings.channelSelect, 0, 2);
        p.channelSelect[lane] = select;
        p.stereoOutput[lane] = select == 0;
        if (select == 0)
            rightGain = 1.0f + static_cast<float>(settings.rightLevelTenthsOfPercent) / 1000.0f;
    }
    if (settings.boost12dB)
    {
        leftGain *= 4.0f;
        rightGain *= 4.0f;
    }
    p.leftGain[lane] = leftGain;
    p.rightGain[lane] = rightGain;

    // Comes last because it is given the parameters filled in above. The mask limits the start to
    // this lane, so its neighbours play on.
    SampleStreamDecoder::StartLanes(group.state, p, kPolyphaseMode, SingleLane(lane));
}

// The two 69s cancel, leaving key minus original key plus tune and offset. Note 72 on a zone with
// original key 60 is 12 semitones up: a ratio of 2, or an increment of 2 to the 27th. With fixed
// pitch the keys cancel too.
void TessaryAudioProcessor::UpdateVoicePitch(Voice& voice)
{
    const ZoneSettings& zone = voice.settings;
    const int originalKey = zone.originalKey;
    const int key = zone.fixedPitch ? originalKey : voice.note;
    const double pitchOffset = static_cast<double>(voice.audio->pitchOffset) * kSemitone;
    // Limited while still a double, because converting a value outside the integer's range is
    // undefined.
    const auto offset = static_cast<int64_t>(std::clamp(pitchOffset, -2147483648.0, 2147483647.0));
    const int64_t semitones = static_cast<int64_t>(key - 69) * kSemitone
                              + TenthsOfCentsToSemitones(zone.tuneTenthsOfCents)
                              + static_cast<int64_t>(69 - originalKey) * kSemitone + offset;
    const uint32_t ratio = FixedExp2(ClampTo32(semitones));
    // 6.26 source frames per internal frame, held just under 16 (four octaves up).
    const auto increment = static_cast<int32_t>(std::min<uint32_t>(ratio, 0x0FFFFFFF) * 4);
    groups[voice.index / kSampleLaneCount]->parameters.targetIncrement[voice.index % kSampleLaneCount] = increment;
}

// Stopping at the first match is enough, since StartVoice never lets two active voices hold the
// same note.
void TessaryAudioProcessor::ReleaseNote(int note)
{
    for (int i = 0; i < activeVoices.count; ++i)
    {
        if (activeVoices.entries[i]->note == note)
        {
            ReleaseVoice(*activeVoices.entries[i]);
            return;
        }
    }
}

void TessaryAudioProcessor::ReleaseVoice(Voice& voice)
{
    // The voice stays active while it fades. At -1/128 per frame, full gain reaches zero after 128
    // frames, which is two chunks, and RenderChunk then frees it.
    groups[voice.index / kSampleLaneCount]->slope[voice.index % kSampleLaneCount] = kReleaseSlope;
}

// The lane's pointer into the audio is cleared before the voice gives up its share. This shortens
// activeVoices, so it must not be called from a loop that walks that list by index.
void TessaryAudioProcessor::FreeVoice(Voice& voice)
{
    LaneGroup& group = *groups[voice.index / kSampleLaneCount];
    const int lane = voice.index % kSampleLaneCount;
    group.parameters.sampleData[lane] = nullptr;
    group.activeMask[lane] = 0;
    group.slope[lane] = 0.0f;
    voice.playing = false;
    voice.note = -1;
    Retire(voice.zone, voice.audio);
    activeVoices.Remove(&voice);
    freeVoices.Append(&voice);
}

// The channel is ignored, and a note-on with velocity zero counts as a note-off. Other velocities
// do not affect loudness.
void TessaryAudioProcessor::HandleMidiMessage(const juce::uint8* data, int size)
{
    if (size < 3)
        return;
    const int status = data[0] & 0xF0;
    const int note = data[1] & 0x7F;
    const int velocity = data[2];
    if (status == 0x90 && velocity != 0)
        StartVoice(note);
    else if (status == 0x80 || status == 0x90)
        ReleaseNote(note);
}

// The iterator is passed by reference and stops at the first event at or past the limit, so the
// next call carries on from there.
void TessaryAudioProcessor::HandleMidiEventsBefore(juce::MidiBufferIterator& iterator,
                                                   const juce::MidiBufferIterator& end, int limit)
{
    for (; iterator != end; ++iterator)
    {
        const auto event = *iterator;
        if (event.samplePosition >= limit)
            break;
        HandleMidiMessage(event.data, event.numBytes);
    }
}

void TessaryAudioProcessor::RenderChunk()
{
    // Both groups add into these buffers, so they must start from silence.
    std::fill(std::begin(chunkLeft), std::end(chunkLeft), 0.0f);
    std::fill(std::begin(chunkRight), std::end(chunkRight), 0.0f);

    for (int g = 0; g < 2; ++g)
    {
        LaneGroup& group = *groups[g];
        const LaneVector4 active = LaneVector4::LoadInts(group.activeMask);
        if (!active.AnySet())
            continue;
        LaneParameters& p = group.parameters;
        int32_t mono[kSampleLaneCount];
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
        {
            // Worked out anew for each chunk, as the target may have moved since the last one.
            group.state.incrementDifference[lane] = p.targetIncrement[lane] - group.state.currentIncrement[lane];
            mono[lane] = p.stereoOutput[lane] ? 0 : -1;
        }
        SampleStreamDecoder::RenderLanes(group.state, p, laneOutput, active, kPolyphaseMode);

        const LaneVector4 monoLanes = LaneVector4::LoadInts(mono);
        const LaneVector4 slope = LaneVector4::LoadFloats(group.slope);
        LaneVector4 gain = LaneVector4::LoadFloats(group.gain);
        for (int f = 0; f < kChunkFrames; ++f)
        {
            // Each frame holds four left values and then four right ones: for frame 3, lane 2 is
            // at 26 and 30.
            const LaneVector4 left = LaneVector4::LoadFloats(laneOutput + f * 8);
            const LaneVector4 right =
                LaneVector4::Select(monoLanes, left, LaneVector4::LoadFloats(laneOutput + f * 8 + 4));
            float sumLeft[kSampleLaneCount], sumRight[kSampleLaneCount];
            LaneVector4::HorizontalSum(LaneVector4::And(LaneVector4::MulFloat(left, gain), active))
                .StoreFloats(sumLeft);
            LaneVector4::HorizontalSum(LaneVector4::And(LaneVector4::MulFloat(right, gain), active))
                .StoreFloats(sumRight);
            chunkLeft[f] += sumLeft[0];
            chunkRight[f] += sumRight[0];
            gain = LaneVector4::AddFloat(gain, slope);
        }
        // Keeps the ramp going across chunks: a release from 1.0 stands at 0.5 after the first and
        // exactly 0 after the second.
        gain.StoreFloats(group.gain);

        // Lanes are checked only once the chunk is mixed, so a fade is heard to its end. Group
        // times lane count plus lane gives back the voice index.
        for (int lane = 0; lane < kSampleLaneCount; ++lane)
            if (group.activeMask[lane] != 0 && group.gain[lane] <= 0.0f)
                FreeVoice(voices[static_cast<size_t>(g * kSampleLaneCount + lane)]);
    }
}

void TessaryAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    buffer.clear();

    // Frames rendered beyond the last block are played first. At 48000 Hz, a first block of 100
    // frames renders two chunks and keeps 28; the next takes those 28 and renders two more for the
    // remaining 72.
    const int head = std::min(leftoverCount, frames);
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom(c, 0, leftover, std::min(c, 1), leftoverRead, head);
    leftoverRead += head;
    leftoverCount -= head;

    // Done before any MIDI is handled, so notes in this block already use the newest zones.
    AdoptPublishedZones();
    {
        // The lock is held until the buffer is cleared, so a note added meanwhile cannot be lost.
        // These notes start without regard to their sample positions.
        const juce::ScopedLock lock(pendingMidiLock);
        for (const auto event : pendingMidi)
            HandleMidiMessage(event.data, event.numBytes);
        pendingMidi.clear();
    }

    auto iterator = midiMessages.cbegin();
    const auto end = midiMessages.cend();
    // The audio for these positions was rendered in the previous block, so the events take effect
    // from the first new chunk.
    HandleMidiEventsBefore(iterator, end, head);

    const bool bypassConverter = outputConverter.GetRatio() == 1.0f || outputConverter.GetRatio() == 0.0f;
    int produced = head;
    while (produced < frames)
    {
        // Events act at chunk starts: with produced at 0, one at position 40 is applied before
        // frame 0 and one at 64 waits for the next pass.
        HandleMidiEventsBefore(iterator, end, produced + kChunkFrames);
        // Repeated for each chunk so that tune edits reach notes already sounding.
        for (int i = 0; i < activeVoices.count; ++i)
            UpdateVoicePitch(*activeVoices.entries[i]);
        RenderChunk();

        const float* convertedLeft = chunkLeft;
        const float* convertedRight = chunkRight;
        int count = kChunkFrames;
        if (!bypassConverter)
        {
            count = outputConverter.Process(chunkLeft, chunkRight, stagingLeft.data(), stagingRight.data());
            convertedLeft = stagingLeft.data();
            convertedRight = stagingRight.data();
        }

        const int n = std::min(frames - produced, count);
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, produced, c == 0 ? convertedLeft : convertedRight, n);
        // Only the last pass can have frames to spare. Entering the loop means the old leftovers
        // were used up, so writing from position 0 overwrites nothing still needed.
        if (count > n)
        {
            leftover.copyFrom(0, 0, convertedLeft + n, count - n);
            leftover.copyFrom(1, 0, convertedRight + n, count - n);
            leftoverRead = 0;
            leftoverCount = count - n;
        }
        produced += n;
    }

    UpdateLevels(buffer);
    // Stored after the block's last possible Retire. The release order pairs with the acquire load
    // in Housekeep, which then sees those entries when it reads zero.
    soundingVoices.store(activeVoices.count, std::memory_order_release);
}

// A new peak is taken at once and then falls by 0.1 percent per frame: 1.0 followed by 1000 silent
// frames is about 0.37. With one channel both sides read it; with more than two the levels stay as
// they were.
void TessaryAudioProcessor::UpdateLevels(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    if (channels == 1 || channels == 2)
    {
        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(channels - 1);
        for (int i = 0; i < frames; ++i)
        {
            levelLeft = std::max(levelLeft * kLevelDecay, std::fabs(left[i]));
            levelRight = std::max(levelRight * kLevelDecay, std::fabs(right[i]));
        }
    }
    volumeData->left.store(levelLeft, std::memory_order_relaxed);
    volumeData->right.store(levelRight, std::memory_order_relaxed);
}

} // namespace Corvane::Common
