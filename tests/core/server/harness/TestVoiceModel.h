#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "BuiltInModulation.h"
#include "Parameter.h"
#include "ProgramPatchBase.h"
#include "ServerObject.h"
#include "Voice.h"
#include "VoiceModelBase.h"
#include "VoiceModelManager.h"
#include "VoiceModulators.h"
#include "VoiceVectorProcessor.h"

namespace Corvane::Testing {

// Registers a model of the given kind with the process's voice model manager unless one of
// that name is there already (the manager is made anew after the last engine context has
// gone); answers its index.
template <typename Model>
int32_t RegisterVoiceModelOnce(const char* name)
{
    VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (const int32_t existing = models->IndexOfName(name))
        return existing;
    models->Register(std::make_unique<Model>());
    return models->GetCount() - 1;
}

// The voice model of engine tests: it costs something per voice and per vector, needs
// memory in every block of a vector and of a patch slot, and renders a quiet sawtooth per
// running lane at the lane's pitch, so that vectors that play it are real vectors with a
// processor. The system itself registers only "Off".
class TestVoiceModel : public VoiceModelBase
{
public:
    static constexpr int32_t kType = 90;
    static constexpr const char* kName = "Test Voice";
    static constexpr int32_t kVoiceCost = 2000;
    static constexpr int32_t kVectorCost = 1000;
    static constexpr uint64_t kVectorSizeA = 48;
    static constexpr uint64_t kVectorSizeB = 24;
    static constexpr uint64_t kPatchSlotSizeA = 100;
    static constexpr uint64_t kPatchSlotSizeB = 40;

    TestVoiceModel();
    // A model of its own id and type, for tests that derive their own from this one.
    explicit TestVoiceModel(int32_t type);

    // Registers the model with the process's voice model manager unless it is there
    // already (the manager is made anew after the last engine context has gone), before
    // the contexts that need it are made; answers its index.
    static int32_t Register();

    const char* GetName() const override { return kName; }
    // The MIDI channels the model plays on (1 unless set).
    int32_t QueryCount(int32_t kind) const override
    {
        return kind == kCountMidiChannels ? channelCount : VoiceModelBase::QueryCount(kind);
    }
    void SetChannelCount(int32_t count) { channelCount = count; }
    void GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const override;
    void GetPatchSlotMemorySizes(uint64_t& a, uint64_t& b) const override;
    int32_t GetVoiceCost(const ProgramPatchBase&) const override { return kVoiceCost; }
    int32_t GetVectorCost(const ProgramPatchBase&) const override { return kVectorCost; }
    VoiceVectorProcessor* CreateVoiceVectorProcessor(void* memory, SoundingVoiceVector& vector) const override;
    // Its patches keep state in their patch slots: a slot processor in block B, and the
    // patch itself as the slot record's data.
    bool UsesPatchSlots() const override { return true; }
    void* GetPatchSlotData(ProgramPatchBase& patch) const override { return &patch; }
    PatchSlotProcessor* CreatePatchSlotProcessor(void* memory) const override;
    // A patch of the model starts one voice per note through the voice allocator.
    ProgramPatchBase* CreatePatch(Program* program) override;
    // Besides the processor, the lane hooks run the voice modulators of the voice's patch.
    void StartLane(Voice& voice) override;
    void RetriggerLane(Voice& voice, bool legato) override;
    void ReleaseLane(Voice& voice) override;

private:
    int32_t channelCount = 1;
};

// Where the voices of the test model note their starts while a test records them: the
// engine block and the key of each start, written by the audio threads without
// allocating or locking. One per process, so that a voice never outlives it.
class TestVoiceStartLog : public VoiceStartListener
{
public:
    static constexpr int kCapacity = 4096;

    struct Start
    {
        uint32_t block = 0;
        int32_t key = 0;
    };

    static TestVoiceStartLog& GetInstance();

    // Forgets what was noted and notes what follows, up to the capacity.
    void StartRecording();
    void StopRecording() { recording.store(false, std::memory_order_release); }
    // The starts noted so far, in the order the voices started.
    std::vector<Start> GetStarts() const;
    // The steady clock's time of the last start noted, in nanoseconds; 0 before the first.
    int64_t GetLastStartNanoseconds() const { return lastStart.load(std::memory_order_acquire); }

    void VoiceStarted(Voice& voice) override;
    void VoiceFreed(Voice&) override {}

private:
    std::atomic<bool> recording{false};
    std::atomic<int> count{0};
    std::atomic<int64_t> lastStart{0};
    // Block in the high half, key + 1 in the low half; 0 until written.
    std::array<std::atomic<uint64_t>, kCapacity> entries{};
};

// The voice part of a test patch: a modulatable "Level" (percent) that looks its
// modulation sources up among the patch's voice modulators, as a voice model's voice
// components do, and a built-in "Level Macro Modulation" of it under the control of the
// program's "Pitch LFO Intensity" macro, when the program has that macro.
class TestVoiceComponent : public ServerObject
{
public:
    TestVoiceComponent(VoiceModulators& modulators, Program* program);
    ~TestVoiceComponent() override;

