// Alternate signal stacks for the threads the library sees: mapped with a guard page, given
// only where a thread has none, and unmapped when the thread ends.
#include "platform/posix/crash/alt_stacks.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

// The thread's stack is given once: later calls of the thread only read this.
__thread bool t_altStackGiven __attribute__((tls_model("initial-exec"))) = false;

namespace {

// Enough for the handler (the unwinder's walk, the frames described, the record's lines in
// static storage) and a previous handler it passes the crash on to.
constexpr std::size_t kStackSize = 128 * 1024;

std::atomic<bool> g_ready{false};
pthread_key_t g_key;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

std::size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The usable stack of a mapping: above its guard page.
char* StackOf(void* mapping) { return static_cast<char*>(mapping) + PageSize(); }

// The thread's end: its stack is unmapped where it is still the thread's alternate stack and
// the thread is not running on it.
void ReleaseAtThreadEnd(void* mapping) {
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == StackOf(mapping)) {
        if ((current.ss_flags & SS_ONSTACK) != 0) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) != 0) return;
    }
    munmap(mapping, PageSize() + kStackSize);
}

void MakeKey() {
    if (pthread_key_create(&g_key, &ReleaseAtThreadEnd) == 0)
        g_ready.store(true, std::memory_order_release);
}

// Whether the thread has an alternate stack already, of whoever's.
bool HasAltStack() {
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

void MapAndGive() {
    const std::size_t page = PageSize();
    void* mapping = mmap(nullptr, page + kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = StackOf(mapping);
    stack.ss_size = kStackSize;
    if (mprotect(mapping, page, PROT_NONE) != 0 || sigaltstack(&stack, nullptr) != 0 ||
        pthread_setspecific(g_key, mapping) != 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack.ss_sp)
            sigaltstack(&off, nullptr);
        munmap(mapping, page + kStackSize);
    }
}

}  // namespace

void ReadyAltStacks() { pthread_once(&g_keyOnce, &MakeKey); }

void GiveThreadAltStack() {
    if (t_altStackGiven || !g_ready.load(std::memory_order_acquire)) return;
    t_altStackGiven = true;
    if (!HasAltStack()) MapAndGive();
}

void ForgetAltStacks() {
    if (g_ready.exchange(false, std::memory_order_acq_rel)) pthread_key_delete(g_key);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
