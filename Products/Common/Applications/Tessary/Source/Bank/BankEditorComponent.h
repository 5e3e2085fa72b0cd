#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;
class MultiSample;

// The BANK tab's editor, with what the main window asks of it: its undo history, the
// selection the reveal command follows, opening a bank document, the unsaved-changes
// flag, the refresh from the multisample editor and the device status of its overview.
class BankEditorComponent : public juce::Component, public juce::ApplicationCommandTarget
{
public:
    // The device status part of the bank's overview.
    class OverviewComponent : public juce::Component
    {
    public:
        OverviewComponent();

        // An instrument has been connected.
        void UpdateDeviceStatus();
        // The instrument is gone: "Not connected to device".
        void ShowNotConnected();

        juce::Label connectedLabel;
    };

    explicit BankEditorComponent(ApplicationContext& context);
    ~BankEditorComponent() override;

    juce::UndoManager& GetUndoManager() { return undoManager; }
    OverviewComponent& GetOverview() { return overview; }

    void OpenBank(const juce::File& file);
    bool IsBankModified() const { return bankModified; }
    int GetNumSelectedMultiSamples() const { return 0; }
    void RevealSelectedMultiSample() {}
    // Gives the entry of the multisample's file the editor's current content.
    void UpdateMultiSampleFromEditor(MultiSample& multiSample);
    // A multisample just saved in the multisample editor joins the bank.
    void AddSavedMultiSample(const juce::String& path);

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>&) override {}
    void getCommandInfo(juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform(const InvocationInfo&) override { return false; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    ApplicationContext& context;
    juce::UndoManager undoManager;
    OverviewComponent overview;
    bool bankModified = false;
};
} // namespace Corvane::Common
