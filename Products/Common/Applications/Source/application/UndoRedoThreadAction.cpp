/*
 * Runs the work on its own thread and keeps the wait box on the GUI thread. Start sets the busy
 * flag and starts both timer and worker; run posts Complete, which undoes what Start and
 * ShowWaitBox set up. The mutex guards the box pointers, and the atomics tell the worker whether
 * and when the box appeared.
 */
#include "UndoRedoThreadAction.h"

#include "ApplicationContext.h"

namespace Corvane::Common
{
UndoRedoThreadAction::UndoRedoThreadAction(ApplicationContext& contextToUse, const juce::String& name,
                                           bool blocksActivity)
    : juce::Thread(name), context(contextToUse), blocksDeviceActivity(blocksActivity)
{
}

UndoRedoThreadAction::~UndoRedoThreadAction()
{
    stopTimer();
    // Waits without a time limit, as the worker still uses this object.
    stopThread(-1);
    const std::lock_guard<std::mutex> lock(waitBoxLock);
    waitBox.reset();
}

void UndoRedoThreadAction::Start(int newDirection)
{
    context.SetDeviceBusy(true);
    context.GetCommandManager().commandStatusChanged();
    direction = newDirection;
    self = this;
    startTimer(kWaitBoxDelayMs);
    startThread();
}

bool UndoRedoThreadAction::IsWaitBoxShowing() const
{
    const std::lock_guard<std::mutex> lock(waitBoxLock);
    return waitBox != nullptr && waitBox->isCurrentlyModal(false);
}

juce::String UndoRedoThreadAction::GetWaitBoxTitle() const
{
    const std::lock_guard<std::mutex> lock(waitBoxLock);
    return waitBox != nullptr ? waitBox->getName() : juce::String();
}

void UndoRedoThreadAction::timerCallback()
{
    // The timer would repeat; one call is enough.
    stopTimer();
    ShowWaitBox();
}

void UndoRedoThreadAction::ShowWaitBox()
{
    const std::lock_guard<std::mutex> lock(waitBoxLock);
    const juce::String title = direction != 0 ? getThreadName() : "Undo " + getThreadName();
    waitBox = std::make_unique<juce::AlertWindow>(title, "Please wait...", juce::MessageBoxIconType::NoIcon);
    waitLabel = std::make_unique<juce::Label>();
    waitBox->addCustomComponent(waitLabel.get());
    if (blocksDeviceActivity)
        context.ShowDevicePopup("Transferring data", -1);
    waitBox->enterModalState(true, nullptr, false);
    // Stored before the flag, because the worker tests the flag first and then reads the time.
    waitBoxShownAt = juce::Time::getMillisecondCounter();
    waitBoxShown = true;
}

void UndoRedoThreadAction::CloseWaitBox()
{
    {
        const std::lock_guard<std::mutex> lock(waitBoxLock);
        waitBox.reset();
        extraComponent.reset();
        waitLabel.reset();
    }
    // The lock is released before the context is called.
    if (blocksDeviceActivity)
    {
        context.ShowDevicePopup({}, -1);
        context.PreventDeviceActivity(false, true);
    }
}

void UndoRedoThreadAction::run()
{
    if (blocksDeviceActivity)
        context.PreventDeviceActivity(true, true);
    succeeded = direction == 1 ? DoWork() : UndoWork();
    if (waitBoxShown)
    {
        // If the work ends 120 ms after the box appeared, the worker sleeps for the other 380. The
        // unsigned difference stays right when the counter wraps.
        const juce::uint32 shownFor = juce::Time::getMillisecondCounter() - waitBoxShownAt;
        if (shownFor < kMinimumWaitBoxMs)
            juce::Thread::sleep((int) (kMinimumWaitBoxMs - shownFor));
    }
    juce::WeakReference<UndoRedoThreadAction> weak = self;
    juce::MessageManager::callAsync([weak] {
        if (weak != nullptr)
            weak->Complete();
    });
}

void UndoRedoThreadAction::Complete()
{
    // Work that ends before the delay is over must not open a box afterwards.
    stopTimer();
    CloseWaitBox();
    // Runs with the box gone but the busy flag still set.
    WorkFinished();
    context.SetDeviceBusy(false);
    context.GetCommandManager().commandStatusChanged();
}
} // namespace Corvane::Common
