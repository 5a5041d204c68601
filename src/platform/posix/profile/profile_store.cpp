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

#include <atomic>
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

// The profiles whose folders this process has listed for leftovers, each as a mark of the
// profile's path and its folder's identity (0: none). A folder is listed by the first rewrite of
// its profile in a process only: a setter then costs the same however many files lie beside the
// profile, and what a killed rewrite left goes at the next process's first rewrite. A process
// that rewrites more profiles than this forgets the one it listed longest ago.
constexpr unsigned kListedProfiles = 8;
std::atomic<std::uint64_t> g_listed[kListedProfiles];
std::atomic<unsigned> g_nextListed{0};

std::uint64_t ProfileMark(const char* path, const FileFacts& folder) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the path, then the identity
    for (const char* p = path; *p != '\0'; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull;
    h = (h ^ folder.identity.device) * 0x100000001b3ull;
    h = (h ^ folder.identity.inode) * 0x100000001b3ull;
    return h == 0 ? 1 : h;
}

// Whether this is the process's first rewrite of the profile at path in that folder; marks it.
bool FirstRewriteOf(const char* path, const FilePlace& place) {
    FileFacts folder;
    if (!StatFile(place.folder, "", STATX_INO, &folder)) return true;
    const std::uint64_t mark = ProfileMark(path, folder);
    for (const std::atomic<std::uint64_t>& entry : g_listed)
        if (entry.load(std::memory_order_relaxed) == mark) return false;
    g_listed[g_nextListed.fetch_add(1, std::memory_order_relaxed) % kListedProfiles].store(
        mark, std::memory_order_relaxed);
    return true;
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

// A temporary beside the profile holding content, with the mode (and where this user may give
// it, the owner) of the existing profile; false when it cannot be made whole, with nothing left.
bool MakeTemporary(const FilePlace& place, const FileFacts* existing, const std::string& content,
                   std::string* tempName) {
    const SystemCalls& sys = Sys();
    const int fd =
        CreateTemporary(place.folder, place.name, existing != nullptr ? 0600 : 0666, tempName);
    if (fd < 0) return false;
    bool ok = true;
    if (existing != nullptr) {
        ok = sys.fchmod(fd, existing->mode & 07777) == 0;
        if (ok && (existing->owner != geteuid() || existing->group != getegid()))
            (void)!sys.fchown(fd, existing->owner, existing->group);  // only root can
    }
    ok = ok && FillTemporary(fd, content);
    ok = sys.close(fd) == 0 && ok;
    if (!ok) (void)RetryOnSignal(sys.unlinkat, place.folder, tempName->c_str(), 0);
    return ok;
}

// Which file name holds in the folder now; all zero when none.
FileIdentity IdentityAt(int folder, const char* name) {
    FileFacts facts;
    return StatFile(folder, name, STATX_INO, &facts) ? facts.identity : FileIdentity();
}

// Removes a name that this rewrite put there, trying once more after a passing failure: what
// stays would stay until another process's first rewrite.
void RemoveOwnName(int folder, const char* name) {
    for (int attempt = 0; attempt < 2; ++attempt)
        if (RetryOnSignal(Sys().unlinkat, folder, name, 0) == 0 || errno == ENOENT) return;
}

int Exchange(int folder, const char* a, const char* b) {
    return RetryOnSignal(Sys().renameat2, folder, a, folder, b, unsigned{RENAME_EXCHANGE});
}

// The temporary takes the profile's name in one exchange. The file it took the name from is
// under the temporary name then: the one read, which goes; or another process's rewrite since,
// which gets its name back at once, ours going instead. (A third rewrite within those few
// instructions would lose one of the two, as without any check.) kFailed with errno EINVAL
// where the file system cannot exchange.
ProfileRewrite ExchangeWithRead(const FilePlace& place, const char* temp, const FileIdentity& read,
                                bool* keepTemporary) {
    if (Exchange(place.folder, temp, place.name) != 0) return ProfileRewrite::kFailed;
    const bool replacedRead = IdentityAt(place.folder, temp) == read;
    if (!replacedRead && Exchange(place.folder, temp, place.name) != 0) {
        *keepTemporary = true;  // the other rewrite is under it: nothing more is risked
        return ProfileRewrite::kFailed;
    }
    RemoveOwnName(place.folder, temp);
    return replacedRead ? ProfileRewrite::kWritten : ProfileRewrite::kChanged;
}

// The temporary takes the name of a profile that was not there when it was read, where none has
// come meanwhile; or, where the file system can neither exchange nor refuse to replace, by a
// plain rename after a last look.
ProfileRewrite RenameInto(const FilePlace& place, const char* temp, const FileIdentity& read,
                          bool checked) {
    const SystemCalls& sys = Sys();
    if (!checked &&
        RetryOnSignal(sys.renameat2, place.folder, temp, place.folder,
                      static_cast<const char*>(place.name), unsigned{RENAME_NOREPLACE}) == 0)
        return ProfileRewrite::kWritten;
    if (!checked && errno != EINVAL)
        return errno == EEXIST ? ProfileRewrite::kChanged : ProfileRewrite::kFailed;
    if (IdentityAt(place.folder, place.name) != read) return ProfileRewrite::kChanged;
    return RetryOnSignal(sys.renameat, place.folder, temp, place.folder,
                         static_cast<const char*>(place.name)) == 0
               ? ProfileRewrite::kWritten
               : ProfileRewrite::kFailed;
}

// The rewrite through a temporary that takes the profile's name. existing is null for a new
// profile.
ProfileRewrite ReplaceByRename(const FilePlace& place, const FileFacts* existing,
                               const std::string& content, const FileIdentity& read) {
    std::string temp;
    if (!MakeTemporary(place, existing, content, &temp)) return ProfileRewrite::kFailed;
    ProfileRewrite result;
    bool keepTemporary = false;
    if (existing == nullptr) {
        result = RenameInto(place, temp.c_str(), read, false);
    } else {
        result = ExchangeWithRead(place, temp.c_str(), read, &keepTemporary);
        if (result == ProfileRewrite::kFailed && !keepTemporary && errno == EINVAL)
            result = RenameInto(place, temp.c_str(), read, true);
    }
    if (result == ProfileRewrite::kWritten) {
        SyncFolder(place.folder);
    } else if (!keepTemporary) {
        (void)RetryOnSignal(Sys().unlinkat, place.folder, temp.c_str(), 0);
    }
    return result;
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

ProfileRead ReadProfileFile(const char* path, std::string* content, FileIdentity* read) {
    content->clear();
    *read = FileIdentity();
    // Opened without blocking, so that a FIFO in the profile's place cannot hang the open.
    const int fd = OpenInSharedFolder(path, O_RDONLY, 0);
    if (fd < 0) return errno == ENOENT ? ProfileRead::kMissing : ProfileRead::kFailed;
    FileFacts facts;
    ProfileRead result = ProfileRead::kOk;
    if (!StatFile(fd, "", STATX_TYPE | STATX_SIZE | STATX_INO | STATX_UID, &facts) ||
        !S_ISREG(facts.mode) || facts.size > kMaxProfileSize || !MayUseFileAt(path, facts)) {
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
    if (result == ProfileRead::kOk) *read = facts.identity;
    return result;
}

ProfileRewrite RewriteProfileFile(const char* path, const std::string& content,
                                  const std::string& old, const FileIdentity& read) {
    const SystemCalls& sys = Sys();
    FilePlace place;
    FileFacts facts;
    bool exists = false;
    if (!Locate(path, &place, &facts, &exists)) return ProfileRewrite::kFailed;
    const FolderScope folder(place.folder);
    // Anything but a regular file at the name is refused; and renameat() would replace a
    // read-only file in a writable folder, so that is refused too.
    if (exists && (!S_ISREG(facts.mode) || !MayUseFileAt(path, facts) ||
                   sys.faccessat(place.folder, place.name, W_OK, AT_EACCESS) != 0))
        return ProfileRewrite::kFailed;
    // Another process's rewrite since the read: the edit is made again from it.
    if ((exists ? facts.identity : FileIdentity()) != read) return ProfileRewrite::kChanged;
    if (FirstRewriteOf(path, place)) RemoveLeftTemporaries(place);
    if (sys.faccessat(place.folder, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return ReplaceByRename(place, exists ? &facts : nullptr, content, read);
    return exists && RewriteInPlace(place, facts, content, old) ? ProfileRewrite::kWritten
                                                                : ProfileRewrite::kFailed;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
