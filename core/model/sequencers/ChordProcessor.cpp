#include "ChordProcessor.h"

namespace Corvane {

ChordProcessor::ChordProcessor(const char* name) : KeptStoredFormObject(name) {}

ChordProcessor::~ChordProcessor()
{
    NotifyDeletedOnce();
}

} // namespace Corvane
