/*
 * Keeps the loaded sample banks in a map keyed by vendor kind and bank number, and installs,
 * removes, preloads and looks them up. Where locks nest here, the user-bank mutex comes first,
 * then the context's write lock, then the manager's recursive mutex. Installation reads and caches
 * a bank before registering it. Preloading and file opening go through WorkOnBankUnlocked, which
 * notes the bank in bankInWork so that RemoveBank hands it over instead of deleting it.
 * Registration replaces a bank by way of RemoveBank, so listeners hear of both in the same way.
 */
#include "SampleBankManager.h"

#include "ConfinedFiles.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "PrecacheMemoryPool.h"
#include "ProductBase.h"
#include "SampleBankBase.h"
#include "SampleBankLibrary.h"
#include "ScopeGuard.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Corvane
{
SampleBankManager::SampleBankManager(EngineContext* owningContext) : context(owningContext)
{
}

// Banks go without notifying anyone: nothing may observe a manager that is going away.
SampleBankManager::~SampleBankManager()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    banks.clear();
}

void SampleBankManager::Initialize()
{
    const Poco::Path collections = FileSystem::GetInstance()->GetCollectionsPath();
    // Without a file-system root there is no collections folder to scan.
    if (collections.toString().empty())
        return;
    Poco::Path folder(collections);
    folder.makeDirectory();
    folder.pushDirectory("Sample");
    // The file-system root, not the scanned folder, is the boundary, so links to other places
    // inside the root are still followed.
    ScanBankFolder(folder.toString(), FileSystem::GetInstance()->GetRootPath().toString(Poco::Path::PATH_UNIX));
}

// ---- installing ----

bool SampleBankManager::IsUserBankId(const ObjectId& id)
{
    return id == ObjectId(kVendorUser, kDataTypeSample, id.GetBankNumber(), kBankIndex);
}

bool SampleBankManager::InstallUserBank(const std::string& idBytes)
{
    // copyFrom takes no length and reads 16 bytes, so the size has to be proved before it runs.
    if (idBytes.size() != ObjectId::kSize)
        return false;
    Poco::UUID uuid;
    uuid.copyFrom(idBytes.data());
    const ObjectId id(uuid);
    const Poco::Path collections = FileSystem::GetInstance()->GetCollectionsPath();
    if (!IsUserBankId(id) || collections.toString().empty())
        return false;
    const std::lock_guard<std::mutex> userBank(userBankMutex);
    if (!InstallBankFromFolder(MakeObjectIdFolder(collections.toString(), id), id))
        return false;
    SampleBankLibrary* library = SampleBankLibrary::Get();
    return library == nullptr || library->UserBankInstalled(*this, id);
}

bool SampleBankManager::RemoveUserBank(const std::string& idBytes)
{
    if (idBytes.size() != ObjectId::kSize)
        return false;
    Poco::UUID uuid;
    uuid.copyFrom(idBytes.data());
    const ObjectId id(uuid);
    const Poco::Path collections = FileSystem::GetInstance()->GetCollectionsPath();
    if (!IsUserBankId(id))
        return false;

    // Held to the end, so that no installation slips in between the library forgetting the bank
    // and its files being deleted.
    const std::lock_guard<std::mutex> userBank(userBankMutex);
    // The library's records of a bank that is gone would list multisamples nobody can play;
    // they are found by the bank, so they go first, and the bank stays when they cannot.
    if (SampleBankLibrary* library = SampleBankLibrary::Get())
        if (!library->UserBankRemoving(context, id))
            return false;
    bool removed = true;
    {
        // Context before manager, the same order as in registration. The block ends ahead of the
        // last library call, which must run with both released.
        ContextWriteLock writeLock(context);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        RemoveBank(MakeBankKey(id));
        // A folder that is already gone (ENOENT) counts as removed, so a repeated removal
        // succeeds. Without a collections path nothing is deleted and removed stays true.
        if (!collections.toString().empty())
        {
            // Through the collections folder as opened beneath the root.
            removed = RemoveConfined(MakeObjectIdFolder(collections.toString(), id), true) || errno == ENOENT;
        }
    }
    if (SampleBankLibrary* library = SampleBankLibrary::Get())
        library->UserBankRemoved(context, id);
    return removed;
}

