#pragma once

#include "SupportedDevice.h"
#include "UserDialogs.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace juce
{
class ApplicationCommandManager;
class LookAndFeel;
} // namespace juce

namespace Corvane
{
class Clipboard;
class CodedStreamOutput;
class NetworkDiscovery;
namespace CommonProduct
{
class CommonProductClient;
}
} // namespace Corvane

namespace Corvane::Common
{
class TessaryAudioProcessor;

// Settings keys of the user settings file, with the defaults of those whose default is a
// constant.
namespace SettingKeys
{
constexpr const char* kAudioSetup = "audioSetup";
constexpr const char* kMainWindowScale = "MainWindowScale";
constexpr const char* kMainWindow = "MainWindow";
constexpr const char* kEnableTooltips = "EnableTooltips";
constexpr const char* kEnableAutomaticVersionCheck = "EnableAutomaticVersionCheck";
constexpr const char* kDontAskAgainForUpdateToVersion = "DontAskAgainForUpdateToVersion";
constexpr const char* kMainWindowMode = "MainWindowMode";
constexpr const char* kSaveMultiSampleAddsToBank = "SaveMultiSampleAddsToBank";
constexpr const char* kForceUseFileNameForKeyDetection = "ForceUseFileNameForKeyDetection";
constexpr const char* kRequireCommandKeyForSelectZone = "RequireCommandKeyForSelectZone";
constexpr const char* kDefaultAuthorName = "DefaultAuthorName";
constexpr const char* kTempBankCreationFolder = "TempBankCreationFolder";
constexpr const char* kLastUsedWaveFileFolder = "LastUsedWaveFileFolder";
constexpr const char* kLastUsedMultisampleFolder = "LastUsedMultisampleFolder";
constexpr const char* kLastUsedBankFolder = "LastUsedBankFolder";
constexpr const char* kLastUsedCompiledBankFolder = "LastUsedCompiledBankFolder";
// Scheme and host (and port) of the update feed, so that a test can point it elsewhere.
constexpr const char* kUpdateServerAddress = "UpdateServerAddress";

constexpr int kMainWindowScaleDefault = 100;
constexpr bool kEnableTooltipsDefault = true;
constexpr bool kEnableAutomaticVersionCheckDefault = true;
constexpr int kMainWindowModeDefault = 0;
constexpr bool kSaveMultiSampleAddsToBankDefault = true;
constexpr bool kForceUseFileNameForKeyDetectionDefault = false;
constexpr bool kRequireCommandKeyForSelectZoneDefault = true;
constexpr const char* kUpdateServerAddressDefault = "https://updates.tavu.example";
} // namespace SettingKeys

// Shared state of the application layer: the settings, commands and undo history, the
// product client that talks to the instrument and the clipboard bound to it, the
// supported instruments and the state of the connected one, the application font, the
// product identity written into document headers, and the dialogs through which the
// code talks to the user.
class ApplicationContext
{
public:
    ApplicationContext();
    virtual ~ApplicationContext();

    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Creates the undo manager, commands and settings file, and registers the document
    // types with the desktop.
    virtual void initialise(const juce::String& applicationName, const juce::String& applicationVersion);

    // The settings folder relative to the user's configuration folder.
    virtual juce::String GetSettingsPath() const;
    virtual juce::String GetProductName() const;
    virtual juce::String GetLogoResourceName() const { return {}; }
    // Without the dot.
    virtual juce::StringArray GetDocumentExtensions() const { return {}; }

    // The product name until initialise names the application.
    juce::String GetApplicationName() const
    {
        return applicationName.isNotEmpty() ? applicationName : GetProductName();
    }
    const juce::String& GetApplicationVersion() const { return applicationVersion; }

    // The connected instrument's software version; empty while no instrument is connected
    // or when it holds no version text.
    juce::String GetDeviceVersionText() const;

    // The product client, made by the concrete context; null in a context without one.
    CommonProduct::CommonProductClient* GetClient() const { return client.get(); }
    // Bound to the client; made by initialise.
    Clipboard* GetClipboard() const { return clipboard.get(); }

    // The user settings file, opened on first use.
    juce::PropertiesFile& GetUserSettings();
    // Where the settings live; must be called before the first use to take effect.
    void SetSettingsOptions(const juce::PropertiesFile::Options& options);
    juce::PropertiesFile::Options MakeSettingsOptions() const;
    // The full path of the folder that holds the settings file, once initialised.
    const juce::String& GetSettingsFolder() const { return settingsFolder; }

    bool IsDeviceBusy() const { return deviceBusy; }
    void SetDeviceBusy(bool busy) { deviceBusy = busy; }

