/*
 * Plays a sequence of samples on pairs of voices that share one block. The two voice records join
 * the block first; then each voice attaches, and the second one starts the lanes. While the block
 * is running, ProcessPooledVoice runs the enabled lanes and OnStepAdvance swaps the current voice,
 * which GetCurrentVoiceMask and GetValue look up to tell the sounding voice from the waiting one.
 * Once both records have detached, the block goes back to the pool. The block's state guards this
 * order, as voices can join only a taken block and lanes run only in a running one.
 */
#include "WaveSequencerBase.h"

#include <utility>

#include "EngineContext.h"
#include "Performance.h"
#include "PcmOsc.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3Lane.h"
#include "ZR3WaveSequencer.h"
#include "descriptors/SharedDescriptors.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

// The pair block.

WaveSequencerSubRateParams::WaveSequencerSubRateParams() noexcept
{
    Init(nullptr);
    InitPair(nullptr);
}

void WaveSequencerSubRateParams::InitPair(EngineContext* context) noexcept
{
    Init(context);
    // WaveSequencerBase::AttachVoice turns voices away until the state has become kTaken, so a
    // reset alone doesn't make the block ready for a note.
    state = kFree;
    attachedVoices = 0;
    currentVoice = 0;
    holders = {};
    voices = {};
}

void WaveSequencerSubRateParams::AttachVoice(VoiceRecord& record, int32_t user) noexcept
{
    // The link goes both ways: the block knows its record and the record finds the block. The
    // voice entry stays empty until WaveSequencerBase::AttachVoice fills it.
    holders[size_t(user & 1)] = &record;
    record.waveSequenceState = this;
}

void WaveSequencerSubRateParams::DetachVoice(VoiceRecord& record) noexcept
{
    // The record may point to another block by now, and that link has to survive.
    if (record.waveSequenceState == this)
        record.waveSequenceState = nullptr;
    for (size_t i = 0; i < holders.size(); ++i)
        if (holders[i] == &record) {
            // Clearing the voice under the same index relies on AttachVoice having kept holder i
            // and voice i together.
            holders[i] = nullptr;
            // The voice may play another note from now on.
            voices[i] = nullptr;
        }
    if (holders[0] != nullptr || holders[1] != nullptr) {
        // In this state AttachVoice refuses new voices and ProcessPooledVoice no longer runs the
        // lanes, but the block stays out of the pool because the other record still points to it.
        state = kOneVoiceGone;
        return;
    }
    WaveSequencerParamsPool* pool = engineContext != nullptr ? engineContext->GetWaveSequencerParamsPool() : nullptr;
    if (pool != nullptr)
        pool->ReleaseBlock(clockIndex, this);
}

// The sequencer.

