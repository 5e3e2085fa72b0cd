#pragma once

#include "ObjectId.h"
#include "SampleBankFlat.h"

#include <Poco/UUID.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{
class EngineContext;
class ProgressItem;
class SampleBankBase;

// Owns every sample bank that the engine's server side has loaded, keyed by
// (vendor kind << 16 | bank number) and walked in key order. Registration and removal
// run under the engine context's write lock; FindBank and GetSampleBankId take no lock
// of the manager, since the engine calls them under the context lock.
//
// Preloading and opening PCM files take the context's write lock piece by piece, while
// registrations hold it when they come for the manager's lock: so these work on one bank
// at a time with the manager's lock released, and a bank removed meanwhile is deleted
// only when that work has ended. They are called without the context's write lock.
class SampleBankManager
{
public:
    // Told around the removal or replacement of a bank, with the manager's lock held: a
    // listener must not wait for a thread that needs the manager.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void BankAboutToChange(SampleBankManager* /*manager*/, const Poco::UUID& /*bankId*/) {}
        virtual void BankChanged(SampleBankManager* /*manager*/, const Poco::UUID& /*bankId*/) {}
    };

    // Where a monolithic bank file's payloads lie.
    struct BankFileLayout
    {
        int64_t metadataOffset = 0;
        uint32_t metadataSize = 0;
        int64_t precacheOffset = 0;
        uint32_t precacheSize = 0;
        std::vector<int64_t> pcmOffsets;
        std::vector<uint32_t> pcmSizes;
    };

    // Room for the engine's own start data that the user bank may not take.
    static constexpr int64_t kUserMemoryReserveBytes = 2000000;

    explicit SampleBankManager(EngineContext* context);
    // Deletes every bank without telling the listeners.
    virtual ~SampleBankManager();

    SampleBankManager(const SampleBankManager&) = delete;
    SampleBankManager& operator=(const SampleBankManager&) = delete;

    // Loads every bank found below the collections folder's "Sample" folder.
    void Initialize();

    // ---- installing the user bank (the object server's install service) ----

    // Installs the bank whose files were uploaded into its collection folder below the
    // collections path. idBytes is the request's 16-byte bank id; only a user bank id
    // (vendor kind User, object type 1, index -1) is accepted. The metadata is verified
    // and read, the bank validated, its PCM files opened and its start data cached, all
    // before the context's write lock is taken; only then does it replace the bank
    // registered under its key. False on any failure, and the bank registered before stays;
    // but for a sound library that could not record the new bank's multisamples: that bank
    // is installed, and the library's next start records them.
    bool InstallUserBank(const std::string& idBytes);
    // Removes the user bank named by idBytes and deletes its collection folder. True when
    // afterwards neither the bank nor its folder exists. A sound library that cannot forget
    // the bank's multisamples keeps it, folder and all.
    bool RemoveUserBank(const std::string& idBytes);
    // The same steps over any folder, for a bank whose own metadata must name bankId.
    bool InstallBankFromFolder(const std::string& folder, const ObjectId& bankId);
    // Bytes of the precache memory pool that the user bank may fill.
    uint32_t GetUserSampleBankMemory();

    static bool IsUserBankId(const ObjectId& id);

    // ---- registration ----

    // Opens the bank's metadata file at the sound library's path for its id.
    bool LoadBank(uint16_t bankNumber, uint8_t vendorKind);
    // Stores the bank under key, first removing (with both notifications) any bank there.
    void RegisterBank(uint32_t key, std::unique_ptr<SampleBankBase> bank);
    void RemoveBank(uint32_t key);

    // ---- lookup ----

    // A maker-form UUID is its own bank id; else the bank its sound-database record
    // refers to; else the default id (vendor kind 0, bank 0).
    static ObjectId GetSampleBankId(const Poco::UUID& object);
    SampleBankBase* FindBank(const Poco::UUID& object);
    // The bank registered under key, or null.
    SampleBankBase* GetBank(uint32_t key);
    std::vector<uint32_t> GetBankKeys();
    // The sizes of the files directly in the bank's collection folder; the precache
    // file's data size goes to precacheSize.
    static uint64_t MeasureCollectionFiles(const ObjectId& bankId, uint32_t& precacheSize);
    static uint32_t MakeBankKey(const ObjectId& bankId);

    // ---- precache and PCM files ----

    // Bytes of precache still to load for the collections marked for preloading.
    uint32_t GetPendingPreloadSize();
    uint32_t GetBankPrecacheSize(const Poco::UUID& object);
    void PreloadBanks(ProgressItem* progress, const std::atomic<bool>& cancel);
    // Loads the precache of the bank that holds the object (a collection's own id names
    // its bank) when its collection is marked for preload and the precache is not loaded
    // yet. True when it was loaded here.
    bool PreloadBank(const Poco::UUID& object, ProgressItem* progress, const std::atomic<bool>& cancel);
    uint32_t CountPcmFileHandles();
    void OpenAllPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel);

    // ---- listeners ----

    void AddListener(Listener* listener);
    void RemoveListener(Listener* listener);

    // ---- reading compiled banks ----

    // Walks the folder, opening every file named like a bank metadata file. False when
    // the walk ended on an error. Folders and metadata files that are links leading
    // outside root (by default the folder itself) are left out, each with a line on the
    // standard error; a folder that leads outside is not walked at all.
    bool ScanBankFolder(const std::string& folder, const std::string& root = std::string());
    // Folder mode: reads, validates and registers the bank under its own id's key.
    bool OpenBankMetadataFile(const std::string& path);
    // Folder mode, neither registered nor owned by the manager; null unless it validates.
    // Its sample files lie in bankFolder, by default the metadata file's folder.
    std::unique_ptr<SampleBankFlat> OpenBankFile(const std::string& path,
                                                 const std::string& bankFolder = std::string());
    // Monolithic mode (an exported bank file): registered under the given numbers, which
    // win over the metadata's. The registered bank, or null.
    SampleBankFlat* OpenCompiledBankFile(const std::string& path, uint16_t bankNumber, uint8_t vendorKind);

    // Reads and verifies a metadata file; null when it cannot be read or does not verify.
    static MetadataBuffer LoadBankMetadataFile(const std::string& path, size_t& size);
    // Verified metadata from size bytes of a buffer.
    static MetadataBuffer ReadBankMetadata(const void* bytes, size_t size);
    static bool ReadBankFileLayout(const std::string& path, BankFileLayout& layout);
    static bool CheckBankFile(const std::string& path);

