// Reading a profile whole and replacing it atomically. Every system call goes through the
// backend's seam, where tests fail or crash any one of them.
#include "platform/posix/profile_store.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace qd {
namespace platform {
namespace posix {

namespace {

// A profile is a few kilobytes; anything far larger is not one, and is refused rather than read.
constexpr off_t kMaxProfileSize = 16 * 1024 * 1024;

std::atomic<unsigned> g_tempCounter{0};

bool WriteAll(int fd, const char* data, std::size_t size) {
    return WriteFully(fd, data, size) == size;
}

// The file a rewrite must replace: the target of a symbolic link, not the link itself.
bool ResolveTarget(const char* path, std::string* target) {
    struct stat st;
    if (Sys().lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) {
        *target = path;
        return true;
    }
    char* resolved = Sys().realpath(path, nullptr);
    if (resolved == nullptr) return false;
    *target = resolved;
    std::free(resolved);
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a fresh temporary file beside target; -1 when the directory refuses it.
int CreateTemporary(const std::string& target, mode_t mode, std::string* tempPath) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *tempPath = target + ".qdtmp." + std::to_string(getpid()) + "." +
                    std::to_string(g_tempCounter.fetch_add(1));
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

}  // namespace

ProfileRead ReadProfileFile(const char* path, std::string* content) {
    content->clear();
    // O_NONBLOCK keeps a FIFO in the profile's place from hanging the open.
    int fd = RetryOnSignal(Sys().open, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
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

bool RewriteProfileFile(const char* path, const std::string& content) {
    std::string target;
    if (!ResolveTarget(path, &target)) return false;
    struct stat st;
    const SystemCalls& sys = Sys();
    bool exists = sys.stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return false;
    // rename() would replace a read-only file in a writable directory; refuse it instead.
    if (exists &&
        (!S_ISREG(st.st_mode) || sys.faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    std::string tempPath;
    int fd = CreateTemporary(target, exists ? 0600 : 0666, &tempPath);
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
        ok = sys.fchmod(fd, st.st_mode & 07777) == 0;
        if (ok && (st.st_uid != geteuid() || st.st_gid != getegid()))
            (void)!sys.fchown(fd, st.st_uid, st.st_gid);  // only root can; keeps the owner then
    }
    ok = ok && FillTemporary(fd, content);
    ok = sys.close(fd) == 0 && ok;
    ok = ok && RetryOnSignal(sys.rename, tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        (void)RetryOnSignal(sys.unlink, tempPath.c_str());
        return false;
    }
    SyncDirectory(DirectoryOf(target));
    return true;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
