#pragma once

#include "ClientMainWindowComponentBase.h"

#include <memory>

namespace Corvane::Common
{
class AudioOutputNotice;
class BankEditorComponent;
class DividerComponent;
class MultiSampleEditorComponent;
class SimpleTextButton;
class TessaryApplication;
class TessaryVuMeter;

// The main window's content: a header with the logo, the MULTISAMPLE and BANK tab buttons
// and the output level (and, while no audio output is open, a notice that says so), and
// below it the editor of the tab in use. The connection strip
// covers the editors while no instrument is ready.
class TessaryMainComponent : public ClientMainWindowComponentBase, public juce::Button::Listener
{
public:
    enum Modes
    {
        kMultisampleMode = 0,
        kBankMode = 1,
        kNoMode = 2
    };

    static constexpr int kWidth = 1300;
    static constexpr int kHeight = 860;
    static constexpr int kHeaderHeight = 56;

    // Made once the application runs its audition audio: the level meter reads it.
    explicit TessaryMainComponent(TessaryApplication& application);
    ~TessaryMainComponent() override;

    // Shows one tab; the tab already shown changes nothing.
    void SetMode(int mode);
    int GetMode() const { return mode; }

    void HideConnectionView() override;
    void ShowConnectionView() override;

    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    MultiSampleEditorComponent& GetMultisampleEditor() { return *multisampleEditor; }
    BankEditorComponent& GetBankEditor() { return *bankEditor; }
    SimpleTextButton& GetMultisampleTabButton() { return *multisampleTabButton; }
    SimpleTextButton& GetBankTabButton() { return *bankTabButton; }
    TessaryVuMeter& GetLevelMeter() { return *levelMeter; }
    AudioOutputNotice& GetAudioOutputNotice() { return *audioOutputNotice; }

private:
    std::unique_ptr<SimpleTextButton> multisampleTabButton;
    std::unique_ptr<SimpleTextButton> bankTabButton;
    std::unique_ptr<DividerComponent> headerDivider;
    std::unique_ptr<MultiSampleEditorComponent> multisampleEditor;
    std::unique_ptr<BankEditorComponent> bankEditor;
    std::unique_ptr<TessaryVuMeter> levelMeter;
    std::unique_ptr<AudioOutputNotice> audioOutputNotice;
    juce::Image logo;
    TessaryApplication& application;
    int mode = kNoMode;
};
} // namespace Corvane::Common
