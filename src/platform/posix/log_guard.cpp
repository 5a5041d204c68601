// The cross-process log guard: a robust, process-shared mutex in a per-user named shared
// memory object. Robust, because a holder killed with SIGKILL must not keep it taken (a named
// semaphore would stay taken forever); the next taker repairs it and carries on.
//
// Creation is race-free without any other lock: the object is built and initialised under a
// private temporary name, then link()ed to the final name. link() never replaces an existing
// name, so exactly one creator wins and every other process opens the winner's object, which
// is complete because it got its name only after initialisation.
//
// Threads of one process first take a lock private to the process (its turn), then the shared
// mutex: the kernel serves a process-private futex much faster than a shared one, and the
// shared mutex then has at most one waiter per process.
#include "platform/backend.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

namespace qd {
namespace platform {

namespace {

constexpr std::uint32_t kGuardMagic = 0x51444C47;  // "QDLG"
constexpr char kShmDir[] = "/dev/shm";

struct SharedGuard {
    std::uint32_t magic;
    pthread_mutex_t mutex;
};

// What a handle points to: the mapped object and this process's turn for it.
struct GuardView {
    SharedGuard* shared;
    pthread_mutex_t turn;
    GuardView* next;  // every view of the process, for the fork handler
};

std::atomic<unsigned> g_tempCounter{0};
std::atomic<GuardView*> g_views{nullptr};
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

// A child starts with the forking thread only: a turn that another thread held at the fork
// would stay taken forever, so the child frees them all. The shared mutex needs nothing: its
// holder in the parent releases it.
void FreeTurnsInChild() {
    for (GuardView* view = g_views.load(std::memory_order_acquire); view != nullptr;
         view = view->next) {
        pthread_mutex_init(&view->turn, nullptr);
    }
}

void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, FreeTurnsInChild); }

GuardView* NewView(SharedGuard* shared) {
    pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    auto* view = new (std::nothrow) GuardView{shared, PTHREAD_MUTEX_INITIALIZER, nullptr};
    if (view == nullptr) {
        posix::Sys().munmap(shared, sizeof(SharedGuard));
        return nullptr;
    }
    view->next = g_views.load(std::memory_order_relaxed);
    while (!g_views.compare_exchange_weak(view->next, view, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return view;
}

// "/<name>.<uid>": one object per user, so no user can block another's log writes.
bool BuildName(const char* name, char* out, std::size_t size) {
    int n = std::snprintf(out, size, "/%s.%lu", name, static_cast<unsigned long>(geteuid()));
    return n > 0 && static_cast<std::size_t>(n) < size;
}

bool BuildPath(const char* shmName, char* out, std::size_t size) {
    int n = std::snprintf(out, size, "%s%s", kShmDir, shmName);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// Maps an existing object after checking that it is ours, private and of our size.
SharedGuard* MapChecked(int fd) {
    const posix::SystemCalls& sys = posix::Sys();
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_size != static_cast<off_t>(sizeof(SharedGuard)))
        return nullptr;
    void* map = sys.mmap(nullptr, sizeof(SharedGuard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* guard = static_cast<SharedGuard*>(map);
    if (guard->magic != kGuardMagic) {
        sys.munmap(map, sizeof(SharedGuard));
        return nullptr;
    }
    return guard;
}

// Opens the final name; ENOENT in errno when it does not exist yet.
SharedGuard* OpenExisting(const char* shmName) {
    int fd =
        posix::RetryOnSignal(posix::Sys().shm_open, shmName, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    SharedGuard* guard = MapChecked(fd);
    posix::Sys().close(fd);
    if (guard == nullptr) errno = EACCES;
    return guard;
}

bool InitialiseMutex(SharedGuard* guard) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&guard->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (ok) guard->magic = kGuardMagic;
    return ok;
}

// Builds a complete object under a temporary name and writes that name to tempName.
bool CreateTemporary(const char* shmName, char* tempName, std::size_t size) {
    int n = std::snprintf(tempName, size, "%s.new.%ld.%u", shmName, static_cast<long>(getpid()),
                          g_tempCounter.fetch_add(1));
    if (n <= 0 || static_cast<std::size_t>(n) >= size) return false;
    const posix::SystemCalls& sys = posix::Sys();
    int fd = posix::RetryOnSignal(sys.shm_open, tempName,
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = sys.fchmod(fd, 0600) == 0 &&
              posix::RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(sizeof(SharedGuard))) == 0;
    void* map =
        ok ? sys.mmap(nullptr, sizeof(SharedGuard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
           : MAP_FAILED;
    sys.close(fd);
    if (map != MAP_FAILED) {
        ok = InitialiseMutex(static_cast<SharedGuard*>(map));
        sys.munmap(map, sizeof(SharedGuard));
    } else {
        ok = false;
    }
    if (!ok) sys.shm_unlink(tempName);
    return ok;
}

// Publishes a new object under the final name. False when another process was first.
bool Publish(const char* shmName, const char* tempName) {
    char from[256], to[256];
    bool linked = BuildPath(tempName, from, sizeof from) && BuildPath(shmName, to, sizeof to) &&
                  posix::RetryOnSignal(posix::Sys().link, from, to) == 0;
    const int linkErrno = errno;
    posix::Sys().shm_unlink(tempName);
    errno = linkErrno;
    return linked;
}

}  // namespace

GuardHandle backend::GuardOpen(const char* name) {
    char shmName[200];
    if (!BuildName(name, shmName, sizeof shmName)) return nullptr;
    // A few rounds cover another process removing the name between our steps.
    for (int attempt = 0; attempt < 8; ++attempt) {
        SharedGuard* guard = OpenExisting(shmName);
        if (guard != nullptr) return NewView(guard);
        if (errno != ENOENT) return nullptr;  // there, but not ours to use
        char tempName[256];
        if (!CreateTemporary(shmName, tempName, sizeof tempName)) return nullptr;
        if (!Publish(shmName, tempName) && errno != EEXIST) return nullptr;
    }
    return nullptr;
}

// The mapping and the view are kept: the loader's detach hook also runs at exit(), while other
// threads of the process may still be logging (unlike Windows, which ends them first), and
// unmapping the guard under them would crash the process. It costs one page after the library is
// unloaded.
void backend::GuardClose(GuardHandle /*guard*/) {}

void backend::GuardAcquire(GuardHandle guard) {
    auto* view = static_cast<GuardView*>(guard);
    pthread_mutex_lock(&view->turn);
    SharedGuard* shared = view->shared;
    int rc;
    do {
        rc = pthread_mutex_lock(&shared->mutex);
    } while (rc == EAGAIN || rc == EINTR);
    // The previous holder died holding it; the log line it left may be cut, but the file is
    // still a log, so the guard is simply declared consistent again.
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&shared->mutex);
}

void backend::GuardRelease(GuardHandle guard) {
    auto* view = static_cast<GuardView*>(guard);
    pthread_mutex_unlock(&view->shared->mutex);
    pthread_mutex_unlock(&view->turn);
}

}  // namespace platform
}  // namespace qd