bool SampleBankManager::InstallBankFromFolder(const std::string& folder, const ObjectId& bankId)
{
    Poco::Path metadataPath(folder);
    // Made a directory first: on a path ending in a plain name, setFileName would replace that
    // name instead of adding the file below it.
    metadataPath.makeDirectory();
    metadataPath.setFileName(bankId.ToText());

    // The bank is read, checked and cached before the context is locked: nobody reaches it
    // until it is registered, and every other request goes on meanwhile. The installer
    // registers the collection with preload on, so the start data comes from the bank's
    // precache.
    std::unique_ptr<SampleBankFlat> bank =
        ReadVerifiedBank(metadataPath.toString(), SampleBankFlat::CollectionPreload::kMarked);
    // Vendor kind and bank number must agree with the request. From here on each early return
    // drops the new bank, while the one registered under the key stays.
    if (bank == nullptr || MakeBankKey(bank->GetBankId()) != MakeBankKey(bankId))
        return false;
    const uint32_t slots = bank->GetPcmFileSlotCount();
    for (uint32_t i = 0; i < slots; ++i)
        if (bank->OpenPcmFile(static_cast<int>(i)) == -1)
            return false;
    if (bank->UsesPrecache())
    {
        // Takes the context's write lock only around its pieces of the pool.
        const std::atomic<bool> notCancelled{false};
        if (!bank->LoadPrecache(nullptr, notCancelled))
            return false;
    }

    // RegisterBank may delete the replaced bank, and lookups such as GetBank rely on the context's
    // lock alone to keep their pointer valid.
    ContextWriteLock writeLock(context);
    RegisterBank(MakeBankKey(bankId), std::move(bank));
    return true;
}

uint32_t SampleBankManager::GetUserSampleBankMemory()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int64_t reserved = 0;
    if (!PreloadsSampleData())
    {
        for (const auto& entry : banks)
        {
            const ObjectId& id = entry.second->GetBankId();
            if (id.GetVendorKind() != kVendorUser && IsCollectionPreloaded(id))
                reserved += GetPrecacheSize(entry.second.get());
        }
    }
    PrecacheMemoryPool* pool = context != nullptr ? context->GetPrecacheMemoryPool() : nullptr;
    const int64_t usable = pool != nullptr ? pool->GetUsableBytes() : 0;
    // Signed 64-bit arithmetic lets a shortage go negative and end as 0 instead of wrapping. With
    // nothing reserved, 10000000 usable bytes leave 8000000, while 1500000 give -500000, hence 0.
    const int64_t left = usable - reserved - kUserMemoryReserveBytes;
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// ---- registration ----

bool SampleBankManager::LoadBank(uint16_t bankNumber, uint8_t vendorKind)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    SampleBankLibrary* library = SampleBankLibrary::Get();
    if (library == nullptr)
        return false;
    const std::string path = library->GetFilePath(ObjectId(vendorKind, kDataTypeSample, bankNumber, kBankIndex));
    return !path.empty() && OpenBankMetadataFile(path);
}

// The mutex spans both steps, so its other users never find the key empty in between. Listeners
// do: on a replacement both notifications come before the new bank is in the map. A key that was
// free sends none.
void SampleBankManager::RegisterBank(uint32_t key, std::unique_ptr<SampleBankBase> bank)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    RemoveBank(key);
    banks[key] = std::move(bank);
}

// The bank leaves the map before the first notification: a listener that looks up the key then
// gets null, though the bank object still exists. An unknown key returns without telling anyone.
void SampleBankManager::RemoveBank(uint32_t key)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = banks.find(key);
    if (found == banks.end())
        return;
    std::unique_ptr<SampleBankBase> bank = std::move(found->second);
    banks.erase(found);
    const Poco::UUID bankId = BankIdOfKey(key).ToUuid();
    Dispatch(true, bankId);
    // A bank that is being loaded goes once its load has ended.
    if (bank.get() == bankInWork)
        removedBankInWork = std::move(bank);
    // Does nothing when the bank was handed over above. One slot is enough for that, since a
    // single bank is in work at a time and it leaves the map just once.
    bank.reset();
    Dispatch(false, bankId);
}

// ---- lookup ----

ObjectId SampleBankManager::BankIdOfKey(uint32_t key)
{
    return ObjectId(static_cast<uint8_t>(key >> 16), kDataTypeSample, static_cast<uint16_t>(key & 0xFFFF), kBankIndex);
}

// Drops all but vendor kind and bank number, so ids that differ only in data type or index share a
// key. Vendor kind 3 with bank 0x0102 becomes 0x030102, which BankIdOfKey splits again, filling in
// the type and index of a bank id.
uint32_t SampleBankManager::MakeBankKey(const ObjectId& bankId)
{
    return (uint32_t(bankId.GetVendorKind()) << 16) | bankId.GetBankNumber();
}

