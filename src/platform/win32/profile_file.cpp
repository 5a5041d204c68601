// Profile (INI) files on Win32, on the system's own profile functions, each call under the
// profile lock: a named mutex named after the profile's folder.
//
// The system's functions read and rewrite the whole file for every write, so two processes
// writing different keys at once can undo each other, and an edit made of a read and a write
// (a list changed by one key) would undo another process's edit in between. The lock makes each
// call, and each edit that the caller makes under ProfileLock, one read-modify-write. A mutex is
// released by the system when its holder dies (the next holder is told WAIT_ABANDONED, and the
// lock has no state of its own to repair), and it may be taken again by the thread that holds
// it. A holder that is alive but stopped (a debugger) is waited for kProfileWaitMs at most; the
// caller then goes on without the lock, which is said once on the debugger output.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

namespace {

constexpr DWORD kProfileWaitMs = 3000;

DWORD ToDword(std::size_t size) { return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size); }

// What ProfileLock gives when no lock is held: the caller goes on all the same.
char g_withoutLock;
volatile LONG g_toldWithoutLock = 0;

// The folder of the profile's full path, with its last separator; false when there is none.
bool FolderOf(const char* file, char (&folder)[MAX_PATH * 2]) {
    char* name = nullptr;
    const DWORD n = GetFullPathNameA(file, sizeof folder, folder, &name);
    if (n == 0 || n >= sizeof folder || name == nullptr || name == folder) return false;
    *name = '\0';
    return true;
}

// The mutex's name after the identity of the profile's folder, its volume's serial number and
// its index on that volume, as the system tells them for the folder itself: the same for every
// spelling of the folder (its 8.3 short name and its long one, a path through a junction or a
// symbolic link, another drive letter made by subst), which the program may have been started
// by. Every profile in one folder shares the lock, which costs a wait, never an edit. False where
// the folder cannot be opened or tells no index.
bool FolderLockName(const char* file, char* lockName, std::size_t size) {
    char folder[MAX_PATH * 2];
    if (!FolderOf(file, folder)) return false;
    HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != FALSE &&
                       (info.nFileIndexHigh != 0 || info.nFileIndexLow != 0);
    CloseHandle(handle);
    if (!known) return false;
    std::snprintf(lockName, size, "LOCK_QDDIAGNOSTIC_INI.%08lx.%08lx%08lx",
                  static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh),
                  static_cast<unsigned long>(info.nFileIndexLow));
    return true;
}

// Where the folder's identity cannot be read: the profile's full path, without regard to the
// case of its ASCII letters (the file system's names do not regard it either), as an FNV-1a
// hash. Two profiles whose hashes meet share a lock, which costs a wait, never an edit.
void PathLockName(const char* file, char* lockName, std::size_t size) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(file, sizeof full, full, nullptr);
    const char* path = n > 0 && n < sizeof full ? full : file;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* c = path; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        hash ^= (u >= 'a' && u <= 'z') ? u - 'a' + 'A' : (u == '/' ? '\\' : u);
        hash *= 0x100000001b3ull;
    }
    std::snprintf(lockName, size, "LOCK_QDDIAGNOSTIC_INI.%016llx",
                  static_cast<unsigned long long>(hash));
}

void LockName(const char* file, char* lockName, std::size_t size) {
    if (!FolderLockName(file, lockName, size)) PathLockName(file, lockName, size);
}

void SayWithoutLock(const char* file) {
    if (InterlockedExchange(&g_toldWithoutLock, 1) != 0) return;
    char text[MAX_PATH + 160];
    std::snprintf(text, sizeof text,
                  "QDDebugApi: the profile lock of %s has been held for %lu s by a process that "
                  "does not go on; going on without it until it is free\n",
                  file, static_cast<unsigned long>(kProfileWaitMs / 1000));
    OutputDebugStringA(text);
}

ProfileLockHandle TakeLock(const char* file) {
    char name[64];
    LockName(file, name, sizeof name);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) return &g_withoutLock;
    const DWORD got = WaitForSingleObject(mutex, kProfileWaitMs);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return mutex;
    CloseHandle(mutex);
    if (got == WAIT_TIMEOUT) SayWithoutLock(file);
    return &g_withoutLock;
}

void GiveLock(ProfileLockHandle lock) {
    if (lock == &g_withoutLock) return;
    ReleaseMutex(static_cast<HANDLE>(lock));
    CloseHandle(static_cast<HANDLE>(lock));
}

// Holds the profile lock of a file for its scope.
class LockScope {
public:
    explicit LockScope(const char* file) : lock_(TakeLock(file)) {}
    ~LockScope() { GiveLock(lock_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    ProfileLockHandle lock_;
};

}  // namespace

std::size_t backend::ProfileGetSection(const char* section, char* buf, std::size_t size,
                                       const char* file) {
    LockScope lock(file);
    return GetPrivateProfileSectionA(section, buf, ToDword(size), file);
}

// WritePrivateProfileSectionA takes a list of strings ended by an empty one, writes each as a
// line with its own CR LF, and drops every entry without '=', so comment lines passed one by one
// would be lost. The whole text is passed as a single entry instead, which the system writes as
// it is, comments and blank lines included; its last CR LF is left to the system, so the file
// holds the text exactly once terminated. The list still needs its second terminating NUL.
bool backend::ProfileWriteSection(const char* section, const char* text, const char* file) {
    std::size_t length = std::strlen(text);
    if (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n') {
        length -= 2;
    }
    std::unique_ptr<char[]> list(new (std::nothrow) char[length + 2]);
    if (!list) {
        return false;
    }
    std::memcpy(list.get(), text, length);
    list[length] = '\0';
    list[length + 1] = '\0';
    LockScope lock(file);
    return WritePrivateProfileSectionA(section, list.get(), file) != FALSE;
}

int backend::ProfileGetInt(const char* section, const char* key, int def, const char* file) {
    // The system returns the value as unsigned; "-1" comes back as 0xFFFFFFFF.
    LockScope lock(file);
    return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

std::size_t backend::ProfileGetString(const char* section, const char* key, const char* def,
                                      char* buf, std::size_t size, const char* file) {
    LockScope lock(file);
    return GetPrivateProfileStringA(section, key, def, buf, ToDword(size), file);
}

bool backend::ProfileWriteString(const char* section, const char* key, const char* value,
                                 const char* file) {
    LockScope lock(file);
    return WritePrivateProfileStringA(section, key, value, file) != FALSE;
}

ProfileLockHandle backend::ProfileLock(const char* file) { return TakeLock(file); }

void backend::ProfileUnlock(ProfileLockHandle lock) { GiveLock(lock); }

}  // namespace platform
}  // namespace qd
