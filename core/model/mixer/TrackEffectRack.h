#pragma once

#include "KeptStoredFormObject.h"

#include "Bank/TrackEffectRack.pb.h"

namespace Corvane {

// The insert effects of a program or track. Until the racks run their effects, a rack
// keeps its stored settings so that storing it again loses nothing.
class TrackEffectRack : public KeptStoredFormObject<TavuProtocolMessage::TrackEffectRack, ServerObject, 1>
{
public:
    explicit TrackEffectRack(const char* name);
    ~TrackEffectRack() override;

    int32_t CountInsertEffects() const { return GetKeptMessage().effect_size(); }
};

} // namespace Corvane
