#pragma once

// The whole application object on the message thread, started and shut down as the
// program does, with settings in a fresh configuration folder and scripted dialogs.
#include "ApplicationContext.h"
#include "BankEditorComponent.h"
#include "DesktopTestSupport.h"
#include "MainWindow.h"
#include "MultiSampleEditorComponent.h"
#include "TessaryApplication.h"
#include "TessaryMainComponent.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace AppTest
{
using namespace Corvane::Common;

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
};

// The items of a menu in order; a separator is id 0.
inline std::vector<MenuItem> Items(const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back({ item.isSeparator ? 0 : item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = DesktopTest::FreshConfigFolder();
        // No request to the update server from these tests.
        WriteSettings({ { SettingKeys::kEnableAutomaticVersionCheck, "0" } });
    }

    void TearDown() override
    {
        if (app != nullptr)
            Stop();
    }

    juce::File SettingsFile() const { return config.getChildFile("TAVU/Tessary/Tessary.preferences"); }

    void WriteSettings(const std::map<juce::String, juce::String>& values)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        SettingsFile().getParentDirectory().createDirectory();
        juce::PropertiesFile file(SettingsFile(), options);
        for (const auto& [key, value] : values)
            file.setValue(key, value);
        file.saveIfNeeded();
    }

    TessaryApplication& Start(const juce::String& commandLine = {})
    {
        app = std::make_unique<TessaryApplication>();
        auto owned = std::make_unique<TestDialogs>();
        dialogs = owned.get();
        app->GetContext().SetDialogs(std::move(owned));
        // As the program starts: a start without a command line also takes the
        // single-instance socket. The test process has no command line of its own.
        if (commandLine.isEmpty())
            EXPECT_TRUE(app->initialiseApp());
        else
            app->initialise(commandLine);
        WidgetTest::Pump(50);
        return *app;
    }

    void Stop()
    {
        app->shutdown();
        app.reset();
        dialogs = nullptr;
    }

    TessaryMainComponent& Main() { return *app->GetMainComponent(); }
    ApplicationContext& Context() { return app->GetContext(); }
    juce::ApplicationCommandManager& Commands() { return Context().GetCommandManager(); }

    juce::ApplicationCommandInfo Info(int id)
    {
        juce::ApplicationCommandInfo info(id);
        app->getCommandInfo(id, info);
        return info;
    }

    bool IsActive(int id) { return (Info(id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }

    juce::File config;
    std::unique_ptr<TessaryApplication> app;
    TestDialogs* dialogs = nullptr;
    TestAudio::TempFolder folder;
};
} // namespace AppTest
