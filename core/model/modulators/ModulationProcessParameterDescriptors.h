#pragma once

#include <cstdint>

#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcess.pb.h"

namespace Corvane {

// The process a slot of the modulation processor holds.
enum ModulationProcessType : int32_t
{
    kModulationProcessOff = 0,
    kModulationProcessGate = 1,
    kModulationProcessOffset = 2,
    kModulationProcessScale = 3,
    kModulationProcessShape = 4,
    kModulationProcessSmooth = 5,
    kModulationProcessSum = 6,
    kModulationProcessQuantize = 7,
};

// "Modulation Process Type": each type is stored as the member number of its alternative
// in the stored process; an unknown or absent alternative reads as "Off".
class ModulationProcessTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumTypes = 8;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::ModulationProcess::ModulationProcessTypeCase,
                                              ModulationProcessType, kNumTypes, 0>
    {
    public:
        StorageConverter();
    };

    ModulationProcessTypeParameterDescriptor();

    static const char* const kTypeTexts[kNumTypes];

private:
    StorageConverter storage;
};

// A choice stored as its own index; a stored index outside the list reads as 0.
template <int N>
class IndexedChoiceParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, N, 0>
    {
    public:
        StorageConverter() : TableMappingStorageConverter<int32_t, int32_t, N, 0>(Identity()) {}

    private:
        static std::array<int32_t, N> Identity()
        {
            std::array<int32_t, N> table{};
            for (int i = 0; i < N; ++i)
                table[size_t(i)] = i;
            return table;
        }
    };

    IndexedChoiceParameterDescriptor(const char* name, const char* const* texts)
        : FixedStringListParameterDescriptor(name, texts, N, &storage, false, 0)
    {
    }

private:
    StorageConverter storage;
};

// "Modulation Process Gate Output Mode": "Fixed Value", "Source Value", "Process Input Value".
class GateOutputModeParameterDescriptor : public IndexedChoiceParameterDescriptor<3>
{
public:
    GateOutputModeParameterDescriptor();
};

// "Modulation Process Gate Control Source Mode": "Control Source", "Process Input".
class GateControlSourceModeParameterDescriptor : public IndexedChoiceParameterDescriptor<2>
{
public:
    GateControlSourceModeParameterDescriptor();
};

// "Modulation Process Shape Mode": "Symmetric", "Asymmetric".
class ShapeModeParameterDescriptor : public IndexedChoiceParameterDescriptor<2>
{
public:
    ShapeModeParameterDescriptor();
};

} // namespace Corvane
