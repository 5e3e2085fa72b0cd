#pragma once

#include <juce_core/juce_core.h>

// What the application asks of the desktop it runs on. One implementation per platform
// lives in the folder of that platform.
namespace Corvane::Common::Desktop
{
// The folder of the settings file: the relative path inside the user's configuration
// folder.
juce::File GetUserSettingsFolder(const juce::String& relativePath);

// The name of the key that the command modifier stands for, as the user knows it.
juce::String GetCommandKeyName();

// The name of the program that shows files and folders, as the user knows it ("Show
// Sample in File Manager").
juce::String GetFileManagerName();

// The document types of an application, so that opening a document from the desktop
// starts the program with the document's path.
struct DocumentTypes
{
    juce::String typeName;    // "Tessaryfile"
    juce::String description; // "Tessary File"
    juce::String applicationName;
    juce::StringArray extensions; // without the dot
    juce::File program;
    juce::MemoryBlock icon; // PNG, may be empty
};

// Written at every start; whatever cannot be written is skipped without a message.
void RegisterDocumentTypes(const DocumentTypes& types);

// Opens a web address or a file with the user's preferred application; false when no
// such application could be started.
bool OpenWithDefaultApplication(const juce::String& target);

// Shows the file in the file manager.
bool RevealInFileManager(const juce::File& file);
} // namespace Corvane::Common::Desktop
