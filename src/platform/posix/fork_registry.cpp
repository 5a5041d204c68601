// The hook lists and the one pthread_atfork handler that runs them.
#include "platform/posix/fork_registry.h"

#include <pthread.h>

namespace qd {
namespace platform {
namespace posix {

namespace {

struct HookList {
    ForkChildHook* first = nullptr;
    ForkChildHook* last = nullptr;
};

pthread_mutex_t g_listLock = PTHREAD_MUTEX_INITIALIZER;
HookList g_lists[2];
pthread_once_t g_handlerOnce = PTHREAD_ONCE_INIT;

HookList& ListOf(ForkStage stage) { return g_lists[stage == ForkStage::kLocks ? 0 : 1]; }

void RunAll(const HookList& list) {
    for (ForkChildHook* hook = list.first; hook != nullptr; hook = hook->next)
        hook->inChild(hook->context);
}

// Held by a NoForkScope, and by the forking thread from before the fork until after it.
pthread_mutex_t g_noForkLock = PTHREAD_MUTEX_INITIALIZER;

// The lists are changed under their lock, so the fork waits until no thread is changing them:
// the child then finds them whole. Nothing waits for anything else while holding that lock,
// nor while holding the lock of the scopes that hold off a fork.
void BeforeFork() {
    pthread_mutex_lock(&g_listLock);
    pthread_mutex_lock(&g_noForkLock);
}

void InParent() {
    pthread_mutex_unlock(&g_noForkLock);
    pthread_mutex_unlock(&g_listLock);
}

// The forking thread took the locks before the fork and is the one thread of the child.
void InChild() {
    pthread_mutex_unlock(&g_noForkLock);
    pthread_mutex_unlock(&g_listLock);
    RunAll(ListOf(ForkStage::kLocks));
    RunAll(ListOf(ForkStage::kState));
}

void InstallHandler() { pthread_atfork(&BeforeFork, &InParent, &InChild); }

}  // namespace

void AddForkChildHook(ForkChildHook* hook, ForkStage stage) {
    pthread_once(&g_handlerOnce, &InstallHandler);
    pthread_mutex_lock(&g_listLock);
    if (!hook->added) {
        HookList& list = ListOf(stage);
        hook->prev = list.last;
        hook->next = nullptr;
        (list.last != nullptr ? list.last->next : list.first) = hook;
        list.last = hook;
        hook->added = true;
    }
    pthread_mutex_unlock(&g_listLock);
}

NoForkScope::NoForkScope() {
    pthread_once(&g_handlerOnce, &InstallHandler);
    pthread_mutex_lock(&g_noForkLock);
}

NoForkScope::~NoForkScope() { pthread_mutex_unlock(&g_noForkLock); }

void RemoveForkChildHook(ForkChildHook* hook, ForkStage stage) {
    pthread_mutex_lock(&g_listLock);
    if (hook->added) {
        HookList& list = ListOf(stage);
        (hook->prev != nullptr ? hook->prev->next : list.first) = hook->next;
        (hook->next != nullptr ? hook->next->prev : list.last) = hook->prev;
        hook->prev = hook->next = nullptr;
        hook->added = false;
    }
    pthread_mutex_unlock(&g_listLock);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
