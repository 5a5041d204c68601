// Examining files with statx or fstatat, the link rule, and the walk that follows links one
// component at a time by descriptors.
#include "platform/posix/files/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/files/own_descriptor.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;
// Walks made again when a link appears at the name between a walk and the open at its end.
constexpr int kOpenRounds = 4;
// What every open of a name in a shared folder adds: no link followed by the kernel, no wait
// for a FIFO's other end, no descriptor for a started program, and no terminal made the
// process's own (a terminal at the name is refused once it is open, but the open alone would
// give a session leader without one its controlling terminal for good).
constexpr int kSharedOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

constexpr unsigned kFileMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_NLINK;
constexpr unsigned kFolderMask = STATX_TYPE | STATX_MODE | STATX_UID;

std::atomic<bool> g_statxRefused{false};
std::atomic<bool> g_fstatatRefused{false};
// Kernels from 6.11 on take a null path with AT_EMPTY_PATH, and skip copying the empty name in
// from user memory: the check of the held log, once a line, costs less. Older ones answer
// EFAULT, once.
std::atomic<bool> g_nullPathRefused{false};

// What a filter or an old kernel answers for a call it does not allow; statx itself never
// fails with EPERM.
bool Refused(int error) { return error == EPERM || error == ENOSYS; }

void FromStatx(const struct statx& sx, FileFacts* facts) {
    facts->identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    facts->identity.inode = sx.stx_ino;
    facts->mode = sx.stx_mode;
    facts->owner = sx.stx_uid;
    facts->group = sx.stx_gid;
    facts->links = sx.stx_nlink;
    facts->size = static_cast<std::int64_t>(sx.stx_size);
    facts->modified = sx.stx_mtime.tv_sec;
    // Only a character device's number is ever asked for; the log's check of every line
    // describes a regular file and leaves it 0.
    facts->rdevice = S_ISCHR(sx.stx_mode) ? makedev(sx.stx_rdev_major, sx.stx_rdev_minor) : 0;
}

void FromStat(const struct stat& st, FileFacts* facts) {
    facts->identity.device = st.st_dev;
    facts->identity.inode = st.st_ino;
    facts->mode = st.st_mode;
    facts->owner = st.st_uid;
    facts->group = st.st_gid;
    facts->links = st.st_nlink;
    facts->size = st.st_size;
    facts->modified = st.st_mtim.tv_sec;
    facts->rdevice = S_ISCHR(st.st_mode) ? st.st_rdev : 0;
}

// The folder of path, as the kernel resolves it, and where its last component starts.
int OpenFolderOf(const char* path, const char** last) {
    const char* slash = std::strrchr(path, '/');
    *last = slash != nullptr ? slash + 1 : path;
    char folder[PATH_MAX];
    std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path);
    if (slash == nullptr) {
        folder[length++] = '.';
    } else if (length == 0) {
        folder[length++] = '/';
    } else if (length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return -1;
    } else {
        std::memcpy(folder, path, length);
    }
    folder[length] = '\0';
    return RetryOnSignal(Sys().open, static_cast<const char*>(folder),
                         O_PATH | O_DIRECTORY | O_CLOEXEC, mode_t{0});
}

// Takes the next component off *rest into name ("." for a path that ends in a slash), and
// leaves *rest at the one after it: empty when name was the last.
bool NextComponent(const char** rest, char (&name)[NAME_MAX + 1]) {
    const char* p = *rest;
    while (*p == '/') ++p;
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    const std::size_t length = static_cast<std::size_t>(end - p);
    if (length > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name, p, length);
    name[length] = '\0';
    if (length == 0) std::memcpy(name, ".", 2);
    while (*end == '/') ++end;
    *rest = end;
    return true;
}

