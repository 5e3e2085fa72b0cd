// The sample bank manager's readers of compiled banks: folders of bank files and single
// exported bank files. Bank files come from network peers, so nothing in them is trusted:
// every metadata buffer is verified before a bank is built over it, and every bank is
// validated before anyone may use it.

#include "SampleBankManager.h"

#include "BinaryFileRead.h"
#include "ClientPathGuard.h"
#include "ConfinedFiles.h"
#include "CodedStreamInput.h"
#include "ObjectFileHeader.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace Corvane
{
namespace
{
constexpr size_t kMetadataNameLength = 36;
// The identifier occupies bytes 4 to 7, so 8 bytes is the least that can be compared without
// reading past the end.
constexpr size_t kMinMetadataBytes = 8;

// Name of a bank metadata file: byte 8 zero and object type 1 at 19-23, index -1 at 28-35.
bool IsMetadataFileName(const std::string& name)
{
    // A name such as "xxxxxxxx-xxxx-xxxx-0001-xxxxffffffff" matches. The length is tested first
    // because compare throws when its start lies beyond the end of the string. The other
    // characters are not looked at, and "FFFFFFFF" in capitals does not match.
    return name.size() == kMetadataNameLength && name.compare(19, 5, "0001-") == 0
           && name.compare(28, 8, "ffffffff") == 0;
}

MetadataBuffer AllocateMetadata(size_t size)
{
    // Null stands for both a size below the minimum and a failed allocation, so callers need a
    // single test.
    if (size < kMinMetadataBytes)
        return nullptr;
    return MetadataBuffer(static_cast<uint8_t*>(std::malloc(size)));
}

bool IsVerifiedMetadata(const MetadataBuffer& buffer, size_t size)
{
    // The order counts: the null and size tests make the identifier comparison possible, and the
    // full verification runs only on a buffer that carries the identifier.
    return buffer != nullptr && size >= kMinMetadataBytes && std::memcmp(buffer.get() + 4, BankIdentifier(), 4) == 0
           && VerifyBankBuffer(buffer.get(), size);
}

uint32_t ReadLittleEndian32(const uint8_t* bytes)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of the bytes matters:
    // 10 02 00 00 (hex) gives 0x210, or 528.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}
} // namespace

MetadataBuffer SampleBankManager::ReadBankMetadata(const void* bytes, size_t size)
{
    MetadataBuffer buffer = AllocateMetadata(size);
    if (buffer == nullptr)
        return nullptr;
    // The buffer gets its own copy, so the caller keeps its bytes and may release them after the
    // call.
    std::memcpy(buffer.get(), bytes, size);
    return IsVerifiedMetadata(buffer, size) ? std::move(buffer) : nullptr;
}

MetadataBuffer SampleBankManager::LoadBankMetadataFile(const std::string& path, size_t& size)
{
    // Stays 0 on every failure; the real size is stored only once the buffer has been read and
    // verified.
    size = 0;
    BinaryFileRead file;
    if (!file.Open(path) || file.GetSize() < int64_t(kMinMetadataBytes)
        || file.GetSize() >= int64_t(FLATBUFFERS_MAX_BUFFER_SIZE))
        return nullptr;
    const size_t bytes = static_cast<size_t>(file.GetSize());
    MetadataBuffer buffer = AllocateMetadata(bytes);
    if (buffer == nullptr || !file.Read(buffer.get(), bytes) || !IsVerifiedMetadata(buffer, bytes))
        return nullptr;
    size = bytes;
    return buffer;
}

std::unique_ptr<SampleBankFlat> SampleBankManager::OpenVerifiedBank(const std::string& metadataPath,
                                                                    SampleBankFlat::CollectionPreload preload,
                                                                    const std::string& bankFolder)
{
    // The mutex has to be recursive: OpenBankMetadataFile already holds it when it calls this, and
    // a folder scan holds it around both.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return ReadVerifiedBank(metadataPath, preload, bankFolder);
}

// Takes no lock itself, so the caller must hold the mutex. Null means that the file could not be
// read or verified, or that the finished bank failed its validation; in that last case the bank is
// destroyed here.
std::unique_ptr<SampleBankFlat> SampleBankManager::ReadVerifiedBank(const std::string& metadataPath,
                                                                    SampleBankFlat::CollectionPreload preload,
                                                                    const std::string& bankFolder)
{
    size_t size = 0;
    MetadataBuffer buffer = LoadBankMetadataFile(metadataPath, size);
    if (buffer == nullptr)
        return nullptr;
    // By default the bank's folder is the one its metadata file lies in: /banks/a/ for /banks/a/x.
    // A given `bankFolder` replaces it.
    Poco::Path folder(metadataPath);
    folder.makeParent();
    if (!bankFolder.empty())
        folder = Poco::Path(bankFolder).makeDirectory();
    auto bank = std::make_unique<SampleBankFlat>(context, std::move(buffer), folder.toString(), false, preload);
    if (!bank->Validate())
        return nullptr;
    return bank;
}

bool SampleBankManager::OpenBankMetadataFile(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::unique_ptr<SampleBankFlat> bank = OpenVerifiedBank(path, SampleBankFlat::CollectionPreload::kAskLibrary);
    if (bank == nullptr)
        return false;
    // The key is worked out in its own statement because the next one moves the bank away, and the
    // order in which call arguments are evaluated is not fixed.
    const uint32_t key = MakeBankKey(bank->GetBankId());
    RegisterBank(key, std::move(bank));
    return true;
}

std::unique_ptr<SampleBankFlat> SampleBankManager::OpenBankFile(const std::string& path, const std::string& bankFolder)
{
    // The bank is not registered; it belongs to the caller alone.
    return OpenVerifiedBank(path, SampleBankFlat::CollectionPreload::kAskLibrary, bankFolder);
}

bool SampleBankManager::ScanBankFolder(const std::string& folder, const std::string& root)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Without a root the folder is its own boundary. Subfolders are later checked against this
    // same root, not against their parent.
    const std::string confinedTo = root.empty() ? folder : root;
    // Nothing there is no bank folder, and nothing to say.
    struct stat status;
    // lstat does not follow links, so a dangling link counts as present and is reported by
    // LeadsInside, while a missing folder returns false silently.
    if (::lstat(folder.c_str(), &status) != 0 || !LeadsInside(confinedTo, folder))
        return false;
    return ScanFolderInside(confinedTo, folder);
}

