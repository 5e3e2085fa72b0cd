/*
 * Computes the modulation processes on four lanes at a time and converts their settings to and
 * from the stored slot. Settings are parameters of the process, while values that last from one
 * call to the next sit in a separate state object, created in the caller's memory and passed to
 * NoteOn and Process. NoteOn fills the state of the lanes that start a note, and later Process
 * calls read it, so it has to come first for the gate's captured control and for smoothing.
 * Sources that a process reads beside its input are resolved when they are read, and an unset one
 * counts as 0.
 */
#include "ModulationProcesses.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

namespace {
// The member of the stored slot that holds a process of the type.
const google::protobuf::FieldDescriptor* AlternativeField(ModulationProcessType type)
{
    // Takes the field number from the type descriptor's own storage table, so the number has a
    // single definition. The result is null if the slot has no such field, which both callers
    // check.
    Value stored;
    ModulationProcessTypeDescriptor.ConvertValueToStorage(stored, IntValue(int32_t(type)));
    return TavuProtocolMessage::ModulationProcess::descriptor()->FindFieldByNumber(IntOfValue(stored));
}

void SetFromStored(IntParameter& parameter, float stored)
{
    // The value is in the descriptor's storage form, not the integer that GetStoredValue returns;
    // the parameter converts it. Stored is the opposite direction.
    parameter.SetValueFromStorage(FloatValue(stored));
}

float Stored(const IntParameter& parameter)
{
    return FloatOfValue(parameter.GetValueForStorage());
}

void SetBool(BoolParameter& parameter, bool on)
{
    parameter.SetValue(IntValue(on ? 1 : 0), kChangeModeDirect);
}

// An unchecked cast: the state must have been built by CreateSubRateParams of the same kind of
// process, otherwise the access is undefined behaviour.
template <typename State>
State& StateOf(ModulationProcessBaseSubRateParams& state)
{
    return static_cast<State&>(state);
}
} // namespace

// ---- Base

ModulationProcessBaseSubRateParams* ModulationProcessBase::CreateSubRateParams(void* storage) const noexcept
{
    // Placement new allocates nothing. The caller owns the storage, which must be large enough and
    // aligned for the object, and must not release it with delete.
    return new (storage) ModulationProcessBaseSubRateParams();
}

void ModulationProcessBase::WriteToProcessMessage(TavuProtocolMessage::ModulationProcess& message) const
{
    // Touching the member is enough to select it, and this drops any alternative set before.
    // Without the call an empty slot would stay without a type.
    message.mutable_off();
}

void ModulationProcessBase::ReadFromProcessMessage(const TavuProtocolMessage::ModulationProcess&) {}

void ModulationProcessBase::ReadSourceValue(ModulationSourceSelector& selector, const ModulationSourceData& voices,
                                            FourFloats& out) noexcept
{
    // The zeros are the result when no source is chosen (id 0) or the id resolves to nothing.
    // Callers can therefore pass an uninitialised array, as Process does.
    out.fill(0.0f);
    const int id = selector.GetSourceId();
    if (id == 0)
        return;
    // Has to come before GetSource, which hands back the outcome of the resolving. The id is also
    // needed afterwards, because it tells which output of the source to read.
    selector.RequestResolve();
    if (const ModulationSource* source = selector.GetSource())
        source->GetValue(out, &voices, ModulationSource::OutputIndexOfId(id));
}

template <typename Message, ModulationProcessType Type>
void StorableModulationProcess<Message, Type>::WriteToProcessMessage(
    TavuProtocolMessage::ModulationProcess& message) const
{
    const google::protobuf::FieldDescriptor* field = AlternativeField(Type);
    if (field == nullptr)
        return;
    // Setting the member replaces whichever alternative was set.
    auto* alternative = dynamic_cast<Message*>(message.GetReflection()->MutableMessage(&message, field));
    // Reflection returns the generic message type, and WriteToMessage needs the concrete class of
    // this process.
    if (alternative != nullptr)
        this->WriteToMessage(*alternative);
}

