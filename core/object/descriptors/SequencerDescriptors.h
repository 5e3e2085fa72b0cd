#pragma once

#include "SequencerParameterDescriptors.h"
#include "TimeParameterDescriptors.h"
#include "descriptors/ValueParameterDescriptors.h"

// The static descriptors of the timing lanes and step sequencers, built at start-up in the
// order of SequencerDescriptors.cpp. Each class's descriptors join here, in their place in
// that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorLoopType LoopTypeDescriptor;           // "Loop Types"
extern LoopCountParameterDescriptor SequenceLoopRepeatDescriptor; // "Loop Repeat", 0 to 101
extern IntegerParameterDescriptor SoloStepIndexDescriptor;       // "Solo Step Index", -1 to 64

} // namespace Corvane