WaveSequencerBase::WaveSequencerBase(const char* objectName, int32_t zone)
    : StorableServerObject(objectName, nullptr, 1, true, false), ModulationSource(objectName), zoneIndex(zone)
{
    // A wave sequence starts with its notes: it has no trigger to set.
    if (GetNumChildren() > 0 && GetChild(0) == &trigger)
        RemoveChildren(0, 1, false);
    AddParameter(&name, "Name", &NameStringDescriptor, TextValue(""), 1);
    AddParameter(&syncAllNotes, "Sync All Notes", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

WaveSequencerBase::~WaveSequencerBase()
{
    NotifyDeletedOnce();
}

const int* WaveSequencerBase::GetDatabaseDataType() const
{
    // Static storage keeps the returned pointer valid after the call. The 0 closes the list, since
    // no length is passed along.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_WAVE_SEQUENCER, 0};
    return types;
}

ZR3Lane* WaveSequencerBase::GetSampleLane() const noexcept
{
    // The result is null both when there is no sample lane and when the lane found is of another
    // class, so callers have to test it.
    return dynamic_cast<ZR3Lane*>(FindLaneByType(kLaneTypeSample));
}

void WaveSequencerBase::BindSampleLane()
{
    if (ZR3Lane* lane = GetSampleLane())
        lane->SetGenerator(this);
}

bool WaveSequencerBase::IsNoteReleased(const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    // The cast is there only because AsWaveSequencerBlock isn't const; the pair is just read.
    const WaveSequencerSubRateParams* pair =
        const_cast<RhythmicStepGeneratorSubRateParams&>(block).AsWaveSequencerBlock();
    // The first voice stands for the whole note, whichever of the two is sounding. Without one the
    // note counts as not released.
    const Voice* first = pair != nullptr ? pair->voices[0] : nullptr;
    return first != nullptr && first->GetState() >= kVoiceReleased;
}

void WaveSequencerBase::OnStepAdvance(RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (WaveSequencerSubRateParams* pair = block.AsWaveSequencerBlock())
        pair->currentVoice = 1 - pair->currentVoice;
}

void WaveSequencerBase::ProcessPooledVoice(RhythmicStepGeneratorSubRateParams& block) noexcept
{
    WaveSequencerSubRateParams* pair = block.AsWaveSequencerBlock();
    if (pair == nullptr || pair->state != WaveSequencerSubRateParams::kRunning || pair->voices[0] == nullptr)
        return;
    pair->outputBlock = nullptr;
    Voice& first = *pair->voices[0];
    // The lanes run with the vector and lane of voice 0 even while voice 1 is the current one, so
    // the generator keeps one modulation context for the whole note.
    ForEachEnabledLane(first.GetVector(), first.GetLane(), block);
}

std::array<float, 4> WaveSequencerBase::GetCurrentVoiceMask(const Voice& voice) const noexcept
{
    // The voice's record holds the block of its one sample oscillator.
    std::array<float, 4> mask{};
    const VoiceRecord* holder = voice.GetRecord();
    const WaveSequencerSubRateParams* block = holder != nullptr ? holder->waveSequenceState : nullptr;
    // Only entry 0 is ever set here; the other three stay 0, and a voice without a block gets all
    // zeros.
    if (block != nullptr && block->GetCurrentVoice() == &voice)
        mask[0] = 1.0f;
    return mask;
}

bool WaveSequencerBase::AttachVoice(Voice& voice) noexcept
{
    VoiceRecord* holder = voice.GetRecord();
    WaveSequencerSubRateParams* block = holder != nullptr ? holder->waveSequenceState : nullptr;
    // A voice without a block has nothing to join, which counts as success; false is kept for a
    // block that takes no more voices.
    if (block == nullptr)
        return true;
    if (block->state != WaveSequencerSubRateParams::kTaken)
        return false;
    const int32_t index = block->attachedVoices;
    if (index < 2) {
        // Voice i and holder i belong together, whichever user slot the record joined.
        if (block->holders[size_t(1 - index)] == holder)
            std::swap(block->holders[0], block->holders[1]);
        block->voices[size_t(index)] = &voice;
        block->holders[size_t(index)] = holder;
        // The generator state is shared by the pair, so only the first voice resets it.
        if (index == 0)
            ResetVoice(voice.GetVector(), voice.GetLane(), *block);
        ProgramPatchBase* patch = voice.GetPatch();
        const WaveSequenceVoiceParts parts =
            patch != nullptr ? patch->GetWaveSequenceVoiceParts(voice) : WaveSequenceVoiceParts();
        const size_t lane = size_t(voice.GetLane());
        // Voice 0 starts at full level and voice 1 at zero, in keeping with the current voice of 0
        // that StartPooledVoice sets.
        if (parts.sequenceLevel != nullptr)
            (*parts.sequenceLevel)[lane] = index == 0 ? 1.0f : 0.0f;
        if (parts.stepMarker != nullptr)
            (*parts.stepMarker)[lane] = -1;
    }
    block->attachedVoices += 1;
    if (block->attachedVoices == 2) {
        // The second record takes over the first one's value, so both voices of the note carry the
        // same one; it is 0 if the first record has gone.
        holder->waveSequenceValue = block->holders[0] != nullptr ? block->holders[0]->waveSequenceValue : 0;
        if (IsSyncAllNotes()) {
            EngineContext* context = GetContext();
            WaveSequencerParamsPool* pool = context != nullptr ? context->GetWaveSequencerParamsPool() : nullptr;
            const Performance* performance =
                voice.GetVector() != nullptr ? voice.GetVector()->GetPerformance() : nullptr;
            const int32_t slot = performance != nullptr ? performance->GetSlotIndex() : 0;
            // The leader is set before StartPooledVoice, so the lanes restart with it already in
            // place. When none is found, the block starts without one.
            if (WaveSequencerSubRateParams* leader = pool != nullptr ? pool->FindLeaderBlock(slot, this) : nullptr) {
                block->owningGenerator = this;
                block->leaderBlock = leader;
            }
        }
        StartPooledVoice(*block);
    }
    return true;
}

void WaveSequencerBase::StartPooledVoice(WaveSequencerSubRateParams& block) noexcept
{
    block.state = WaveSequencerSubRateParams::kRunning;
    block.currentVoice = 0;
    block.outputBlock = nullptr;
    Voice* first = block.voices[0];
    // Without a first voice the block still counts as running, but no lane is restarted and
    // ProcessPooledVoice returns early.
    if (first != nullptr)
        RestartLanes(first->GetVector(), first->GetLane(), block, false);
}

// The lane of the type, when there is one, starts the voice on the voice's block.
static void StartLaneVoice(RhythmicStepGeneratorLaneBase* lane, Voice& voice)
{
    const VoiceRecord* holder = voice.GetRecord();
    if (lane != nullptr && holder != nullptr && holder->waveSequenceState != nullptr)
        lane->ApplyToVoice(voice, *holder->waveSequenceState);
}

void WaveSequencerBase::StartVolumeLaneVoice(Voice& voice) noexcept
{
    StartLaneVoice(FindLaneByType(kLaneTypeVolume), voice);
}

void WaveSequencerBase::StartShapeLaneVoice(Voice& voice) noexcept
{
    StartLaneVoice(FindLaneByType(kLaneTypeShape), voice);
}

void WaveSequencerBase::StartGateLaneVoice(Voice& voice) noexcept
{
    StartLaneVoice(FindLaneByType(kLaneTypeGate), voice);
}

void WaveSequencerBase::StartVoice(Voice& voice, WaveSequenceStep& output) noexcept
{
    // The sample is fetched even for a voice without a block, whereas the lane starts below need
    // one. Without a sample lane the output is left untouched.
    if (ZR3Lane* lane = GetSampleLane())
        lane->GetCurrentSample(voice, output);
    const VoiceRecord* holder = voice.GetRecord();
    if (holder != nullptr && holder->waveSequenceState != nullptr) {
        StartVolumeLaneVoice(voice);
        StartShapeLaneVoice(voice);
        StartGateLaneVoice(voice);
    }
}

// Calls visit for each step of the sample lane in list order. A missing lane means no calls and
// children that yield no step are passed over, so the callers below don't test for either.
template <typename Visit>
void ForEachWaveSequenceStep(ZR3Lane* lane, Visit&& visit)
{
    if (lane == nullptr)
        return;
    for (int i = 0; i < lane->GetSteps().GetNumChildren(); ++i)
        if (ZR3Step* step = lane->GetZR3Step(i))
            visit(*step);
}

void WaveSequencerBase::RequestStartData()
{
    ForEachWaveSequenceStep(GetSampleLane(), [](ZR3Step& step) { step.PrepareStartData(); });
}

void WaveSequencerBase::ReleaseStartData()
{
    ForEachWaveSequenceStep(GetSampleLane(), [](ZR3Step& step) {
        step.ReleaseStartData(step.GetStartOffset().GetStoredValue(), step.GetReverse().GetStoredValue() != 0, false);
    });
}

void WaveSequencerBase::UpdateStartData(bool clear)
{
    ForEachWaveSequenceStep(GetSampleLane(), [clear](ZR3Step& step) { step.RefreshMultiSample(clear); });
}

bool WaveSequencerBase::AnyStepNeedsStartData() const
{
    bool any = false;
    // The test of any comes first, so once one step has answered yes the remaining ones are
    // visited but no longer asked.
    ForEachWaveSequenceStep(GetSampleLane(), [&](ZR3Step& step) { any = any || step.NeedsStartData(); });
    return any;
}

bool WaveSequencerBase::AnyStepHasReverseSample() const
{
    bool any = false;
    ForEachWaveSequenceStep(GetSampleLane(), [&](ZR3Step& step) { any = any || step.HasReverseSample(); });
    return any;
}

void WaveSequencerBase::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    // The zeros stand for lanes without a voice or block, and for data that isn't a sounding voice
    // vector.
    out.fill(0.0f);
    const auto* vector = dynamic_cast<const SoundingVoiceVector*>(data);
    if (vector == nullptr)
        return;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const Voice* voice = vector->GetVoice(lane);
        const VoiceRecord* holder = voice != nullptr ? voice->GetRecord() : nullptr;
        const WaveSequencerSubRateParams* block = holder != nullptr ? holder->waveSequenceState : nullptr;
        if (block == nullptr)
            continue;
        // The choice depends on the voice and not on the requested output index. With voice 1
        // current, the lane of voice 1 reads output 0 and the lane of voice 0 reads output 1.
        out[size_t(lane)] = block->outputs[block->GetCurrentVoice() == voice ? 0 : 1].values[0];
    }
}

