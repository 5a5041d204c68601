// Reading a profile whole and replacing it, by a renamed temporary or in place. The folder may
// be one that other users can write (a shared tools folder, a sticky /tmp-like folder), so the
// profile is reached only through links that the link rule lets us follow (shared_folder.h)
// and used only as a regular file. Every step after that lookup works by descriptor in the
// file's own folder, so that no name on the way can be swapped under it: the temporary is
// created exclusively there, under a name nobody can guess, and the rename replaces the file's
// own name there, never a link on the way to it. Every system call goes through the backend's
// seam, where tests fail or crash any one of them.
#include "platform/posix/profile/profile_store.h"
#include "platform/posix/files/shared_folder.h"
#include "platform/posix/files/temporary_file.h"
#include "platform/posix/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace qd {
namespace platform {
namespace posix {

namespace {

// A profile is a few kilobytes; anything far larger is not one, and is refused rather than read.
constexpr off_t kMaxProfileSize = 16 * 1024 * 1024;
// A temporary that has not changed for this long, and whose lock nobody holds, was left by a
// rewrite that was killed.
constexpr std::int64_t kLeftoverSeconds = 60;

bool WriteAll(int fd, const char* data, std::size_t size) {
    return WriteFully(fd, data, size) == size;
}

// Whether the temporary name in folder was left by a killed rewrite of this user: a regular
// file of ours, unchanged for a minute, and not locked. The rewrite that writes a temporary
// holds a lock on it until it is renamed, so a rewrite that is slow, or stopped, keeps its own.
// The profile lock alone cannot promise that: its lock object may have been removed under a
// running process, which then no longer excludes the processes that started after.
bool IsLeftOver(int folder, const char* name, std::int64_t now) {
    FileFacts facts;
    if (!StatFile(folder, name, STATX_TYPE | STATX_UID | STATX_INO | STATX_MTIME, &facts) ||
        !S_ISREG(facts.mode) || facts.owner != geteuid() || now - facts.modified < kLeftoverSeconds)
        return false;
    const SystemCalls& sys = Sys();
    const int fd = RetryOnSignal(sys.openat, folder, name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t{0});
    if (fd < 0) return false;
    struct flock probe = WholeFileLock(F_RDLCK);
    FileFacts opened;
    const bool left = RetryOnSignal(sys.fcntlLock, fd, F_OFD_SETLK, &probe) == 0 &&
                      StatFile(fd, "", STATX_INO, &opened) && opened.identity == facts.identity;
    sys.close(fd);
    return left;
}

// Removes the temporaries of this profile that killed rewrites of this user left. Another
// user's files, anything but a regular file, and temporaries still being written are left
// alone.
void RemoveLeftTemporaries(const FilePlace& place) {
    const SystemCalls& sys = Sys();
    const int fd =
        RetryOnSignal(sys.openat, place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, mode_t{0});
    if (fd < 0) return;
    DIR* dir = sys.fdopendir(fd);
    if (dir == nullptr) {
        sys.close(fd);
        return;
    }
    const std::int64_t now = std::time(nullptr);
    const std::string name = place.name;
    while (struct dirent* entry = sys.readdir(dir)) {
        if (IsTemporaryOf(entry->d_name, name) && IsLeftOver(place.folder, entry->d_name, now))
            (void)RetryOnSignal(sys.unlinkat, place.folder, static_cast<const char*>(entry->d_name),
                                0);
    }
    closedir(dir);
}

// Writes content in two halves, so that a test that stops the process between two system
// calls also finds a half-written temporary; then flushes it to disk.
bool FillTemporary(int fd, const std::string& content) {
    std::size_t half = content.size() / 2;
    return WriteAll(fd, content.data(), half) &&
           WriteAll(fd, content.data() + half, content.size() - half) &&
           RetryOnSignal(Sys().fsync, fd) == 0;
}

void SyncFolder(int folder) {
    const int fd =
        RetryOnSignal(Sys().openat, folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, mode_t{0});
    if (fd < 0) return;
    (void)RetryOnSignal(Sys().fsync, fd);  // the rename made durable where the file system can
    Sys().close(fd);
}

// The rewrite through a temporary and a rename. existing is null for a new profile.
bool ReplaceByRename(const FilePlace& place, const FileFacts* existing,
                     const std::string& content) {
    const SystemCalls& sys = Sys();
    std::string tempName;
    const int fd =
        CreateTemporary(place.folder, place.name, existing != nullptr ? 0600 : 0666, &tempName);
    if (fd < 0) return false;
    bool ok = true;
    if (existing != nullptr) {
        ok = sys.fchmod(fd, existing->mode & 07777) == 0;
        if (ok && (existing->owner != geteuid() || existing->group != getegid()))
            (void)!sys.fchown(fd, existing->owner, existing->group);  // only root can
    }
    ok = ok && FillTemporary(fd, content);
    ok = sys.close(fd) == 0 && ok;
    ok = ok && RetryOnSignal(sys.renameat, place.folder, tempName.c_str(), place.folder,
                             static_cast<const char*>(place.name)) == 0;
    if (!ok) {
        (void)RetryOnSignal(sys.unlinkat, place.folder, tempName.c_str(), 0);
        return false;
    }
    SyncFolder(place.folder);
    return true;
}

// Puts text at the start of the open file and cuts the file to it, flushed.
bool WriteWhole(int fd, const std::string& text) {
    const SystemCalls& sys = Sys();
    return sys.lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text.data(), text.size()) &&
           RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(text.size())) == 0 &&
           RetryOnSignal(sys.fsync, fd) == 0;
}

// The rewrite of the file itself, for a folder that may not be written. It cannot be atomic
// against a crash; readers of this user never see it half done, because they take the profile
// lock too, and a write that fails half way (a full disk) puts the old bytes back.
bool RewriteInPlace(const FilePlace& place, const FileFacts& existing, const std::string& content,
                    const std::string& old) {
    const SystemCalls& sys = Sys();
    const int fd = OpenInPlace(place, O_WRONLY, 0);
    if (fd < 0) return false;
    FileFacts now;
    bool ok = StatFile(fd, "", STATX_TYPE | STATX_INO, &now) && S_ISREG(now.mode) &&
              now.identity == existing.identity && sys.fcntlInt(fd, F_SETFL, 0) == 0;
    if (ok && !WriteWhole(fd, content)) {
        (void)WriteWhole(fd, old);
        ok = false;
    }
    ok = sys.close(fd) == 0 && ok;
    return ok;
}

}  // namespace

