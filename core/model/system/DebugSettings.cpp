/*
 * Builds the tree of engine tuning switches and forwards changes to the parts of the engine they
 * control. OnChildValueChanged is the hub: it compares the changed child by address and passes the
 * stored value to a process-wide setting, the system cost ledger, the load balancer or the
 * performance manager. Work that must not run beside the audio processing goes through the
 * engine's call queue while the engine runs. ApplyToEngine pushes the two cost-ledger stealing
 * switches at start-up, when the ledger is there to take them. The software MIDI thru connections
 * work on their own, through listeners.
 */
#include "DebugSettings.h"

#include <functional>

#include "AudioThreadManager.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "MidiChannelParameterDescriptor.h"
#include "MidiDeviceManager.h"
#include "MidiDeviceSelector.h"
#include "PianoTypeEditSwitch.h"
#include "ProgressItem.h"
#include "QmtManager.h"
#include "SharedDescriptors.h"
#include "SystemCost.h"
#include "SystemDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
constexpr int32_t kDefaultSynthesisLimit = 275;
constexpr int32_t kDefaultFixedSynthesisLimit = 65;
constexpr int32_t kDefaultReactiveLimit = 82;
constexpr int32_t kDefaultLastOnVelocity = 100;
constexpr int32_t kDefaultLastOffVelocity = 64;

MidiDeviceType* DefaultDeviceType(EngineContext* context)
{
    MidiDeviceManager* manager = context != nullptr ? context->GetMidiDeviceManager() : nullptr;
    return manager != nullptr ? manager->GetDefaultType() : nullptr;
}

// Passes every message of the input chosen in "Input", unchanged, to the output chosen in
// "Output"; drops it while no output is chosen.
class SoftwareMidiThru : public ServerObject, public MidiInputDevice::Listener
{
public:
    SoftwareMidiThru(EngineContext* context, const char* name)
        : ServerObject(name),
          MidiInputDevice::Listener(std::string("Midi Thru ") + name),
          input("Input", DefaultDeviceType(context)),
          output("Output", DefaultDeviceType(context))
    {
        AddChild(&input);
        AddChild(&output);
        // Registered last, when both selectors are set up, since a message may arrive from then
        // on.
        input.AddListener(static_cast<MidiInputDevice::Listener*>(this));
    }

    ~SoftwareMidiThru() override
    {
        // Members are destroyed after this body, the output before the input. A listener still
        // attached could then be handed a message with its output already gone.
        input.RemoveListener(static_cast<MidiInputDevice::Listener*>(this));
        NotifyDeletedOnce();
    }

    void MessageReceived(MidiInputDevice*, const MidiMessage& message) override
    {
        // The shared pointer held here keeps the device alive until Send returns, even if another
        // output is chosen meanwhile.
        if (std::shared_ptr<MidiOutputDevice> device = output.GetDevice())
            device->Send(message);
    }

private:
    MidiInputSelector input;
    MidiOutputSelector output;
};

// Null without a context, an engine or a ledger. A non-null result therefore also proves that the
// context and its engine exist, which the callers rely on.
SystemCost* SystemCostOf(EngineContext* context)
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetSystemCost() : nullptr;
}
} // namespace