bool SampleBankManager::LeadsInside(const std::string& root, const std::string& path)
{
    Poco::Path resolved;
    if (ResolvePathInside(root, path, ClientPathAccess::Read, resolved))
        return true;
    // As the file-system service, the start reads nothing through a link that leads out.
    std::cerr << "Leaving " << path << " out of the sample banks: it leads outside " << root << " or nowhere"
              << std::endl;
    return false;
}

bool SampleBankManager::ScanFolderInside(const std::string& root, const std::string& folder)
{
    // Listed beneath the file system's root, so that a folder swapped for a link once it was
    // checked lists nothing outside.
    std::vector<ConfinedEntry> entries;
    if (!ListConfined(folder, entries))
        return false;
    for (const ConfinedEntry& entry : entries)
    {
        // What lies in a folder that leads inside does too, unless it is a link.
        if (entry.isLink && !LeadsInside(root, entry.path))
            continue;
        if (entry.isFolder)
        {
            // A subfolder that cannot be listed ends the whole scan with false, but banks
            // registered before that stay registered.
            if (!ScanFolderInside(root, entry.path))
                return false;
        }
        else if (entry.isFile && IsMetadataFileName(entry.name))
        {
            // The result is ignored on purpose of the loop: one unusable bank file is passed over
            // and the scan goes on.
            OpenBankMetadataFile(entry.path);
        }
    }
    return true;
}

