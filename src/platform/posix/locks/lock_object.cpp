// Placing, creating, checking and mapping the lock objects of a user.
#include "platform/posix/locks/lock_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

constexpr char kRootFolder[] = "/run/qddebugapi";
constexpr char kSharedMemory[] = "/dev/shm";

// "QDLT", the layout's version, the size of a mutex (which differs between 32- and 64-bit
// processes, whose objects are therefore never mixed up) and the number of slots.
constexpr std::uint32_t kMark[4] = {
    0x51444C54u, 1u, static_cast<std::uint32_t>(sizeof(pthread_mutex_t)), kLockSlots};

std::atomic<unsigned> g_tempCounter{0};

bool Fits(int n, std::size_t size) { return n > 0 && static_cast<std::size_t>(n) < size; }

// Whether path is a folder (not a link to one) of uid that nobody else may enter or change.
bool IsPrivateFolder(const char* path, uid_t uid) {
    struct stat st;
    return Sys().lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & 077) == 0;
}

// root's own folder under /run, made when it is missing.
bool RootFolderReady() {
    if (IsPrivateFolder(kRootFolder, 0)) return true;
    if (Sys().mkdir(kRootFolder, 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(kRootFolder, 0);
}

bool IsOurs(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
           st.st_size == static_cast<off_t>(sizeof(LockObject));
}

bool HasMark(const LockObject* object) {
    for (int i = 0; i < 4; ++i)
        if (__atomic_load_n(&object->mark[i], __ATOMIC_ACQUIRE) != kMark[i]) return false;
    return true;
}

// Maps an open object after checking that it is ours.
bool MapChecked(int fd, MappedLockObject* out) {
    const SystemCalls& sys = Sys();
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !IsOurs(st)) return false;
    void* map = sys.mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    auto* object = static_cast<LockObject*>(map);
    if (!HasMark(object)) {
        sys.munmap(map, sizeof(LockObject));
        return false;
    }
    *out = MappedLockObject{object, st.st_dev, st.st_ino};
    return true;
}

// Opens the final name and maps it; ENOENT in errno when it does not exist yet, EACCES when
// something that is not ours is there.
bool OpenExisting(const char* path, MappedLockObject* out) {
    // Without blocking: a FIFO planted at the name must not stop us.
    const int fd =
        RetryOnSignal(Sys().open, path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t{0});
    if (fd < 0) return false;
    const bool mapped = MapChecked(fd, out);
    Sys().close(fd);
    if (!mapped) errno = EACCES;
    return mapped;
}

bool InitialiseSlots(LockObject* object) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
    for (unsigned i = 0; ok && i < kLockSlots; ++i)
        ok = pthread_mutex_init(&object->slots[i].mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (ok)
        for (int i = 0; i < 4; ++i) __atomic_store_n(&object->mark[i], kMark[i], __ATOMIC_RELEASE);
    return ok;
}

// Sizes, maps and initialises a fresh object file.
bool Build(int fd) {
    const SystemCalls& sys = Sys();
    if (sys.fchmod(fd, 0600) != 0 ||
        RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(sizeof(LockObject))) != 0)
        return false;
    void* map = sys.mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const bool ok = InitialiseSlots(static_cast<LockObject*>(map));
    sys.munmap(map, sizeof(LockObject));
    return ok;
}

// Builds a complete object under a temporary name beside path, then gives it path's name.
// False, with errno, when that failed; EEXIST when another process was first.
bool CreateAt(const char* path) {
    char temp[kLockObjectPathSize + 48];
    if (!Fits(std::snprintf(temp, sizeof temp, "%s.new.%ld.%u", path, static_cast<long>(getpid()),
                            g_tempCounter.fetch_add(1)),
              sizeof temp)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const SystemCalls& sys = Sys();
    const int fd = RetryOnSignal(sys.open, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 mode_t{0600});
    if (fd < 0) return false;
    bool ok = Build(fd);
    sys.close(fd);
    ok = ok && RetryOnSignal(sys.link, static_cast<const char*>(temp), path) == 0;
    const int error = errno;
    sys.unlinkat(AT_FDCWD, temp, 0);
    errno = error;
    return ok;
}

}  // namespace

bool LockObjectPath(const char* purpose, char* out, std::size_t size) {
    const uid_t uid = geteuid();
    if (uid == 0 && RootFolderReady())
        return Fits(std::snprintf(out, size, "%s/%s", kRootFolder, purpose), size);
    if (uid != 0) {
        char runtime[64];
        std::snprintf(runtime, sizeof runtime, "/run/user/%lu", static_cast<unsigned long>(uid));
        if (IsPrivateFolder(runtime, uid))
            return Fits(std::snprintf(out, size, "%s/%s", runtime, purpose), size);
    }
    return Fits(std::snprintf(out, size, "%s/%s.%lu", kSharedMemory, purpose,
                              static_cast<unsigned long>(uid)),
                size);
}

bool MapLockObject(const char* path, MappedLockObject* out) {
    // A few rounds cover another process removing the name between our steps.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (OpenExisting(path, out)) return true;
        if (errno != ENOENT) return false;  // there, but not ours to use
        if (!CreateAt(path) && errno != EEXIST) return false;
    }
    return false;
}

bool NamesMappedObject(const char* path, const MappedLockObject& mapped) {
    struct stat st;
    if (Sys().lstat(path, &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    return st.st_dev == mapped.device && st.st_ino == mapped.inode;
}

void UnmapLockObject(MappedLockObject* mapped) {
    if (mapped->object != nullptr) Sys().munmap(mapped->object, sizeof(LockObject));
    *mapped = MappedLockObject{nullptr, 0, 0};
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
