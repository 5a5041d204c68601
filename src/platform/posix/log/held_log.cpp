// The held log descriptor: when to trust it, when to open the log again, when to give its
// number up, and letting it go in a forked child and when the library is unloaded.
#include "platform/posix/log/held_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/posix/files/own_descriptor.h"
#include "platform/posix/files/shared_folder.h"
#include "platform/posix/locks/fork_safe_mutex.h"
#include "platform/posix/log/log_writer.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

constexpr std::size_t kPathRoom = 1024;
// Descriptors given up without closing them, after which the log is no longer held: a safety
// net should something keep making our own descriptor look like a client's.
constexpr int kMaxForgotten = 32;
// How long the unload waits for a line being written by another thread (exit() runs the
// unload while other threads may still log).
constexpr int kReleaseWaitSeconds = 1;

struct HeldLog {
    char path[kPathRoom] = "";    // the log this is about; empty before the first line
    bool perLine = false;         // the log is opened per line for good
    bool released = false;        // the library is unloaded, or the process is ending
    int forgotten = 0;            // descriptors given up without closing
    int fd = -1;                  // the log, open for appending
    FileFacts opened;             // the log's file as it was opened
    std::int64_t lookSecond = 0;  // the second of the line of the last look at the name
    bool looked = false;          // lookSecond holds one
};

HeldLog g_held;
// Made ready by the first line (ReadyOnce); the fork registry renews it in a child.
ForkSafeMutex g_heldMutex;
pthread_once_t g_readyOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> g_ready{false};

class HeldScope {
public:
    HeldScope() { g_heldMutex.Lock(); }
    ~HeldScope() { g_heldMutex.UnlockHeld(); }
    HeldScope(const HeldScope&) = delete;
    HeldScope& operator=(const HeldScope&) = delete;
};

// ---- The descriptor --------------------------------------------------------------------------

void CloseLog(HeldLog& h) {
    if (h.fd >= 0) Sys().close(h.fd);
    h.fd = -1;
}

// Gives the number up without closing it: it may be a client's descriptor now.
void Forget(HeldLog& h) {
    if (h.fd >= 0 && ++h.forgotten >= kMaxForgotten) h.perLine = true;
    h.fd = -1;
}

enum class Held {
    kOurs,      // the log's file, which still has a name
    kNameless,  // the log's file, removed or replaced under its name, or with another owner or
                // other permissions than it was opened with: ours to close, and to open again
    kNotOurs,   // another file, or nothing: the number is no longer ours
    kUnknown,   // it cannot be described now
};

// Whether the file's owner and permissions are still those it was opened with.
bool SameAccess(const FileFacts& now, const FileFacts& opened) {
    return now.mode == opened.mode && now.owner == opened.owner && now.group == opened.group;
}

// What the held descriptor is open on now: one statx, asking for the inode, the link count,
// and the owner and permissions, which cost the call nothing more.
Held CheckDescriptor(const HeldLog& h) {
    constexpr unsigned kMask =
        STATX_INO | STATX_NLINK | STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID;
    FileFacts facts;
    if (!StatFile(h.fd, "", kMask, &facts)) return errno == EBADF ? Held::kNotOurs : Held::kUnknown;
    if (facts.identity != h.opened.identity) return Held::kNotOurs;
    return facts.links == 0 || !SameAccess(facts, h.opened) ? Held::kNameless : Held::kOurs;
}

// Closes the descriptor where it is still ours, else forgets it.
void LetGo(HeldLog& h) {
    if (h.fd < 0) return;
    const Held held = CheckDescriptor(h);
    if (held == Held::kOurs || held == Held::kNameless) {
        CloseLog(h);
    } else {
        Forget(h);
    }
}

