#include "ApplicationContext.h"

#include "BinaryData.h"
#include "DesktopIntegration.h"

#include "Clipboard.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "CommonProductClient.h"
#include "ModelConversion.h"
#include "ObjectFileHeader.h"
#include "Storage/ExtendedFileInfo.pb.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace Corvane::Common
{
namespace
{
constexpr const char* kExtendedFileInfoType = "ExtendedFileInfo";
constexpr int kHeaderEntries = 2;
// Seconds beyond which a stored creation time cannot be a date.
constexpr uint64_t kLatestCreationSeconds = 253402300799ull; // 9999-12-31

std::mutex& LiveContextMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::mutex& LookAndFeelMutex()
{
    static std::mutex mutex;
    return mutex;
}

int64_t liveContexts = 0;

// Deleted by the last context to go, or at exit when one was never deleted.
std::unique_ptr<juce::LookAndFeel>& SharedLookAndFeel()
{
    static std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    return lookAndFeel;
}
} // namespace

ApplicationContext::ApplicationContext() : dialogs(std::make_unique<JuceUserDialogs>())
{
    const std::lock_guard<std::mutex> lock(LiveContextMutex());
    ++liveContexts;
}

ApplicationContext::~ApplicationContext()
{
    {
        const std::lock_guard<std::mutex> lock(LiveContextMutex());
        if (--liveContexts == 0)
        {
            const std::lock_guard<std::mutex> lookAndFeelLock(LookAndFeelMutex());
            if (SharedLookAndFeel() != nullptr)
            {
                juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
                SharedLookAndFeel().reset();
            }
        }
    }
    // The clipboard before the client it is bound to; deleting the client disconnects it.
    // The settings go last: deleting them writes what is still pending.
    dialogs.reset();
    clipboard.reset();
    client.reset();
    undoManager.reset();
    commandManager.reset();
    CloseSettings();
}

int ApplicationContext::GetNumLiveContexts()
{
    const std::lock_guard<std::mutex> lock(LiveContextMutex());
    return (int) liveContexts;
}

void ApplicationContext::SetLookAndFeel(std::unique_ptr<juce::LookAndFeel> lookAndFeel, const juce::Font& newFont)
{
    const std::lock_guard<std::mutex> lock(LookAndFeelMutex());
    font = newFont;
    if (lookAndFeel != nullptr)
    {
        auto typeface = newFont.getTypefacePtr();
        lookAndFeel->setDefaultSansSerifTypeface(typeface);
        juce::Typeface::clearTypefaceCache();
    }
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    SharedLookAndFeel() = std::move(lookAndFeel);
}

void ApplicationContext::initialise(const juce::String& name, const juce::String& version)
{
    applicationName = name;
    applicationVersion = version;
    {
        const std::lock_guard<std::mutex> lock(LookAndFeelMutex());
        if (SharedLookAndFeel() != nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel(SharedLookAndFeel().get());
    }
    undoManager = std::make_unique<juce::UndoManager>();
    GetCommandManager();
    CloseSettings();
    clipboard = std::make_unique<Clipboard>(client.get());

    const juce::PropertiesFile& userSettings = GetUserSettings();
    settingsFolder = userSettings.getFile().getParentDirectory().getFullPathName();

    Desktop::DocumentTypes types;
    types.typeName = GetProductName().removeCharacters(" ") + "file";
    types.description = applicationName + " File";
    types.applicationName = applicationName;
    types.extensions = GetDocumentExtensions();
    types.program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    types.icon = juce::MemoryBlock(BinaryData::Tessaryicon_png, (size_t) BinaryData::Tessaryicon_pngSize);
    Desktop::RegisterDocumentTypes(types);
}

juce::ApplicationCommandManager& ApplicationContext::GetCommandManager()
{
    if (commandManager == nullptr)
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
    return *commandManager;
}

juce::UndoManager& ApplicationContext::GetUndoManager()
{
    if (undoManager == nullptr)
        undoManager = std::make_unique<juce::UndoManager>();
    return *undoManager;
}

juce::String ApplicationContext::GetSettingsPath() const
{
    return "TAVU/" + GetProductName();
}

juce::String ApplicationContext::GetProductName() const
{
    return "Tessary";
}

juce::String ApplicationContext::GetDeviceVersionText() const
{
    if (!IsClientConnected())
        return {};
    const ObjectReference version = client->GetObjectByPath("|System Preferences|Version|Version");
    if (version == nullptr)
        return {};
    const Value value = version->GetValue();
    return value.IsText() ? juce::String::fromUTF8(value.ToText().c_str()) : juce::String();
}

bool ApplicationContext::IsClientConnected() const
{
    return client != nullptr && client->IsOpen();
}

void ApplicationContext::ShowDevicePopup(const juce::String& text, int timeMs)
{
    if (IsClientConnected())
        client->ShowPopupMessage(text.toStdString(), timeMs);
}

void ApplicationContext::PreventDeviceActivity(bool prevent, bool alsoStealVoices)
{
    if (IsClientConnected())
        client->PreventActivity(prevent, alsoStealVoices);
}

juce::PropertiesFile::Options ApplicationContext::MakeSettingsOptions() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName.isNotEmpty() ? applicationName : GetProductName();
    options.filenameSuffix = ".preferences";
    // An absolute folder: the library would otherwise put it straight into the home folder.
    options.folderName = Desktop::GetUserSettingsFolder(GetSettingsPath()).getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

void ApplicationContext::SetSettingsOptions(const juce::PropertiesFile::Options& options)
{
    settingsOptions = std::make_unique<juce::PropertiesFile::Options>(options);
}

// The settings file saves itself once, a while after a change; a save that fails (a full
// disk) leaves the change to the next change or a clean exit, and a crash would lose it.
// This tries again at the same pace for as long as a change is pending.
class ApplicationContext::SettingsSaveRetry : private juce::ChangeListener, private juce::Timer
{
public:
    SettingsSaveRetry(juce::PropertiesFile& fileToSave, int periodMs) : file(fileToSave), period(periodMs)
    {
        file.addChangeListener(this);
    }
    ~SettingsSaveRetry() override { file.removeChangeListener(this); }

private:
    // Told after the file's own save is scheduled, so that this comes after it.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { startTimer(period); }
    void timerCallback() override
    {
        if (file.saveIfNeeded())
            stopTimer();
    }

    juce::PropertiesFile& file;
    const int period;
};

void ApplicationContext::CloseSettings()
{
    settingsSaveRetry.reset();
    settings.reset();
}

juce::PropertiesFile& ApplicationContext::GetUserSettings()
{
    if (settings == nullptr)
    {
        const juce::PropertiesFile::Options options =
            settingsOptions != nullptr ? *settingsOptions : MakeSettingsOptions();
        settings = std::make_unique<juce::ApplicationProperties>();
        settings->setStorageParameters(options);
        if (!options.doNotSave && options.millisecondsBeforeSaving > 0)
            settingsSaveRetry =
                std::make_unique<SettingsSaveRetry>(*settings->getUserSettings(), options.millisecondsBeforeSaving);
    }
    return *settings->getUserSettings();
}

bool ApplicationContext::WriteDocumentHeader(CodedStreamOutput& output, const juce::String& fileType,
                                             const juce::String& payloadType, const juce::String& notes) const
{
    ObjectFileHeader header;
    // The count of the first entry is 0 although one block follows; readers ignore it.
    header.AddPayload(kExtendedFileInfoType, 0, 0);
    header.AddPayload(payloadType.toStdString(), 0, 1);
    header.Write(output);
    WriteExtendedFileInfo(output, fileType, notes);
    return !output.HadError();
}

void ApplicationContext::WriteExtendedFileInfo(CodedStreamOutput& output, const juce::String& fileType,
                                               const juce::String& notes) const
{
    TavuProtocolMessage::ExtendedFileInfo info;
    info.set_file_type(fileType.toStdString());
    info.set_product_name(GetProductName().toStdString());
    const juce::String version = GetDeviceVersionText();
    if (version.isNotEmpty())
        info.set_product_version(version.toStdString());
    info.set_creation_unix_time(static_cast<uint64_t>(juce::Time::currentTimeMillis() / 1000));
    info.set_user_notes(notes.toStdString());
    output.WriteMessage(info);
}

bool ApplicationContext::ReadDocumentHeader(const juce::File& file, const juce::StringArray& acceptedFileTypes,
                                            juce::String& productVersion, juce::String& creationTime,
                                            juce::String& notes) const
{
    try
    {
        CodedStreamInput input;
        if (!input.OpenFile(file.getFullPathName().toStdString()))
            return false;
        ObjectFileHeader header;
        if (!header.Read(input) || header.payload_info_size() != kHeaderEntries
            || !header.CheckPayload(0, kExtendedFileInfoType, 0, 0, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max()))
            return false;

        TavuProtocolMessage::ExtendedFileInfo info;
        if (!input.ReadMessage(info))
            return false;
        if (FromUtf8(info.product_name()) != GetProductName())
            return false;
        if (!acceptedFileTypes.contains(FromUtf8(info.file_type()), false))
            return false;

        productVersion = FromUtf8(info.product_version());
        const uint64_t seconds = std::min(info.creation_unix_time(), kLatestCreationSeconds);
        creationTime = juce::Time(static_cast<juce::int64>(seconds) * 1000).toString(true, true, true, true);
        notes = FromUtf8(info.user_notes());
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::File MakeLegalFileName(const juce::File& folder, const juce::String& name)
{
    const juce::String legal = name.removeCharacters("<>:/|?*\\\"");
    return legal.isEmpty() ? folder : GetChildFileNamed(folder, legal);
}

juce::File ResolveChosenSaveFile(UserDialogs& dialogs, const juce::File& chosen, const juce::String& extension)
{
    const juce::File folder = chosen.getParentDirectory();
    juce::File target = MakeLegalFileName(folder, chosen.getFileName());
    // A name of nothing but illegal characters leaves the folder, which the writer refuses.
    if (target == folder)
        return target;
    if (!target.hasFileExtension(extension))
        target = target.getSiblingFile(target.getFileName() + extension);
    if (target != chosen && target.existsAsFile()
        && !dialogs.AskTwoButtons(UserDialogs::Icon::warning, "File already exists",
                                  "There's already a file called: " + target.getFullPathName()
                                      + "\n\nAre you sure you want to overwrite it?",
                                  "Overwrite", "Cancel"))
        return {};
    return target;
}

juce::String GetDocumentsFolder()
{
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName();
}

juce::String GetTemporaryFolder()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
}
} // namespace Corvane::Common
