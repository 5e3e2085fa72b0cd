#pragma once

#include "NewVersionDialog.h"

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

// The base of the main component of an application that talks to an instrument: it
// shows the connection view while no instrument is connected and owns the new-version
// dialog.
class ClientMainWindowComponentBase : public juce::Component
{
public:
    // What the application is waiting for, shown over the editors while unconnected.
    class ConnectionComponent : public juce::Component
    {
    public:
        ConnectionComponent();

        // Sets both texts; the second line shows only when it is not empty.
        void SetMessages(const juce::String& status, const juce::String& message);

        void resized() override;
        void paint(juce::Graphics&) override;

        juce::Label statusLabel;
        juce::Label messageLabel;
    };

    // Under the status while the machine's DNS-SD service is not there to find instruments.
    static constexpr const char* kNoDnsSdServiceText = "mDNS service is not available.";

    explicit ClientMainWindowComponentBase(ApplicationContext& context);
    ~ClientMainWindowComponentBase() override;

    // The instrument is connected and ready.
    virtual void HideConnectionView();
    // The instrument is gone.
    virtual void ShowConnectionView();
    // True while a subclass waits for the instrument to restart.
    virtual bool IsWaitingForReboot();

    void UpdateConnectionStatus();
    // Offers a newer version in the update dialog over this component.
    void ShowUpdateNotice(const juce::String& version, const juce::String& url);

    void paint(juce::Graphics&) override;
    void resized() override;

    ConnectionComponent& GetConnectionView() { return *connectionView; }
    NewVersionDialog& GetNewVersionDialog() { return *newVersionDialog; }

protected:
    ApplicationContext& context;

private:
    std::unique_ptr<ConnectionComponent> connectionView;
    std::unique_ptr<NewVersionDialog> newVersionDialog;
};
} // namespace Corvane::Common
