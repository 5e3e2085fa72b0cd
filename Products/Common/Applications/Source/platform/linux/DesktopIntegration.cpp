// The freedesktop form of the desktop services: XDG base folders, a .desktop file and
// shared-mime-info types for the documents, and xdg-open for everything that opens.
#include "DesktopIntegration.h"

#include <juce_graphics/juce_graphics.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace Corvane::Common::Desktop
{
namespace
{
constexpr int kIconSize = 256;

// An XDG base folder: the variable when it holds an absolute path, else the fallback
// inside the home folder.
juce::File BaseFolder(const char* variable, const char* homeFallback)
{
    const juce::String value = juce::SystemStats::getEnvironmentVariable(variable, {});
    if (juce::File::isAbsolutePath(value))
        return juce::File(value);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(homeFallback);
}

// Starts the program with exactly these arguments (no shell) and reaps it when it ends,
// so that nothing the caller passes is ever parsed as a command.
bool Spawn(const juce::StringArray& arguments)
{
    std::vector<std::string> owned;
    for (const auto& argument : arguments)
        owned.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}

// Writes the text only when the file does not hold it already; true when it was written.
bool WriteIfChanged(const juce::File& file, const juce::String& text)
{
    if (file.existsAsFile() && file.loadFileAsString() == text)
        return false;
    return file.getParentDirectory().createDirectory() && file.replaceWithText(text, false, false, "\n");
}

bool WriteIfChanged(const juce::File& file, const juce::MemoryBlock& data)
{
    juce::MemoryBlock existing;
    if (file.existsAsFile() && file.loadFileAsData(existing) && existing == data)
        return false;
    return file.getParentDirectory().createDirectory() && file.replaceWithData(data.getData(), data.getSize());
}

// The program path as one argument of an Exec line: quoted, with the characters that
// quoting leaves special escaped, then escaped once more as a desktop-entry string value.
juce::String ExecArgument(const juce::String& path)
{
    juce::String quoted;
    for (const auto c : path)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << '\\';
        quoted << juce::String::charToString(c);
    }
    return ("\"" + quoted + "\"").replace("\\", "\\\\").replace("%", "%%");
}

juce::String MimeType(const juce::String& extension)
{
    return "application/x-" + extension.toLowerCase();
}

juce::String MimeInfo(const DocumentTypes& types)
{
    juce::XmlElement info("mime-info");
    info.setAttribute("xmlns", "http://www.freedesktop.org/standards/shared-mime-info");
    for (const auto& extension : types.extensions)
    {
        auto* type = info.createNewChildElement("mime-type");
        type->setAttribute("type", MimeType(extension));
        type->createNewChildElement("comment")->addTextElement(types.description);
        type->createNewChildElement("glob")->setAttribute("pattern", "*." + extension);
    }
    return info.toString();
}

juce::String DesktopEntry(const DocumentTypes& types, const juce::String& iconName)
{
    juce::String mimeTypes;
    for (const auto& extension : types.extensions)
        mimeTypes << MimeType(extension) << ";";
    juce::String entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << types.applicationName << "\n"
          << "Exec=" << ExecArgument(types.program.getFullPathName()) << " %f\n"
          << "Icon=" << iconName << "\n"
          << "Terminal=false\n"
          << "Categories=AudioVideo;Audio;\n"
          << "MimeType=" << mimeTypes << "\n";
    return entry;
}

juce::MemoryBlock IconPng(const juce::MemoryBlock& png)
{
    juce::MemoryBlock out;
    auto image = juce::ImageFileFormat::loadFrom(png.getData(), png.getSize());
    if (!image.isValid())
        return out;
    if (image.getWidth() != kIconSize || image.getHeight() != kIconSize)
        image = image.rescaled(kIconSize, kIconSize, juce::Graphics::highResamplingQuality);
    juce::MemoryOutputStream stream(out, false);
    juce::PNGImageFormat().writeImageToStream(image, stream);
    return out;
}
} // namespace

juce::File GetUserSettingsFolder(const juce::String& relativePath)
{
    return BaseFolder("XDG_CONFIG_HOME", ".config").getChildFile(relativePath);
}

juce::String GetCommandKeyName()
{
    return "Ctrl";
}

juce::String GetFileManagerName()
{
    return "File Manager";
}

void RegisterDocumentTypes(const DocumentTypes& types)
{
    const juce::String path = types.program.getFullPathName();
    // A line break in the path cannot be written into a desktop entry.
    if (types.extensions.isEmpty() || path.isEmpty() || path.containsAnyOf("\r\n"))
        return;

    const juce::File data = BaseFolder("XDG_DATA_HOME", ".local/share");
    const juce::String baseName = types.applicationName.toLowerCase().removeCharacters(" /");
    const juce::File mime = data.getChildFile("mime");
    const juce::File applications = data.getChildFile("applications");

    const bool mimeChanged =
        WriteIfChanged(mime.getChildFile("packages").getChildFile(baseName + ".xml"), MimeInfo(types));
    const bool entryChanged =
        WriteIfChanged(applications.getChildFile(baseName + ".desktop"), DesktopEntry(types, baseName));
    if (!types.icon.isEmpty())
    {
        const auto icon = IconPng(types.icon);
        if (!icon.isEmpty())
            WriteIfChanged(data.getChildFile("icons/hicolor/256x256/apps").getChildFile(baseName + ".png"), icon);
    }

    // The desktop's caches learn of the new files from these tools; where they are
    // missing the files still take effect at the desktop's next scan.
    if (mimeChanged)
        Spawn({ "update-mime-database", mime.getFullPathName() });
    if (entryChanged)
        Spawn({ "update-desktop-database", applications.getFullPathName() });
}

bool OpenWithDefaultApplication(const juce::String& target)
{
    // A leading hyphen would read as one of xdg-open's options.
    return target.isNotEmpty() && !target.startsWithChar('-') && Spawn({ "xdg-open", target });
}

bool RevealInFileManager(const juce::File& file)
{
    // File managers differ in how they select one file; its folder opens everywhere.
    const juce::File folder = file.isDirectory() ? file : file.getParentDirectory();
    return folder.isDirectory() && OpenWithDefaultApplication(folder.getFullPathName());
}
} // namespace Corvane::Common::Desktop
