#include "DesktopIntegration.h"
#include "DesktopTestSupport.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

using namespace Corvane::Common;

namespace
{
// Reads the variable on each call, so the result follows a test that points XDG_DATA_HOME
// elsewhere.
juce::File DataFolder()
{
    return juce::File(juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {}));
}

// The opener is a separate process that may still be writing when the open call returns, so the
// log is polled until it holds at least count lines.
bool WaitForOpened(int count)
{
    return WidgetTest::PumpUntil([count] { return DesktopTest::OpenedTargets().size() >= count; });
}
} // namespace

TEST(DesktopIntegrationTest, SettingsLiveInTheUsersConfigurationFolder)
{
    const juce::File config = DesktopTest::FreshConfigFolder();
    EXPECT_EQ(config.getChildFile("TAVU/Tessary"), Desktop::GetUserSettingsFolder("TAVU/Tessary"));
    EXPECT_EQ(juce::String("Ctrl"), Desktop::GetCommandKeyName());
    EXPECT_EQ(juce::String("File Manager"), Desktop::GetFileManagerName());
}

TEST(DesktopIntegrationTest, DocumentTypesOpenTheProgramWithTheDocument)
{
    Desktop::DocumentTypes types;
    types.typeName = "Tessaryfile";
    types.description = "Tessary File";
    types.applicationName = "Tessary";
    types.extensions = { "tavubank", "tavumultisample" };
    // The folder name mixes a space, a quote and a dollar: a"quote$ has to appear in the entry as
    // a\\"quote\\$, with the space kept inside the outer quotes.
    types.program = DesktopTest::Root().getChildFile("with space/a\"quote$/Tessary");
    Desktop::RegisterDocumentTypes(types);

    const juce::String entry = DataFolder().getChildFile("applications/tessary.desktop").loadFileAsString();
    // Quoted, with the quote and the dollar escaped, then every backslash doubled.
    const juce::String expectedPath = types.program.getFullPathName().replace("\"", "\\\\\"").replace("$", "\\\\$");
    EXPECT_TRUE(entry.contains("Exec=\"" + expectedPath + "\" %f\n")) << entry;
    EXPECT_TRUE(entry.contains("MimeType=application/x-tavubank;application/x-tavumultisample;\n")) << entry;

    const auto mime = juce::XmlDocument::parse(DataFolder().getChildFile("mime/packages/tessary.xml"));
    ASSERT_NE(nullptr, mime);
    juce::StringArray globs;
    // Folds each type into one line of type, pattern and comment, so a single comparison covers
    // the content, the number and the order of the entries.
    for (auto* type : mime->getChildIterator())
        globs.add(type->getStringAttribute("type") + " " + type->getChildByName("glob")->getStringAttribute("pattern")
                  + " " + type->getChildByName("comment")->getAllSubText());
    EXPECT_EQ(juce::StringArray({ "application/x-tavubank *.tavubank Tessary File",
                                  "application/x-tavumultisample *.tavumultisample Tessary File" }),
              globs);
}

TEST(DesktopIntegrationTest, AFolderThatCannotBeWrittenIsSkippedQuietly)
{
    // Taken before the variable changes, because DataFolder() would afterwards return the blocker.
    const juce::String previous = DataFolder().getFullPathName();
    const juce::File blocker = DesktopTest::Root().getChildFile("not-a-folder");
    blocker.replaceWithText("a file where a folder should be");
    // No folder can be created below a regular file, so writing the entry and the MIME package has
    // to fail.
    setenv("XDG_DATA_HOME", blocker.getFullPathName().toRawUTF8(), 1);
    Desktop::DocumentTypes types;
    types.applicationName = "Tessary";
    types.extensions = { "tavubank" };
    types.program = juce::File("/usr/bin/tessary");
    Desktop::RegisterDocumentTypes(types);
    EXPECT_TRUE(blocker.existsAsFile());
    setenv("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}

TEST(DesktopIntegrationTest, OpeningPassesTheTargetAsOneArgument)
{
    // The log is only ever appended to, so it is removed to make the indexes below start at 0.
    DesktopTest::OpenLog().deleteFile();
    EXPECT_TRUE(Desktop::OpenWithDefaultApplication("https://www.tavu.example/a b;$(touch x)"));
    ASSERT_TRUE(WaitForOpened(1));
    EXPECT_EQ(juce::String("https://www.tavu.example/a b;$(touch x)"), DesktopTest::OpenedTargets()[0]);
    // A target with leading dashes would reach the opener as an option, so it is refused, as is an
    // empty one.
    EXPECT_FALSE(Desktop::OpenWithDefaultApplication("--version"));
    EXPECT_FALSE(Desktop::OpenWithDefaultApplication({}));

    const juce::File file = DesktopTest::Root().getChildFile("docs/sample.wav");
    file.create();
    EXPECT_TRUE(Desktop::RevealInFileManager(file));
    ASSERT_TRUE(WaitForOpened(2));
    // Revealing a file opens its parent folder. Finding it at index 1 also shows that neither
    // refused target was logged before it.
    EXPECT_EQ(file.getParentDirectory().getFullPathName(), DesktopTest::OpenedTargets()[1]);
    EXPECT_FALSE(Desktop::RevealInFileManager(DesktopTest::Root().getChildFile("gone/file.wav")));
}
