#pragma once

#include <cstdint>

#include "Parameter.h"
#include "ServerObject.h"

namespace Corvane {

class ModulationSourceData;

// What every step of every lane of a step generator has: "Probability", its first child.
class RhythmicStepGeneratorStepBase : public ServerObject
{
public:
    static constexpr int32_t kDefaultProbability = 100;

    explicit RhythmicStepGeneratorStepBase(const char* name = "");
    ~RhythmicStepGeneratorStepBase() override;

    IntParameter& GetProbability() { return probability; }
    const IntParameter& GetProbability() const { return probability; }
    // The voice's modulated probability, 0 to 100.
    int32_t GetModulatedProbability(const ModulationSourceData* vector, int32_t voice) const noexcept;

protected:
    IntParameter probability;
};

} // namespace Corvane
