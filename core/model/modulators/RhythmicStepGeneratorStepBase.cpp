/*
 * Gives lane steps their shared probability parameter and reads it per voice, with modulation
 * applied and the result kept within percent limits.
 */
#include "RhythmicStepGeneratorStepBase.h"

#include <algorithm>

#include "descriptors/SharedDescriptors.h"

namespace Corvane {

RhythmicStepGeneratorStepBase::RhythmicStepGeneratorStepBase(const char* name) : ServerObject(name)
{
    AddParameter(&probability, "Probability", &PercentUnsignedModulatableDescriptor, IntValue(kDefaultProbability), 1);
}

RhythmicStepGeneratorStepBase::~RhythmicStepGeneratorStepBase()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

int32_t RhythmicStepGeneratorStepBase::GetModulatedProbability(const ModulationSourceData* vector,
                                                               int32_t voice) const noexcept
{
    const int32_t value = probability.GetModulatedValue(vector)[size_t(voice & 3)];
    // Modulation can push the sum outside the percent range: 130 becomes 100 and -20 becomes 0.
    return std::min(std::max(value, 0), 100);
}

} // namespace Corvane
