/*
 * Runs several instances under one name within a single process and checks who listens, what is
 * delivered and what a later start learns. HandOverOrListen returning false means the caller
 * became the listener; true means its line went to an instance that already listens. Deliveries
 * reach the listener's callback only while the test thread turns the message loop, so tests pump
 * before they look at results and hold the loop still to catch a delivery on its way. Lists and
 * flags filled by callbacks are declared before the instances, so they outlive them.
 */
#include "SingleInstance.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using Corvane::Common::SingleInstance;

namespace
{
// Draws a number from 0 to 999999, so that a test is unlikely to meet the socket of another test
// or of a run going on beside it. Every instance within a test must share the one name drawn, as
// the socket's file name is built from it.
juce::String UniqueName()
{
    return "SingleInstanceTest" + juce::String(juce::Random::getSystemRandom().nextInt(1000000));
}
} // namespace

TEST(SingleInstanceTest, ALaterStartHandsItsCommandLineToTheFirst)
{
    const juce::String name = UniqueName();
    juce::StringArray received;
    SingleInstance first(name);
    EXPECT_FALSE(first.HandOverOrListen("first", [&received](const juce::String& line) { received.add(line); }));

    // The three lines cover quotes around a path with a space, an empty command line, and two-byte
    // UTF-8 characters.
    for (const juce::String& line : {juce::String("\"/tmp/a b/x.tavubank\""), juce::String(),
                                     juce::String::fromUTF8("/tmp/\xc3\xa9t\xc3\xa9.tavumultisample")})
    {
        SingleInstance later(name);
        EXPECT_TRUE(
            later.HandOverOrListen(line, [](const juce::String&) { ADD_FAILURE() << "a later start listened"; }));
    }
    // An empty command line counts as a delivery of its own, hence 3 and not 2. The comparisons
    // below also rely on the order in which the lines were handed over.
    ASSERT_TRUE(WidgetTest::PumpUntil([&received] { return received.size() == 3; }));
    EXPECT_EQ(juce::String("\"/tmp/a b/x.tavubank\""), received[0]);
    EXPECT_EQ(juce::String(), received[1]);
    EXPECT_EQ(juce::String::fromUTF8("/tmp/\xc3\xa9t\xc3\xa9.tavumultisample"), received[2]);
}

TEST(SingleInstanceTest, AfterTheFirstEndsTheNextStartListens)
{
    const juce::String name = UniqueName();
    {
        SingleInstance first(name);
        EXPECT_FALSE(first.HandOverOrListen({}, [](const juce::String&) {}));
    }
    // A socket file left by an instance that died is taken over too.
    const juce::File runtime(juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {}));
    // Puts an ordinary file where the socket belongs. Nothing can connect to it, and a bind to a
    // path that exists fails, so the second instance can listen only if it clears the path first.
    runtime.getChildFile(name + ".instance").replaceWithText("stale");
    juce::StringArray received;
    SingleInstance second(name);
    EXPECT_FALSE(second.HandOverOrListen({}, [&received](const juce::String& line) { received.add(line); }));
    // Shows that the second instance truly accepts lines, which its return value alone would not
    // prove. The null callback does for a start that is expected to hand over.
    SingleInstance third(name);
    EXPECT_TRUE(third.HandOverOrListen("x", nullptr));
    ASSERT_TRUE(WidgetTest::PumpUntil([&received] { return received.size() == 1; }));
}

TEST(SingleInstanceTest, NothingIsDeliveredAfterTheInstanceIsGone)
{
    const juce::String name = UniqueName();
    bool called = false;
    {
        SingleInstance first(name);
        first.HandOverOrListen({}, [&called](const juce::String&) { called = true; });
        SingleInstance later(name);
        EXPECT_TRUE(later.HandOverOrListen("late", nullptr));
        // The delivery may already be posted; the first goes before it runs.
        juce::Thread::sleep(100);
    }
    // Gives a delivery that was posted before the instance went its chance to run. Without this
    // turn of the loop the flag would stay false whatever the destructor did.
    WidgetTest::Pump(50);
    EXPECT_FALSE(called);
}