template <typename Message, ModulationProcessType Type>
void StorableModulationProcess<Message, Type>::ReadFromProcessMessage(
    const TavuProtocolMessage::ModulationProcess& message)
{
    const google::protobuf::FieldDescriptor* field = AlternativeField(Type);
    const Message* alternative = nullptr;
    // The case is compared first because the slot may hold another type. The process is then read
    // from the default instance, so its settings go back to the message defaults instead of
    // keeping earlier values.
    if (field != nullptr && int(message.modulation_process_type_case()) == field->number())
        alternative = dynamic_cast<const Message*>(&message.GetReflection()->GetMessage(message, field));
    this->ReadFromMessage(alternative != nullptr ? *alternative : Message::default_instance());
}

// ---- Gate

void ModulationProcessGateSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                  const ModulationProcessBaseSubRateParams& source) noexcept
{
    // The source must be a gate state too, as the cast isn't checked. The moved lane goes on with
    // the control value captured at its note's start.
    captured[size_t(destinationLane)] =
        static_cast<const ModulationProcessGateSubRateParams&>(source).captured[size_t(sourceLane)];
}

ModulationProcessGate::ModulationProcessGate(ModulationContext* context)
    : controlSource(context, -1), belowSource(context, -1), aboveSource(context, -1)
{
    // The selectors and parameters are members registered by address, not separate allocations,
    // which is why the destructor has to detach them.
    controlSource.AttachTo(*this, "Control Source");
    AddParameter(&controlAtNoteOnOnly, "Control at Note-On Only", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&controlSourceMode, "Control Source Mode", &GateControlSourceModeDescriptor, IntValue(0), 1);
    AddParameter(&threshold, "Threshold", &PercentHundredthsSignedDescriptor, IntValue(0), 1);
    AddParameter(&belowMode, "Below Threshold Mode", &GateOutputModeDescriptor, IntValue(kFixedValue), 1);
    belowSource.AttachTo(*this, "Below Threshold Source");
    AddParameter(&belowFixedValue, "Below Threshold Fixed Value", &PercentHundredthsSignedDescriptor, IntValue(0), 1);
    AddParameter(&aboveMode, "Above Threshold Mode", &GateOutputModeDescriptor, IntValue(kFixedValue), 1);
    aboveSource.AttachTo(*this, "Above Threshold Source");
    AddParameter(&aboveFixedValue, "Above Threshold Fixed Value", &PercentHundredthsSignedDescriptor, IntValue(0), 1);
    // Without a context the gate still has its parameters, but its three sources get no rows in
    // the modulation matrix.
    if (context != nullptr) {
        ModulationMatrix& matrix = context->GetModulationMatrix();
        matrix.CreateRowSource(&controlSource, context);
        matrix.CreateRowSource(&belowSource, context);
        matrix.CreateRowSource(&aboveSource, context);
    }
}