// Replaces the path still to walk with the target of the link open at link, followed by what
// remained after the link; a target from the root starts the walk again at the root.
bool Follow(int link, const char* rest, char (&pending)[PATH_MAX], int* dir) {
    char joined[PATH_MAX];
    const ssize_t n = RetryOnSignal(Sys().readlinkat, link, "", joined, sizeof joined);
    if (n < 0) return false;
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof joined) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    std::size_t length = static_cast<std::size_t>(n);
    const std::size_t restLength = std::strlen(rest);
    if (restLength != 0) {
        if (length + 1 + restLength >= sizeof joined) {
            errno = ENAMETOOLONG;
            return false;
        }
        joined[length++] = '/';
        std::memcpy(joined + length, rest, restLength);
        length += restLength;
    }
    joined[length] = '\0';
    if (joined[0] == '/') {
        const int root =
            RetryOnSignal(Sys().open, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, mode_t{0});
        if (root < 0) return false;
        Sys().close(*dir);
        *dir = root;
    }
    std::memcpy(pending, joined, length + 1);
    return true;
}

// Whether the link open at link, in the folder open at dir, may be followed; ELOOP when not.
bool MayFollowAt(int dir, const FileFacts& link, int* links) {
    FileFacts folder;
    if (!StatFile(dir, "", kFolderMask, &folder)) return false;
    if (++*links > kMaxLinks || !MayFollow(link, folder)) {
        errno = ELOOP;
        return false;
    }
    return true;
}

// One step of the walk: the component name in dir, opened as a place (never followed).
enum class Step { kFailed, kMissing, kLink, kFolder, kFile };

Step Examine(int dir, const char* name, int* opened, FileFacts* facts) {
    *opened = RetryOnSignal(Sys().openat, dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC, mode_t{0});
    if (*opened < 0) return errno == ENOENT ? Step::kMissing : Step::kFailed;
    if (!StatFile(*opened, "", kFileMask, facts)) {
        CloseKeepingError(*opened);
        return Step::kFailed;
    }
    if (S_ISLNK(facts->mode)) return Step::kLink;
    return S_ISDIR(facts->mode) ? Step::kFolder : Step::kFile;
}

// statx of name in dir; of dir itself for an empty name, with a null path where the kernel
// takes one.
bool StatxOf(int dir, const char* name, int flags, unsigned mask, struct statx* sx) {
    const SystemCalls& sys = Sys();
    if (name[0] == '\0' && !g_nullPathRefused.load(std::memory_order_relaxed)) {
        if (sys.statx(dir, nullptr, flags, mask, sx) == 0) return true;
        if (errno != EFAULT) return false;
        g_nullPathRefused.store(true, std::memory_order_relaxed);
    }
    return sys.statx(dir, name, flags, mask, sx) == 0;
}

// Whether path names a link, keeping errno.
bool IsLinkAt(const char* path) {
    const int error = errno;
    FileFacts facts;
    const bool link = StatFile(AT_FDCWD, path, STATX_TYPE, &facts) && S_ISLNK(facts.mode);
    errno = error;
    return link;
}

}  // namespace

bool StatFile(int dir, const char* name, unsigned mask, FileFacts* facts) {
    const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    const SystemCalls& sys = Sys();
    if (!g_statxRefused.load(std::memory_order_relaxed)) {
        struct statx sx;
        if (StatxOf(dir, name, flags, mask, &sx)) {
            FromStatx(sx, facts);
            return true;
        }
        if (!Refused(errno)) return false;
        g_statxRefused.store(true, std::memory_order_relaxed);
    }
    struct stat st;
    if (sys.fstatat(dir, name, &st, flags) == 0) {
        FromStat(st, facts);
        return true;
    }
    if (Refused(errno)) g_fstatatRefused.store(true, std::memory_order_relaxed);
    return false;
}

bool CanStatFiles() { return !g_fstatatRefused.load(std::memory_order_relaxed); }

bool IsNullDevice(const FileFacts& facts) {
    // The number is Linux's own for the null device (the memory devices' major, minor 3); the
    // system's /dev/null must stand for it too, so that a container whose /dev/null is
    // something else takes no device for the null device.
    if (!S_ISCHR(facts.mode) || facts.rdevice != makedev(1, 3)) return false;
    struct stat null;
    return Sys().stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == facts.rdevice;
}