    // An instrument counts as connected once the connection to it has succeeded and
    // until it is dropped.
    bool IsDeviceConnected() const { return deviceConnected; }
    void SetDeviceConnected(bool connected) { deviceConnected = connected; }
    const juce::String& GetCurrentDeviceHost() const { return currentDeviceHost; }
    void SetCurrentDeviceHost(const juce::String& host) { currentDeviceHost = host; }
    const juce::String& GetCurrentDeviceName() const { return currentDeviceName; }
    void SetCurrentDeviceName(const juce::String& name) { currentDeviceName = name; }

    // The instrument's display and activity, through the product client while it is
    // connected; nothing otherwise, so that no call waits for the deadline of a closed
    // connection. A time of -1 ms keeps the popup until it is cleared.
    bool IsClientConnected() const;
    void ShowDevicePopup(const juce::String& text, int timeMs);
    void PreventDeviceActivity(bool prevent, bool alsoStealVoices);

    // A copy of the supported-device table, in table order.
    std::vector<SupportedDevice> GetSupportedDevices() const { return supportedDevices; }

    // The application's network discovery while it exists (not owned), else null.
    NetworkDiscovery* GetNetworkDiscovery() const { return networkDiscovery; }
    void SetNetworkDiscovery(NetworkDiscovery* discovery) { networkDiscovery = discovery; }
    // Whether the machine's DNS-SD service, through which instruments are found, is there.
    bool IsDnsSdServiceAvailable() const { return dnsSdServiceAvailable; }
    void SetDnsSdServiceAvailable(bool available) { dnsSdServiceAvailable = available; }

    // The application's commands and their key mappings, made on first use.
    juce::ApplicationCommandManager& GetCommandManager();
    // The context's own undo history, made on first use.
    juce::UndoManager& GetUndoManager();

    // The audition processor while the application runs it (not owned), else null.
    TessaryAudioProcessor* GetAudioProcessor() const { return audioProcessor; }
    void SetAudioProcessor(TessaryAudioProcessor* processor) { audioProcessor = processor; }

    const juce::Font& GetFont() const { return font; }

    UserDialogs& GetDialogs() { return *dialogs; }
    void SetDialogs(std::unique_ptr<UserDialogs> newDialogs) { dialogs = std::move(newDialogs); }

    // Document header: the container header listing "ExtendedFileInfo" and the payload,
    // then the ExtendedFileInfo block. The caller writes the payload into the same stream.
    bool WriteDocumentHeader(CodedStreamOutput& output, const juce::String& fileType, const juce::String& payloadType,
                             const juce::String& notes) const;
    void WriteExtendedFileInfo(CodedStreamOutput& output, const juce::String& fileType,
                               const juce::String& notes) const;
    // Checks a document's header: container, entry layout, product and file type.
    bool ReadDocumentHeader(const juce::File& file, const juce::StringArray& acceptedFileTypes,
                            juce::String& productVersion, juce::String& creationTime, juce::String& notes) const;

    // The number of contexts alive in the process.
    static int GetNumLiveContexts();

protected:
    // Makes the look-and-feel the one every component of the process uses by default,
    // drawing with the font; the last context to go deletes it.
    void SetLookAndFeel(std::unique_ptr<juce::LookAndFeel> lookAndFeel, const juce::Font& font);

    std::vector<SupportedDevice> supportedDevices;
    // Lives from the concrete constructor to the destructor, which disconnects it.
    std::unique_ptr<CommonProduct::CommonProductClient> client;

private:
    class SettingsSaveRetry;
    // The retry first: it listens to the settings file.
    void CloseSettings();

    std::unique_ptr<juce::ApplicationProperties> settings;
    std::unique_ptr<SettingsSaveRetry> settingsSaveRetry;
    std::unique_ptr<juce::PropertiesFile::Options> settingsOptions;
    std::unique_ptr<UserDialogs> dialogs;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<juce::UndoManager> undoManager;
    std::unique_ptr<Clipboard> clipboard;
    juce::Font font;
    TessaryAudioProcessor* audioProcessor = nullptr;
    juce::String applicationName;
    juce::String applicationVersion;
    juce::String currentDeviceHost;
    juce::String currentDeviceName;
    juce::String settingsFolder;
    bool deviceBusy = false;
    bool deviceConnected = false;
    bool dnsSdServiceAvailable = true;
    NetworkDiscovery* networkDiscovery = nullptr;
};

// The folder joined with the name cleaned of the characters that file names may not
// hold. The name comes apart from the folder, so a slash in it never makes a folder.
juce::File MakeLegalFileName(const juce::File& folder, const juce::String& name);
// The file that a save dialog's answer names: its name made legal, and the extension (with
// its dot) added when the name lacks it, since the dialogs add none. The dialog asked before
// replacing the file as typed; another existing file that only the cleaning or the added
// extension names is asked about here. The empty file when the user keeps that file.
juce::File ResolveChosenSaveFile(UserDialogs& dialogs, const juce::File& chosen, const juce::String& extension);
// The user's documents folder; empty when the system names none.
juce::String GetDocumentsFolder();
// The system's folder for temporary files.
juce::String GetTemporaryFolder();
} // namespace Corvane::Common
