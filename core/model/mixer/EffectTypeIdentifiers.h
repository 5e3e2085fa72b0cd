#pragma once

#include <string>

#include <Poco/UUID.h>

#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

namespace Corvane {

// The type and data of stored voice model patches and effects. Messages of the older
// layout have an empty type_uuid and carry their data in one undeclared field whose number
// tells the type; protobuf keeps it among the unknown fields. With several such fields the
// first one read decides.

// type_uuid when set (nil unless it holds 16 bytes), else the older layout's type.
Poco::UUID GetVoiceModelPatchTypeUuid(const TavuProtocolMessage::VoiceModelPatch& message);
// The voice model of the first legacy field, index 0 when there is none.
Poco::UUID GetLegacyVoiceModelTypeUuid(const TavuProtocolMessage::VoiceModelPatch& message);
// The payload of that field, or a process-wide empty string; valid while the message lives
// unchanged.
const std::string& GetLegacyVoiceModelPatchData(const TavuProtocolMessage::VoiceModelPatch& message);
bool IsLegacyVoiceModelField(int fieldNumber);
// The patch's data: data when type_uuid is set, else the older layout's payload.
const std::string& GetVoiceModelPatchData(const TavuProtocolMessage::VoiceModelPatch& message);

Poco::UUID GetLegacyEffectTypeUuid(const TavuProtocolMessage::Effect& message);
const std::string& GetLegacyEffectData(const TavuProtocolMessage::Effect& message);
bool IsLegacyEffectField(int fieldNumber);

} // namespace Corvane
