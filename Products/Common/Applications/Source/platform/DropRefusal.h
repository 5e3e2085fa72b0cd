#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common::Desktop
{
// The part of a top-level window that answers drags from other programs which no component
// under the pointer takes (a FLAC file over the keyboard, anything over the header), so that
// the desktop shows that they cannot be dropped there. Such a drag goes nowhere. The window
// derives from it; one implementation per platform lives in the folder of that platform.
class RefusedDropTarget : public juce::FileDragAndDropTarget, public juce::TextDragAndDropTarget
{
public:
    explicit RefusedDropTarget(juce::Component& window);
    ~RefusedDropTarget() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool isInterestedInTextDrag(const juce::String& text) override;
    void textDragEnter(const juce::String& text, int x, int y) override;
    void textDragExit(const juce::String& text) override;
    void textDropped(const juce::String& text, int x, int y) override;

private:
    void SetRefusing(bool refusing);

    juce::Component& window;
    // Where the platform needs it: keeps the window's events from waiting unseen.
    std::unique_ptr<juce::Timer> eventWatch;
};
} // namespace Corvane::Common::Desktop
