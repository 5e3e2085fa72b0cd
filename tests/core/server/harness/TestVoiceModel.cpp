/*
 * Gives the engine a small voice model whose timing, levels and render load tests can read back. A
 * note becomes one voice record from the pool, with the start log as its listener; the lane hooks
 * then start, retrigger and release the patch's voice modulators along with the lane. For each
 * vector the patch moves gliding keys, runs the modulators, reads the modulated level, does the
 * optional render work and lastly steps the processor's amplitudes. Patch and processor share the
 * per-lane arrays, indexed by lane 0 to 3. Start notes go through atomics, since audio threads
 * write them while a test reads.
 */
#include "TestVoiceModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>

#include "AudioThread.h"
#include "DynamicModulator.h"
#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "NoteRequest.h"
#include "Program.h"
#include "SharedDescriptors.h"
#include "SoundingTrackData.h"
#include "SoundingVoiceVector.h"
#include "SynthLimits.h"
#include "Voice.h"
#include "VoiceModelManager.h"
#include "VoiceRecordPool.h"

namespace Corvane::Testing {

TestVoiceModel::TestVoiceModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}

TestVoiceModel::TestVoiceModel(int32_t type) : VoiceModelBase(MakeVoiceModelId(type), type) {}

int32_t TestVoiceModel::Register()
{
    return RegisterVoiceModelOnce<TestVoiceModel>(kName);
}

void TestVoiceModel::GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const
{
    // Block C is sized from the processor class itself, so fields added to the processor need no
    // change here, unlike the fixed sizes of the other two.
    a = kVectorSizeA;
    b = kVectorSizeB;
    c = sizeof(TestVoiceVectorProcessor);
}

void TestVoiceModel::GetPatchSlotMemorySizes(uint64_t& a, uint64_t& b) const
{
    a = kPatchSlotSizeA;
    b = kPatchSlotSizeB;
}

VoiceVectorProcessor* TestVoiceModel::CreateVoiceVectorProcessor(void* memory, SoundingVoiceVector&) const
{
    // The processor is built in place in the memory handed in, so it must not be released with a
    // plain delete. Without memory there is no processor, and the patch code checks for that.
    return memory != nullptr ? new (memory) TestVoiceVectorProcessor() : nullptr;
}

PatchSlotProcessor* TestVoiceModel::CreatePatchSlotProcessor(void* memory) const
{
    static_assert(sizeof(TestPatchSlotProcessor) <= kPatchSlotSizeB, "the slot processor fits block B");
    return memory != nullptr ? new (memory) TestPatchSlotProcessor() : nullptr;
}

ProgramPatchBase* TestVoiceModel::CreatePatch(Program* program)
{
    return new TestVoicePatch(this, program);
}

namespace {
// Null when the voice plays a patch of another class; the lane hooks then do only the base model's
// part.
TestVoicePatch* TestPatchOf(const Voice& voice)
{
    return dynamic_cast<TestVoicePatch*>(voice.GetPatch());
}
} // namespace

void TestVoiceModel::StartLane(Voice& voice)
{
    // The base hook runs first, so the lane is handled there before the patch writes its glide
    // state and starts the modulators on it.
    VoiceModelBase::StartLane(voice);
    if (TestVoicePatch* patch = TestPatchOf(voice))
        patch->StartVoiceModulators(voice);
}

void TestVoiceModel::RetriggerLane(Voice& voice, bool legato)
{
    VoiceModelBase::RetriggerLane(voice, legato);
    if (TestVoicePatch* patch = TestPatchOf(voice))
        patch->NoteOnVoiceModulators(voice, legato);
}

void TestVoiceModel::ReleaseLane(Voice& voice)
{
    VoiceModelBase::ReleaseLane(voice);
    if (TestVoicePatch* patch = TestPatchOf(voice))
        patch->ReleaseVoiceModulators(voice);
}

TestVoiceComponent::TestVoiceComponent(VoiceModulators& owner, Program* program)
    : ServerObject("Voice"), modulators(owner)
{
    // The parameter has to be in place before the modulation below is made from it.
    AddParameter(&level, "Level", &PercentUnsignedModulatableDescriptor, IntValue(100), 1);
    levelMacroModulation =
        std::make_unique<BuiltInMacroControlledModulation>("Level Macro Modulation", level, &owner, -1, false);
    AddChild(levelMacroModulation.get());
    if (program != nullptr) {
        ProgramMacroModifiers& macros = program->GetMacroModifiers();
        // Without the macro the modulation still exists as a child, but gets no controller source
        // here.
        if (macros.IsPresent(ProgramMacroModifiers::kPitchLfoIntensity))
            levelMacroModulation->SetControllerSource(
                &macros.GetFixed(ProgramMacroModifiers::kPitchLfoIntensity).GetSource());
    }
}

