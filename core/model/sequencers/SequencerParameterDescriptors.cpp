#include "SequencerParameterDescriptors.h"

namespace Corvane {

const char* const ParameterDescriptorLoopType::kNames[kNumTypes] = {"Forward", "Backward/Forward", "Backward"};

ParameterDescriptorLoopType::ParameterDescriptorLoopType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumTypes, &storage, false, 0)
{
}

const char* const ParameterDescriptorSequenceMode::kNames[2] = {"Time", "Tempo"};

ParameterDescriptorSequenceMode::ParameterDescriptorSequenceMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 2, &storage, false, 0)
{
}

const char* const ParameterDescriptorXFadeType::kNames[3] = {"Off", "Time", "Tempo"};

ParameterDescriptorXFadeType::ParameterDescriptorXFadeType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

const char* const SpeedRatioParameterDescriptor::kNames[kNumRatios] = {
    "1/4", "1/3", "1/2", "2/3", "3/4", "Normal", "4/3", "3/2", "2x", "3x", "4x"};

SpeedRatioParameterDescriptor::SpeedRatioParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumRatios, &storage, true, 0)
{
}

double SpeedRatioParameterDescriptor::FactorOf(int32_t index)
{
    static const double factors[kNumRatios] = {0.25,       1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0,
                                               4.0 / 3.0, 1.5,       2.0, 3.0,       4.0};
    return factors[index < 0 ? 0 : (index >= kNumRatios ? kNumRatios - 1 : index)];
}

const char* const ParameterDescriptorStepType::kNames[3] = {"Note", "Rest", "Gate"};

ParameterDescriptorStepType::ParameterDescriptorStepType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

const char* const ParameterDescriptorGeneratorMasterMode::kNames[3] = {"Master Sequence Control Only",
                                                                       "Master Duration", "Slave To Master"};

ParameterDescriptorGeneratorMasterMode::ParameterDescriptorGeneratorMasterMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 3, &storage, false, 0)
{
}

} // namespace Corvane