DebugSettings::DebugSettings(EngineContext* engineContext)
    : StorableServerObject("Debug Settings"), context(engineContext)
{
    AddParameter(&keyboardType, "Keyboard Type", &KeyboardTypeDescriptor, IntValue(0), 1);
    AddParameter(&keyContactIntervalBias, "Key Contact Interval Bias", &KeyContactIntervalBiasDescriptor, IntValue(1),
                 1);
    AddParameter(&keyContactIntervalOffset, "Key Contact Interval Offset", &KeyContactIntervalOffsetDescriptor,
                 IntValue(0), 1);
    AddParameter(&lastOnVelocity, "Last On Velocity", &NonModulatableVelocityDescriptor,
                 IntValue(kDefaultLastOnVelocity), 1);
    AddParameter(&lastOnInterval, "Last On Interval", &KeyContactIntervalDescriptor, IntValue(0), 1);
    AddParameter(&lastOffVelocity, "Last Off Velocity", &NonModulatableVelocityDescriptor,
                 IntValue(kDefaultLastOffVelocity), 1);
    AddParameter(&lastOffInterval, "Last Off Interval", &KeyContactIntervalDescriptor, IntValue(0), 1);
    AddParameter(&enableProgress, "Enable Progress", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&maxVoicesToStart, "Max Number of Voices to Start", &MaxVoicesToStartDescriptor,
                 IntValue(kDefaultMaxVoicesToStart), 1);
    AddParameter(&enablePredictiveStealing, "Enable Predictive Voice Stealing", &BoolNonModulatableDescriptor,
                 IntValue(1), 1);
    AddParameter(&enableReactiveStealing, "Enable Reactive Stealing", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&enableFixedCostStealing, "Enable Fixed Cost Stealing", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&synthesisLimit, "Synthesis Predictive CPU% Limit", &TotalSynthesisThresholdDescriptor,
                 IntValue(kDefaultSynthesisLimit), 1);
    AddParameter(&fixedSynthesisLimit, "Fixed Synthesis Predictive CPU% Limit", &PercentUnsignedDescriptor,
                 IntValue(kDefaultFixedSynthesisLimit), 1);
    AddParameter(&reactiveLimit, "Reactive CPU% Limit", &PercentUnsignedDescriptor, IntValue(kDefaultReactiveLimit), 1);
    AddParameter(&forceInTrackMidiChannel, "Force In-Track MIDI Channel", &NullableMidiChannelDescriptor,
                 IntValue(kNoForcedChannel), 1);
    // The default is the current process-wide state rather than a constant, so the switch shows
    // the truth from the start.
    AddParameter(&enablePianoTypeEdit, "Enable Piano Type Edit", &BoolNonModulatableDescriptor,
                 IntValue(IsPianoTypeEditEnabled() ? 1 : 0), 1);
    AddParameter(&panic, "Panic", &BoolNonModulatableDescriptor, IntValue(0), 1);
    for (const char* name : {"MIDI Thru 1", "MIDI Thru 2"}) {
        // The vector owns the connections, while the tree gets plain pointers. These stay valid
        // when the vector grows, because only the unique pointers move.
        midiThrus.push_back(std::make_unique<SoftwareMidiThru>(context, name));
        AddChild(midiThrus.back().get());
    }
    AddParameter(&enableExternalMidiInput, "Enable External MIDI Input", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&enableExternalMidiOutput, "Enable External MIDI Output", &BoolNonModulatableDescriptor, IntValue(1),
                 1);
    AddParameter(&alwaysLoadOriginalProgram, "Always Load Original Program", &BoolNonModulatableDescriptor, IntValue(0),
                 1);
    AddParameter(&voiceLoadBalancing, "Voice Load Balancing", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&balancedVoiceVectorAllocation, "Balanced Voice Vector Allocation", &BoolNonModulatableDescriptor,
                 IntValue(1), 1);
    AddParameter(&forceSynthesisThread, "Force Synthesis Thread", &SynthesisThreadDescriptor, IntValue(kNoForcedThread),
                 1);
    AddChild(&testSignalGenerator);
}

DebugSettings::~DebugSettings()
{
    NotifyDeletedOnce();
    // The thru connections close their devices while the selectors' type still lives.
    for (auto& thru : midiThrus)
        thru.reset();
}

ServerObject* DebugSettings::GetMidiThru(int index) const
{
    // Indices 0 and 1 give the two connections; any other index gives null.
    return index >= 0 && size_t(index) < midiThrus.size() ? midiThrus[size_t(index)].get() : nullptr;
}

void DebugSettings::ApplyToEngine()
{
    // The context has no voice pool yet to take the predictive-stealing flag.
    if (SystemCost* cost = SystemCostOf(context)) {
        // Pushes the stored values themselves instead of waiting for a change, so switches still
        // at their defaults reach the ledger too.
        cost->SetReactiveStealing(enableReactiveStealing.GetStoredValue() != 0);
        cost->SetFixedCostStealing(enableFixedCostStealing.GetStoredValue() != 0);
    }
}

void DebugSettings::WriteToMessage(TavuProtocolMessage::DebugSettings& message) const
{
    // The parameter's number is cast straight to the enum and back on reading, so the two
    // numberings must stay equal.
    message.set_keyboard_type(TavuProtocolMessage::DebugSettings_KeyboardType(keyboardType.GetStoredValue()));
    message.set_enable_progress(enableProgress.GetStoredValue() != 0);
    message.set_always_load_original_program(alwaysLoadOriginalProgram.GetStoredValue() != 0);
}

