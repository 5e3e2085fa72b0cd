#include "SQLiteFaultVfs.h"

#include <stdexcept>

namespace LibraryTest {

// A file of the layer: the machine layer's file lies right behind it.
struct FaultFile
{
    sqlite3_file base;
    SQLiteFaultVfs* owner;

    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    static FaultFile& Of(sqlite3_file* file) { return *reinterpret_cast<FaultFile*>(file); }
    static sqlite3_file* RealOf(sqlite3_file* file) { return Of(file).Real(); }
};

namespace {

int Close(sqlite3_file* file)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xClose(real);
}
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (FaultFile::Of(file).owner->IsDiskFull())
        return SQLITE_FULL;
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xWrite(real, buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xTruncate(real, size);
}
int Sync(sqlite3_file* file, int flags)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xSync(real, flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xFileSize(real, size);
}
int Lock(sqlite3_file* file, int level)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xLock(real, level);
}
int Unlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xUnlock(real, level);
}
int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xCheckReservedLock(real, reserved);
}
int FileControl(sqlite3_file* file, int op, void* argument)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xFileControl(real, op, argument);
}
int SectorSize(sqlite3_file* file)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xSectorSize(real);
}
int DeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xShmMap(real, region, size, extend, memory);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xShmLock(real, offset, count, flags);
}
void ShmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    real->pMethods->xShmBarrier(real);
}
int ShmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xFetch(real, offset, amount, pointer);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
{
    sqlite3_file* real = FaultFile::RealOf(file);
    return real->pMethods->xUnfetch(real, offset, pointer);
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

} // namespace

SQLiteFaultVfs& SQLiteFaultVfs::Of(sqlite3_vfs* vfs)
{
    return *static_cast<SQLiteFaultVfs*>(vfs->pAppData);
}

int SQLiteFaultVfs::Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    SQLiteFaultVfs& self = Of(vfs);
    FaultFile& faulty = FaultFile::Of(file);
    faulty.base.pMethods = nullptr;
    faulty.owner = &self;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        ++self.databaseOpens;
        int busy = self.busyOpens.load();
        while (busy > 0 && !self.busyOpens.compare_exchange_weak(busy, busy - 1)) {
        }
        if (busy > 0)
            return SQLITE_BUSY;
    }
    sqlite3_file* real = faulty.Real();
    real->pMethods = nullptr;
    const int result = self.real->xOpen(self.real, name, real, flags, outFlags);
    // SQLite closes a file whose methods are set, also after a failed open.
    if (real->pMethods != nullptr) {
        if (real->pMethods->iVersion < 3)
            throw std::logic_error("the machine's SQLite file layer lacks shared memory");
        faulty.base.pMethods = &kMethods;
    }
    return result;
}

SQLiteFaultVfs::SQLiteFaultVfs()
{
    real = sqlite3_vfs_find(nullptr);
    if (real == nullptr)
        throw std::runtime_error("SQLite has no file layer");
    vfs = *real;
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real->szOsFile;
    vfs.pNext = nullptr;
    vfs.zName = "corvane-test-faults";
    vfs.pAppData = this;
    vfs.xOpen = &SQLiteFaultVfs::Open;
    vfs.xDelete = [](sqlite3_vfs* self, const char* name, int syncDirectory) {
        return Of(self).real->xDelete(Of(self).real, name, syncDirectory);
    };
    vfs.xAccess = [](sqlite3_vfs* self, const char* name, int flags, int* result) {
        return Of(self).real->xAccess(Of(self).real, name, flags, result);
    };
    vfs.xFullPathname = [](sqlite3_vfs* self, const char* name, int size, char* out) {
        return Of(self).real->xFullPathname(Of(self).real, name, size, out);
    };
    // The other entries are the machine layer's own: they take no file and use no state.
    sqlite3_vfs_register(&vfs, 1);
}

SQLiteFaultVfs::~SQLiteFaultVfs()
{
    sqlite3_vfs_unregister(&vfs);
}

} // namespace LibraryTest
