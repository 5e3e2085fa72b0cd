#pragma once

#include <cstdint>

#include "KeptStoredFormObject.h"

#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

namespace Corvane {

// The wave sequencer a wave-sequence zone embeds. Its steps are not objects of their own
// yet: it keeps the stored sequencer and writes it back unchanged.
class ZR3WaveSequencer : public KeptStoredFormObject<TavuProtocolMessage::WaveSequencer, ServerObject, 0>
{
public:
    ZR3WaveSequencer(const char* name, int32_t index) : KeptStoredFormObject(name), index(index) {}
    ~ZR3WaveSequencer() override { NotifyDeletedOnce(); }

    int32_t GetIndex() const { return index; }

private:
    int32_t index;
};

} // namespace Corvane
