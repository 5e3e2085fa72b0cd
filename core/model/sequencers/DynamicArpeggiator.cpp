#include "DynamicArpeggiator.h"

namespace Corvane {

DynamicArpeggiator::DynamicArpeggiator(const char* name) : KeptStoredFormObject(name) {}

DynamicArpeggiator::~DynamicArpeggiator()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