bool MayFollow(const FileFacts& link, const FileFacts& folder) {
    return link.owner == geteuid() || link.owner == folder.owner ||
           (folder.mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MayUse(const FileFacts& file, const FileFacts& folder) { return MayFollow(file, folder); }

// Only a file of another user's costs a look at its folder.
bool MayUseFileAt(const char* path, const FileFacts& opened) {
    if (opened.owner == geteuid()) return true;
    FilePlace place;
    FileFacts named;
    FileFacts folder;
    bool exists = false;
    if (!Locate(path, &place, &named, &exists)) return false;
    const bool may = exists && named.identity == opened.identity &&
                     StatFile(place.folder, "", kFolderMask, &folder) && MayUse(opened, folder);
    Sys().close(place.folder);
    if (!may) errno = EACCES;
    return may;
}

FolderScope::~FolderScope() { Sys().close(fd_); }

bool Locate(const char* path, FilePlace* place, FileFacts* facts, bool* exists) {
    const char* last = nullptr;
    int dir = OpenFolderOf(path, &last);
    if (dir < 0) return false;
    char pending[PATH_MAX];
    const std::size_t length = std::strlen(last);
    bool ok = length < sizeof pending;
    if (!ok) errno = ENAMETOOLONG;
    if (ok) std::memcpy(pending, last, length + 1);
    const char* rest = pending;
    int links = 0;
    char name[NAME_MAX + 1];
    while (ok && (ok = NextComponent(&rest, name))) {
        const bool final = *rest == '\0';
        int opened = -1;
        const Step step = Examine(dir, name, &opened, facts);
        if (step == Step::kMissing && final) {
            *exists = false;
            break;
        }
        if (step == Step::kFailed || step == Step::kMissing) {
            ok = false;
        } else if (step == Step::kLink) {
            ok = MayFollowAt(dir, *facts, &links) && Follow(opened, rest, pending, &dir);
            rest = pending;
            CloseKeepingError(opened);
        } else if (final) {
            *exists = true;
            CloseKeepingError(opened);
            break;
        } else if (step == Step::kFolder) {
            Sys().close(dir);
            dir = opened;
        } else {
            CloseKeepingError(opened);
            errno = ENOTDIR;
            ok = false;
        }
    }
    if (!ok) {
        CloseKeepingError(dir);
        return false;
    }
    place->folder = dir;
    std::memcpy(place->name, name, sizeof name);
    return true;
}

int OpenInPlace(const FilePlace& place, int flags, mode_t mode) {
    return RetryOnSignal(Sys().openat, place.folder, static_cast<const char*>(place.name),
                         flags | kSharedOpenFlags, mode);
}

int OpenInSharedFolder(const char* path, int flags, mode_t mode) {
    const int fd = RetryOnSignal(Sys().open, path, flags | kSharedOpenFlags, mode);
    if (fd >= 0 || (errno != ELOOP && !(errno == EACCES && IsLinkAt(path)))) return fd;
    // A link at the name (or a loop on the way to its folder, which the walk meets again). The
    // kernel may refuse another user's link in a sticky folder with EACCES before it looks at
    // O_NOFOLLOW: the walk then judges the link by the rule.
    for (int round = 0; round < kOpenRounds; ++round) {
        FilePlace place;
        FileFacts facts;
        bool exists = false;
        if (!Locate(path, &place, &facts, &exists)) return -1;
        const int opened = OpenInPlace(place, flags, mode);
        const int error = errno;
        Sys().close(place.folder);
        if (opened >= 0 || error != ELOOP) {
            errno = error;
            return opened;
        }
        // A link was put at the name between the walk and the open: walk again.
    }
    errno = ELOOP;
    return -1;
}

bool StatPath(const char* path, FileFacts* facts) {
    if (!StatFile(AT_FDCWD, path, kFileMask, facts)) return false;
    if (!S_ISLNK(facts->mode)) return true;
    FilePlace place;
    bool exists = false;
    if (!Locate(path, &place, facts, &exists)) return false;
    Sys().close(place.folder);
    if (!exists) errno = ENOENT;
    return exists;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