std::string WaveSequencerBase::GetName(int) const
{
    const std::string text = TextOfValue(name.GetValue());
    if (!text.empty())
        return text;
    // The zone index counts from 0 but is shown from 1, so an unnamed sequencer of zone 0 gets its
    // stored name followed by " 1".
    return GetStoredName() + " " + std::to_string(zoneIndex + 1);
}

void WaveSequencerBase::WriteToMessage(TavuProtocolMessage::WaveSequencer& message) const
{
    WriteGeneratorMessage(*message.mutable_rhythmic_step_generator());
    message.set_name(TextOfValue(name.GetValue()));
    BoolParameter::WriteToMessage(syncAllNotes, *message.mutable_sync_all_notes());
    std::string uuid;
    GetCopiedFromUuidForStorage(uuid);
    // An empty id leaves the field unset, and reading such a message then passes an empty string
    // on.
    if (!uuid.empty())
        message.set_copied_from_uuid(uuid);
}

void WaveSequencerBase::ReadFromMessage(const TavuProtocolMessage::WaveSequencer& message)
{
    // A message without a generator is read as the default one, so the old lanes and settings
    // aren't simply skipped over.
    ReadGeneratorMessage(message.has_rhythmic_step_generator()
                             ? message.rhythmic_step_generator()
                             : TavuProtocolMessage::RhythmicStepGenerator::default_instance());
    // This has to follow the generator's read, so that the sample lane found is the one in place
    // afterwards.
    BindSampleLane();
    name.SetValue(TextValue(message.name()), kChangeModeDirect);
    BoolParameter::ReadFromMessage(syncAllNotes, message.sync_all_notes());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
}

