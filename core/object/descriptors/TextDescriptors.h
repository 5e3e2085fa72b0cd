#pragma once

#include "StringParameterDescriptor.h"

namespace Corvane {

// The descriptor of object names.
class NameStringParameterDescriptor : public StringParameterDescriptor
{
public:
    static constexpr int32_t kMaximumNameLength = 256;
    explicit NameStringParameterDescriptor(const char* name) : StringParameterDescriptor(name, kMaximumNameLength) {}
};

// "Name String": names of at most 256 bytes.
extern NameStringParameterDescriptor NameStringDescriptor;
// "Sound List Notes": the note of a sound list, at most 1024 bytes.
extern StringParameterDescriptor SoundListNotesDescriptor;

} // namespace Corvane
