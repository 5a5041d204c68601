// Placing, creating, checking and mapping the lock objects of a user.
#include "platform/posix/locks/lock_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/locks/private_folder.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

constexpr char kSharedMemory[] = "/dev/shm";

// "QDLT", the layout's version, the size of this process's mutex (24 bytes in a 32-bit process,
// 40 in a 64-bit one: which width made the object) and the number of slots.
constexpr std::uint32_t kMark[4] = {
    0x51444C54u, 1u, static_cast<std::uint32_t>(sizeof(pthread_mutex_t)), kLockSlots};

std::atomic<unsigned> g_tempCounter{0};
// The objects this process has made, or tried to make (marks of their paths; 0: none), each of
// a purpose: a handful.
std::atomic<std::uint64_t> g_created[8];

bool Fits(int n, std::size_t size) { return n > 0 && static_cast<std::size_t>(n) < size; }

bool IsOurs(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
           st.st_size == static_cast<off_t>(sizeof(LockObject));
}

// The mark of an object of either width's layout: the mutex's size is the maker's, any that
// fits a slot.
bool HasMark(const LockObject* object) {
    const std::uint32_t mutexSize = __atomic_load_n(&object->mark[2], __ATOMIC_ACQUIRE);
    return __atomic_load_n(&object->mark[0], __ATOMIC_ACQUIRE) == kMark[0] &&
           __atomic_load_n(&object->mark[1], __ATOMIC_ACQUIRE) == kMark[1] &&
           __atomic_load_n(&object->mark[3], __ATOMIC_ACQUIRE) == kMark[3] &&
           mutexSize >= sizeof(std::uint32_t) && mutexSize <= sizeof(LockSlot);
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

// Sizes, maps and initialises a fresh object file. Its storage is had first: a file sized by
// ftruncate alone has none, and on a full file system (anyone may fill /dev/shm) the first
// write to its mapping would kill the process with SIGBUS. Without room there is no object.
bool Build(int fd) {
    const SystemCalls& sys = Sys();
    if (sys.fchmod(fd, 0600) != 0 ||
        RetryOnSignal(sys.fallocate, fd, off_t{0}, static_cast<off_t>(sizeof(LockObject))) != 0)
        return false;
    void* map = sys.mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return false;
    const bool ok = InitialiseSlots(static_cast<LockObject*>(map));
    sys.munmap(map, sizeof(LockObject));
    return ok;
}

// Whether entry is the name of a temporary that CreateAt made beside the object named base
// ("<base>.new.<pid>.<n>"), and the process that made it.
bool IsCreationOf(const char* entry, const char* base, long* pid) {
    const std::size_t length = std::strlen(base);
    if (std::strncmp(entry, base, length) != 0 || std::strncmp(entry + length, ".new.", 5) != 0)
        return false;
    char* end = nullptr;
    *pid = std::strtol(entry + length + 5, &end, 10);
    if (end == entry + length + 5 || *end != '.' || *pid <= 0) return false;
    const char* counter = end + 1;
    std::strtoul(counter, &end, 10);
    return end != counter && *end == '\0';
}

// Whether the temporary name in the folder is a regular file of this user whose maker is no
// longer running: a creation that was killed half way, which nobody else will ever remove.
bool IsLeftCreation(int folder, const char* name, long pid) {
    struct stat st;
    if (Sys().fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
        return false;
    return Sys().kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of path's object that killed creations left in its folder.
void RemoveLeftCreations(const char* path) {
    const char* slash = std::strrchr(path, '/');
    char folder[kLockObjectPathSize];
    const std::size_t length = static_cast<std::size_t>(slash - path);
    if (slash == nullptr || length == 0 || length >= sizeof folder) return;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    const SystemCalls& sys = Sys();
    const int fd = RetryOnSignal(sys.open, static_cast<const char*>(folder),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, mode_t{0});
    if (fd < 0) return;
    DIR* dir = sys.fdopendir(fd);
    if (dir == nullptr) {
        sys.close(fd);
        return;
    }
    long pid = 0;
    while (struct dirent* entry = sys.readdir(dir)) {
        if (IsCreationOf(entry->d_name, slash + 1, &pid) &&
            IsLeftCreation(dirfd(dir), entry->d_name, pid))
            (void)RetryOnSignal(sys.unlinkat, dirfd(dir), static_cast<const char*>(entry->d_name),
                                0);
    }
    closedir(dir);
}

// Whether this is the process's first creation at path; marks it. The folder may be shared
// memory that any user fills with names, so it is listed once per process, when an object is
// to be made there (a killed creation leaves its temporary only then).
bool FirstCreationAt(const char* path) {
    std::uint64_t mark = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char* p = path; *p != '\0'; ++p)
        mark = (mark ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull;
    if (mark == 0) mark = 1;
    for (std::atomic<std::uint64_t>& entry : g_created) {
        std::uint64_t seen = 0;
        if (entry.compare_exchange_strong(seen, mark)) return true;
        if (seen == mark) return false;
    }
    return false;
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

bool HasOwnLayout(const LockObject* object) {
    return __atomic_load_n(&object->mark[2], __ATOMIC_RELAXED) == kMark[2];
}

bool SlotIsHeld(const LockObject* object, unsigned slot) {
    const auto* word = reinterpret_cast<const std::uint32_t*>(&object->slots[slot]);
    return (__atomic_load_n(word, __ATOMIC_SEQ_CST) & FUTEX_TID_MASK) != 0;
}

bool LockObjectPath(const char* purpose, char* out, std::size_t size) {
    char folder[kLockObjectPathSize];
    if (OwnRuntimeFolder(folder, sizeof folder))
        return Fits(std::snprintf(out, size, "%s/%s", folder, purpose), size);
    return Fits(std::snprintf(out, size, "%s/%s.%lu", kSharedMemory, purpose,
                              static_cast<unsigned long>(geteuid())),
                size);
}

bool MapLockObject(const char* path, MappedLockObject* out) {
    // A few rounds cover another process removing the name between our steps.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (OpenExisting(path, out)) return true;
        if (errno != ENOENT) return false;  // there, but not ours to use
        if (FirstCreationAt(path)) RemoveLeftCreations(path);
        if (!CreateAt(path) && errno != EEXIST) return false;
    }
    return false;
}

bool NamesMappedObject(const char* path, const MappedLockObject& mapped) {
    struct stat st;
    if (Sys().lstat(path, &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    // The same file cut short (its owner emptied it) is no object any more: a write to the part
    // of the mapping it lost would kill the process with SIGBUS, and one grown back holds no
    // mark. Only the whole object, mark and all, is still the one mapped.
    return st.st_dev == mapped.device && st.st_ino == mapped.inode &&
           st.st_size == static_cast<off_t>(sizeof(LockObject)) && HasMark(mapped.object);
}

void UnmapLockObject(MappedLockObject* mapped) {
    if (mapped->object != nullptr) Sys().munmap(mapped->object, sizeof(LockObject));
    *mapped = MappedLockObject{nullptr, 0, 0};
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