// The zone's sequencer.

namespace {
// The index is the lane type and the value its rank: type 0 gets rank 9, type 5 rank 0 and type 8
// rank 4.
constexpr int32_t kZR3TypeRanks[RhythmicStepGeneratorLaneList::kNumRanks] = {9, 8, 7, 6, 5, 0, 1, 3,
                                                                             4, 2, 0, 0, 0, 0, 0, 0};
// Bit n stands for lane type n, so a new selectable type needs its bit here as well as a limit in
// the constructor.
constexpr uint32_t kZR3SelectableTypes = (1u << kLaneTypeOff) | (1u << kLaneTypeSample) | (1u << kLaneTypePitch)
                                         | (1u << kLaneTypeStepSequencer) | (1u << kLaneTypeVolume)
                                         | (1u << kLaneTypeGate) | (1u << kLaneTypeShape);
} // namespace

ZR3WaveSequencer::ZR3WaveSequencer(const char* name, int32_t index) : WaveSequencerBase(name, index)
{
    RhythmicStepGeneratorLaneList& lanes = GetLaneList();
    lanes.SetSelectableTypes(kZR3SelectableTypes);
    // These two types are also absent from the selectable mask, and a limit of 0 leaves no room
    // for a lane of them.
    lanes.SetTypeLimit(kLaneTypePV6, 0);
    lanes.SetTypeLimit(kLaneTypeFixedModStepSequencer, 0);
    for (int32_t type :
         {kLaneTypeSample, kLaneTypePitch, kLaneTypeStepSequencer, kLaneTypeVolume, kLaneTypeGate, kLaneTypeShape})
        lanes.SetTypeLimit(type, 1);
    for (int32_t type = 0; type < RhythmicStepGeneratorLaneList::kNumRanks; ++type)
        lanes.SetTypeRank(type, kZR3TypeRanks[type]);
    // Limits and ranks are set before any lane is added. One lane of each type is created, which
    // uses up its limit of 1.
    for (int32_t type :
         {kLaneTypeSample, kLaneTypePitch, kLaneTypeShape, kLaneTypeGate, kLaneTypeStepSequencer, kLaneTypeVolume})
        AddValueLane(type);
    lanes.UpdateLaneTypeCounts();
    // The base constructor can't do this, because the sample lane exists only after the loop
    // above.
    BindSampleLane();
}

ZR3WaveSequencer::~ZR3WaveSequencer()
{
    // The base destructor makes the same call, but by then this class's part of the object is
    // gone; here it is still whole.
    NotifyDeletedOnce();
}

} // namespace Corvane
