#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ModulationProcessParameterDescriptors.h"
#include "ModulationSource.h"
#include "ModulationSourceSelector.h"
#include "Parameter.h"
#include "ParameterControlTaper.h"
#include "ServerObject.h"
#include "StorableServerObject.h"
#include "TimeParameterDescriptors.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"

namespace Corvane {

class ModulationContext;

// The per-voice state of one process of a chain, built in place in the room that the
// processor's block keeps for each chain position. It holds no resources.
class ModulationProcessBaseSubRateParams
{
public:
    // Room and alignment that every process state fits.
    static constexpr size_t kCapacity = 64;
    static constexpr size_t kAlignment = 16;

    virtual ~ModulationProcessBaseSubRateParams() = default;
    // One lane of another state of the same type into one lane of this one.
    virtual void CopyLane(int32_t /*destinationLane*/, int32_t /*sourceLane*/,
                          const ModulationProcessBaseSubRateParams& /*source*/) noexcept
    {
    }
};

// One process of the modulation processor's chain: four lanes in, four lanes out, on the
// sub-rate threads, without allocating.
class ModulationProcessBase : public ServerObject
{
public:
    explicit ModulationProcessBase(const char* name) : ServerObject(name) {}

    // Builds the state in room of ModulationProcessBaseSubRateParams::kCapacity bytes.
    virtual ModulationProcessBaseSubRateParams* CreateSubRateParams(void* storage) const noexcept;
    // For the lanes of the mask that start.
    virtual void NoteOn(const FourFloats& /*input*/, const ModulationSourceData& /*voices*/,
                        ModulationProcessBaseSubRateParams& /*state*/, const FourInts& /*laneMask*/) const noexcept
    {
    }
    virtual void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                         ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept = 0;
    // Whether a source the process reads is evaluated per voice.
    virtual bool UsesVoiceSource() const { return false; }

    // The process's own alternative of the stored slot; the Off process has none to fill.
    virtual void WriteToProcessMessage(TavuProtocolMessage::ModulationProcess& message) const;
    virtual void ReadFromProcessMessage(const TavuProtocolMessage::ModulationProcess& message);

protected:
    // The four lanes of the source the selector names; 0 without a source.
    static void ReadSourceValue(ModulationSourceSelector& selector, const ModulationSourceData& voices,
                                FourFloats& out) noexcept;
    static float Fraction(const IntParameter& percentHundredths) noexcept
    {
        return float(percentHundredths.GetStoredValue()) * 0.0001f;
    }
};

// Passes its input on unchanged; also what a slot holds for a type it does not know.
class ModulationProcessOff : public ModulationProcessBase
{
public:
    ModulationProcessOff() : ModulationProcessBase("Object") {}
    ~ModulationProcessOff() override { NotifyDeletedOnce(); }

    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData&,
                 ModulationProcessBaseSubRateParams&, const FourInts&) const noexcept override
    {
        output = input;
    }
};

// A process stored as its own message, which is the slot's alternative of its type.
template <typename Message, ModulationProcessType Type>
class StorableModulationProcess : public StorableServerObject<Message, ModulationProcessBase, 0>
{
public:
    StorableModulationProcess() : StorableServerObject<Message, ModulationProcessBase, 0>("Object") {}

    void WriteToProcessMessage(TavuProtocolMessage::ModulationProcess& message) const override;
    void ReadFromProcessMessage(const TavuProtocolMessage::ModulationProcess& message) override;
};

class ModulationProcessGateSubRateParams : public ModulationProcessBaseSubRateParams
{
public:
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulationProcessBaseSubRateParams& source) noexcept override;

    // The control value taken when each lane started.
    FourFloats captured{};
};

// Chooses per lane between an above and a below value by comparing a control value with
// "Threshold".
class ModulationProcessGate
    : public StorableModulationProcess<TavuProtocolMessage::ModulationProcessGate, kModulationProcessGate>
{
public:
    static constexpr int32_t kFixedValue = 0;
    static constexpr int32_t kSourceValue = 1;
    static constexpr int32_t kProcessInputValue = 2;

    explicit ModulationProcessGate(ModulationContext* context);
    ~ModulationProcessGate() override;

    ModulationProcessBaseSubRateParams* CreateSubRateParams(void* storage) const noexcept override;
    void NoteOn(const FourFloats& input, const ModulationSourceData& voices, ModulationProcessBaseSubRateParams& state,
                const FourInts& laneMask) const noexcept override;
    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;
    bool UsesVoiceSource() const override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcessGate& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessGate& message) override;

    ModulationSourceSelector& GetControlSource() { return controlSource; }
    ModulationSourceSelector& GetBelowSource() { return belowSource; }
    ModulationSourceSelector& GetAboveSource() { return aboveSource; }

private:
    void OutputValue(FourFloats& out, int32_t mode, ModulationSourceSelector& source, const IntParameter& fixed,
                     const FourFloats& input, const ModulationSourceData& voices) const noexcept;

    mutable ModulationSourceSelector controlSource;
    BoolParameter controlAtNoteOnOnly;
    IntParameter controlSourceMode;
    IntParameter threshold;
    IntParameter belowMode;
    mutable ModulationSourceSelector belowSource;
    IntParameter belowFixedValue;
    IntParameter aboveMode;
    mutable ModulationSourceSelector aboveSource;
    IntParameter aboveFixedValue;
};

