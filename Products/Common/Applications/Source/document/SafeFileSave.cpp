/*
 * Creates the parent folder, then has ReplaceFileContent put the bytes in place through a
 * temporary file; a target that is a directory is refused.
 */
#include "SafeFileSave.h"

#include "BinaryFileWrite.h"
#include "FileSystem.h"

namespace Corvane::Common
{
bool SaveFileSafely(const juce::File& target, const std::string& bytes)
{
    if (target.isDirectory() || !target.getParentDirectory().createDirectory())
        return false;
    return ReplaceFileContent(target.getFullPathName().toStdString(), [&bytes](const std::string& temporary) {
        BinaryFileWrite file;
        return file.Open(temporary, true) && file.Write(bytes.data(), bytes.size());
    });
}
} // namespace Corvane::Common
