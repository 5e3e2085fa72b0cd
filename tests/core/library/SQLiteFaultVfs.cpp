/*
 * Registers a layer as SQLite's default file system that passes work on to the machine's own and
 * can make two things fail: opens of a main database answer busy a set number of times, and writes
 * report a full disk. Open puts a wrapper in front of the real file, and the method table finds
 * that file behind the wrapper to call the same method on it. The object must outlive the files
 * opened through it, as each points back to it.
 */
#include "SQLiteFaultVfs.h"

#include <stdexcept>

namespace LibraryTest {

// A file of the layer: the machine layer's file lies right behind it.
struct FaultFile
{
    // Must stay the first member: SQLite hands over a sqlite3_file pointer, and Of casts that same
    // address to the wrapper.
    sqlite3_file base;
    SQLiteFaultVfs* owner;

    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    static FaultFile& Of(sqlite3_file* file) { return *reinterpret_cast<FaultFile*>(file); }
    static sqlite3_file* RealOf(sqlite3_file* file) { return Of(file).Real(); }
};

namespace {

// Each method passes the call on to the machine layer's file, the same method of it.
template <auto Method>
struct Forward;

// Takes the result and argument types from the member pointer, so each slot gets a plain function
// of exactly its own signature.
template <typename Result, typename... Arguments, Result (*sqlite3_io_methods::*Method)(sqlite3_file*, Arguments...)>
struct Forward<Method>
{
    static Result Call(sqlite3_file* file, Arguments... arguments)
    {
        sqlite3_file* real = FaultFile::RealOf(file);
        return (real->pMethods->*Method)(real, arguments...);
    }
};

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    // Checked before the real write, so a refused write changes nothing in the file. Truncating
    // and syncing still go through.
    if (FaultFile::Of(file).owner->IsDiskFull())
        return SQLITE_FULL;
    return Forward<&sqlite3_io_methods::xWrite>::Call(file, buffer, amount, offset);
}

// The entries are positional and must keep the order of sqlite3_io_methods. The leading 3 is the
// interface version, which tells SQLite that the shared memory and fetch slots are there.
const sqlite3_io_methods kMethods = {
    3,
    Forward<&sqlite3_io_methods::xClose>::Call,
    Forward<&sqlite3_io_methods::xRead>::Call,
    Write,
    Forward<&sqlite3_io_methods::xTruncate>::Call,
    Forward<&sqlite3_io_methods::xSync>::Call,
    Forward<&sqlite3_io_methods::xFileSize>::Call,
    Forward<&sqlite3_io_methods::xLock>::Call,
    Forward<&sqlite3_io_methods::xUnlock>::Call,
    Forward<&sqlite3_io_methods::xCheckReservedLock>::Call,
    Forward<&sqlite3_io_methods::xFileControl>::Call,
    Forward<&sqlite3_io_methods::xSectorSize>::Call,
    Forward<&sqlite3_io_methods::xDeviceCharacteristics>::Call,
    Forward<&sqlite3_io_methods::xShmMap>::Call,
    Forward<&sqlite3_io_methods::xShmLock>::Call,
    Forward<&sqlite3_io_methods::xShmBarrier>::Call,
    Forward<&sqlite3_io_methods::xShmUnmap>::Call,
    Forward<&sqlite3_io_methods::xFetch>::Call,
    Forward<&sqlite3_io_methods::xUnfetch>::Call,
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
    // Null methods tell SQLite that there is nothing to close, which holds for the busy return
    // below.
    faulty.base.pMethods = nullptr;
    faulty.owner = &self;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        ++self.databaseOpens;
        int busy = self.busyOpens.load();
        // Takes one off the count without going below zero when threads open at once; a failed
        // exchange reloads busy and tries again. From 2, two opens are refused and the third goes
        // through.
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
    // Looked up before registering: afterwards the default would be this layer, and its calls
    // would lead back to itself.
    real = sqlite3_vfs_find(nullptr);
    if (real == nullptr)
        throw std::runtime_error("SQLite has no file layer");
    vfs = *real;
    // SQLite allocates this many bytes for a file, which gives Real its room behind the wrapper.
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