ModulationProcessGate::~ModulationProcessGate()
{
    // The notice goes out while the children are still attached. They must be detached here, since
    // members are destroyed before the base destructor runs and the base would be left listing
    // dead objects. The other destructors below keep the same order.
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

ModulationProcessBaseSubRateParams* ModulationProcessGate::CreateSubRateParams(void* storage) const noexcept
{
    return new (storage) ModulationProcessGateSubRateParams();
}

void ModulationProcessGate::NoteOn(const FourFloats& input, const ModulationSourceData& voices,
                                   ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept
{
    // Starts from the input and replaces it only in "Control Source" mode. The capture happens
    // whether or not "Control at Note-On Only" is set, so turning that on during a note finds the
    // value from the note's start. Lanes outside the mask keep theirs.
    FourFloats control = input;
    if (controlSourceMode.GetStoredValue() == 0)
        ReadSourceValue(controlSource, voices, control);
    auto& gate = StateOf<ModulationProcessGateSubRateParams>(state);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            gate.captured[lane] = control[lane];
}

void ModulationProcessGate::OutputValue(FourFloats& out, int32_t mode, ModulationSourceSelector& source,
                                        const IntParameter& fixed, const FourFloats& input,
                                        const ModulationSourceData& voices) const noexcept
{
    // A fixed value is the same in all four lanes. Any mode other than the two tested here reads
    // the source, so the source is resolved only when it is needed.
    if (mode == kFixedValue)
        out.fill(Fraction(fixed));
    else if (mode == kProcessInputValue)
        out = input;
    else
        ReadSourceValue(source, voices, out);
}

void ModulationProcessGate::Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                                    ModulationProcessBaseSubRateParams& state, const FourInts&) const noexcept
{
    FourFloats below;
    FourFloats above;
    // Both outputs are worked out in full, because the four lanes can lie on different sides of
    // the threshold in the same call.
    OutputValue(below, belowMode.GetStoredValue(), belowSource, belowFixedValue, input, voices);
    OutputValue(above, aboveMode.GetStoredValue(), aboveSource, aboveFixedValue, input, voices);
    FourFloats control;
    // The captured value takes precedence over the source mode, which NoteOn already applied when
    // it captured.
    if (controlAtNoteOnOnly.GetStoredValue() != 0)
        control = StateOf<ModulationProcessGateSubRateParams>(state).captured;
    else if (controlSourceMode.GetStoredValue() == 1)
        control = input;
    else
        ReadSourceValue(controlSource, voices, control);
    // A control equal to the threshold counts as above. With a threshold of 0.25, controls of 0.2
    // and 0.25 give the below and the above output. A control that is not a number fails the
    // comparison and gives the below output.
    const float t = Fraction(threshold);
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = t <= control[lane] ? above[lane] : below[lane];
}

bool ModulationProcessGate::UsesVoiceSource() const
{
    // Looks at the chosen ids and not at the modes, so a voice source counts even while a fixed
    // value is selected in its place.
    return ModulationSource::IsVoiceSourceId(controlSource.GetSourceId())
           || ModulationSource::IsVoiceSourceId(belowSource.GetSourceId())
           || ModulationSource::IsVoiceSourceId(aboveSource.GetSourceId());
}

void ModulationProcessGate::WriteToMessage(TavuProtocolMessage::ModulationProcessGate& message) const
{
    // Sources and fixed values are written whatever the modes are, so a choice that is inactive
    // now survives saving and loading.
    controlSource.WriteToMessage(*message.mutable_control_source());
    message.set_control_at_note_on_only(controlAtNoteOnOnly.GetStoredValue() != 0);
    message.set_control_source_mode(TavuProtocolMessage::ModulationProcessGate::ControlSourceMode(
        IntOfValue(controlSourceMode.GetValueForStorage())));
    message.set_control_threshold_signed_percent(Stored(threshold));
    auto* below = message.mutable_below_threshold();
    below->set_mode(
        TavuProtocolMessage::ModulationProcessGate::Threshold::Mode(IntOfValue(belowMode.GetValueForStorage())));
    belowSource.WriteToMessage(*below->mutable_source());
    below->set_value_signed_percent(Stored(belowFixedValue));
    auto* above = message.mutable_above_threshold();
    above->set_mode(
        TavuProtocolMessage::ModulationProcessGate::Threshold::Mode(IntOfValue(aboveMode.GetValueForStorage())));
    aboveSource.WriteToMessage(*above->mutable_source());
    above->set_value_signed_percent(Stored(aboveFixedValue));
}

void ModulationProcessGate::ReadFromMessage(const TavuProtocolMessage::ModulationProcessGate& message)
{
    controlSource.ReadFromMessage(message.control_source(), 0);
    SetBool(controlAtNoteOnOnly, message.control_at_note_on_only());
    controlSourceMode.SetValueFromStorage(IntValue(int32_t(message.control_source_mode())));
    SetFromStored(threshold, message.control_threshold_signed_percent());
    // An unset submessage reads as its default instance, so no presence check is needed before its
    // fields are used.
    const auto& below = message.below_threshold();
    belowMode.SetValueFromStorage(IntValue(int32_t(below.mode())));
    belowSource.ReadFromMessage(below.source(), 0);
    SetFromStored(belowFixedValue, below.value_signed_percent());
    const auto& above = message.above_threshold();
    aboveMode.SetValueFromStorage(IntValue(int32_t(above.mode())));
    aboveSource.ReadFromMessage(above.source(), 0);
    SetFromStored(aboveFixedValue, above.value_signed_percent());
}

// ---- Offset

ModulationProcessOffset::ModulationProcessOffset()
{
    AddParameter(&level, "Level", &ModulationProcessOffsetLevelDescriptor, IntValue(10000), 1);
    AddParameter(&offset, "Offset", &ModulationProcessOffsetOffsetDescriptor, IntValue(0), 1);
}

ModulationProcessOffset::~ModulationProcessOffset()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

void ModulationProcessOffset::Process(FourFloats& output, const FourFloats& input, const ModulationSourceData&,
                                      ModulationProcessBaseSubRateParams&, const FourInts&) const noexcept
{
    // The result isn't clamped. A level of 0.5 with an offset of 0.25 turns 1 into 0.75 and -1
    // into -0.25, while a level of 1 with an offset of 0.5 turns 1 into 1.5.
    const float a = Fraction(level);
    const float b = Fraction(offset);
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = a * input[lane] + b;
}

void ModulationProcessOffset::WriteToMessage(TavuProtocolMessage::ModulationProcessOffset& message) const
{
    message.set_level_signed_percent(Stored(level));
    message.set_offset_signed_percent(Stored(offset));
}

void ModulationProcessOffset::ReadFromMessage(const TavuProtocolMessage::ModulationProcessOffset& message)
{
    SetFromStored(level, message.level_signed_percent());
    SetFromStored(offset, message.offset_signed_percent());
}

// ---- Scale

template <typename Message, ModulationProcessType Type>
SourceAndInputModulationProcess<Message, Type>::SourceAndInputModulationProcess(ModulationContext* context,
                                                                                const char* sourceName,
                                                                                const char* amountName,
                                                                                ParameterDescriptor* amountDescriptor,
                                                                                bool scalesInput)
    : source(context, -1), scalesInput(scalesInput)
{
    // Shared by the scale and sum processes, which differ in names, amount descriptor and the
    // scalesInput flag that Process tests.
    this->AddParameter(&mainAmount, "Main Input Amount", amountDescriptor, IntValue(10000), 1);
    source.AttachTo(*this, sourceName);
    this->AddParameter(&sourceAmount, amountName, amountDescriptor, IntValue(10000), 1);
    if (context != nullptr)
        context->GetModulationMatrix().CreateRowSource(&source, context);
}

template <typename Message, ModulationProcessType Type>
SourceAndInputModulationProcess<Message, Type>::~SourceAndInputModulationProcess()
{
    this->NotifyDeletedOnce();
    this->RemoveChildren(0, this->GetNumChildren(), false);
}

template <typename Message, ModulationProcessType Type>
void SourceAndInputModulationProcess<Message, Type>::Process(FourFloats& output, const FourFloats& input,
                                                             const ModulationSourceData& voices,
                                                             ModulationProcessBaseSubRateParams&,
                                                             const FourInts&) const noexcept
{
    FourFloats s;
    ModulationProcessBase::ReadSourceValue(source, voices, s);
    const float main = ModulationProcessBase::Fraction(mainAmount);
    const float amount = ModulationProcessBase::Fraction(sourceAmount);
    // With a source of 0.5, an input of 0.8 and both amounts at 1, scaling gives (0.5 + 1) * 0.8 =
    // 1.2 and summing gives 0.5 + 0.8 = 1.3. With no source chosen, s is 0 and both forms come
    // down to main * input.
    if (scalesInput) {
        for (size_t lane = 0; lane < 4; ++lane)
            output[lane] = (amount * s[lane] + main) * input[lane];
    } else {
        for (size_t lane = 0; lane < 4; ++lane)
            output[lane] = amount * s[lane] + main * input[lane];
    }
}

ModulationProcessScale::ModulationProcessScale(ModulationContext* context)
    : SourceAndInputModulationProcess(context, "Scale Source", "Scale Source Amount",
                                      &ModulationProcessScaleAmountDescriptor, true)
{
}

// The scale and sum messages name their source fields differently, so these two methods can't move
// into the shared template.
void ModulationProcessScale::WriteToMessage(TavuProtocolMessage::ModulationProcessScale& message) const
{
    message.set_main_input_amount_signed_percent(Stored(mainAmount));
    source.WriteToMessage(*message.mutable_scale_source());
    message.set_scale_source_amount_signed_percent(Stored(sourceAmount));
}

void ModulationProcessScale::ReadFromMessage(const TavuProtocolMessage::ModulationProcessScale& message)
{
    SetFromStored(mainAmount, message.main_input_amount_signed_percent());
    source.ReadFromMessage(message.scale_source(), 0);
    SetFromStored(sourceAmount, message.scale_source_amount_signed_percent());
}

// ---- Shape

ModulationProcessShape::ModulationProcessShape()
{
    AddParameter(&shape, "Shape", &PercentHundredthsSignedDescriptor, IntValue(0), 1);
    AddParameter(&mode, "Mode", &ShapeModeDescriptor, IntValue(kSymmetric), 1);
}

ModulationProcessShape::~ModulationProcessShape()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

void ModulationProcessShape::Process(FourFloats& output, const FourFloats& input, const ModulationSourceData&,
                                     ModulationProcessBaseSubRateParams&, const FourInts&) const noexcept
{
    const float h = Fraction(shape);
    // The symmetric curve is odd and leaves -1, 0 and 1 in place. With h = 0.5 an input of 0.5
    // gives 0.75 - 0.125 = 0.625, and -0.5 gives -0.625. Beyond that range the curve can turn
    // back: h = 1 sends 2 to 0.
    if (mode.GetStoredValue() == kSymmetric) {
        const float gain = float(1.0 + double(h));
        for (size_t lane = 0; lane < 4; ++lane) {
            const float x = input[lane];
            output[lane] = gain * x - h * x * std::fabs(x);
        }
        return;
    }
    // The asymmetric curve also keeps -1 and 1 but shifts everything between them the same way,
    // most at 0: with h = 0.5, 0 becomes 0.25.
    const float half = h * 0.5f;
    for (size_t lane = 0; lane < 4; ++lane) {
        const float x = input[lane];
        output[lane] = (1.0f - x * x) * half + x;
    }
}

void ModulationProcessShape::WriteToMessage(TavuProtocolMessage::ModulationProcessShape& message) const
{
    message.set_mode(TavuProtocolMessage::ModulationProcessShape::Mode(IntOfValue(mode.GetValueForStorage())));
    FloatParameter::WriteToMessage(shape, *message.mutable_shape_signed_percent());
    // The amount is stored twice, as it is and in the older form, whose sign depends on the mode.
    // An amount of 30 goes into the older field as -30 when symmetric and as 30 when asymmetric.
    const float percent = Stored(shape);
    const float original = mode.GetStoredValue() == kSymmetric ? -percent : percent;
    // A negated 0 is -0.0, which proto3 writes where it leaves a plain 0 out.
    message.set_original_shape_signed_percent(original == 0.0f ? 0.0f : original);
}

void ModulationProcessShape::ReadFromMessage(const TavuProtocolMessage::ModulationProcessShape& message)
{
    // The mode has to be read first, because the sign of the older amount below depends on it.
    mode.SetValueFromStorage(IntValue(int32_t(message.mode())));
    // Presence decides between the two forms, not the value, so an amount of 0 in the newer field
    // is still taken from there. The default instance arrives here when the slot holds no shape,
    // and goes on to the older field.
    if (&message != &TavuProtocolMessage::ModulationProcessShape::default_instance()
        && message.has_shape_signed_percent()) {
        FloatParameter::ReadFromMessage(shape, message.shape_signed_percent());
        return;
    }
    // Files of the older form kept the symmetric curve's amount negated.
    const float original = message.original_shape_signed_percent();
    SetFromStored(shape, mode.GetStoredValue() == kSymmetric ? -original : original);
}

// ---- Smooth

AttackDecayTimeParameterDescriptor::ControlTaper::ControlTaper(const ParameterDescriptor& descriptor,
                                                               float ticksPerSecond)
{
    // Half of the travel covers times up to about 0.2 s. At 750 ticks per second the inner points
    // fall on 17, 146 and 1177 ticks, since 17.25, 146.25 and 1177.5 are floored.
    AddBreakPoint(0.0f, IntValue(descriptor.GetMinimumInt()), 0.0f);
    AddBreakPoint(0.25f, IntValue(int32_t(std::floor(0.023f * ticksPerSecond))), 0.0f);
    AddBreakPoint(0.5f, IntValue(int32_t(std::floor(0.195f * ticksPerSecond))), 0.0f);
    AddBreakPoint(0.75f, IntValue(int32_t(std::floor(1.57f * ticksPerSecond))), 0.0f);
    AddBreakPoint(1.0f, IntValue(descriptor.GetMaximumInt()), 0.0f);
}

namespace {
// The base rounds the top of the range up; a top a quarter tick below round(10 T) makes
// that rounding land on round(10 T) itself.
float TopSeconds(float ticksPerSecond)
{
    // At 750 ticks per second this is 7499.75 / 750 s, which comes to 7499.75 ticks and rounds up
    // to 7500. Aiming at 7500 exactly, a small float error could push the top to 7501.
    return (std::round(10.0f * ticksPerSecond) - 0.25f) / ticksPerSecond;
}
} // namespace

// The taper is built after the base because it reads the range that the base sets up.
AttackDecayTimeParameterDescriptor::AttackDecayTimeParameterDescriptor(float ticksPerSecond)
    : MultiplicativelyModulatedQuantizedTimeParameterDescriptor("Time", 0.0f, TopSeconds(ticksPerSecond), 0.0f, 10.0f,
                                                                1.0f / ticksPerSecond, ticksPerSecond, false),
      taper(*this, ticksPerSecond)
{
}

void ModulationProcessSmoothSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                    const ModulationProcessBaseSubRateParams& source) noexcept
{
    // Carries the running value over, so the destination lane continues the glide from the same
    // point. The source must be a smoothing state.
    smoothed[size_t(destinationLane)] =
        static_cast<const ModulationProcessSmoothSubRateParams&>(source).smoothed[size_t(sourceLane)];
}

