#pragma once

#include <atomic>
#include <chrono>

struct sqlite3_vfs;

namespace vexa::test {

// A SQLite VFS over the platform's default one that delays every sync and can refuse every write,
// as a slow disk, a full disk or a read-only one does to a database that is already open. While an
// instance lives it is the default VFS, so every connection opened meanwhile goes through it (the
// application's code is unchanged). One instance at a time.
class FaultVfs {
public:
    FaultVfs();
    ~FaultVfs();
    FaultVfs(const FaultVfs&) = delete;
    FaultVfs& operator=(const FaultVfs&) = delete;

    // Every xSync sleeps this long first (the spinning disk: 10-30 ms; a network share: 100+ ms).
    void setSyncDelay(std::chrono::microseconds delay) { _syncDelayUs = delay.count(); }
    // 0: writes go through. Otherwise every write, truncation and sync fails with this SQLite code
    // (SQLITE_FULL: a full disk; SQLITE_READONLY: a file that turned read-only).
    void refuseWrites(int code) { _refuse = code; }

    int syncs() const { return _syncs; }
    int refusals() const { return _refusals; }

private:
    struct Methods;
    static FaultVfs* _current;

    std::atomic<long long> _syncDelayUs{0};
    std::atomic<int> _refuse{0};
    std::atomic<int> _syncs{0};
    std::atomic<int> _refusals{0};
    sqlite3_vfs* _root = nullptr;
    sqlite3_vfs* _vfs = nullptr;
};

} // namespace vexa::test