// The later start waits for the answer on a thread of its own: the first answers on the
// message thread, which this test's thread keeps turning.
TEST(SingleInstanceTest, ALaterStartHearsWhetherTheWindowCameToTheFront)
{
    struct Case
    {
        const char* name;
        // May be null, in which case the later start is told false, just as when the function
        // itself returns false.
        SingleInstance::BringToFront bringToFront;
        bool broughtToFront;
    };
    const Case cases[] = {
        {"brought to the front", [] { return true; }, true},
        {"no window to bring", [] { return false; }, false},
        {"nobody to ask", nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::String name = UniqueName();
        juce::StringArray received;
        SingleInstance first(name);
        ASSERT_FALSE(first.HandOverOrListen(
            {}, [&received](const juce::String& line) { received.add(line); }, c.bringToFront));
        std::atomic<bool> done{false};
        bool handedOver = false;
        // Starts as the opposite of the expected answer, so the check passes only if the wait's
        // own result was stored.
        bool shown = !c.broughtToFront;
        std::thread later([&] {
            SingleInstance start(name);
            handedOver = start.HandOverOrListen("/tmp/x.tavubank", nullptr);
            shown = start.WaitUntilBroughtToFront(20000);
            done = true;
        });
        // Pumps for up to 30 s against the later start's 20 s, so a wait that runs out still ends
        // the thread within this bound.
        const bool ended = WidgetTest::PumpUntil([&done] { return done.load(); }, 30000);
        // Joins before the assertion: a failed ASSERT returns from the test, and destroying a
        // thread that is still joinable terminates the process. The join also makes the plain
        // bools written by the thread readable here.
        later.join();
        ASSERT_TRUE(ended);
        EXPECT_TRUE(handedOver);
        EXPECT_EQ(shown, c.broughtToFront);
        EXPECT_EQ(juce::String("/tmp/x.tavubank"), received.joinIntoString("|"));
    }
}

// An instance that goes before it answers leaves no later start waiting for the bound.
TEST(SingleInstanceTest, AFirstThatEndsBeforeItAnswersSaysNothingWasBroughtToTheFront)
{
    const juce::String name = UniqueName();
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_FALSE(first->HandOverOrListen(
        {}, [](const juce::String&) {}, [] { return true; }));
    std::atomic<bool> handedOver{false};
    // Starts true, so the false expected below has to come from the wait.
    bool shown = true;
    std::thread later([&] {
        SingleInstance start(name);
        handedOver = start.HandOverOrListen("late", nullptr);
        shown = start.WaitUntilBroughtToFront(60000);
    });
    // The delivery waits for the message thread, which does not turn before the first goes.
    while (!handedOver.load())
        juce::Thread::sleep(5);
    // Ends the first while the line is handed over but not yet answered, since this thread has
    // only slept until now and turned no messages.
    first.reset();
    later.join();
    EXPECT_FALSE(shown);
    WidgetTest::Pump(50);
}

namespace
{
// What a peer that is no start of the application might write to the instance's socket.
bool SendRaw(const juce::String& name, const std::string& bytes)
{
    const juce::File runtime(juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {}));
    const std::string path = runtime.getChildFile(name + ".instance").getFullPathName().toStdString();
    sockaddr_un address{};
    // The terminating null must fit as well: where sun_path holds 108 bytes, a path of 107 passes
    // and one of 108 is refused.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each step runs only if the one before succeeded, and a failed socket() ends here too, as
    // connect refuses -1. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that
    // would end the test run. Shutting down the writing side marks the end of the bytes.
    bool sent = connect(fd, (const sockaddr*) &address, sizeof(address)) == 0
                && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t) bytes.size()
                && shutdown(fd, SHUT_WR) == 0;
    close(fd);
    return sent;
}
} // namespace

