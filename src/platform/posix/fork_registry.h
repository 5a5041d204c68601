// The backend's one fork handler. fork() copies the process with the forking thread alone in
// it, so whatever the other threads held or were in the middle of stays as they left it. Every
// part of the backend that must put something back in order in the child registers a hook here,
// instead of calling pthread_atfork itself, so that there is one handler and one known order.
//
// In the child, before fork() returns there:
//  1. kLocks: every ForkSafeMutex is renewed (fork_safe_mutex.h): free, or held by the forking
//     thread as often as before; one that another thread held runs its abandoned handler.
//  2. kState: the hooks of the parts, in the order they were added. Each forgets what was the
//     parent's: holds of cross-process locks (the parent gives them back), descriptors to
//     close, a watch whose events belong to the parent.
// A hook runs with only the forking thread in the process. It may take ForkSafeMutexes (they
// are renewed by then) but no other lock that a thread of the parent might have held; it never
// forks and never adds or removes hooks.
//
// To hook in, a part keeps a hook in static storage and adds it once, before the state it
// guards can exist (at first use, say); adding it again does nothing:
//
//   void StartAfreshInChild(void*) { ... }
//   ForkChildHook g_forkHook{&StartAfreshInChild, nullptr, nullptr, nullptr, false};
//   ...
//   AddForkChildHook(&g_forkHook, ForkStage::kState);
//
// The handler also keeps the hook list itself whole across the fork: it holds the list's lock
// while the process forks.
#ifndef QD_PLATFORM_POSIX_FORK_REGISTRY_H
#define QD_PLATFORM_POSIX_FORK_REGISTRY_H

namespace qd {
namespace platform {
namespace posix {

enum class ForkStage { kLocks, kState };

// Without constructors, so that a hook in static storage is ready before any initialiser runs
// (the library's loader hook may add hooks before the dynamic initialisers of other files).
struct ForkChildHook {
    void (*inChild)(void* context);
    void* context;
    // The registry's own; a hook starts with these empty.
    ForkChildHook* prev;
    ForkChildHook* next;
    bool added;
};

void AddForkChildHook(ForkChildHook* hook, ForkStage stage);
// Only for hooks whose storage ends (a mutex that is destroyed).
void RemoveForkChildHook(ForkChildHook* hook, ForkStage stage);

// Holds off fork() for its scope: the handler waits, before the process forks, until no thread
// is inside such a scope. For a C library call that takes a lock of the C library's own that
// fork() leaves as it was in the child (localtime_r's time zone lock): a child forked while one
// of our threads was inside it would wait for that lock for good. The scope must be short, and
// must not take any lock of ours or fork.
class NoForkScope {
public:
    NoForkScope();
    ~NoForkScope();
    NoForkScope(const NoForkScope&) = delete;
    NoForkScope& operator=(const NoForkScope&) = delete;
};

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
