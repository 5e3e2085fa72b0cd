#pragma once

#include "UserDialogs.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace juce
{
class ApplicationCommandManager;
}

namespace Corvane
{
class CodedStreamOutput;
class NetworkDiscovery;
}

namespace Corvane::Common
{
class TessaryAudioProcessor;

// Settings keys of the user settings file.
namespace SettingKeys
{
constexpr const char* kDefaultAuthorName = "DefaultAuthorName";
constexpr const char* kLastUsedMultisampleFolder = "LastUsedMultisampleFolder";
constexpr const char* kLastUsedWaveFileFolder = "LastUsedWaveFileFolder";
constexpr const char* kSaveMultiSampleAddsToBank = "SaveMultiSampleAddsToBank";
constexpr const char* kForceUseFileNameForKeyDetection = "ForceUseFileNameForKeyDetection";
constexpr const char* kRequireCommandKeyForSelectZone = "RequireCommandKeyForSelectZone";
constexpr const char* kEnableTooltips = "EnableTooltips";
constexpr const char* kMainWindow = "MainWindow";

constexpr bool kSaveMultiSampleAddsToBankDefault = true;
constexpr bool kForceUseFileNameForKeyDetectionDefault = false;
constexpr bool kRequireCommandKeyForSelectZoneDefault = true;
constexpr bool kEnableTooltipsDefault = true;
} // namespace SettingKeys

// Shared state of the application layer: the settings, the device-busy flag, the product
// identity written into document headers, and the dialogs through which documents talk to
// the user.
class ApplicationContext
{
public:
    ApplicationContext();
    virtual ~ApplicationContext();

    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    virtual juce::String GetProductName() const;
    // The connected instrument's version text; empty while no instrument is connected.
    juce::String GetDeviceVersionText() const;

    // The user settings file, opened on first use.
    juce::PropertiesFile& GetUserSettings();
    // Where the settings live; must be called before the first use to take effect.
    void SetSettingsOptions(const juce::PropertiesFile::Options& options);
    juce::PropertiesFile::Options MakeSettingsOptions() const;

    bool IsDeviceBusy() const { return deviceBusy; }
    void SetDeviceBusy(bool busy) { deviceBusy = busy; }

    // An instrument counts as connected once the connection to it has succeeded and
    // until it is dropped.
    bool IsDeviceConnected() const { return deviceConnected; }
    void SetDeviceConnected(bool connected) { deviceConnected = connected; }

    // The application's network discovery while it exists (not owned), else null.
    NetworkDiscovery* GetNetworkDiscovery() const { return networkDiscovery; }
    void SetNetworkDiscovery(NetworkDiscovery* discovery) { networkDiscovery = discovery; }

    // The application's commands and their key mappings, made on first use.
    juce::ApplicationCommandManager& GetCommandManager();

    // The audition processor while the application runs it (not owned), else null.
    TessaryAudioProcessor* GetAudioProcessor() const { return audioProcessor; }
    void SetAudioProcessor(TessaryAudioProcessor* processor) { audioProcessor = processor; }

    UserDialogs& GetDialogs() { return *dialogs; }
    void SetDialogs(std::unique_ptr<UserDialogs> newDialogs) { dialogs = std::move(newDialogs); }

    // Document header: the container header listing "ExtendedFileInfo" and the payload,
    // then the ExtendedFileInfo block. The caller writes the payload into the same stream.
    bool WriteDocumentHeader(CodedStreamOutput& output, const juce::String& fileType,
                             const juce::String& payloadType, const juce::String& notes) const;
    void WriteExtendedFileInfo(CodedStreamOutput& output, const juce::String& fileType,
                               const juce::String& notes) const;
    // Checks a document's header: container, entry layout, product and file type.
    bool ReadDocumentHeader(const juce::File& file, const juce::StringArray& acceptedFileTypes,
                            juce::String& productVersion, juce::String& creationTime,
                            juce::String& notes) const;

private:
    std::unique_ptr<juce::ApplicationProperties> settings;
    std::unique_ptr<juce::PropertiesFile::Options> settingsOptions;
    std::unique_ptr<UserDialogs> dialogs;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    TessaryAudioProcessor* audioProcessor = nullptr;
    bool deviceBusy = false;
    bool deviceConnected = false;
    NetworkDiscovery* networkDiscovery = nullptr;
};

// The folder joined with the name cleaned of the characters that file names may not
// hold. The name comes apart from the folder, so a slash in it never makes a folder.
juce::File MakeLegalFileName(const juce::File& folder, const juce::String& name);
// The user's documents folder; empty when the system names none.
juce::String GetDocumentsFolder();
} // namespace Corvane::Common
