// How the sound library places files: copies and moves into its folders, in-memory object
// files written out, MD5 digests, and the closing step of a job. Long ones show progress.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include <Poco/Path.h>

#include "ClientPath.h"
#include "ConfinedFiles.h"
#include "FileSystem.h"
#include "MD5.h"
#include "OpenFile.h"
#include "ProgressItem.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"

namespace Corvane {

namespace {
constexpr size_t kPieceSize = 0x20000;
// Smaller files get no progress item of their own.
constexpr int64_t kProgressThreshold = 100001;
constexpr int32_t kBytesPerKiB = 1024;

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Fills destination + ".tmp" and renames it over destination, so that a failed copy
// leaves whatever the library held there before. All of it from the destination's folder
// as opened beneath the root, made with its missing folders.
bool WriteBeside(const std::string& destination, const std::function<bool(int fd)>& fill, bool readOnly)
{
    OwnedDescriptor folder;
    std::string name;
    if (!OpenConfinedParent(destination, true, folder, name))
        return false;
    const std::string temporary = name + ".tmp";
    // Never through a link put in the temporary file's place.
    OwnedDescriptor out(
        ::openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.Get() < 0)
        return false;
    if (!fill(out.Get()) || (readOnly && ::fchmod(out.Get(), 0444) != 0) || !out.Close()) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}
} // namespace

bool SoundLibrary::CopyFile(EngineContext* context, const std::string& destination, const std::string& source,
                            ProgressItem* outerProgress)
{
    try {
        OwnedDescriptor in(OpenFileForRead(source));
        struct stat status;
        if (in.Get() < 0 || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        // Sizes and progress are counted in 32 bits; no object file comes near that.
        if (status.st_size > std::numeric_limits<int32_t>::max())
            return false;
        const int32_t size = int32_t(status.st_size);
        const bool readOnly = (status.st_mode & S_IWUSR) == 0;

        std::unique_ptr<ScopedProgressItem> progress;
        if (size >= kProgressThreshold)
            progress = std::make_unique<ScopedProgressItem>(context, "Copying file", size);
        std::vector<char> buffer(kPieceSize);
        return WriteBeside(
            destination,
            [&](int fd) {
                for (;;) {
                    const ssize_t read = ::read(in.Get(), buffer.data(), buffer.size());
                    if (read < 0)
                        return false;
                    if (read == 0)
                        return true;
                    if (!WriteAll(fd, buffer.data(), size_t(read)))
                        return false;
                    if (progress)
                        progress->Advance(int32_t(read));
                    ScopedProgressItem::AdvanceItem(outerProgress, int32_t((read + kBytesPerKiB - 1) / kBytesPerKiB));
                }
            },
            readOnly);
    } catch (const std::exception&) {
        return false;
    }
}

bool SoundLibrary::WriteBufferToFile(EngineContext* context, const std::string& destination, const std::string& image)
{
    try {
        if (image.size() > size_t(std::numeric_limits<int32_t>::max()))
            return false;
        std::unique_ptr<ScopedProgressItem> progress;
        if (int64_t(image.size()) >= kProgressThreshold)
            progress = std::make_unique<ScopedProgressItem>(context, "Copying file", int32_t(image.size()));
        return WriteBeside(
            destination,
            [&](int fd) {
                for (size_t offset = 0; offset < image.size(); offset += kPieceSize) {
                    const size_t piece = std::min(kPieceSize, image.size() - offset);
                    if (!WriteAll(fd, image.data() + offset, piece))
                        return false;
                    if (progress)
                        progress->Advance(int32_t(piece));
                }
                return true;
            },
            false);
    } catch (const std::exception&) {
        return false;
    }
}

bool SoundLibrary::MoveFile(const std::string& destination, const std::string& source)
{
    return MoveFile(destination, ImportSource::kCurrentFolder, source);
}

static_assert(SoundLibrary::ImportSource::kCurrentFolder == AT_FDCWD, "a name in the current folder is a path");

bool SoundLibrary::MoveFile(const std::string& destination, int folder, const std::string& name)
{
    OwnedDescriptor into;
    std::string placed;
    return OpenConfinedParent(destination, true, into, placed)
           && ::renameat(folder, name.c_str(), into.Get(), placed.c_str()) == 0;
}

bool SoundLibrary::TransferIntoLibrary(const ImportOptions& options, int mode, const std::string& destination,
                                       const ImportSource& source)
{
    if (mode == kCopy)
        return CopyFile(options.context, destination, source.readPath, options.progress);
    if (mode == kMove)
        return MoveFile(destination, source.folder, source.name);
    return true;
}

bool SoundLibrary::ComputeFileMd5(EngineContext* context, const std::string& path, Digest& digest)
{
    OwnedDescriptor in(OpenFileForRead(path));
    struct stat status;
    if (in.Get() < 0 || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::unique_ptr<ScopedProgressItem> progress;
    if (status.st_size >= kProgressThreshold)
        progress = std::make_unique<ScopedProgressItem>(
            context, "Checking files", int32_t(std::min<int64_t>(status.st_size, std::numeric_limits<int32_t>::max())));
    MD5Context md5;
    MD5Init(&md5);
    std::vector<char> buffer(kPieceSize);
    for (;;) {
        const ssize_t read = ::read(in.Get(), buffer.data(), buffer.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        MD5Update(&md5, buffer.data(), uint32_t(read));
        if (progress)
            progress->Advance(int32_t(read));
    }
    MD5Final(digest.data(), &md5);
    return true;
}

SoundLibrary::Digest SoundLibrary::ComputeStringMd5(const std::string& text)
{
    MD5Context md5;
    MD5Init(&md5);
    for (size_t offset = 0; offset < text.size(); offset += kPieceSize)
        MD5Update(&md5, text.data() + offset, uint32_t(std::min(kPieceSize, text.size() - offset)));
    Digest digest{};
    MD5Final(digest.data(), &md5);
    return digest;
}

void SoundLibrary::FinalizeImport(EngineContext* context)
{
    ScopedProgressItem progress(context, "Finalizing", 1);
    FileSystem::GetInstance()->Synchronize();
    progress.SetDone(1);
}

} // namespace Corvane