void DebugSettings::ReadFromMessage(const TavuProtocolMessage::DebugSettings& message)
{
    keyboardType.SetValue(IntValue(int32_t(message.keyboard_type())), kChangeModeDirect);
    enableProgress.SetValue(IntValue(message.enable_progress() ? 1 : 0), kChangeModeDirect);
    alwaysLoadOriginalProgram.SetValue(IntValue(message.always_load_original_program() ? 1 : 0), kChangeModeDirect);
}

// Without a running engine the work is dropped, not kept for later. Work that gets to run can
// therefore rely on a non-null context.
void DebugSettings::RunOnEngineSide(const std::function<void()>& work)
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    if (engine == nullptr || !engine->IsRunning())
        return;
    context->GetEngineCallQueue().CallAndWait(work);
}

// A child that matches no branch just keeps its new value; nothing is forwarded for it from here.
void DebugSettings::OnChildValueChanged(Object* child, int)
{
    if (child == &forceInTrackMidiChannel) {
        // The atomic is static, so with several settings objects the latest change wins. Relaxed
        // order is enough, since no other data is published with it.
        forcedInTrackChannel.store(forceInTrackMidiChannel.GetStoredValue(), std::memory_order_relaxed);
    } else if (child == &panic) {
        // Should the reset to 0 below be reported as a change as well, it ends here instead of
        // triggering a second panic.
        if (panic.GetStoredValue() == 0)
            return;
        RunOnEngineSide([this] {
            if (QmtManager* qmt = context->GetQmtManager())
                qmt->RefreshActivePerformances();
        });
        // Done even when no engine ran the work, so the switch acts as a push button and can be
        // set again.
        panic.SetValue(IntValue(0), kChangeModeDirect);
    } else if (child == &enableProgress) {
        ProgressItem::SetProgressEnabled(enableProgress.GetStoredValue() != 0);
    } else if (child == &enablePianoTypeEdit) {
        SetPianoTypeEditEnabled(enablePianoTypeEdit.GetStoredValue() != 0);
    } else if (child == &enableReactiveStealing || child == &enableFixedCostStealing) {
        if (SystemCost* cost = SystemCostOf(context)) {
            // Both flags are sent whichever one changed; the unchanged one just repeats its value.
            cost->SetReactiveStealing(enableReactiveStealing.GetStoredValue() != 0);
            cost->SetFixedCostStealing(enableFixedCostStealing.GetStoredValue() != 0);
        }
    } else if (child == &synthesisLimit || child == &fixedSynthesisLimit || child == &reactiveLimit) {
        if (SystemCost* cost = SystemCostOf(context)) {
            // The ledger's cycles per block are the processor budget of CpuInfo. The audio
            // thread reads the budgets every block: a running engine takes them between
            // blocks.
            std::function<void()> apply;
            // Each closure copies the percentage now, so the engine side never reads the parameter
            // itself. For example, a synthesis limit of 275 arrives as a voice budget of 275.0,
            // while the fixed limit of 65 becomes the synthesis budget.
            if (child == &synthesisLimit)
                apply = [cost, percent = float(synthesisLimit.GetStoredValue())] {
                    cost->SetVoiceBudgetPercent(percent);
                };
            else if (child == &fixedSynthesisLimit)
                apply = [cost, percent = float(fixedSynthesisLimit.GetStoredValue())] {
                    cost->SetSynthesisBudgetPercent(percent);
                };
            else
                apply = [cost, percent = float(reactiveLimit.GetStoredValue())] {
                    cost->SetOverloadMarginPercent(percent);
                };
            // Unlike RunOnEngineSide, a stopped engine does not drop the change: with no blocks
            // being processed, the new budget is set directly on this thread.
            Engine* engine = context->GetEngine();
            if (engine != nullptr && engine->IsRunning())
                context->GetEngineCallQueue().CallAndWait(apply);
            else
                apply();
        }
    } else if (child == &voiceLoadBalancing) {
        // The balancer belongs to the audio thread manager, so this needs a context but no engine,
        // and the call does not go through the queue.
        if (context != nullptr)
            context->GetAudioThreadManager().GetLoadBalancer().SetEnabled(voiceLoadBalancing.GetStoredValue() != 0);
    } else if (child == &forceSynthesisThread) {
        // The value is passed on as it is, including -1, which stands for no forced thread.
        if (context != nullptr)
            context->GetAudioThreadManager().GetLoadBalancer().SetForcedThread(forceSynthesisThread.GetStoredValue());
    }
}

} // namespace Corvane
