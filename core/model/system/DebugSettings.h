#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/DebugSettings.pb.h"
#include "Parameter.h"
#include "StorableServerObject.h"
#include "TestSignalGenerator.h"

namespace Corvane {

class EngineContext;

// The "Debug Settings" below the system preferences: engine tuning switches for voice
// stealing, CPU limits, thread use and keyboard scanning, two software MIDI thru
// connections and the test signal generator. Three of the switches are stored; a change
// asks for no settings write by itself.
class DebugSettings : public StorableServerObject<TavuProtocolMessage::DebugSettings, ServerObject, 0>
{
public:
    static constexpr int32_t kNoForcedChannel = -1;
    static constexpr int32_t kNoForcedThread = -1;
    // Without a voice pool to ask.
    static constexpr int32_t kDefaultMaxVoicesToStart = 1;

    explicit DebugSettings(EngineContext* context);
    ~DebugSettings() override;

    EngineContext* GetContext() const override { return context; }

    // During the engine's start-up, after the stored settings were read.
    void ApplyToEngine();

    void WriteToMessage(TavuProtocolMessage::DebugSettings& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::DebugSettings& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    // The channel, 0 to 15, that replaces the channel of every note a track passes on; -1
    // for none. Process-wide.
    static int32_t GetForcedInTrackMidiChannel() { return forcedInTrackChannel.load(std::memory_order_relaxed); }

    IntParameter& GetKeyboardType() { return keyboardType; }
    BoolParameter& GetEnableProgress() { return enableProgress; }
    BoolParameter& GetEnableExternalMidiInput() { return enableExternalMidiInput; }
    IntParameter& GetMaxVoicesToStart() { return maxVoicesToStart; }
    BoolParameter& GetEnablePredictiveStealing() { return enablePredictiveStealing; }
    BoolParameter& GetEnableReactiveStealing() { return enableReactiveStealing; }
    BoolParameter& GetEnableFixedCostStealing() { return enableFixedCostStealing; }
    IntParameter& GetSynthesisLimit() { return synthesisLimit; }
    IntParameter& GetFixedSynthesisLimit() { return fixedSynthesisLimit; }
    IntParameter& GetReactiveLimit() { return reactiveLimit; }
    IntParameter& GetForceInTrackMidiChannel() { return forceInTrackMidiChannel; }
    BoolParameter& GetEnablePianoTypeEdit() { return enablePianoTypeEdit; }
    BoolParameter& GetPanic() { return panic; }
    BoolParameter& GetAlwaysLoadOriginalProgram() { return alwaysLoadOriginalProgram; }
    BoolParameter& GetVoiceLoadBalancing() { return voiceLoadBalancing; }
    IntParameter& GetForcedSynthesisThread() { return forceSynthesisThread; }
    TestSignalGenerator& GetTestSignalGenerator() { return testSignalGenerator; }
    ServerObject* GetMidiThru(int index) const;

private:
    void RunOnEngineSide(const std::function<void()>& work);
    static inline std::atomic<int32_t> forcedInTrackChannel{kNoForcedChannel};

    EngineContext* context;
    IntParameter keyboardType;
    IntParameter keyContactIntervalBias;
    IntParameter keyContactIntervalOffset;
    IntParameter lastOnVelocity;
    IntParameter lastOnInterval;
    IntParameter lastOffVelocity;
    IntParameter lastOffInterval;
    BoolParameter enableProgress;
    IntParameter maxVoicesToStart;
    BoolParameter enablePredictiveStealing;
    BoolParameter enableReactiveStealing;
    BoolParameter enableFixedCostStealing;
    IntParameter synthesisLimit;
    IntParameter fixedSynthesisLimit;
    IntParameter reactiveLimit;
    IntParameter forceInTrackMidiChannel;
    BoolParameter enablePianoTypeEdit;
    BoolParameter panic;
    std::vector<std::unique_ptr<ServerObject>> midiThrus;
    BoolParameter enableExternalMidiInput;
    BoolParameter enableExternalMidiOutput;
    BoolParameter alwaysLoadOriginalProgram;
    BoolParameter voiceLoadBalancing;
    BoolParameter balancedVoiceVectorAllocation;
    IntParameter forceSynthesisThread;
    TestSignalGenerator testSignalGenerator;
};

} // namespace Corvane
