#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

namespace Corvane::Common
{
class ApplicationContext;

// A named device operation that can be done and undone and whose work takes time. The
// work runs on a thread of its own; once it lasts longer than 100 ms a modal
// "Please wait..." box shows for at least 500 ms, and the instrument can show
// "Transferring data" and block other activity meanwhile. The end is handled on the GUI
// thread: box and popup go, WorkFinished runs and the busy flag is cleared.
class UndoRedoThreadAction : public juce::Thread, private juce::Timer
{
public:
    static constexpr int kWaitBoxDelayMs = 100;
    static constexpr juce::uint32 kMinimumWaitBoxMs = 500;

    UndoRedoThreadAction(ApplicationContext& context, const juce::String& name, bool blocksDeviceActivity);
    // A subclass stops the thread in its own destructor, before its work functions go.
    ~UndoRedoThreadAction() override;

    // 1 does the work, 0 undoes it.
    void Start(int direction);

    bool Succeeded() const { return succeeded; }
    bool IsWaitBoxShowing() const;
    juce::String GetWaitBoxTitle() const;

protected:
    virtual bool DoWork() = 0;
    virtual bool UndoWork() = 0;
    virtual void WorkFinished() {}
    virtual void ShowWaitBox();
    void CloseWaitBox();

private:
    void run() override;
    void timerCallback() override;
    void Complete();

    ApplicationContext& context;
    int direction = 1;
    bool succeeded = false;
    mutable std::mutex waitBoxLock;
    std::unique_ptr<juce::AlertWindow> waitBox;
    std::unique_ptr<juce::Label> waitLabel;
    std::unique_ptr<juce::Component> extraComponent;
    std::atomic<juce::uint32> waitBoxShownAt { 0 };
    std::atomic<bool> waitBoxShown { false };
    const bool blocksDeviceActivity;
    // Made on the GUI thread by Start, so the worker only copies it.
    juce::WeakReference<UndoRedoThreadAction> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE(UndoRedoThreadAction)
};
} // namespace Corvane::Common