TestVoiceComponent::~TestVoiceComponent()
{
    NotifyDeletedOnce();
    levelMacroModulation->GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    // The unique_ptr owns the modulation, so it leaves the child list here, before the member's
    // destruction frees it.
    RemoveChildren(IndexOfChild(levelMacroModulation.get()), 1, false);
    level.DeleteAllChildObjects();
}

TestVoicePatch::TestVoicePatch(VoiceModelBase* model, Program* program)
    : ProgramPatchOff(model, program, ChildrenLater{}),
      voiceModulators("Voice Modulators", this),
      voice(voiceModulators, program)
{
    // The base was constructed with ChildrenLater; its children are created here, when the patch's
    // own members already exist, and the patch's additions follow them.
    CreateChildren();
    AddChild(&GetOutput());
    AddChild(&voiceModulators);
    AddChild(&voice);
}

TestVoicePatch::~TestVoicePatch()
{
    NotifyDeletedOnce();
    // The modulations of the voice go before the modulators they read.
    voice.GetLevel().DeleteChildObjects(0, voice.GetLevel().GetNumChildren(), kChangeModeDirect);
    voice.GetLevelMacroModulation().GetSourceSelector().SetValue(IntValue(0), kChangeModeDirect);
    // Both are members of the patch, not heap objects, so they are taken out of the child list
    // before the members are destroyed. The voice goes first because it holds a reference to the
    // modulators.
    RemoveChildren(IndexOfChild(&voice), 1, false);
    RemoveChildren(IndexOfChild(&voiceModulators), 1, false);
}

void TestVoicePatch::StartVoiceModulators(Voice& started)
{
    SoundingVoiceVector& vector = *started.GetVector();
    const size_t lane = size_t(started.GetLane());
    if (auto* processor = dynamic_cast<TestVoiceVectorProcessor*>(vector.processor)) {
        processor->voiceTicks[lane] = 0;
        // The first voice of a patch has no earlier key (lastKey is -1), so it starts without a
        // glide whatever the setting.
        processor->glideTicks[lane] = lastKey >= 0 ? glideTicks : 0;
        processor->glideFrom[lane] = float(lastKey);
        // The lane begins at the old key right away, so that modulators started below do not meet
        // the new key first.
        if (processor->glideTicks[lane] > 0)
            vector.trackingKeys[lane] = float(lastKey);
    }
    // Updated only after the glide has used the old value, and also when the vector has no test
    // processor.
    lastKey = vector.noteA[lane];
    voiceModulators.StartVoice(started);
}

void TestVoicePatch::NoteOnVoiceModulators(Voice& played, bool legato)
{
    VoiceModulatorList& list = voiceModulators.GetModulatorList();
    for (int32_t i = 0; i < list.GetNumSlots(); ++i)
        if (DynamicVoiceModulator* slot = list.GetTypedSlot(i))
            slot->OnNoteOn(played, legato);
}

void TestVoicePatch::ReleaseVoiceModulators(Voice& released)
{
    VoiceModulatorList& list = voiceModulators.GetModulatorList();
    for (int32_t i = 0; i < list.GetNumSlots(); ++i)
        if (DynamicVoiceModulator* slot = list.GetTypedSlot(i))
            slot->ReleaseVoice(released);
}

void TestVoicePatch::OnPhase1BeforeStamp(int32_t)
{
    const Program* program = GetProgram();
    const SoundingTrackData* data = program != nullptr ? program->GetSoundingTrackData() : nullptr;
    // Without sounding track data there are no channel values to run on, so the shared step is
    // skipped for this tick.
    if (data == nullptr)
        return;
    VoiceModulatorList& list = voiceModulators.GetModulatorList();
    for (int32_t i = 0; i < list.GetNumSlots(); ++i)
        if (DynamicVoiceModulator* slot = list.GetTypedSlot(i))
            slot->ProcessShared(data->GetChannelValues());
}