ProfileRead ReadProfileFile(const char* path, std::string* content) {
    content->clear();
    // Opened without blocking, so that a FIFO in the profile's place cannot hang the open.
    const int fd = OpenInSharedFolder(path, O_RDONLY, 0);
    if (fd < 0) return errno == ENOENT ? ProfileRead::kMissing : ProfileRead::kFailed;
    FileFacts facts;
    ProfileRead result = ProfileRead::kOk;
    if (!StatFile(fd, "", STATX_TYPE | STATX_SIZE, &facts) || !S_ISREG(facts.mode) ||
        facts.size > kMaxProfileSize) {
        result = ProfileRead::kFailed;
    } else {
        char chunk[8192];
        for (;;) {
            ssize_t n = RetryOnSignal(Sys().read, fd, static_cast<void*>(chunk), sizeof chunk);
            if (n < 0) result = ProfileRead::kFailed;
            if (n <= 0) break;
            content->append(chunk, static_cast<std::size_t>(n));
            if (content->size() > static_cast<std::size_t>(kMaxProfileSize)) {
                result = ProfileRead::kFailed;
                break;
            }
        }
    }
    Sys().close(fd);
    if (result != ProfileRead::kOk) content->clear();
    return result;
}

bool RewriteProfileFile(const char* path, const std::string& content, const std::string& old) {
    const SystemCalls& sys = Sys();
    FilePlace place;
    FileFacts facts;
    bool exists = false;
    if (!Locate(path, &place, &facts, &exists)) return false;
    const FolderScope folder(place.folder);
    // Anything but a regular file at the name is refused; and renameat() would replace a
    // read-only file in a writable folder, so that is refused too.
    if (exists &&
        (!S_ISREG(facts.mode) || sys.faccessat(place.folder, place.name, W_OK, AT_EACCESS) != 0))
        return false;
    RemoveLeftTemporaries(place);
    if (sys.faccessat(place.folder, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return ReplaceByRename(place, exists ? &facts : nullptr, content);
    return exists && RewriteInPlace(place, facts, content, old);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
