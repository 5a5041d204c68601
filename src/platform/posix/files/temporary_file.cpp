// Temporary files: unpredictable names, the exclusive create and its lock.
#include "platform/posix/files/temporary_file.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// A temporary is "<file name>.qdtmp." and this many lower-case hexadecimal digits.
constexpr char kTempMark[] = ".qdtmp.";
constexpr std::size_t kTempDigits = 16;
constexpr int kCreateAttempts = 16;

std::atomic<std::uint64_t> g_tempCounter{0};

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

std::string TemporaryName(const char* name) {
    static const char kHex[] = "0123456789abcdef";
    std::uint64_t bits = Unpredictable();
    std::string out = std::string(name) + kTempMark;
    for (std::size_t i = 0; i < kTempDigits; ++i, bits >>= 4) out += kHex[bits & 0xF];
    return out;
}

}  // namespace

int CreateTemporary(int folder, const char* name, mode_t mode, std::string* tempName) {
    const SystemCalls& sys = Sys();
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        *tempName = TemporaryName(name);
        const int fd = RetryOnSignal(sys.openat, folder, tempName->c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Where the file system has no such locks, the temporary's age still protects it.
            struct flock lock = WholeFileLock(F_WRLCK);
            (void)RetryOnSignal(sys.fcntlLock, fd, F_OFD_SETLK, &lock);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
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

struct flock WholeFileLock(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