void TestVoicePatch::ProcessVoiceVector(SoundingVoiceVector& vector)
{
    auto* processor = dynamic_cast<TestVoiceVectorProcessor*>(vector.processor);
    if (processor != nullptr)
        for (size_t lane = 0; lane < 4; ++lane)
            if (const int32_t ticks = processor->glideTicks[lane]; ticks > 0 && vector.runningMask[lane] != 0) {
                // Counting from 1 makes the glide move in its first tick, and min holds it at the
                // end. From key 60 to 72 over 4 ticks the keys are 63, 66, 69 and 72, and they
                // stay at 72 afterwards.
                const float share = float(std::min(processor->voiceTicks[lane] + 1, ticks)) / float(ticks);
                const float from = processor->glideFrom[lane];
                vector.trackingKeys[lane] = from + (float(vector.noteA[lane]) - from) * share;
            }
    // The modulators run after the glide, so they see this tick's tracking key, and they run even
    // for a vector without a test processor.
    VoiceModulatorList& list = voiceModulators.GetModulatorList();
    SoundingVoiceVector* vectors[] = {&vector};
    for (int32_t i = 0; i < list.GetNumSlots(); ++i)
        if (DynamicVoiceModulator* slot = list.GetTypedSlot(i))
            slot->ProcessVoices(vectors, 1);
    if (processor == nullptr)
        return;
    processor->voiceLevel = voice.GetLevel().GetModulatedNormalizedValue(&vector, {1.0f, 1.0f, 1.0f, 1.0f});
    const int32_t passes = GetRenderPasses();
    for (size_t lane = 0; lane < 4; ++lane)
        if (vector.runningMask[lane] != 0) {
            // Counted after the glide above has read it, so a lane's first tick sees 0.
            ++processor->voiceTicks[lane];
            if (passes > 0)
                processor->rendered[lane] = RenderTestLane(processor->rendered[lane], passes);
        }
    processor->ProcessBlock(vector);
}

float RenderTestLane(float state, int32_t passes) noexcept
{
    // A one-pole low-pass over a ramp: each frame needs the last one's result, so the
    // processor cannot run the frames side by side, and the state stays far from denormals.
    constexpr float kPole = 0.995f;
    // Each step is a weighted mean of the state and the frame number, so a state that starts
    // within 0 to 63 stays there. From 0 the first three frames give 0, 0.005 and 0.014975.
    float y = state;
    for (int32_t pass = 0; pass < passes; ++pass)
        for (int32_t frame = 0; frame < SynthLimits::kFramesPerBlock; ++frame)
            y = y * kPole + (1.0f - kPole) * float(frame);
    return y;
}

int32_t TestVoicePatch::StartVoices(const MidiMessage& message, NoteRequestEntry& entry)
{
    EngineContext* context = GetContext();
    VoiceRecordPool* pool = context != nullptr ? context->GetVoiceRecordPool() : nullptr;
    VoiceRecord* record = pool != nullptr ? pool->Acquire() : nullptr;
    // With no context, pool or free record the note starts no voice, and the entry is left
    // untouched.
    if (record == nullptr)
        return 0;
    record->patch = this;
    record->voice = nullptr;
    record->startListener = &TestVoiceStartLog::GetInstance();
    record->waveSequenceState = nullptr;
    record->vectorEG = nullptr;
    record->triggerMessage = message;
    record->secondMessage = message;
    record->cost = TestVoiceModel::kVoiceCost;
    record->streamingBuffers = 0;
    record->startClass = 0;
    record->triggerMode = VoiceRecord::kStartAtNoteOn;
    record->delayBlocks = 0;
    record->equivalentVoices = 1;
    record->ownCluster = false;
    entry.Append(record);
    return 1;
}

TestVoiceStartLog& TestVoiceStartLog::GetInstance()
{
    static TestVoiceStartLog log;
    return log;
}

void TestVoiceStartLog::StartRecording()
{
    // Recording is off while the entries are cleared; the release store that turns it on again
    // makes the cleared log visible to the audio threads that read the flag with acquire.
    recording.store(false, std::memory_order_release);
    for (std::atomic<uint64_t>& entry : entries)
        entry.store(0, std::memory_order_relaxed);
    count.store(0, std::memory_order_release);
    lastStart.store(0, std::memory_order_release);
    recording.store(true, std::memory_order_release);
}

std::vector<TestVoiceStartLog::Start> TestVoiceStartLog::GetStarts() const
{
    std::vector<Start> starts;
    // The count goes on rising past the capacity, so it is clamped before it is used as an index
    // bound.
    const int noted = std::min(count.load(std::memory_order_acquire), kCapacity);
    for (int i = 0; i < noted; ++i) {
        const uint64_t entry = entries[size_t(i)].load(std::memory_order_acquire);
        if (entry == 0)
            break; // taken, not yet written
        // An entry for key 60 in block 5 holds 5 in the high half and 61 in the low half, and
        // reads back as block 5, key 60.
        starts.push_back({uint32_t(entry >> 32), int32_t(entry & 0xFFFFFFFFu) - 1});
    }
    return starts;
}

