/*
 * Supplies the texts and stored codes for choosing a modulation process and the modes of the gate
 * and shape processes. The type goes through an explicit table of stored codes, while the modes
 * are stored as their own index, so in both cases the order of the entries carries the meaning.
 */
#include "ModulationProcessParameterDescriptors.h"

namespace Corvane {

namespace {
const char* const kGateOutputModeTexts[] = {"Fixed Value", "Source Value", "Process Input Value"};
// The gate compares this index with 0 and 1 directly, so swapping the texts would swap what the
// user selects.
const char* const kGateControlSourceModeTexts[] = {"Control Source", "Process Input"};
const char* const kShapeModeTexts[] = {"Symmetric", "Asymmetric"};
} // namespace

const char* const ModulationProcessTypeParameterDescriptor::kTypeTexts[kNumTypes] = {
    "Off", "Gate", "Offset", "Scale", "Shape", "Smooth", "Sum", "Quantize"};

// Entry i is the code for the ModulationProcessType of value i and for kTypeTexts[i]; all three
// lists must change together.
ModulationProcessTypeParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {TavuProtocolMessage::ModulationProcess::kOff, TavuProtocolMessage::ModulationProcess::kGate,
         TavuProtocolMessage::ModulationProcess::kOffset, TavuProtocolMessage::ModulationProcess::kScale,
         TavuProtocolMessage::ModulationProcess::kShape, TavuProtocolMessage::ModulationProcess::kSmooth,
         TavuProtocolMessage::ModulationProcess::kSum, TavuProtocolMessage::ModulationProcess::kQuantize})
{
}

ModulationProcessTypeParameterDescriptor::ModulationProcessTypeParameterDescriptor()
    : FixedStringListParameterDescriptor("Modulation Process Type", kTypeTexts, kNumTypes, &storage, false, 0)
{
}

GateOutputModeParameterDescriptor::GateOutputModeParameterDescriptor()
    : IndexedChoiceParameterDescriptor("Modulation Process Gate Output Mode", kGateOutputModeTexts)
{
}

GateControlSourceModeParameterDescriptor::GateControlSourceModeParameterDescriptor()
    : IndexedChoiceParameterDescriptor("Modulation Process Gate Control Source Mode", kGateControlSourceModeTexts)
{
}

ShapeModeParameterDescriptor::ShapeModeParameterDescriptor()
    : IndexedChoiceParameterDescriptor("Modulation Process Shape Mode", kShapeModeTexts)
{
}

} // namespace Corvane
