#pragma once

// A multisample editor on the screen's message thread with scripted dialogs, settings in
// the test's own folder and the audition processor that the keyboard plays.
#include "ApplicationContext.h"
#include "CommonColours.h"
#include "KeyZoneComponent.h"
#include "ModelIdentifiers.h"
#include "MultiSampleEditorComponent.h"
#include "SampleEditorComponent.h"
#include "TessaryAudioProcessor.h"
#include "TessaryKeyboardComponent.h"
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "WaveformComponent.h"
#include "WidgetTestUtils.h"
#include "ZoneBarComponent.h"

#include <memory>

namespace EditorTest
{
using namespace Corvane::Common;

inline juce::MouseEvent MouseWith(juce::Component& component, juce::Point<float> position,
                                  juce::Point<float> downPosition, juce::ModifierKeys modifiers, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, position, modifiers, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                            downPosition, now, 1, dragged);
}

inline const juce::ModifierKeys kLeft { juce::ModifierKeys::leftButtonModifier };

struct EditorFixture : ::testing::Test
{
    EditorFixture()
    {
        context.SetAudioProcessor(&processor);
        editor = std::make_unique<MultiSampleEditorComponent>(context);
        editor->setBounds(0, 0, 1300, 760);
        // As inside its window: hit tests look for visible components.
        editor->setVisible(true);
        // The application object is the first command target; here the editor stands in.
        context.GetCommandManager().setFirstCommandTarget(editor.get());
    }

    ~EditorFixture() override
    {
        context.GetCommandManager().setFirstCommandTarget(nullptr);
        if (editor->isOnDesktop())
            editor->removeFromDesktop();
        editor.reset();
        context.SetAudioProcessor(nullptr);
    }

    // A mono 16-bit WAV (or AIFF by extension) with a ramp or the given values.
    juce::File WriteAudio(const juce::String& name, int frames = 4000, double rate = 44100.0, int channels = 1,
                          juce::StringPairArray metadata = {})
    {
        TestAudio::AudioShape audio;
        audio.frames = frames;
        audio.sampleRate = rate;
        audio.channels = channels;
        audio.metadata = metadata;
        const juce::File file = folder.Child(name);
        EXPECT_TRUE(TestAudio::WriteAudioFile(file, audio));
        return file;
    }

    // Adds a zone with its audio directly, outside any undo step.
    KeyZone::Ptr AddZone(int bottom, int top, const juce::File& file, int colour = (int) 0xff2a7adb)
    {
        MultiSample& document = editor->GetDocument();
        auto zone = document.CreateAndAddKeyZone();
        EXPECT_TRUE(zone->GetSample().LoadAudioFile(file, true, true));
        auto& state = zone->GetState();
        state.setProperty(ModelIds::BottomKey, bottom, nullptr);
        state.setProperty(ModelIds::TopKey, top, nullptr);
        state.setProperty(ModelIds::OriginalKey, bottom, nullptr);
        state.setProperty(ModelIds::Color, colour, nullptr);
        editor->GetUndoManager().clearUndoHistory();
        return zone;
    }

    // A window of its own, for what asks the window system where the mouse is.
    void PutOnDesktop() { editor->addToDesktop(juce::ComponentPeer::windowIsTemporary); }

    MultiSample& Document() { return editor->GetDocument(); }
    juce::UndoManager& Undo() { return editor->GetUndoManager(); }
    TessaryKeyboardComponent& Keyboard() { return editor->GetKeyboard(); }
    TessaryKeyboardComponent::ZoneBarComponent& ZoneBar() { return Keyboard().GetZoneBar(); }
    SampleEditorComponent& SamplePane() { return editor->GetSampleEditor(); }
    SampleEditorComponent::WaveformComponent& Waveform() { return SamplePane().GetWaveform(); }
    TestDialogs& Dialogs() { return *context.dialogs; }

    // The horizontal position, in the keyboard component, of the middle of a key's cell.
    float KeyX(int key)
    {
        return (float) Keyboard().GetKeyboard().getX()
               + ((float) key + 0.25f) * TessaryKeyboardComponent::kSemitoneWidth;
    }

    bool CommandActive(int id)
    {
        juce::ApplicationCommandInfo info(id);
        editor->getCommandInfo(id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    TestAudio::TempFolder folder;
    TestContext context { folder.Get() };
    TessaryAudioProcessor processor;
    std::unique_ptr<MultiSampleEditorComponent> editor;
};
} // namespace EditorTest
