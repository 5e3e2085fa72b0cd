#include "ModelConversion.h"

#include <cmath>
#include <limits>

namespace Corvane::Common
{
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

juce::String FromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

std::string MakeStoredPath(const juce::File& file, const juce::File& documentFolder)
{
    if (file.getFullPathName().isEmpty())
        return {};
    return file.getRelativePathFrom(documentFolder).replaceCharacter('\\', '/').toStdString();
}

juce::File ResolveStoredPath(const std::string& storedPath, const juce::File& documentFolder)
{
    const juce::String path = FromUtf8(storedPath).replaceCharacter('\\', '/');
    if (path.isEmpty())
        return {};
    // Stored paths are relative unless they begin at the root: a name such as "~take.wav"
    // is a file beside the document, not another user's home folder.
    if (!path.startsWithChar('/'))
        return GetChildFileNamed(documentFolder, path);
    return documentFolder.getChildFile(path);
}

juce::File GetChildFileNamed(const juce::File& folder, const juce::String& relativePath)
{
    return folder.getChildFile(relativePath.startsWithChar('~') ? "./" + relativePath : relativePath);
}
} // namespace Corvane::Common
