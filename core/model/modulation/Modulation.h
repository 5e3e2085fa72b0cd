#pragma once

#include "ModulationSource.h"
#include "ModulationSourceSelector.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "SubRate/Modulation/Modulation.pb.h"

namespace Corvane {

// One source moving one parameter, scaled by an intensity in the parameter's own units.
class ModulationBase : public ServerObject
{
public:
    // The Source selector uses the parameter's modulation context; filter -1 takes its
    // full source descriptor.
    ModulationBase(const char* name, ParameterBase* target, int sourceFilterIndex);
    ~ModulationBase() override;

    virtual void GetIntensity(FourFloats& out, const ParameterBase& parameter,
                              const ModulationSourceData* data) noexcept;
    // Whether the modulation applies to an output of its target; only the first here.
    virtual bool AppliesToOutput(int outputIndex) const { return outputIndex == 0; }
    // The share of a tick's cost the modulation takes: nothing while no source is chosen.
    virtual int32_t GetEvaluationCost() const { return source.GetSourceId() != 0 ? kEvaluationCost : 0; }

    // The contribution per voice lane: source value x intensity x the caller's scale.
    void ComputeModulation(FourFloats& out, const ParameterBase& parameter, const ModulationSourceData* data,
                           const FourFloats& scale) noexcept;
    // The same for the source's values and its step vector, scaled alike.
    void ComputeScaledModulation(FourFloats& values, FourFloats& steps, const ParameterBase& parameter,
                                 const ModulationSourceData* data, const FourFloats& scale) noexcept;
    // Whether the selected source is present for the data.
    bool SourceIsAvailable(const ModulationSourceData* data) noexcept;
    void BindTargetParameter(ParameterBase& parameter);
    void SetTargetDescriptor(ParameterDescriptor* intensity);

    void WriteModulationMessage(TavuProtocolMessage::Modulation& message) const;
    void ReadModulationMessage(const TavuProtocolMessage::Modulation& message);

    ModulationSourceSelector& GetSourceSelector() { return source; }
    const ModulationSourceSelector& GetSourceSelector() const { return source; }
    IntParameter& GetIntensityParameter() { return intensity; }
    float GetIntensityFactor() const noexcept { return intensityFactor.load(std::memory_order_relaxed); }

    void OnChildValueChanged(Object* child, int changeMode) override;

protected:
    static constexpr int32_t kEvaluationCost = 200;

    void UpdateIntensityFactor();
    // k = intensity x scale; false (and the contribution 0) when the source is Off or missing.
    const ModulationSource* PrepareContribution(FourFloats& k, const ParameterBase& parameter,
                                                const ModulationSourceData* data, const FourFloats& scale) noexcept;

    ModulationSourceSelector source;
    IntParameter intensity;

private:
    ParameterDescriptor* intensityDescriptor;
    std::atomic<float> intensityFactor{0.0f};
};

// The modulation a user creates under a parameter: stored with its intensity-modulation
// source and notes.
class Modulation : public StorableServerObject<TavuProtocolMessage::Modulation, ModulationBase, 1>
{
public:
    Modulation(const char* name, ParameterBase* target);
    ~Modulation() override;

    void GetIntensity(FourFloats& out, const ParameterBase& parameter,
                      const ModulationSourceData* data) noexcept override;
    void WriteToMessage(TavuProtocolMessage::Modulation& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Modulation& message) override;

    ModulationSourceSelector& GetIntensityModSourceSelector() { return intensityModSource; }
    const ModulationSourceSelector& GetIntensityModSourceSelector() const { return intensityModSource; }
    StringParameter& GetNotesParameter() { return notes; }

private:
    ModulationSourceSelector intensityModSource;
    StringParameter notes;
};

} // namespace Corvane