ObjectId SampleBankManager::GetSampleBankId(const Poco::UUID& object)
{
    if (IsTavuVendorUuid(object))
        return ObjectId(object);
    std::vector<std::string> references;
    SampleBankLibrary* library = SampleBankLibrary::Get();
    // Exactly one reference is required; none or several lead to the default id. The entry holds
    // raw UUID bytes, of which copyFrom takes the first 16, so a shorter one is refused too.
    if (library != nullptr && library->FindRecordReferences(object, references) && references.size() == 1
        && references[0].size() >= ObjectId::kSize)
    {
        Poco::UUID referenced;
        referenced.copyFrom(references[0].data());
        return ObjectId(referenced);
    }
    return ObjectId();
}

SampleBankBase* SampleBankManager::FindBank(const Poco::UUID& object)
{
    return GetBank(MakeBankKey(GetSampleBankId(object)));
}

// Takes no lock: the caller holds the context's lock or the mutex while it uses the pointer, or
// has the bank marked as bankInWork.
SampleBankBase* SampleBankManager::GetBank(uint32_t key)
{
    auto found = banks.find(key);
    return found != banks.end() ? found->second.get() : nullptr;
}

std::vector<uint32_t> SampleBankManager::GetBankKeys()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::vector<uint32_t> keys;
    for (const auto& entry : banks)
        keys.push_back(entry.first);
    return keys;
}

// precacheSize is written only when a file with the precache tail is met, so the caller sets it
// beforehand. A folder that cannot be listed returns 0 and leaves it alone.
uint64_t SampleBankManager::MeasureCollectionFiles(const ObjectId& bankId, uint32_t& precacheSize)
{
    const std::string collections = FileSystem::GetInstance()->GetCollectionsPath().toString();
    if (collections.empty())
        return 0;
    const Poco::Path folder(MakeObjectIdFolder(collections, bankId));
    // Characters 13-35 of the precache file's name; vendor kind and byte 5 lie before them.
    const std::string precacheTail =
        ObjectId(kVendorTavu, kDataTypeMonolithicPcm, bankId.GetBankNumber(), kPrecacheIndex).ToText().substr(13);
    // Listed from the folder as opened beneath the root: a bank folder that leads out of it
    // is refused, and nothing there is measured or read.
    const OwnedDescriptor held = OpenConfinedFolder(folder.toString());
    std::vector<std::string> names;
    if (!held.IsOpen() || !ReadFolderNames(held.Get(), names))
        return 0;
    uint64_t total = 0;
    for (const std::string& name : names)
    {
        const std::string path = Poco::Path(folder, name).toString();
        struct stat status;
        // This look does not follow links, so a link is recognised and must first get past
        // StatConfined; S_ISREG then drops folders and other special entries.
        if (::fstatat(held.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || (S_ISLNK(status.st_mode) && !StatConfined(path, status)) || !S_ISREG(status.st_mode))
            continue;
        total += uint64_t(status.st_size);
        if (name.size() >= precacheTail.size()
            && name.compare(name.size() - precacheTail.size(), precacheTail.size(), precacheTail) == 0)
            precacheSize = SampleBankBase::ReadMonolithicPcmDataSize(path);
    }
    return total;
}

// ---- precache and PCM files ----

bool SampleBankManager::PreloadsSampleData() const
{
    ProductBase* product = ProductBase::GetProduct();
    return product == nullptr || product->PreloadsSampleData(context);
}

bool SampleBankManager::IsCollectionPreloaded(const ObjectId& bankId)
{
    SampleBankLibrary* library = SampleBankLibrary::Get();
    return library != nullptr && library->IsCollectionPreloaded(bankId);
}

uint32_t SampleBankManager::GetPrecacheSize(SampleBankBase* bank) const
{
    // Banks of other kinds have no precache.
    const auto* flat = dynamic_cast<const SampleBankFlat*>(bank);
    return flat != nullptr ? flat->GetPrecacheSize() : 0;
}

uint32_t SampleBankManager::GetPendingPreloadSize()
{
    if (!PreloadsSampleData())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    uint32_t total = 0;
    for (const auto& entry : banks)
        if (IsCollectionPreloaded(entry.second->GetBankId()) && !entry.second->IsPrecacheLoaded())
            total += GetPrecacheSize(entry.second.get());
    return total;
}

uint32_t SampleBankManager::GetBankPrecacheSize(const Poco::UUID& object)
{
    if (!PreloadsSampleData())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    SampleBankBase* bank = FindBank(object);
    return bank != nullptr ? GetPrecacheSize(bank) : 0;
}

// Tested once earlier work has ended, so a precache that another caller has just loaded is not
// loaded again.
bool SampleBankManager::IsPreloadPending(SampleBankBase& bank)
{
    return IsCollectionPreloaded(bank.GetBankId()) && !bank.IsPrecacheLoaded()
           && dynamic_cast<SampleBankFlat*>(&bank) != nullptr;
}

bool SampleBankManager::WorkOnBankUnlocked(uint32_t key, const std::function<bool(SampleBankBase&)>& accept,
                                           const std::function<void(SampleBankBase&)>& work)
{
    // Held until the guard below has run, so bankInWork has one user at a time. It is not
    // recursive: work must not call this method again.
    const std::lock_guard<std::mutex> serial(unlockedWorkMutex);
    SampleBankBase* bank = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        bank = GetBank(key);
        if (bank == nullptr || !accept(*bank))
            return false;
        bankInWork = bank;
    }
    // Also when the work throws: the bank leaves the work, and goes when it was removed
    // meanwhile, under the context's write lock as every removed bank.
    const ScopeGuard end([this] {
        std::unique_ptr<SampleBankBase> removed;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            bankInWork = nullptr;
            removed = std::move(removedBankInWork);
        }
        if (removed)
        {
            // The mutex is free by now. Waiting for the context while holding it could deadlock
            // with a registration, which holds the context's lock and waits for the mutex.
            ContextWriteLock writeLock(context);
            removed.reset();
        }
    });
    work(*bank);
    return true;
}