// "Level" x input + "Offset".
class ModulationProcessOffset
    : public StorableModulationProcess<TavuProtocolMessage::ModulationProcessOffset, kModulationProcessOffset>
{
public:
    ModulationProcessOffset();
    ~ModulationProcessOffset() override;

    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcessOffset& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessOffset& message) override;

private:
    IntParameter level;
    IntParameter offset;
};

// A process that weighs one source and its input by two amounts; Scale and Sum differ only
// in how the two are combined.
template <typename Message, ModulationProcessType Type>
class SourceAndInputModulationProcess : public StorableModulationProcess<Message, Type>
{
public:
    ~SourceAndInputModulationProcess() override;

    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;
    bool UsesVoiceSource() const override { return ModulationSource::IsVoiceSourceId(source.GetSourceId()); }

protected:
    // scalesInput: (amount x source + main) x input; otherwise amount x source + main x input.
    SourceAndInputModulationProcess(ModulationContext* context, const char* sourceName, const char* amountName,
                                    ParameterDescriptor* amountDescriptor, bool scalesInput);

    IntParameter mainAmount;
    mutable ModulationSourceSelector source;
    IntParameter sourceAmount;

private:
    const bool scalesInput;
};

// ("Scale Source Amount" x source + "Main Input Amount") x input.
class ModulationProcessScale
    : public SourceAndInputModulationProcess<TavuProtocolMessage::ModulationProcessScale, kModulationProcessScale>
{
public:
    explicit ModulationProcessScale(ModulationContext* context);

    void WriteToMessage(TavuProtocolMessage::ModulationProcessScale& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessScale& message) override;

    ModulationSourceSelector& GetScaleSource() { return source; }
};

// A curve through -1, 0 and +1 bent by "Shape", odd ("Symmetric") or lifted in the middle
// ("Asymmetric").
class ModulationProcessShape
    : public StorableModulationProcess<TavuProtocolMessage::ModulationProcessShape, kModulationProcessShape>
{
public:
    static constexpr int32_t kSymmetric = 0;
    static constexpr int32_t kAsymmetric = 1;

    ModulationProcessShape();
    ~ModulationProcessShape() override;

    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcessShape& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessShape& message) override;

private:
    IntParameter shape;
    IntParameter mode;
};

// Smoothing times in sub-rate ticks, 0 to 10 s, shown and stored in seconds.
class AttackDecayTimeParameterDescriptor : public MultiplicativelyModulatedQuantizedTimeParameterDescriptor
{
public:
    // Break points at quarters of the travel: the minimum, 0.023 s, 0.195 s, 1.57 s, the maximum.
    class ControlTaper : public PiecewiseLinearParameterControlTaper
    {
    public:
        ControlTaper(const ParameterDescriptor& descriptor, float ticksPerSecond);
    };

    explicit AttackDecayTimeParameterDescriptor(float ticksPerSecond);

    const ParameterControlTaper* GetControlTaper() const override { return &taper; }

private:
    ControlTaper taper;
};

class ModulationProcessSmoothSubRateParams : public ModulationProcessBaseSubRateParams
{
public:
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulationProcessBaseSubRateParams& source) noexcept override;

    std::array<double, 4> smoothed{};
};

// A one-pole follower: rising with "Attack", falling with "Decay", each the ticks in which
// a step is covered to 99 %.
class ModulationProcessSmooth
    : public StorableModulationProcess<TavuProtocolMessage::ModulationProcessSmooth, kModulationProcessSmooth>
{
public:
    explicit ModulationProcessSmooth(int32_t subRateMultiple);
    ~ModulationProcessSmooth() override;

    ModulationProcessBaseSubRateParams* CreateSubRateParams(void* storage) const noexcept override;
    void NoteOn(const FourFloats& input, const ModulationSourceData& voices, ModulationProcessBaseSubRateParams& state,
                const FourInts& laneMask) const noexcept override;
    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcessSmooth& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessSmooth& message) override;

    // 1 - 100^(-1 / ticks); 1 for 0 ticks.
    static float Coefficient(int32_t ticks) noexcept;
    const AttackDecayTimeParameterDescriptor& GetTimeDescriptor() const { return timeDescriptor; }

private:
    AttackDecayTimeParameterDescriptor timeDescriptor;
    IntParameter attack;
    IntParameter decay;
};

// "Sum Source Amount" x source + "Main Input Amount" x input.
class ModulationProcessSum
    : public SourceAndInputModulationProcess<TavuProtocolMessage::ModulationProcessSum, kModulationProcessSum>
{
public:
    explicit ModulationProcessSum(ModulationContext* context);

    void WriteToMessage(TavuProtocolMessage::ModulationProcessSum& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessSum& message) override;

    ModulationSourceSelector& GetSumSource() { return source; }
};

// Rounds toward zero onto "Steps" levels each side of 0.
class ModulationProcessQuantize
    : public StorableModulationProcess<TavuProtocolMessage::ModulationProcessQuantize, kModulationProcessQuantize>
{
public:
    ModulationProcessQuantize();
    ~ModulationProcessQuantize() override;

    void Process(FourFloats& output, const FourFloats& input, const ModulationSourceData& voices,
                 ModulationProcessBaseSubRateParams& state, const FourInts& laneMask) const noexcept override;

    void WriteToMessage(TavuProtocolMessage::ModulationProcessQuantize& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ModulationProcessQuantize& message) override;

    static float Quantize(float x, int32_t steps) noexcept;

private:
    IntParameter steps;
};

} // namespace Corvane