    ModulationContext* GetModulationContext() const override { return &modulators; }
    IntParameter& GetLevel() { return level; }
    BuiltInMacroControlledModulation& GetLevelMacroModulation() { return *levelMacroModulation; }

private:
    VoiceModulators& modulators;
    IntParameter level;
    // Made once "Level" is in place, whose descriptor and context it takes.
    std::unique_ptr<BuiltInMacroControlledModulation> levelMacroModulation;
};

// A synthetic render of one running lane, for tests and benches that load the synthesis
// threads as a voice's oscillators and filters would: passes over the lane's 64 frames of a
// float recursion whose every step waits on the one before. Answers the lane's new state.
float RenderTestLane(float state, int32_t passes) noexcept;

// The model's patch: one voice per note, ready at once, costed as the model says. A
// released lane stops sounding at once, so its voice is finished from then on.
//
// Its "Voice Modulators" run as a voice model runs them: each voice's slots start with the
// voice, hear its new notes and its release, and every tick the slots run shared (in
// phase 1, on the track's channel data) and then per voice for each vector that sounds
// (phase 2), after which the vector's processor takes the voice's modulated "Level".
// It has "Voice Variation" settings.
// With a glide time, a voice's tracking key slides from the key played before it to its
// own, linearly over that many ticks, as a voice model's portamento moves it.
class TestVoicePatch : public ProgramPatchOff
{
public:
    TestVoicePatch(VoiceModelBase* model, Program* program);
    ~TestVoicePatch() override;

    int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) override;
    int32_t GetReadiness() const override { return 2; }
    int32_t GetVectorCost() const override { return TestVoiceModel::kVectorCost; }
    bool IsVoiceFinishing(const Voice& voice, int32_t flag) const override;
    bool HasVoiceVariation() const override { return true; }

    VoiceModulators& GetVoiceModulators() { return voiceModulators; }
    TestVoiceComponent& GetVoice() { return voice; }
    // Ticks; 0: no glide. Set before the notes it applies to.
    void SetGlideTicks(int32_t ticks) { glideTicks = ticks; }
    // The render work of each running lane in its vector's block (RenderTestLane's passes;
    // 0, the default, renders nothing). Set between blocks.
    void SetRenderPasses(int32_t passes) { renderPasses.store(passes, std::memory_order_relaxed); }
    int32_t GetRenderPasses() const { return renderPasses.load(std::memory_order_relaxed); }

    void StartVoiceModulators(Voice& voice);
    void NoteOnVoiceModulators(Voice& voice, bool legato);
    void ReleaseVoiceModulators(Voice& voice);

    void OnPhase1BeforeStamp(int32_t threadIndex) override;
    void ProcessVoiceVector(SoundingVoiceVector& vector) override;

private:
    VoiceModulators voiceModulators;
    TestVoiceComponent voice;
    int32_t glideTicks = 0;
    // The key of the voice that started last; none at first.
    int32_t lastKey = -1;
    std::atomic<int32_t> renderPasses{0};
};

// The model's state in a patch slot; it has nothing to do.
class TestPatchSlotProcessor : public PatchSlotProcessor
{
};

// A sawtooth per running lane, its phase advancing by the lane's pitch, its amplitude
// starting at 1/8 and falling by a fixed factor every block, as a struck string decays.
// The lane's amplitude is what it writes into the vector's output block.
class TestVoiceVectorProcessor : public VoiceVectorProcessor
{
public:
    static constexpr float kAmplitude = 0.125f;
    static constexpr float kDecayPerBlock = 0.99f;
    static constexpr float kSampleRate = 48000.0f;

    // A lane starts at kAmplitude; the output block says so before its first block, so
    // that a note that has just started does not count as silent.
    void StartLane(SoundingVoiceVector& vector, int32_t lane) override;
    void ReleaseLane(SoundingVoiceVector& vector, int32_t lane) override;
    void EndLane(SoundingVoiceVector& vector, int32_t lane) override;
    void Render(SoundingVoiceVector& vector, float* output) override;
    // One block of every lane's amplitude into the output block (entry 0 keeps the last
    // block's), then each sounding lane decays by kDecayPerBlock.
    void ProcessBlock(SoundingVoiceVector& vector);
    // The block step of a vector whose processor is this model's, for the patches of it.
    static void ProcessVector(SoundingVoiceVector& vector);

    // The phase step of a pitch in semitones (69: 440 Hz).
    static float PhaseStep(float pitch);

    std::array<float, 4> phase{};
    std::array<float, 4> amplitude{};
    std::array<bool, 4> sounding{};
    int32_t blocksRendered = 0;
    // The synthesis thread whose block step ran last (-1: none, or a thread that is not one),
    // and each lane's state of the patch's render work.
    int32_t processedOnThread = -1;
    std::array<float, 4> rendered{};

    // Written by the patch's per-voice processing: each lane's modulated "Level"
    // (normalised) and the ticks its voice modulators ran since the lane started.
    std::array<float, 4> voiceLevel{};
    std::array<int32_t, 4> voiceTicks{};
    // Each lane's glide: where its tracking key started and over how many ticks.
    std::array<float, 4> glideFrom{};
    std::array<int32_t, 4> glideTicks{};
};

} // namespace Corvane::Testing
