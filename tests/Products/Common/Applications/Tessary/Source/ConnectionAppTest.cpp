/*
 * Drives the application's connection handling by posting internal messages or calling its device
 * methods directly, then pumps the message loop and looks at the results. Those are the boxes
 * collected by the dialogs object and the connected, busy and host state of the context. Most
 * checks follow a pump because the boxes appear only once queued messages have been handled.
 */
#include "AppFixture.h"
#include "CommonProductClient.h"
#include "Service.h"

using namespace AppTest;
using WidgetTest::Pump;

namespace
{
using Message = ClientApplicationBase::InternalMessage;

class ConnectionFixture : public AppFixture
{
protected:
    void Post(int type, const juce::String& text)
    {
        // The message must be on the heap because postMessage takes ownership of it. Delivery is
        // asynchronous, so without the pump the caller would check the state before the message
        // had been handled.
        app->postMessage(new Message(type, text));
        Pump(30);
    }
};
} // namespace

TEST(ConnectionTextTest, TheFailureTextNamesTheHostAndTheReason)
{
    // The reason is quoted only for result 3 and only when it is not empty. Result 2 with the
    // reason "ignored" therefore gives 'Error 2', and result 3 with no reason falls back to 'Error
    // 3'.
    const struct
    {
        int result;
        const char* reason;
        const char* text;
    } cases[] = {
        { 3, "Too many clients", "tavu.local responded with:\n'Too many clients'" },
        { 3, "", "tavu.local responded with:\n'Error 3'" },
        { 2, "ignored", "tavu.local responded with:\n'Error 2'" },
        { 1, "", "tavu.local responded with:\n'Error 1'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(juce::String(c.text), ClientApplicationBase::ConnectionFailureText("tavu.local", c.result, c.reason));
}

TEST_F(ConnectionFixture, EachConnectionErrorBoxHasItsText)
{
    Start();
    // Type 3 puts the posted text after a blank line and type 6 puts it after a fixed phrase,
    // while 4 and 5 share one fixed message.
    const struct
    {
        int type;
        const char* text;
        const char* title;
        const char* message;
    } cases[] = {
        { 3, "tavu.local responded with:\n'Error 2'", "Connection Error",
          "Unable to connect to the device\n\ntavu.local responded with:\n'Error 2'" },
        { 4, "", "Communication Error", "Unable to communicate with device" },
        { 5, "", "Communication Error", "Unable to communicate with device" },
        { 6, "Tavu strelline 2.0.0", "Communication Error",
          "Please update device to minimum version: Tavu strelline 2.0.0" },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case so that the count of one proves this message raised exactly one
        // box, and index 0 is that box.
        dialogs->messages.clear();
        Post(c.type, c.text);
        ASSERT_EQ(1u, dialogs->messages.size()) << c.type;
        EXPECT_EQ(juce::String(c.title), dialogs->messages[0].title);
        EXPECT_EQ(juce::String(c.message), dialogs->messages[0].message);
        EXPECT_EQ(juce::String("Ok"), dialogs->messages[0].button);
        EXPECT_EQ(UserDialogs::Icon::warning, dialogs->messages[0].icon);
    }
    // Types above 7 belong to the application; 2 while not waiting for the synth does nothing.
    dialogs->messages.clear();
    Post(2, {});
    Post(9, "x");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(ConnectionFixture, AConnectionFailureLeavesTheAppDisconnected)
{
    Start();
    // A host is set beforehand so that the empty host below shows it was cleared, not merely never
    // set.
    Context().SetCurrentDeviceHost("old.local");
    Post(3, "x");
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ(juce::String(), Context().GetCurrentDeviceHost());
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Not connected to device"),
              Main().GetBankEditor().GetOverview().GetConnectionLabel().getText());
}

TEST_F(ConnectionFixture, OneInstrumentIsConnectedByItselfButNotWhileBusy)
{
    Start();
    Bonjour::Service first("local.", "_tavu-synth._tcp", "Tavu strelline A", 50000);
    Bonjour::Service second("local.", "_tavu-synth._tcp", "Tavu strelline B", 50000);
    Bonjour::Service otherPort("local.", "_tavu-synth._tcp", "Tavu strelline C", 50010);

    // Several instruments, one still resolving, one on a port the application does not
    // reach, or a device operation under way: no attempt.
    app->DevicesChanged({ &first, &second }, 0);
    app->DevicesChanged({ &first }, 1);
    app->DevicesChanged({ &otherPort }, 0);
    app->SetDeviceBusy();
    app->DevicesChanged({ &first }, 0);
    // One pump serves all four calls above: a box raised by any of them would make the next check
    // fail.
    Pump(30);
    EXPECT_TRUE(dialogs->messages.empty());
    // Turning down the attempt must leave the running operation's busy mark in place.
    EXPECT_TRUE(Context().IsDeviceBusy());

    // Exactly one: an attempt, which fails here without an instrument.
    app->ClearDeviceBusy();
    app->DevicesChanged({ &first }, 0);
    Pump(30);
    // No instrument answers here, so the error box is the evidence that an attempt was made.
    ASSERT_EQ(1u, dialogs->messages.size());
    EXPECT_EQ(juce::String("Connection Error"), dialogs->messages[0].title);
    EXPECT_FALSE(Context().IsDeviceConnected());
}

TEST_F(ConnectionFixture, AnInstrumentWithoutAHostEndsAsAConnectionFailure)
{
    Start();
    // The client refuses an empty host by throwing; the program must go on.
    EXPECT_FALSE(app->ConnectToDevice({}, "Tavu strelline A"));
    Pump(30);
    ASSERT_EQ(1u, dialogs->messages.size());
    EXPECT_EQ(juce::String("Connection Error"), dialogs->messages[0].title);
    // The empty host leaves nothing before " responded with", hence the space after the blank
    // line. The rest is the failure text for result 1 without a reason.
    EXPECT_EQ(juce::String("Unable to connect to the device\n\n responded with:\n'Error 1'"),
              dialogs->messages[0].message);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_TRUE(Context().GetClient()->IsDisconnected());
}

TEST_F(ConnectionFixture, TheDeviceMenuIsDisabledWhileBusy)
{
    Start();
    juce::PopupMenu menu;
    app->GetDeviceMenu(menu);
    auto items = Items(menu);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(299, items[0].id);
    EXPECT_TRUE(items[0].enabled);
    app->SetDeviceBusy();
    // A second menu is filled because the first keeps the items it was given before the device
    // became busy.
    juce::PopupMenu busyMenu;
    app->GetDeviceMenu(busyMenu);
    EXPECT_FALSE(Items(busyMenu)[0].enabled);
    // Ids outside the listed devices are ignored.
    app->MenuItemSelected(299);
    app->MenuItemSelected(300);
    // With no devices listed, even index 0 gives a pair of empty strings.
    EXPECT_EQ(std::make_pair(juce::String(), juce::String()), app->GetDeviceMenuEntry(0));
}

TEST_F(ConnectionFixture, ADisconnectionClearsTheUndoHistoryOfTheContext)
{
    Start();
    auto& undo = Context().GetUndoManager();
    juce::ValueTree tree("T");
    undo.beginNewTransaction("Edit");
    tree.setProperty("x", 1, &undo);
    // Makes sure there is something to undo; otherwise the check after the message would pass
    // without any clearing.
    ASSERT_TRUE(undo.canUndo());
    Post(0, {});
    EXPECT_FALSE(undo.canUndo());
}

// A send that failed with the instrument it lost says nothing true of the instrument that is
// ready now; other boxes stay for the user.
TEST_F(ConnectionFixture, AnInstrumentReadyAgainTakesDownTheSendErrorBoxes)
{
    Start();
    dialogs->ShowWarning("Send Error", "Error sending bank file:\n'/tmp/bank/PCM 0'");
    dialogs->ShowWarning("Send Error", "Error retrieving bank path");
    // Names the same file as the first box but has a different title, so it shows that the path in
    // the text does not decide which boxes close.
    dialogs->ShowWarning("File Error", "Error writing bank file:\n'/tmp/bank/PCM 0'");
    // The context is marked connected before OnDeviceReady is called, so the call runs in the
    // state of an instrument that is back.
    Context().SetDeviceConnected(true);
    app->OnDeviceReady();
    // Closed boxes stay in the list and are only marked, so the indexes still match the order in
    // which they were shown.
    ASSERT_EQ(3u, dialogs->warnings.size());
    EXPECT_TRUE(dialogs->warnings[0].closed);
    EXPECT_TRUE(dialogs->warnings[1].closed);
    EXPECT_FALSE(dialogs->warnings[2].closed);
}