void TestVoiceStartLog::VoiceStarted(Voice& voice)
{
    if (!recording.load(std::memory_order_acquire))
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    const EngineContext* context = vector != nullptr ? vector->GetContext() : nullptr;
    const VoiceRecord* record = voice.GetRecord();
    if (context == nullptr || record == nullptr)
        return;
    // Stored before the capacity check, so the time of the last start stays current when the log
    // is full.
    lastStart.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        std::memory_order_release);
    // The atomic increment gives each start a slot of its own, even when several synthesis threads
    // start voices at once.
    const int index = count.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kCapacity)
        return;
    // The added 1 keeps key 0 in block 0 from looking like an unwritten entry.
    const uint64_t key = uint64_t(record->triggerMessage.GetData1()) + 1;
    entries[size_t(index)].store((uint64_t(context->GetBlockCounter()) << 32) | key, std::memory_order_release);
}

bool TestVoicePatch::IsVoiceFinishing(const Voice& voice, int32_t) const
{
    // Relies on the order of the voice states: released and every state after it count as
    // finishing.
    return voice.GetState() >= kVoiceReleased;
}

float TestVoiceVectorProcessor::PhaseStep(float pitch)
{
    // In cycles per frame: pitch 69 gives 440 / 48000, about 0.00917, and pitch 81, an octave up,
    // gives twice that.
    return 440.0f * std::exp2((pitch - 69.0f) / 12.0f) / kSampleRate;
}

void TestVoiceVectorProcessor::StartLane(SoundingVoiceVector& vector, int32_t lane)
{
    phase[size_t(lane)] = 0.0f;
    amplitude[size_t(lane)] = kAmplitude;
    sounding[size_t(lane)] = true;
    for (size_t entry = 1; entry < vector.outputBlock.size(); ++entry)
        vector.outputBlock[entry][size_t(lane)] = kAmplitude;
}

void TestVoiceVectorProcessor::ProcessBlock(SoundingVoiceVector& vector)
{
    const auto* thread = dynamic_cast<const SynthesisThread*>(AudioThread::GetCurrentAudioThread());
    // Noted on each block step, so a test can tell which synthesis thread took the vector; a step
    // on any other thread records -1.
    processedOnThread = thread != nullptr ? thread->GetSynthesisIndex() : -1;
    for (size_t lane = 0; lane < 4; ++lane) {
        const float level = sounding[lane] ? amplitude[lane] : 0.0f;
        // The last entry has to be copied before the loop overwrites it. A new lane's first block
        // writes 0.125 and the second 0.12375, with 0.125 kept in entry 0.
        vector.outputBlock[0][lane] = vector.outputBlock.back()[lane];
        for (size_t entry = 1; entry < vector.outputBlock.size(); ++entry)
            vector.outputBlock[entry][lane] = level;
        if (sounding[lane])
            amplitude[lane] *= kDecayPerBlock;
    }
}

void TestVoiceVectorProcessor::ProcessVector(SoundingVoiceVector& vector)
{
    if (auto* processor = dynamic_cast<TestVoiceVectorProcessor*>(vector.processor))
        processor->ProcessBlock(vector);
}

void TestVoiceVectorProcessor::ReleaseLane(SoundingVoiceVector&, int32_t lane)
{
    // Only the flag changes: the next block step writes level 0, while entry 0 still carries the
    // last audible level for that one block.
    sounding[size_t(lane)] = false;
}

void TestVoiceVectorProcessor::EndLane(SoundingVoiceVector&, int32_t lane)
{
    sounding[size_t(lane)] = false;
}

void TestVoiceVectorProcessor::Render(SoundingVoiceVector& vector, float* output)
{
    for (size_t lane = 0; lane < 4; ++lane) {
        if (!sounding[lane])
            continue;
        const float step = PhaseStep(vector.pitch[lane]);
        for (int frame = 0; frame < 64; ++frame) {
            const float sample = amplitude[lane] * (2.0f * phase[lane] - 1.0f);
            // Samples are added to interleaved stereo, so the caller provides 128 floats with
            // defined contents, and lanes mix with what is already there.
            output[2 * frame] += sample;
            output[2 * frame + 1] += sample;
            phase[lane] += step;
            // One subtraction is enough while the step stays below 1, which holds for every MIDI
            // key: 127 gives about 0.26.
            if (phase[lane] >= 1.0f)
                phase[lane] -= 1.0f;
        }
    }
    // Counts calls, including those in which no lane sounds.
    ++blocksRendered;
}

} // namespace Corvane::Testing
