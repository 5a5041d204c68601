// The cross-process log guard: one per log, the lock of the log's folder (folder_lock.h) under
// the guard's name. A handle is bound to its log when it is first taken with a log's path, and
// stays bound to that folder: processes writing different logs never wait on each other, and a
// holder killed with SIGKILL does not keep it. Until a path names a folder that exists, the
// guard serialises the threads of this process only: without a folder no log can be written.
//
// Threads of one process first take a lock private to the process (the handle's turn), then the
// shared lock: the kernel serves a process-private futex much faster than a shared one, and
// the shared lock then has at most one waiter per process. At exit() the turns are taken for
// good, so that no line is left cut (HoldEveryTurnAtExit).
#include "platform/backend.h"
#include "platform/posix/folder_lock.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace qd {
namespace platform {

namespace {

using posix::CrossHold;
using posix::LockKey;
using posix::LockObject;

// What a handle points to. Everything but name, turn and next is guarded by the turn.
struct GuardView {
    std::string name;
    pthread_mutex_t turn;
    bool bound;
    LockKey key;
    std::string logPath;  // the path the guard was bound with, for the lock on the file
    LockObject* object;   // null until it could be mapped; asked again while null
    CrossHold hold;
    bool keptAtExit;  // the exit handler holds the turn (written before g_exitThreadKnown)
    GuardView* next;  // every view of the process, for the fork handler
};

std::atomic<GuardView*> g_views{nullptr};
// The thread that ran the exit handler, once it has: it holds the turns it kept.
std::atomic<bool> g_exitThreadKnown{false};
pthread_t g_exitThread;
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

// A child starts with the forking thread only: a turn that another thread held at the fork
// would stay taken forever, so the child frees them all, with the holds those threads had.
// The shared lock itself needs nothing: its holder in the parent releases it.
void FreeTurnsInChild() {
    for (GuardView* view = g_views.load(std::memory_order_acquire); view != nullptr;
         view = view->next) {
        pthread_mutex_init(&view->turn, nullptr);
        posix::ForgetHoldInChild(&view->hold);
    }
}

void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, FreeTurnsInChild); }

// How long exit() waits for the lines in flight: a writer may itself be held up by another
// process's holder, or the exiting thread may be a writer (exit() from a signal handler).
constexpr int kExitWaitSeconds = 1;

// At exit() the other threads go on until the kernel ends them, and a write of a line that
// crosses a page of the file may then be cut where the kernel stopped it. exit() runs this
// destructor of the library, which waits for every guard's turn and keeps it: the lines being
// written are finished, and no thread of this process begins another.
__attribute__((destructor)) void HoldEveryTurnAtExit() {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kExitWaitSeconds;
    for (GuardView* view = g_views.load(std::memory_order_acquire); view != nullptr;
         view = view->next)
        view->keptAtExit = pthread_mutex_timedlock(&view->turn, &deadline) == 0;
    g_exitThread = pthread_self();
    g_exitThreadKnown.store(true, std::memory_order_release);
}

// Whether the calling thread holds the view's turn since the exit handler: the exit handlers
// and destructors that run after it on this thread (another module's, say) still log, on the
// turn this thread already holds, where locking it again would wait for ever on itself.
bool TurnKeptForThisThread(const GuardView* view) {
    return g_exitThreadKnown.load(std::memory_order_acquire) && view->keptAtExit &&
           pthread_equal(g_exitThread, pthread_self()) != 0;
}

void Bind(GuardView* view, const char* logPath) {
    if (logPath == nullptr || logPath[0] == '\0' || !posix::FolderKeyOf(logPath, &view->key))
        return;
    try {
        view->logPath = logPath;
        view->bound = true;
    } catch (const std::bad_alloc&) {
        // Without memory the guard stays unbound, and is asked to bind again next time.
    }
}

}  // namespace

GuardHandle backend::GuardOpen(const char* name) {
    pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    // The name must leave room for the user and the folder in the object's name.
    char probe[256];
    if (!posix::LockObjectName(name, LockKey{~dev_t{0}, ~ino_t{0}, ~uid_t{0}}, probe, sizeof probe))
        return nullptr;
    auto* view = new (std::nothrow) GuardView{};
    if (view == nullptr) return nullptr;
    try {
        view->name = name;
    } catch (const std::bad_alloc&) {
        delete view;
        return nullptr;
    }
    pthread_mutex_init(&view->turn, nullptr);
    view->next = g_views.load(std::memory_order_relaxed);
    while (!g_views.compare_exchange_weak(view->next, view, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return view;
}

// The view and its mapping are kept: other threads of the process may still be logging
// through them (a library's destructors run at exit(), while they do, unlike Windows, which
// ends them first), and unmapping the guard under them would crash the process. It costs a
// few hundred bytes and one page per log after the library is unloaded.
void backend::GuardClose(GuardHandle /*guard*/) {}

void backend::GuardAcquire(GuardHandle guard, const char* logPath) {
    auto* view = static_cast<GuardView*>(guard);
    if (!TurnKeptForThisThread(view)) pthread_mutex_lock(&view->turn);
    if (!view->bound) Bind(view, logPath);
    if (!view->bound) return;
    if (view->object == nullptr) view->object = posix::MapLockObject(view->name.c_str(), view->key);
    // Without a lock of either kind the log cannot be opened for writing either, so the
    // writer that goes on finds that out for itself.
    (void)posix::TakeCrossLock(view->object, view->logPath.c_str(), O_WRONLY | O_CREAT,
                               &view->hold);
}

void backend::GuardRelease(GuardHandle guard) {
    auto* view = static_cast<GuardView*>(guard);
    posix::GiveCrossLock(&view->hold);
    if (!TurnKeptForThisThread(view)) pthread_mutex_unlock(&view->turn);
}

}  // namespace platform
}  // namespace qd
