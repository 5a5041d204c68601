// The recursive in-process lock across fork (held by the forking thread, or by another thread
// at the fork), and the thread's cancellation state.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fork_child.h"
#include "platform/platform.h"

namespace qd {
namespace platform {
namespace {

int g_abandoned = 0;
void CountAbandoned() { ++g_abandoned; }

// The forking thread holds the lock twice, in a nested call: the child goes on holding it as
// deeply, releases it as often, and can take it again. Nothing was abandoned.
TEST(RecursiveLock, AForkingHolderKeepsItInTheChild) {
    RecursiveLock lock;
    g_abandoned = 0;
    LockCreate(&lock, &CountAbandoned);
    LockAcquire(&lock);
    LockAcquire(&lock);
    int status = qdtest::RunInChild([&] {
        alarm(20);
        LockRelease(&lock);
        LockRelease(&lock);
        LockAcquire(&lock);
        LockRelease(&lock);
        return g_abandoned;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    LockRelease(&lock);
    LockRelease(&lock);
    LockDestroy(&lock);
}

// Another thread holds the lock at the fork: in the child it is free at once, and the owner's
// handler runs once to end what that thread was doing. A lock free at the fork stays free and
// abandons nothing.
TEST(RecursiveLock, AnotherThreadsHoldEndsInTheChild) {
    RecursiveLock held, free;
    g_abandoned = 0;
    LockCreate(&held, &CountAbandoned);
    LockCreate(&free, &CountAbandoned);
    std::atomic<bool> taken{false}, done{false};
    std::thread holder([&] {
        LockAcquire(&held);
        LockAcquire(&held);
        taken = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        LockRelease(&held);
        LockRelease(&held);
    });
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int status = qdtest::RunInChild([&] {
        alarm(20);
        LockAcquire(&held);
        LockAcquire(&free);
        LockRelease(&free);
        LockRelease(&held);
        return g_abandoned;
    });
    done = true;
    holder.join();
    EXPECT_TRUE(qdtest::ExitedWith(status, 1)) << status;
    LockDestroy(&held);
    LockDestroy(&free);
}

// Disabled cancellation keeps a cancelled thread inside a blocking call until it is restored;
// then the thread ends at its next cancellation point.
TEST(ThreadCancel, DisabledUntilRestored) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> inside{false};
    std::atomic<bool> returned{false};
    pthread_t thread;
    struct Args {
        int fd;
        std::atomic<bool>* inside;
        std::atomic<bool>* returned;
    } args = {fds[0], &inside, &returned};
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* p) -> void* {
                      auto* a = static_cast<Args*>(p);
                      const int previous = ThreadCancelDisable();
                      *a->inside = true;
                      char c;
                      (void)!read(a->fd, &c, 1);  // a cancellation point, while disabled
                      *a->returned = true;
                      ThreadCancelRestore(previous);
                      pthread_testcancel();
                      return nullptr;
                  },
                  &args),
              0);
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(pthread_cancel(thread), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned) << "cancelled inside the disabled section";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_TRUE(returned);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
}  // namespace platform
}  // namespace qd
