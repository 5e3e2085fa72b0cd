#pragma once

#include "Modulation.h"

#include "SubRate/Modulation/BuiltInModulation.pb.h"

namespace Corvane {

class ModulationContext;

// A fixed modulation slot that belongs to one parameter of a voice component. Its
// intensity is the base intensity plus what its own intensity modulations add.
class BuiltInModulation : public ModulationBase
{
public:
    // A plain modulation whose target is the owner's parameter; its source times its
    // intensity moves the owner's intensity.
    class SimpleIntensityModulation : public Modulation
    {
    public:
        SimpleIntensityModulation(const char* name, ParameterBase* target);
        ~SimpleIntensityModulation() override;
    };

    class SimpleIntensityModulationList : public DynamicSizeObjectGroupBase
    {
    public:
        SimpleIntensityModulationList(const char* name, BuiltInModulation& owner);
        ~SimpleIntensityModulationList() override;

        int GetMaxNumChildren() const override { return ParameterBase::kMaxModulations; }
        std::string GetChildTypeName() const override { return "Modulation"; }
        ServerObject* CreateChild(int index) override;
        void OnChildrenInserted(int start, int count) override;

        SimpleIntensityModulation* GetModulation(int index) const noexcept;

    private:
        BuiltInModulation& owner;
    };

    // sourceList: the filtered source list of the context offered to the source selector.
    // With the matrix flag the modulation also has its row in the context's matrix.
    BuiltInModulation(const char* name, ParameterBase& target, ModulationContext* context, int sourceList,
                      bool withMatrixRow);
    ~BuiltInModulation() override;

    // Base intensity plus each intensity modulation's source x its intensity, per lane.
    void GetIntensity(FourFloats& out, const ParameterBase& parameter,
                      const ModulationSourceData* data) noexcept override;
    // One share per intensity modulation and one for the modulation itself, while it has a source.
    int32_t GetEvaluationCost() const override;

    void WriteBuiltInModulation(TavuProtocolMessage::BuiltInModulation& message) const;
    void ReadBuiltInModulation(const TavuProtocolMessage::BuiltInModulation& message);

    ParameterBase& GetTargetParameter() const noexcept { return target; }
    ModulationContext* GetOwnerContext() const noexcept { return context; }
    bool HasMatrixRow() const { return withMatrixRow; }
    SimpleIntensityModulationList& GetIntensityModulations() { return intensityModulations; }
    // The base intensity before the intensity modulations, a fraction of the target's span.
    virtual float GetBaseIntensity(const ModulationSourceData* data, int lane) const noexcept;

protected:
    ParameterBase& target;
    ModulationContext* context;
    bool withMatrixRow;
    SimpleIntensityModulationList intensityModulations;
};

// A built-in modulation whose base intensity a macro controller raises toward a maximum
// or lowers toward 0.
//
// While it has a controller, the source it modulates with counts it as a macro user, so
// that the program's macros also move that source (an LFO's rate, an envelope's times).
class BuiltInMacroControlledModulation : public BuiltInModulation
{
public:
    using BuiltInModulation::BuiltInModulation;
    ~BuiltInMacroControlledModulation() override;

    // The controller's first output is read per lane; none leaves the base intensity as it is.
    void SetControllerSource(const ModulationSource* source);
    const ModulationSource* GetControllerSource() const noexcept { return controller; }
    // The source that counts this modulation as its macro user; none without a controller.
    ModulationSource* GetMacroUserSource() const noexcept { return macroUser; }
    void OnChildValueChanged(Object* child, int changeMode) override;

    float GetBaseIntensity(const ModulationSourceData* data, int lane) const noexcept override;
    // b moved by the curve value f: toward the maximum for f > 0, toward 0 for f < 0,
    // keeping the sign of b.
    static float ApplyController(float base, float f, float maximum) noexcept;

    virtual float ControllerCurve(float x) const noexcept { return x; }
    virtual float MaximumIntensity() const noexcept;

private:
    // Registers with the source it now uses under macro control and leaves the one before.
    void UpdateMacroUse();

    const ModulationSource* controller = nullptr;
    ModulationSource* macroUser = nullptr;
};

// The tune LFO's depth: slow over the first 30 % of the controller, then up to 1200 cents more.
class BuiltInTuneLfoModulation : public BuiltInMacroControlledModulation
{
public:
    using BuiltInMacroControlledModulation::BuiltInMacroControlledModulation;

    float ControllerCurve(float x) const noexcept override;
    float MaximumIntensity() const noexcept override;
};

} // namespace Corvane
