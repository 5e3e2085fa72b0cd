#include "SequencerDescriptors.h"

#include "ParameterTextConverter.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorLoopType LoopTypeDescriptor("Loop Types");
LoopCountParameterDescriptor SequenceLoopRepeatDescriptor("Loop Repeat", 101);
IntegerParameterDescriptor SoloStepIndexDescriptor("Solo Step Index", -1, 64, false, false,
                                                   &IntegerNumberParameterTextConverter<1>::GetInstance());

} // namespace Corvane
