#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Engine/SystemPreferences.pb.h"
#include "Parameter.h"
#include "StorableServerObject.h"
#include "VersionInformation.h"

namespace Corvane {

class EngineContext;

// The instrument-wide settings of one engine. The engine creates it with its context and
// keeps it for its whole life; the object needs no parent to reach that context. Every
// value change asks the owner to write the settings file (unless writes are suppressed).
class SystemPreferences
    : public StorableServerObject<TavuProtocolMessage::SystemPreferences, ServerObject, 0>,
      private Object::Listener
{
public:
    explicit SystemPreferences(EngineContext* context);
    ~SystemPreferences() override;

    EngineContext* GetContext() const override { return context; }

    // "Global Channel": the channel of the instrument as a whole, 0 to 15.
    IntParameter& GetGlobalChannel() { return globalChannel; }
    int32_t GetGlobalChannelValue() const { return globalChannel.GetStoredValue(); }
    // "Server Name": the instance name under which the object server announces itself.
    StringParameter& GetServerName() { return serverName; }
    std::string GetServerNameValue() const;
    VersionInformation& GetVersionInformation() { return version; }

    // The owner's request to write the settings, called after every value change.
    void SetSettingsChangedCallback(std::function<void()> callback) { settingsChanged = std::move(callback); }
    // While set, value changes (a read of the settings file, say) ask for no write.
    void SetSuppressSettingsWrite(bool suppress) { suppressWrite = suppress; }
    bool IsSettingsWriteSuppressed() const { return suppressWrite; }

    void WriteToMessage(TavuProtocolMessage::SystemPreferences& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::SystemPreferences& message) override;

private:
    void ObjectValueChanged(Object* object, int changeMode) override;

    EngineContext* context;
    IntParameter globalChannel;
    StringParameter serverName;
    VersionInformation version;
    std::function<void()> settingsChanged;
    bool suppressWrite = false;
};

} // namespace Corvane
