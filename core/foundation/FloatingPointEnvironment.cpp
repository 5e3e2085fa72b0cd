#include "FloatingPointEnvironment.h"

#include <cmath>

namespace Corvane
{
namespace
{
thread_local bool floatingPointSetUp = false;
} // namespace

void SetUpThreadFloatingPoint()
{
    floatingPointSetUp = true;
}

bool ThreadFloatingPointIsSetUp()
{
    return floatingPointSetUp;
}

bool DenormalsSupported()
{
    constexpr long kMaxSteps = 99999999;
    // volatile: the probe must run on the thread's current floating-point mode, not be folded
    // by the compiler.
    volatile double x = 3e-308;
    for (long step = 0; step < kMaxSteps; ++step)
    {
        x = x * 0.9;
        const double current = x;
        if (std::fpclassify(current) == FP_SUBNORMAL)
            return true;
        if (current == 0.0)
            return false;
    }
    return false;
}
} // namespace Corvane