private:
    bool PreloadsSampleData() const;
    uint32_t GetPrecacheSize(SampleBankBase* bank) const;
    // A flat bank of a collection marked for preload whose precache is not loaded.
    static bool IsPreloadPending(SampleBankBase& bank);
    // Runs work on the bank under key, when accept takes it, with the manager's lock
    // released. False when no bank was worked on.
    bool WorkOnBankUnlocked(uint32_t key, const std::function<bool(SampleBankBase&)>& accept,
                            const std::function<void(SampleBankBase&)>& work);
    static bool IsCollectionPreloaded(const ObjectId& bankId);
    static ObjectId BankIdOfKey(uint32_t key);
    void Dispatch(bool aboutToChange, const Poco::UUID& bankId);
    std::unique_ptr<SampleBankFlat> OpenVerifiedBank(const std::string& metadataPath,
                                                     SampleBankFlat::CollectionPreload preload,
                                                     const std::string& bankFolder = std::string());
    // With the manager's lock held.
    bool ScanFolderInside(const std::string& root, const std::string& folder);
    // True when path leads to a place inside root; says why on the standard error otherwise.
    static bool LeadsInside(const std::string& root, const std::string& path);
    // The same without the manager's lock, for a bank that nobody else sees until it is
    // registered.
    std::unique_ptr<SampleBankFlat> ReadVerifiedBank(const std::string& metadataPath,
                                                     SampleBankFlat::CollectionPreload preload,
                                                     const std::string& bankFolder = std::string());

    EngineContext* context;
    std::recursive_mutex mutex; // guards the map and every load, registration and preload
    // One user-bank installation or removal at a time, the library's part included: the
    // library reads the bank installed without the manager's lock.
    std::mutex userBankMutex;
    std::map<uint32_t, std::unique_ptr<SampleBankBase>> banks;
    // One bank is worked on without the lock at a time; guarded by mutex, as is the bank
    // handed over when it is removed during that work.
    std::mutex unlockedWorkMutex;
    SampleBankBase* bankInWork = nullptr;
    std::unique_ptr<SampleBankBase> removedBankInWork;

    std::mutex listenerMutex;
    std::vector<Listener*> listeners;
    int dispatchDepth = 0;
    bool listenersBlanked = false;
};
} // namespace Corvane