TEST(SingleInstanceTest, BytesThatAreNoTextAreNotDelivered)
{
    const juce::String name = UniqueName();
    juce::StringArray received;
    SingleInstance first(name);
    ASSERT_FALSE(first.HandOverOrListen({}, [&received](const juce::String& line) { received.add(line); }));

    // Cut off within a character, and a byte that starts none.
    ASSERT_TRUE(SendRaw(name, "/tmp/x\xf0\x9f"));
    ASSERT_TRUE(SendRaw(name, "/tmp/\x80y"));
    SingleInstance later(name);
    EXPECT_TRUE(later.HandOverOrListen("/tmp/after", nullptr));
    ASSERT_TRUE(WidgetTest::PumpUntil([&received] { return received.contains("/tmp/after"); }));
    // The proper line sent last serves as a marker. Had a broken one been delivered before it, the
    // joined text would hold a further entry and a "|".
    EXPECT_EQ(juce::String("/tmp/after"), received.joinIntoString("|"));
}

// Whoever can write in the socket's folder could listen there first and receive the
// command line of every start: $XDG_RUNTIME_DIR is taken only when it is a folder of this
// user that nobody else may enter, else the instance falls back to a folder of its own.
TEST(SingleInstanceTest, ARuntimeFolderThatOthersCouldEnterIsNotUsed)
{
    const juce::String saved = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    const juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("single-instance-runtime", {});
    ASSERT_TRUE(root.createDirectory());
    struct Case
    {
        const char* name;
        std::function<bool(const juce::File& folder)> make; // false: cannot be made here
        bool used;
    };
    // Sets the mode with chmod after creating the folder, because the umask can take bits away at
    // creation but does not affect chmod.
    const auto withMode = [](mode_t mode) {
        return [mode](const juce::File& folder) {
            return folder.createDirectory() && chmod(folder.getFullPathName().toRawUTF8(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"private", withMode(0700), true},
        {"writable by all", withMode(0777), false},
        {"readable by the group", withMode(0750), false},
        {"another user's",
         [](const juce::File& folder) {
             // Only a superuser can give a folder away.
             return folder.createDirectory() && chmod(folder.getFullPathName().toRawUTF8(), 0700) == 0
                    && chown(folder.getFullPathName().toRawUTF8(), getuid() + 1, getgid()) == 0;
         },
         false},
        {"a link to a private folder",
         [&root](const juce::File& folder) {
             // The target alone would pass for a private folder of this user, so the case turns on
             // noticing that the path itself is a link, which a plain stat would follow.
             const juce::File target = root.getChildFile("target");
             return target.createDirectory() && chmod(target.getFullPathName().toRawUTF8(), 0700) == 0
                    && symlink(target.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()) == 0;
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File folder = root.getChildFile("run");
        if (!c.make(folder))
        {
            std::printf("skipped: %s runtime folder cannot be made here\n", c.name);
            continue;
        }
        // Changes the environment of the whole process, so it has to come before the instances
        // that look the folder up.
        setenv("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
        const juce::String name = UniqueName();
        // Must match the path the instance builds for itself: the name SingleInstanceTest42 and
        // user id 1000 give /tmp/SingleInstanceTest42-1000.
        const juce::File fallback("/tmp/" + name + "-" + juce::String((int) getuid()));
        {
            juce::StringArray received;
            SingleInstance first(name);
            EXPECT_FALSE(first.HandOverOrListen({}, [&received](const juce::String& line) { received.add(line); }));
            // Together with the next check this pins the socket to exactly one of the two folders.
            // The handover after it shows that a later start arrives at the same choice.
            EXPECT_EQ(folder.getChildFile(name + ".instance").exists(), c.used);
            EXPECT_EQ(fallback.getChildFile(name + ".instance").exists(), !c.used);
            SingleInstance later(name);
            EXPECT_TRUE(later.HandOverOrListen("/tmp/x.tavubank", nullptr));
            EXPECT_TRUE(WidgetTest::PumpUntil([&received] { return received.contains("/tmp/x.tavubank"); }));
        }
        fallback.deleteRecursively();
        root.getChildFile("target").deleteRecursively();
        // Removes the path itself when it is a link; on a real folder unlink fails without effect
        // and the next line deletes it.
        unlink(folder.getFullPathName().toRawUTF8());
        folder.deleteRecursively();
    }
    setenv("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
    root.deleteRecursively();
}