void SampleBankManager::PreloadBanks(ProgressItem* progress, const std::atomic<bool>& cancel)
{
    if (!PreloadsSampleData())
        return;
    for (const uint32_t key : GetBankKeys())
    {
        const bool worked = WorkOnBankUnlocked(key, IsPreloadPending,
                                               [&](SampleBankBase& bank) { bank.LoadPrecache(progress, cancel); });
        // The flag is read only after a bank was worked on; a key that is gone or not pending is
        // passed over.
        if (worked && cancel.load())
            return;
    }
}

bool SampleBankManager::PreloadBank(const Poco::UUID& object, ProgressItem* progress, const std::atomic<bool>& cancel)
{
    if (!PreloadsSampleData())
        return false;
    // Stays false when the bank is missing or not pending, since the work then never runs.
    bool loaded = false;
    WorkOnBankUnlocked(MakeBankKey(GetSampleBankId(object)), IsPreloadPending,
                       [&](SampleBankBase& bank) { loaded = bank.LoadPrecache(progress, cancel); });
    return loaded;
}

uint32_t SampleBankManager::CountPcmFileHandles()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    uint32_t count = 0;
    for (const auto& entry : banks)
        count += entry.second->GetPcmFileSlotCount();
    return count;
}

void SampleBankManager::OpenAllPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel)
{
    for (const uint32_t key : GetBankKeys())
    {
        const bool worked = WorkOnBankUnlocked(
            key, [](SampleBankBase&) { return true; },
            [&](SampleBankBase& bank) { bank.OpenPcmFiles(progress, step, cancel); });
        if (worked && cancel.load())
            return;
    }
}

// ---- listeners ----

void SampleBankManager::AddListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    // A listener added twice is stored and told once. One added during a dispatch lands past the
    // count fixed there and is first told by a later dispatch.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SampleBankManager::RemoveListener(Listener* listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    // Erasing during a dispatch would shift the entries under its index: if the first of three
    // removed itself, the second would move to 0 and be skipped.
    if (dispatchDepth > 0)
    {
        *found = nullptr;
        listenersBlanked = true;
    }
    else
    {
        listeners.erase(found);
    }
}

void SampleBankManager::Dispatch(bool aboutToChange, const Poco::UUID& bankId)
{
    std::unique_lock<std::mutex> lock(listenerMutex);
    ++dispatchDepth;
    // An index and a fixed count stay usable when a listener adds another and the vector
    // reallocates; iterators would not.
    const size_t count = listeners.size();
    for (size_t i = 0; i < count; ++i)
    {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        // Released for the call because the mutex is not recursive and a listener may add or
        // remove listeners from inside it.
        lock.unlock();
        if (aboutToChange)
            listener->BankAboutToChange(this, bankId);
        else
            listener->BankChanged(this, bankId);
        lock.lock();
    }
    --dispatchDepth;
    // A listener can set off a nested dispatch, so blanked entries are swept only when the
    // outermost one ends and no loop still depends on their positions.
    if (dispatchDepth == 0 && listenersBlanked)
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        listenersBlanked = false;
    }
}
} // namespace Corvane