// Whether the file system of the file open at fd passes every change through this kernel, so
// that the descriptor's link count and the name's lookup see them: a local one. Network,
// clustered and user-space file systems and overlays are changed behind its back.
bool ChangesSeenHere(int fd) {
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

// ---- The name --------------------------------------------------------------------------------

// Remembers the line's second as that of a look at the name.
void RememberSecond(HeldLog& h, std::int64_t second) {
    h.lookSecond = second;
    h.looked = true;
}

// Whether the line is of another second than the last look at the name; the line's second is
// remembered as that of the look it now takes.
bool NewSecond(HeldLog& h, std::int64_t second) {
    if (h.looked && h.lookSecond == second) return false;
    RememberSecond(h, second);
    return true;
}

bool NameLeadsToLog(const HeldLog& h) {
    FileFacts named;
    return StatPath(h.path, &named) && named.identity == h.opened.identity;
}

// Whether the held descriptor may take this line. When it may not, it is closed (ours) or
// forgotten (not ours, or no telling), and the log is to be opened again.
bool StillTheLog(HeldLog& h, std::int64_t second) {
    switch (CheckDescriptor(h)) {
        case Held::kOurs:
            if (!NewSecond(h, second) || NameLeadsToLog(h)) return true;
            CloseLog(h);
            return false;
        case Held::kNameless: CloseLog(h); return false;
        case Held::kNotOurs: Forget(h); return false;
        case Held::kUnknown:
            Forget(h);
            if (!CanStatFiles()) h.perLine = true;
            return false;
    }
    return false;
}

// Takes a new path: the descriptor held for another log is given back. A relative path names
// another file after every chdir(), so it is opened per line.
void AdoptPath(HeldLog& h, const char* path) {
    LetGo(h);
    h.looked = false;
    const std::size_t length = std::strlen(path);
    if (length >= sizeof h.path) {
        h.path[0] = '\0';
        h.perLine = true;
        return;
    }
    std::memcpy(h.path, path, length + 1);
    h.perLine = h.path[0] != '/' || h.path[length - 1] == '/';
}

// ---- Writing ---------------------------------------------------------------------------------

HeldAppend Write(HeldLog& h, const char* data, std::size_t size) {
    if (AppendWhole(h.fd, data, size)) return HeldAppend::kWritten;
    // Closed under us, by a thread of the client racing this line: the caller opens the log.
    Forget(h);
    return HeldAppend::kPerLine;
}

// Opens the log by its name, which is a look at the name too, and holds it where the checks
// can follow it; elsewhere the line is written and the log is opened per line from now on. A
// descriptor that could only be had at 0, 1 or 2 takes its line and is closed: the next line
// opens the log again, and is held once a higher number is free.
HeldAppend OpenAndWrite(HeldLog& h, const char* data, std::size_t size, std::int64_t second) {
    OpenedLog log;
    if (!OpenLogFile(h.path, false, &log)) return HeldAppend::kOpenFailed;
    if (!log.checked || !ChangesSeenHere(log.fd)) {
        AppendWhole(log.fd, data, size);
        Sys().close(log.fd);
        h.perLine = true;
        return HeldAppend::kWritten;
    }
    const int fd = MoveOutOfTheWay(log.fd);
    if (fd < kFirstOwnDescriptor) {
        AppendWhole(fd, data, size);
        Sys().close(fd);
        return HeldAppend::kWritten;
    }
    h.fd = fd;
    h.opened = log.facts;
    RememberSecond(h, second);
    return Write(h, data, size);
}

// ---- Fork and unload -------------------------------------------------------------------------

// The child has a copy of the descriptor. It is let go at once, so that the child's own
// descriptors are its own, and the child opens the log when it logs. If a thread of the parent
// was changing the state at the moment of the fork (the mutex was abandoned), the number is
// forgotten instead: it may be half made.
void ForgetInChild() { g_held.fd = -1; }

void StartAfreshInChild(void*) {
    HeldLog& h = g_held;
    LetGo(h);
    h.fd = -1;
    h.looked = false;
}

ForkChildHook g_forkHook{&StartAfreshInChild, nullptr, nullptr, nullptr, false};

void ReadyOnce() {
    g_heldMutex.Init(&ForgetInChild);
    AddForkChildHook(&g_forkHook, ForkStage::kState);
    g_ready.store(true, std::memory_order_release);
}

// Unloading the library (dlclose) lets the descriptor go. exit() runs this too, while other
// threads may still be logging: it waits for the line being written, and the lines after it
// open the log per line. The mutex stays valid, for those lines.
__attribute__((destructor)) void ReleaseHeldLog() {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kReleaseWaitSeconds;
    if (!g_ready.load(std::memory_order_acquire) || !g_heldMutex.LockUntil(deadline)) return;
    LetGo(g_held);
    g_held.released = true;
    g_heldMutex.UnlockHeld();
}

}  // namespace

void LookUpHeldLogAgain() {
    if (!g_ready.load(std::memory_order_acquire)) return;  // nothing is held before a first line
    HeldScope scope;
    g_held.looked = false;
}

HeldAppend AppendToHeldLog(const char* path, const char* data, std::size_t size,
                           std::int64_t second) {
    pthread_once(&g_readyOnce, ReadyOnce);
    HeldScope scope;
    HeldLog& h = g_held;
    if (h.released) return HeldAppend::kPerLine;
    if (std::strcmp(h.path, path) != 0) AdoptPath(h, path);
    if (h.perLine) return HeldAppend::kPerLine;
    if (h.fd >= 0 && StillTheLog(h, second)) return Write(h, data, size);
    if (h.perLine) return HeldAppend::kPerLine;
    return OpenAndWrite(h, data, size, second);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