// The tick rate depends on the multiple: 1 gives 750 ticks per second and 2 gives 375. Values
// below 1 count as 1, which also avoids a division by zero. Attack and decay share this object's
// own descriptor, as another instance may have another rate.
ModulationProcessSmooth::ModulationProcessSmooth(int32_t subRateMultiple)
    : timeDescriptor(48000.0f / (64.0f * float(std::max(1, subRateMultiple))))
{
    AddParameter(&attack, "Attack", &timeDescriptor, IntValue(0), 1);
    AddParameter(&decay, "Decay", &timeDescriptor, IntValue(0), 1);
}

ModulationProcessSmooth::~ModulationProcessSmooth()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

ModulationProcessBaseSubRateParams* ModulationProcessSmooth::CreateSubRateParams(void* storage) const noexcept
{
    return new (storage) ModulationProcessSmoothSubRateParams();
}

float ModulationProcessSmooth::Coefficient(int32_t ticks) noexcept
{
    // The share of the remaining distance covered in one tick, chosen so that a hundredth of it is
    // left after the given number of ticks. 10 ticks give about 0.369 and 1 tick gives 0.99. A
    // time of 0 jumps straight to the input and avoids dividing by zero.
    if (ticks <= 0)
        return 1.0f;
    return 1.0f - std::pow(100.0f, -1.0f / float(ticks));
}

