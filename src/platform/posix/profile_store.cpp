// Reading a profile whole and replacing it, by a renamed temporary or in place. The folder may
// be one that other users can write (a shared tools folder, a sticky /tmp-like folder), so no
// name is ever followed: the profile is opened with O_NOFOLLOW and used only as a regular file,
// the temporary is created exclusively under a name nobody can guess, and the rename replaces
// the name itself, never what a link at the name points to. Every system call goes through the
// backend's seam, where tests fail or crash any one of them.
#include "platform/posix/profile_store.h"
#include "platform/posix/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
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
// A temporary is "<profile name>.qdtmp." and this many lower-case hexadecimal digits.
constexpr char kTempMark[] = ".qdtmp.";
constexpr std::size_t kTempDigits = 16;

std::atomic<std::uint64_t> g_tempCounter{0};

bool WriteAll(int fd, const char* data, std::size_t size) {
    return WriteFully(fd, data, size) == size;
}

// The profile's folder and its name in it.
struct Place {
    std::string folder;
    std::string name;
    std::string In(const std::string& entry) const { return folder + "/" + entry; }
};

Place PlaceOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return Place{".", path};
    return Place{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// 64 unpredictable bits; the kernel's generator, or, where it cannot answer at once, a mix of
// what differs between processes and calls (the exclusive create still refuses a taken name).
std::uint64_t Unpredictable() {
    std::uint64_t bits = 0;
    if (RetryOnSignal(Sys().getrandom, static_cast<void*>(&bits), sizeof bits,
                      static_cast<unsigned>(GRND_NONBLOCK)) == static_cast<ssize_t>(sizeof bits))
        return bits;
    std::uint64_t mix = g_tempCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    mix ^= static_cast<std::uint64_t>(getpid()) << 32;
    mix ^= static_cast<std::uint64_t>(std::time(nullptr));
    mix ^= reinterpret_cast<std::uintptr_t>(&bits);
    return mix;
}

std::string TemporaryName(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::uint64_t bits = Unpredictable();
    std::string out = name + kTempMark;
    for (std::size_t i = 0; i < kTempDigits; ++i, bits >>= 4) out += kHex[bits & 0xF];
    return out;
}

bool IsTemporaryOf(const char* entry, const std::string& name) {
    const std::size_t mark = sizeof kTempMark - 1;
    if (std::strlen(entry) != name.size() + mark + kTempDigits ||
        std::strncmp(entry, name.c_str(), name.size()) != 0 ||
        std::strncmp(entry + name.size(), kTempMark, mark) != 0)
        return false;
    for (const char* p = entry + name.size() + mark; *p != '\0'; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

// Removes the temporaries of this profile that a killed rewrite of this user left. The caller
// holds the profile lock, so no rewrite of this user is under way: every such file is a
// leftover. Another user's files, and anything but a regular file, are left alone.
void RemoveLeftTemporaries(const Place& place) {
    const SystemCalls& sys = Sys();
    DIR* dir = sys.opendir(place.folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent* entry = sys.readdir(dir)) {
        if (!IsTemporaryOf(entry->d_name, place.name)) continue;
        const std::string path = place.In(entry->d_name);
        struct stat st;
        if (sys.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
            (void)RetryOnSignal(sys.unlink, path.c_str());
    }
    closedir(dir);
}

// Creates a fresh temporary file beside the profile; -1 when the folder refuses it.
int CreateTemporary(const Place& place, mode_t mode, std::string* tempPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *tempPath = place.In(TemporaryName(place.name));
        int fd = RetryOnSignal(Sys().open, tempPath->c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes content in two halves, so that a test that stops the process between two system
// calls also finds a half-written temporary; then flushes it to disk.
bool FillTemporary(int fd, const std::string& content) {
    std::size_t half = content.size() / 2;
    return WriteAll(fd, content.data(), half) &&
           WriteAll(fd, content.data() + half, content.size() - half) &&
           RetryOnSignal(Sys().fsync, fd) == 0;
}

void SyncDirectory(const std::string& dir) {
    int fd = RetryOnSignal(Sys().open, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    (void)RetryOnSignal(Sys().fsync, fd);  // the rename made durable where the file system can
    Sys().close(fd);
}

// The rewrite through a temporary and a rename. existing is null for a new profile.
bool ReplaceByRename(const Place& place, const std::string& path, const struct stat* existing,
                     const std::string& content) {
    const SystemCalls& sys = Sys();
    std::string tempPath;
    int fd = CreateTemporary(place, existing != nullptr ? 0600 : 0666, &tempPath);
    if (fd < 0) return false;
    bool ok = true;
    if (existing != nullptr) {
        ok = sys.fchmod(fd, existing->st_mode & 07777) == 0;
        if (ok && (existing->st_uid != geteuid() || existing->st_gid != getegid()))
            (void)!sys.fchown(fd, existing->st_uid, existing->st_gid);  // only root can
    }
    ok = ok && FillTemporary(fd, content);
    ok = sys.close(fd) == 0 && ok;
    ok = ok && RetryOnSignal(sys.rename, tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        (void)RetryOnSignal(sys.unlink, tempPath.c_str());
        return false;
    }
    SyncDirectory(place.folder);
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
bool RewriteInPlace(const std::string& path, const struct stat& existing,
                    const std::string& content, const std::string& old) {
    const SystemCalls& sys = Sys();
    int fd =
        RetryOnSignal(sys.open, path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = sys.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == existing.st_dev &&
              st.st_ino == existing.st_ino && sys.fcntlInt(fd, F_SETFL, 0) == 0;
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
    // O_NONBLOCK keeps a FIFO in the profile's place from hanging the open.
    int fd = RetryOnSignal(Sys().open, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT ? ProfileRead::kMissing : ProfileRead::kFailed;
    struct stat st;
    ProfileRead result = ProfileRead::kOk;
    if (Sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileSize) {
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
    const Place place = PlaceOf(path);
    if (place.name.empty()) return false;
    struct stat st;
    const bool exists = sys.lstat(path, &st) == 0;
    if (!exists && errno != ENOENT) return false;
    // A link or a special file at the name is refused, not followed; and rename() would replace
    // a read-only file in a writable folder, so that is refused too.
    if (exists && (!S_ISREG(st.st_mode) || sys.faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0))
        return false;
    RemoveLeftTemporaries(place);
    if (sys.faccessat(AT_FDCWD, place.folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return ReplaceByRename(place, path, exists ? &st : nullptr, content);
    return exists && RewriteInPlace(path, st, content, old);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
