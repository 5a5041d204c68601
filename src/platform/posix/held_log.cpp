// The held log descriptor and the inotify watch on the log's folder: when to trust them, when to
// open the log again, and when to give them up.
#include "platform/posix/held_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/log_file.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Our descriptors move to this number or above: a client's lowest-free allocations reach it
// only with hundreds of descriptors open. It makes the descriptor table 1024 entries (8 KB).
constexpr int kHighDescriptors = 512;
constexpr std::size_t kPathRoom = 1024;
// Lines opened one by one before a setup that failed for want of a resource is tried again.
constexpr unsigned kRetryLines = 1000;
// Descriptors given up without closing them, after which the log is no longer held: a safety
// net should something keep making our own descriptors look like a client's.
constexpr int kMaxForgotten = 32;

// Everything that can change what the log's name names, or whether we may open it; the closes
// show that a descriptor of the log, perhaps ours, was closed. Events about files that were
// deleted are left out: the deletion itself was reported.
constexpr std::uint32_t kFolderEvents = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWatchFlags = IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

const char kNotifierLink[] = "anon_inode:inotify";

struct HeldLog {
    char path[kPathRoom] = "";   // the log this is about; empty before the first line
    std::size_t nameOffset = 0;  // where the log's name starts in path
    bool perLine = false;        // the log is opened per line for good
    unsigned retryIn = 0;        // lines to go before a failed setup is tried again
    int forgotten = 0;           // descriptors given up without closing
    int watch = -1;              // inotify instance watching the folder
    int watchId = -1;            // its watch
    int log = -1;                // the log, open for appending
    FileIdentity identity;       // the log's file
};

HeldLog g_held;
pthread_mutex_t g_heldMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

class HeldScope {
public:
    HeldScope() { pthread_mutex_lock(&g_heldMutex); }
    ~HeldScope() { pthread_mutex_unlock(&g_heldMutex); }
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;
};

// What the watch says about the held log, from best to worst.
enum class Verdict {
    kFresh,    // the log descriptor is still the log: write
    kReopen,   // the name may name another file now, or may no longer be ours to write: open it
    kRewatch,  // the folder itself was moved or removed, or events were lost: start over
    kLost,     // our descriptors may have been closed and their numbers reused: forget them
};

// ---- Descriptors -----------------------------------------------------------------------------

// A descriptor of ours moved to a high number; the one we had if no high number is allowed.
int MoveHigh(int fd) {
    const int high = Sys().fcntlInt(fd, F_DUPFD_CLOEXEC, kHighDescriptors);
    if (high < 0) return fd;
    Sys().close(fd);
    return high;
}

void CloseLog(HeldLog& h) {
    if (h.log >= 0) Sys().close(h.log);
    h.log = -1;
}

void CloseWatch(HeldLog& h) {
    if (h.watch >= 0) Sys().close(h.watch);
    h.watch = -1;
}

// Gives up both numbers without closing them: they may be a client's descriptors now.
void Forget(HeldLog& h) {
    h.forgotten += (h.log >= 0 ? 1 : 0) + (h.watch >= 0 ? 1 : 0);
    h.log = -1;
    h.watch = -1;
    if (h.forgotten >= kMaxForgotten) h.perLine = true;
}

// Whether the log descriptor is still open on the log's file, for appending.
bool LogStillOurs(const HeldLog& h) {
    FileIdentity now;
    if (!RegularFileIdentity(h.log, &now) || now != h.identity) return false;
    const int flags = Sys().fcntlInt(h.log, F_GETFL, 0);
    return flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && (flags & O_APPEND) != 0;
}

// Whether fd is an inotify instance. Without /proc there is no telling, and the log
// descriptor, checked first, vouches for it.
bool IsNotifier(int fd) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[sizeof kNotifierLink + 1];
    const ssize_t n = Sys().readlink(link, target, sizeof target);
    if (n >= 0) {
        return static_cast<std::size_t>(n) == sizeof kNotifierLink - 1 &&
               std::memcmp(target, kNotifierLink, sizeof kNotifierLink - 1) == 0;
    }
    return errno == ENOENT && Sys().access("/proc/self/fd", F_OK) != 0;
}

