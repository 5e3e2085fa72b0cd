#pragma once

// A bank editor on the screen's message thread with scripted dialogs, settings in the
// test's own folder, and multisample documents over generated audio.
#include "BankEditorComponent.h"
#include "BankEditorPanes.h"
#include "BankSettings.h"
#include "BankTestSupport.h"
#include "MultiSampleListModel.h"
#include "TransferBankThread.h"
#include "WidgetTestUtils.h"

#include <memory>

namespace BankTest
{
struct EditorFixture : ::testing::Test
{
    using Editor = BankEditorComponent;

    EditorFixture()
    {
        context.GetUserSettings().setValue(BankSettings::kTempBankCreationFolder,
                                           folder.Child("temp").getFullPathName());
        folder.Child("temp").createDirectory();
        editor = std::make_unique<Editor>(context);
        editor->setBounds(0, 0, 1300, 760);
        editor->setVisible(true);
        // The application object is the first command target; here the editor stands in.
        context.GetCommandManager().setFirstCommandTarget(editor.get());
        editor->GetTransferThread().GetJob().pausesEnabled = false;
    }

    ~EditorFixture() override
    {
        context.GetCommandManager().setFirstCommandTarget(nullptr);
        editor.reset();
    }

    // A document in the test folder (or a sub-folder given in the name) with one zone per
    // key range, each of its own generated audio.
    juce::File WriteDocument(const juce::String& name, int zones = 1, const juce::String& subFolder = {},
                             int frames = 1000)
    {
        const juce::File target = subFolder.isEmpty() ? folder.Get() : folder.Child(subFolder);
        target.createDirectory();
        MultiSampleMaker subMaker(target, documentUndo);
        std::vector<ZoneShape> shapes;
        const int width = 128 / zones;
        for (int i = 0; i < zones; ++i)
        {
            ZoneShape shape;
            shape.frames = frames;
            shape.bottomKey = i * width;
            shape.topKey = i * width + width - 1;
            shapes.push_back(shape);
        }
        // Each maker numbers its audio from 0: a name prefix keeps files of one folder apart.
        std::unique_ptr<MultiSample> multiSample = subMaker.Make(name, shapes);
        for (int i = 0; i < multiSample->GetNumKeyZones(); ++i)
        {
            Sample& sample = multiSample->GetKeyZone(i)->GetSample();
            const juce::File unique =
                sample.GetFilePath().getSiblingFile(name + "-" + sample.GetFilePath().getFileName());
            EXPECT_TRUE(sample.GetFilePath().moveFileTo(unique));
            sample.SetFilePath(unique);
        }
        const juce::File file = target.getChildFile(name + ".tavumultisample");
        EXPECT_TRUE(multiSample->SaveToFile(context, file));
        return file;
    }

    void Add(const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const juce::File& file : files)
            paths.add(file.getFullPathName());
        editor->AddMultiSamples(paths);
        WidgetTest::Pump();
    }

    bool CommandActive(int id)
    {
        juce::ApplicationCommandInfo info(id);
        editor->getCommandInfo(id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    juce::String CommandName(int id)
    {
        juce::ApplicationCommandInfo info(id);
        editor->getCommandInfo(id, info);
        return info.shortName;
    }

    Editor::MultiSampleListModel& List() { return editor->GetListModel(); }
    juce::StringArray Names()
    {
        juce::StringArray names;
        for (auto* multiSample : List().GetMultiSamples())
            names.add(multiSample->name.get());
        return names;
    }
    TestDialogs& Dialogs() { return *context.dialogs; }
    juce::StringArray WarningTitles()
    {
        juce::StringArray titles;
        for (const auto& shown : Dialogs().warnings)
            titles.add(shown.title);
        return titles;
    }

    TestAudio::TempFolder folder;
    TestContext context{folder.Get()};
    juce::UndoManager documentUndo;
    std::unique_ptr<Editor> editor;
};
} // namespace BankTest
