#pragma once

#include "ScaledValueParameterDescriptor.h"

namespace Corvane {
namespace EQMajorParameterDescriptors {

// The Q of an EQ band in tenths, real-time, without a unit.
class QParameterDescriptor : public ScaledValueParameterDescriptor<10>
{
public:
    QParameterDescriptor(const char* name, float bottom, float top, bool withIntensityDescriptor)
        : ScaledValueParameterDescriptor<10>(name, bottom, top, withIntensityDescriptor, true)
    {
    }
};

} // namespace EQMajorParameterDescriptors
} // namespace Corvane