// Whether the file system of the file open at fd reports every change to inotify: a local one,
// whose every change passes through this kernel. Network, clustered and user-space file
// systems and overlays are changed behind its back.
bool NotifiesEveryChange(int fd) {
    struct statfs fs;
    if (Sys().fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<std::uint32_t>(fs.f_type)) {
        case 0xEF53u:      // ext2, ext3, ext4
        case 0x58465342u:  // xfs
        case 0x9123683Eu:  // btrfs
        case 0x01021994u:  // tmpfs
        case 0x858458F6u:  // ramfs
        case 0xF2F52010u:  // f2fs
        case 0xCA451A4Eu:  // bcachefs
        case 0x2FC12FC1u:  // zfs
        case 0x3153464Au:  // jfs
        case 0x52654973u:  // reiserfs
            return true;
        default: return false;
    }
}

// ---- The watch -------------------------------------------------------------------------------

// Where the watch cannot be had, the log is opened per line: for good when it never can be
// (no inotify, or a folder reached through a link, whose target could change unseen), else
// until kRetryLines lines later (no instance or watch left for this user, no folder).
void WatchUnavailable(HeldLog& h, int error) {
    if (error == ENOSYS || error == EINVAL || error == ENOTDIR) {
        h.perLine = true;
    } else {
        h.retryIn = kRetryLines;
    }
}

bool StartWatch(HeldLog& h) {
    char folder[kPathRoom];
    const std::size_t length = h.nameOffset > 1 ? h.nameOffset - 1 : 1;  // "/" stays "/"
    std::memcpy(folder, h.path, length);
    folder[length] = '\0';
    const SystemCalls& sys = Sys();
    const int fd = sys.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        WatchUnavailable(h, errno);
        return false;
    }
    const int id = sys.inotify_add_watch(fd, folder, kFolderEvents | kWatchFlags);
    if (id < 0) {
        const int error = errno;
        sys.close(fd);
        WatchUnavailable(h, error);
        return false;
    }
    h.watch = MoveHigh(fd);
    h.watchId = id;
    return true;
}

// The verdict of one event.
Verdict Judge(const HeldLog& h, const struct inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.mask & kFolderGone) != 0)
        return Verdict::kRewatch;
    if (event.wd != h.watchId) return Verdict::kFresh;
    if (event.len == 0) return Verdict::kReopen;  // the folder's own permissions
    const char* name = h.path + h.nameOffset;
    const std::size_t nameLength = std::strlen(name);
    if (strnlen(event.name, event.len) != nameLength ||
        std::memcmp(event.name, name, nameLength) != 0)
        return Verdict::kFresh;  // another file of the folder
    // A close alone changes nothing the name names; our own descriptor was checked already.
    return (event.mask & ~(IN_CLOSE_WRITE | IN_ISDIR)) != 0 ? Verdict::kReopen : Verdict::kFresh;
}

// The events of one read; the kernel pads each to the alignment of the next.
Verdict JudgeAll(const HeldLog& h, const char* buf, std::size_t size) {
    Verdict verdict = Verdict::kFresh;
    std::size_t at = 0;
    while (at + sizeof(struct inotify_event) <= size) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buf + at);
        verdict = std::max(verdict, Judge(h, *event));
        at += sizeof(struct inotify_event) + event->len;
    }
    return verdict;
}

// Reads every event waiting on the watch, once both descriptors have shown that they are ours.
Verdict ReadEvents(const HeldLog& h) {
    if (!LogStillOurs(h) || !IsNotifier(h.watch)) return Verdict::kLost;
    alignas(struct inotify_event) char buf[4096];
    Verdict verdict = Verdict::kFresh;
    // Bounded: a folder changing faster than its events can be read is simply opened anew.
    for (int round = 0; round < 64; ++round) {
        const ssize_t n = RetryOnSignal(Sys().read, h.watch, static_cast<void*>(buf), sizeof buf);
        if (n < 0 && errno == EAGAIN) return verdict;
        if (n <= 0) return Verdict::kRewatch;
        verdict = std::max(verdict, JudgeAll(h, buf, static_cast<std::size_t>(n)));
    }
    return std::max(verdict, Verdict::kReopen);
}