// Reads the file twice: first the header, for the position where it ends and the number of PCM
// items, then the raw blocks from that position. The layout is reset at the start and may be
// partly filled on failure, so it is meaningful only after true.
bool SampleBankManager::ReadBankFileLayout(const std::string& path, BankFileLayout& layout)
{
    layout = BankFileLayout();
    int position = 0;
    int pcmItems = 0;
    {
        CodedStreamInput input;
        ObjectFileHeader header;
        if (!input.OpenFile(path) || !header.Read(input))
            return false;
        const int payloads = header.payload_info_size();
        // The first four payloads must match the names and order checked below; a fifth may be
        // present and is not examined.
        if (payloads != 4 && payloads != 5)
            return false;
        if (!header.CheckPayload(0, "Metadata", 0, 0, 1, 1) || !header.CheckPayload(1, "Precache", 0, 0, 1, 1)
            || !header.CheckPayload(2, "PCM", 0, 0, 1, 2) || !header.CheckPayload(3, "ObjectInfo", 0, 0, 1, 2))
            return false;
        position = input.GetPosition();
        pcmItems = header.payload_info(2).num_items();
    }

    BinaryFileRead file;
    if (!file.Open(path) || !file.Seek(position, 0))
        return false;
    const int64_t fileSize = file.GetSize();
    // Each block: a 32-bit size, then that many bytes, all inside the file.
    const auto readBlock = [&file, fileSize](int64_t& offset, uint32_t& size) {
        uint8_t bytes[4];
        if (!file.Read(bytes, sizeof bytes))
            return false;
        size = ReadLittleEndian32(bytes);
        // The offset is that of the data, just after the size word. For a size word of 528 at
        // position 100 it is 104, the file must reach at least 632, and the next size word is read
        // there. The 64-bit sum cannot overflow for any 32-bit size.
        offset = file.Tell();
        return offset + int64_t(size) <= fileSize && file.Seek(size, 1);
    };
    if (!readBlock(layout.metadataOffset, layout.metadataSize)
        || !readBlock(layout.precacheOffset, layout.precacheSize))
        return false;
    for (int i = 0; i < pcmItems; ++i)
    {
        int64_t offset = 0;
        uint32_t size = 0;
        if (!readBlock(offset, size))
            return false;
        // Offsets and sizes are parallel: the same index in both describes one PCM block.
        layout.pcmOffsets.push_back(offset);
        layout.pcmSizes.push_back(size);
    }
    return true;
}

bool SampleBankManager::CheckBankFile(const std::string& path)
{
    BankFileLayout layout;
    // Checks only the header and that the blocks fit in the file; the metadata itself is not
    // verified here.
    return ReadBankFileLayout(path, layout);
}

SampleBankFlat* SampleBankManager::OpenCompiledBankFile(const std::string& path, uint16_t bankNumber,
                                                        uint8_t vendorKind)
{
    BankFileLayout layout;
    if (!ReadBankFileLayout(path, layout))
        return nullptr;
    BinaryFileRead file;
    // The layout reader has made sure that this size fits in the file, which bounds the allocation
    // by the file's length.
    MetadataBuffer buffer = AllocateMetadata(layout.metadataSize);
    if (buffer == nullptr || !file.Open(path) || !file.Seek(layout.metadataOffset, 0)
        || !file.Read(buffer.get(), layout.metadataSize) || !IsVerifiedMetadata(buffer, layout.metadataSize))
        return nullptr;
    file.Close();

    auto bank = std::make_unique<SampleBankFlat>(context, std::move(buffer), path, true);
    // The bank gets its block positions before Validate runs. Unlike a bank from a folder, it was
    // given the path of the file itself.
    bank->SetMonolithicLayout(layout.precacheOffset, layout.precacheSize,
                              std::vector<int64_t>(layout.pcmOffsets.begin(), layout.pcmOffsets.end()),
                              std::vector<int64_t>(layout.pcmSizes.begin(), layout.pcmSizes.end()));
    if (!bank->Validate())
        return nullptr;
    // The identity comes from the arguments, and the bank and its registry key use the same one.
    // OpenBankMetadataFile instead takes the key from the bank's own id.
    const ObjectId bankId(vendorKind, kDataTypeSample, bankNumber, kBankIndex);
    bank->SetBankId(bankId);
    // Registration takes the ownership, so the plain pointer for the caller is fetched before the
    // move.
    SampleBankFlat* registered = bank.get();
    RegisterBank(MakeBankKey(bankId), std::move(bank));
    return registered;
}
} // namespace Corvane
