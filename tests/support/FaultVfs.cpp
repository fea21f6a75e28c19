/*
 * Puts a thin layer between SQLite and its default VFS to slow syncs and fail writes on demand.
 * The constructor finds the default VFS, then registers its own table of function pointers as the
 * new default; a file opened through it pairs a shim with a real file. Calls go from SQLite to a
 * static function in Methods, which forwards to the real file or the real VFS. Write, truncate and
 * sync first consult atomics of the current instance, so a test can change them while another
 * thread uses the database.
 */
#include "support/FaultVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace vexa::test {

// SQLite's callbacks are plain functions, and they reach the instance's settings and the real VFS
// through this pointer. It must stay set as long as a file opened through the shim is in use.
FaultVfs* FaultVfs::_current = nullptr;

// The file as SQLite sees it: our methods, followed in the same allocation by the real file.
namespace {
// base has to stay first: SQLite holds a sqlite3_file pointer, and real() casts that same address
// back to ShimFile.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
};
} // namespace

struct FaultVfs::Methods {
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }
    static sqlite3_vfs* root() { return _current->_root; }
    static int refused()
    {
        // Read once, so the code counted and the code returned are the same even if refuseWrites()
        // runs on another thread meanwhile.
        const int code = _current->_refuse.load();
        if (code != 0)
            ++_current->_refusals;
        return code;
    }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset)
    {
        return real(f)->pMethods->xRead(real(f), buf, amount, offset);
    }
    static int write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset)
    {
        if (const int code = refused())
            return code;
        return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size)
    {
        if (const int code = refused())
            return code;
        return real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file* f, int flags)
    {
        // The order is count, wait, then refuse. With a delay of 20000 and SQLITE_FULL set, one
        // call adds 1 to syncs(), sleeps 20 ms, adds 1 to refusals() and returns SQLITE_FULL
        // without touching the real file.
        ++_current->_syncs;
        if (const long long us = _current->_syncDelayUs.load(); us > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(us));
        if (const int code = refused())
            return code;
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int checkReservedLock(sqlite3_file* f, int* out)
    {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int fileControl(sqlite3_file* f, int op, void* arg)
    {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int deviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
    {
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags)
    {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
    static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
    {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
    {
        return real(f)->pMethods->xUnfetch(real(f), offset, p);
    }

    static const sqlite3_io_methods* io()
    {
        // Filled by position, so the order must match sqlite3_io_methods. Version 3 announces that
        // the shared-memory and fetch entries are present. The table is static because open files
        // keep a pointer to it.
        static const sqlite3_io_methods methods = {
            3,
            &close,
            &read,
            &write,
            &truncate,
            &sync,
            &fileSize,
            &lock,
            &unlock,
            &checkReservedLock,
            &fileControl,
            &sectorSize,
            &deviceCharacteristics,
            &shmMap,
            &shmLock,
            &shmBarrier,
            &shmUnmap,
            &fetch,
            &unfetch,
        };
        return &methods;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* shim = reinterpret_cast<ShimFile*>(f);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        const int rc = root()->xOpen(root(), name, shim->real, flags, outFlags);
        // SQLite closes a file only if pMethods is set, so a null here after a failed open keeps
        // close() from running on a real file that was never opened.
        shim->base.pMethods = (rc == SQLITE_OK && shim->real->pMethods) ? io() : nullptr;
        return rc;
    }
    // Deletes go through even while refuseWrites() is in force; only write, truncate and sync are
    // refused.
    static int remove(sqlite3_vfs*, const char* name, int syncDir) { return root()->xDelete(root(), name, syncDir); }
    static int access(sqlite3_vfs*, const char* name, int flags, int* out)
    {
        return root()->xAccess(root(), name, flags, out);
    }
    static int fullPathname(sqlite3_vfs*, const char* name, int n, char* out)
    {
        return root()->xFullPathname(root(), name, n, out);
    }
    static void* dlOpen(sqlite3_vfs*, const char* name) { return root()->xDlOpen(root(), name); }
    static void dlError(sqlite3_vfs*, int n, char* out) { root()->xDlError(root(), n, out); }
    static void (*dlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
    {
        return root()->xDlSym(root(), handle, symbol);
    }
    static void dlClose(sqlite3_vfs*, void* handle) { root()->xDlClose(root(), handle); }
    static int randomness(sqlite3_vfs*, int n, char* out) { return root()->xRandomness(root(), n, out); }
    static int sleep(sqlite3_vfs*, int us) { return root()->xSleep(root(), us); }
    static int currentTime(sqlite3_vfs*, double* out) { return root()->xCurrentTime(root(), out); }
    static int lastError(sqlite3_vfs*, int n, char* out) { return root()->xGetLastError(root(), n, out); }
    static int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return root()->xCurrentTimeInt64(root(), out); }
};

FaultVfs::FaultVfs()
{
    if (_current)
        throw std::logic_error("one FaultVfs at a time");
    sqlite3_initialize();
    // Must come before the registration below, or the lookup would return the shim and its calls
    // would forward to themselves.
    _root = sqlite3_vfs_find(nullptr);
    if (!_root)
        throw std::runtime_error("no default SQLite VFS");
    _current = this;
    _vfs = new sqlite3_vfs;
    std::memset(_vfs, 0, sizeof *_vfs);
    _vfs->iVersion = 2;
    // SQLite allocates this many bytes per file, and open() places the real file right behind the
    // shim. On a 64-bit platform ShimFile is two pointers, 16 bytes, so a real size of 120 would
    // give 136.
    _vfs->szOsFile = static_cast<int>(sizeof(ShimFile)) + _root->szOsFile;
    _vfs->mxPathname = _root->mxPathname;
    _vfs->zName = "vexa_fault";
    _vfs->xOpen = &Methods::open;
    _vfs->xDelete = &Methods::remove;
    _vfs->xAccess = &Methods::access;
    _vfs->xFullPathname = &Methods::fullPathname;
    _vfs->xDlOpen = &Methods::dlOpen;
    _vfs->xDlError = &Methods::dlError;
    _vfs->xDlSym = &Methods::dlSym;
    _vfs->xDlClose = &Methods::dlClose;
    _vfs->xRandomness = &Methods::randomness;
    _vfs->xSleep = &Methods::sleep;
    _vfs->xCurrentTime = &Methods::currentTime;
    _vfs->xGetLastError = &Methods::lastError;
    _vfs->xCurrentTimeInt64 = &Methods::currentTimeInt64;
    sqlite3_vfs_register(_vfs, 1);
}

FaultVfs::~FaultVfs()
{
    // Connections opened through it must be closed first (their databases destroyed).
    sqlite3_vfs_unregister(_vfs);
    // Registering a VFS that is already known just makes it the default again, so later
    // connections go straight to the platform's one.
    sqlite3_vfs_register(_root, 1);
    delete _vfs;
    _current = nullptr;
}

} // namespace vexa::test