// One read of zero bytes: it takes nothing from any descriptor, and only an inotify instance
// with an empty queue answers EAGAIN; ours with events waiting answers EINVAL.
Verdict Check(const HeldLog& h) {
    char none = 0;
    const ssize_t n = RetryOnSignal(Sys().read, h.watch, static_cast<void*>(&none), std::size_t{0});
    if (n < 0 && errno == EAGAIN) return Verdict::kFresh;
    if (n < 0 && errno == EINVAL) return ReadEvents(h);
    return Verdict::kLost;
}

// ---- The log ---------------------------------------------------------------------------------

// Takes a new path: what was held for another log is given back, closed where it is still ours.
// A relative path names another file after every chdir(), so it is opened per line.
void AdoptPath(HeldLog& h, const char* path) {
    if (h.log >= 0 && LogStillOurs(h)) CloseLog(h);
    if (h.watch >= 0 && IsNotifier(h.watch)) CloseWatch(h);
    Forget(h);
    h.retryIn = 0;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof h.path) {
        h.path[0] = '\0';
        h.perLine = true;
        return;
    }
    std::memcpy(h.path, path, length + 1);
    const char* slash = std::strrchr(h.path, '/');
    h.nameOffset = slash != nullptr ? static_cast<std::size_t>(slash - h.path) + 1 : 0;
    h.perLine = h.path[0] != '/' || h.nameOffset == length;
}

HeldAppend Write(HeldLog& h, const char* data, std::size_t size) {
    if (WriteLogLine(h.log, data, size)) return HeldAppend::kWritten;
    // Closed under us, by a thread racing this line: the caller opens the log for it.
    Forget(h);
    return HeldAppend::kPerLine;
}

HeldAppend OpenAndWrite(HeldLog& h, const char* data, std::size_t size) {
    FileIdentity identity;
    const int fd = OpenLogFile(h.path, false, &identity);
    if (fd < 0) return HeldAppend::kOpenFailed;
    if (!NotifiesEveryChange(fd)) {
        WriteLogLine(fd, data, size);
        Sys().close(fd);
        CloseWatch(h);
        h.perLine = true;
        return HeldAppend::kWritten;
    }
    h.log = MoveHigh(fd);
    h.identity = identity;
    return Write(h, data, size);
}

// ---- Fork ------------------------------------------------------------------------------------

// The child has copies of our descriptors, and the watch's queue is shared with the parent. They
// are still ours right after the fork, so the child closes them and makes its own when it logs;
// if a thread of the parent was changing them at the moment of the fork, they are forgotten.
void StartAfreshInChild() {
    HeldLog& h = g_held;
    if (pthread_mutex_trylock(&g_heldMutex) == 0) {
        CloseLog(h);
        CloseWatch(h);
        pthread_mutex_unlock(&g_heldMutex);
    }
    h.log = -1;
    h.watch = -1;
    h.retryIn = 0;
    pthread_mutex_init(&g_heldMutex, nullptr);
}

void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, StartAfreshInChild); }

}  // namespace

HeldAppend AppendToHeldLog(const char* path, const char* data, std::size_t size) {
    pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    HeldScope scope;
    HeldLog& h = g_held;
    if (std::strcmp(h.path, path) != 0) AdoptPath(h, path);
    if (h.perLine) return HeldAppend::kPerLine;
    if (h.log >= 0 && h.watch >= 0) {
        switch (Check(h)) {
            case Verdict::kFresh: return Write(h, data, size);
            case Verdict::kReopen: CloseLog(h); break;
            case Verdict::kRewatch:
                CloseLog(h);
                CloseWatch(h);
                break;
            case Verdict::kLost: Forget(h); break;
        }
        if (h.perLine) return HeldAppend::kPerLine;
    }
    if (h.retryIn > 0) {
        --h.retryIn;
        return HeldAppend::kPerLine;
    }
    if (h.watch < 0 && !StartWatch(h)) return HeldAppend::kPerLine;
    return OpenAndWrite(h, data, size);
}

bool LogIsHeld(const char* path) {
    HeldScope scope;
    const HeldLog& h = g_held;
    return path != nullptr && std::strcmp(h.path, path) == 0 && h.log >= 0 && h.watch >= 0;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