void ModulationProcessSmooth::NoteOn(const FourFloats& input, const ModulationSourceData&,
                                     ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept
{
    // Starting at the input makes the first Process call return it unchanged if it hasn't moved,
    // instead of gliding from the lane's previous note. Lanes outside the mask go on undisturbed.
    auto& smooth = StateOf<ModulationProcessSmoothSubRateParams>(state);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            smooth.smoothed[lane] = double(input[lane]);
}

void ModulationProcessSmooth::Process(FourFloats& output, const FourFloats& input, const ModulationSourceData&,
                                      ModulationProcessBaseSubRateParams& state, const FourInts&) const noexcept
{
    // One call advances the state by one tick, so calling at another rate would stretch or shorten
    // the times.
    const float kA = Coefficient(attack.GetStoredValue());
    const float kD = Coefficient(decay.GetStoredValue());
    auto& smooth = StateOf<ModulationProcessSmoothSubRateParams>(state);
    for (size_t lane = 0; lane < 4; ++lane) {
        double& y = smooth.smoothed[lane];
        const float x = input[lane];
        // Rising or level input uses the attack, falling input the decay. From 0 toward 1 with an
        // attack of 10 ticks, the output is about 0.369 and then 0.602.
        const float k = float(y) <= x ? kA : kD;
        // The state is a double because, with long times, the steps near the target become too
        // small to change a float.
        y = y + double(k) * (double(x) - y);
        output[lane] = float(y);
    }
}

void ModulationProcessSmooth::WriteToMessage(TavuProtocolMessage::ModulationProcessSmooth& message) const
{
    message.set_attack_secs(Stored(attack));
    message.set_decay_secs(Stored(decay));
}

void ModulationProcessSmooth::ReadFromMessage(const TavuProtocolMessage::ModulationProcessSmooth& message)
{
    SetFromStored(attack, message.attack_secs());
    SetFromStored(decay, message.decay_secs());
}

// ---- Sum

ModulationProcessSum::ModulationProcessSum(ModulationContext* context)
    : SourceAndInputModulationProcess(context, "Sum Source", "Sum Source Amount", &ModulationProcessSumAmountDescriptor,
                                      false)
{
}

void ModulationProcessSum::WriteToMessage(TavuProtocolMessage::ModulationProcessSum& message) const
{
    message.set_main_input_amount_signed_percent(Stored(mainAmount));
    source.WriteToMessage(*message.mutable_sum_source());
    message.set_sum_source_amount_signed_percent(Stored(sourceAmount));
}

void ModulationProcessSum::ReadFromMessage(const TavuProtocolMessage::ModulationProcessSum& message)
{
    SetFromStored(mainAmount, message.main_input_amount_signed_percent());
    source.ReadFromMessage(message.sum_source(), 0);
    SetFromStored(sourceAmount, message.sum_source_amount_signed_percent());
}

// ---- Quantize

ModulationProcessQuantize::ModulationProcessQuantize()
{
    AddParameter(&steps, "Steps", &ModulationProcessQuantizeStepsDescriptor, IntValue(2), 1);
}

ModulationProcessQuantize::~ModulationProcessQuantize()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

float ModulationProcessQuantize::Quantize(float x, int32_t n) noexcept
{
    // A count below 1 would make the division below fail and give clamp reversed bounds.
    n = std::max(1, n);
    // Scaling by n + 1 makes n + 1 equal bands from 0 to 1, so the top level has a band of its own
    // and not just the point 1. With n = 2, 0.3 gives 0.9 and then 0, 0.5 gives 1.5 and then 0.5,
    // and 0.7 gives 2.1 and then 1.
    const float v = x * float(n + 1);
    int32_t k;
    // Out of the int range (or not a number) the conversion saturates by sign.
    if (v >= 2147483648.0f)
        k = INT_MAX;
    else if (!(v > -2147483648.0f))
        k = v > 0.0f ? INT_MAX : INT_MIN;
    else
        k = int32_t(v);
    // Truncation goes toward 0, so negative inputs mirror positive ones. The clamp is needed at
    // full scale: with n = 2 an input of 1 reaches 3 and is held at 2. Huge inputs end at -1 or 1,
    // and one that is not a number ends at -1.
    k = std::clamp(k, -n, n);
    return float(k) * (1.0f / float(n));
}

void ModulationProcessQuantize::Process(FourFloats& output, const FourFloats& input, const ModulationSourceData&,
                                        ModulationProcessBaseSubRateParams&, const FourInts&) const noexcept
{
    const int32_t n = steps.GetStoredValue();
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = Quantize(input[lane], n);
}

void ModulationProcessQuantize::WriteToMessage(TavuProtocolMessage::ModulationProcessQuantize& message) const
{
    // The count is written as the plain integer, and reading sets it directly too, without the
    // storage conversion used for the amounts.
    message.set_steps(steps.GetStoredValue());
}

void ModulationProcessQuantize::ReadFromMessage(const TavuProtocolMessage::ModulationProcessQuantize& message)
{
    steps.SetValue(IntValue(message.steps()), kChangeModeDirect);
}

// The template's member definitions are in this file alone, so a further stored process type needs
// its own line here. The "Off" type has none, as the base class writes it.
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessGate, kModulationProcessGate>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessOffset, kModulationProcessOffset>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessScale, kModulationProcessScale>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessShape, kModulationProcessShape>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessSmooth, kModulationProcessSmooth>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessSum, kModulationProcessSum>;
template class StorableModulationProcess<TavuProtocolMessage::ModulationProcessQuantize, kModulationProcessQuantize>;

} // namespace Corvane
