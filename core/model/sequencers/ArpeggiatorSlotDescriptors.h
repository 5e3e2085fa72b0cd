/*
 * Describes the arpeggiator's list parameters: each descriptor hands its base a name table, the
 * table's length and a converter between list value and stored number. The choice descriptors
 * store the list index itself, while the type descriptor maps its values through a table. Each
 * descriptor owns its converter and passes the base its address.
 */
#pragma once

#include <cstdint>

#include "SequencerParameterDescriptors.h"

namespace Corvane {

// "Off", "Standard": stored as the member number of the holder's stored arpeggiator (none
// for "Off", 10 for "Standard"); an unknown number reads as "Off".
class ParameterDescriptorArpeggiatorType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kOff = 0;
    static constexpr int32_t kStandard = 1;

    // The position in the table is the parameter value and the entry is the stored number:
    // kStandard (1) is written as 10, and 10 reads back as 1. DynamicArpeggiator relies on this
    // when it feeds the message's type case straight into the type parameter.
    class StorageConverter : public TableMappingStorageConverter<int32_t, int32_t, 2, 0>
    {
    public:
        StorageConverter() : TableMappingStorageConverter({0, 10}) {}
    };

    explicit ParameterDescriptorArpeggiatorType(const char* name);

    // The length has to agree with the count given to the base constructor and with the
    // converter's size.
    static const char* const kNames[2];

private:
    StorageConverter storage;
};

namespace ArpeggiatorSlotDescriptors {

// A fixed list of names stored as the index.
template <int N>
class ArpChoiceParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    // The pointer carries no length, so names must have at least N entries; N is the count the
    // base is told.
    ArpChoiceParameterDescriptor(const char* name, const char* const* names)
        : FixedStringListParameterDescriptor(name, names, N, &storage, false, 0)
    {
    }

private:
    IndexStorageConverter<N, 0> storage;
};

// "1" to "4".
class ArpOctaveParameterDescriptor : public ArpChoiceParameterDescriptor<4>
{
public:
    explicit ArpOctaveParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[4];
};

class ArpTypeParameterDescriptor : public ArpChoiceParameterDescriptor<4>
{
public:
    explicit ArpTypeParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[4];
};

class ArpOctaveMotionParameterDescriptor : public ArpChoiceParameterDescriptor<4>
{
public:
    explicit ArpOctaveMotionParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[4];
};

class ArpStepsPerBeatParameterDescriptor : public ArpChoiceParameterDescriptor<3>
{
public:
    explicit ArpStepsPerBeatParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[3];
};

class ArpToneModeParameterDescriptor : public ArpChoiceParameterDescriptor<2>
{
public:
    explicit ArpToneModeParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[2];
};

class ArpFixedMotionParameterDescriptor : public ArpChoiceParameterDescriptor<2>
{
public:
    explicit ArpFixedMotionParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[2];
};

// "Up", "Down", "Alt1", "Alt2", "Random": the runtime's mode codes 0 to 4.
class ArpModeParameterDescriptor : public ArpChoiceParameterDescriptor<5>
{
public:
    explicit ArpModeParameterDescriptor(const char* name) : ArpChoiceParameterDescriptor(name, kNames) {}
    static const char* const kNames[5];
};

} // namespace ArpeggiatorSlotDescriptors

} // namespace Corvane
