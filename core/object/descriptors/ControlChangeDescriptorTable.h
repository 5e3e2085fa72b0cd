#pragma once

#include <array>
#include <cstdint>

#include "DeletedAtShutdown.h"

namespace Corvane {

// What each of the 128 MIDI controllers holds before anything was received: its 7-bit
// value and the values that unipolar and bipolar controller sources show for it.
class ControlChangeDescriptorTable : public DeletedAtShutdown
{
public:
    static constexpr int kNumControllers = 128;

    struct Entry
    {
        uint8_t defaultValue = 0;
        float defaultUnipolarValue = 0.0f;
        float defaultBipolarValue = 0.0f;
    };

    // Created on first use; deleted in the shutdown pass.
    static ControlChangeDescriptorTable& GetInstance();
    ~ControlChangeDescriptorTable() override;

    // Numbers above 127 answer an entry of zeros.
    const Entry& GetEntry(uint32_t controller) const;

private:
    ControlChangeDescriptorTable();

    std::array<Entry, kNumControllers> entries;
    Entry beyondRange;
};

} // namespace Corvane
