// The module sources come in through the module targets; this file only gives the
// static library a translation unit of its own.
#include <juce_core/juce_core.h>
