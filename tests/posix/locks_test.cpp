// The recursive in-process lock: exclusion among threads that wait for it (asleep, woken by the
// holder), the try and the timed take against another holder, a take made while the process
// had one thread and given back after it had more; a holder that ended, waits ended by signals
// and by cancellation, a timed wait the kernel refuses; across fork (held by the forking thread,
// or by another thread at the fork); and the thread's cancellation state.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "fork_child.h"
#include "kernel_refusals.h"
#include "platform/platform.h"
#include "platform/posix/locks/fork_safe_mutex.h"

namespace qd {
namespace platform {
namespace {

int g_abandoned = 0;
void CountAbandoned() { ++g_abandoned; }

struct timespec RealtimeIn(long ms) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Threads that take the lock at once, nested every other time, each add to a plain counter
// under it: no addition is lost, so no two held it together, and every sleeper was woken. The
// lock is first taken while the process has one thread and given back once the others wait.
TEST(RecursiveLock, ThreadsThatWaitForItEachGetItAlone) {
    RecursiveLock lock;
    LockCreate(&lock);
    LockAcquire(&lock);  // one thread so far
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    long counter = 0;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++started;
            for (int i = 0; i < kRounds; ++i) {
                LockAcquire(&lock);
                if (i % 2 == 0) LockAcquire(&lock);
                const long seen = counter;
                if (i % 64 == 0) std::this_thread::yield();  // others wait meanwhile
                counter = seen + 1;
                if (i % 2 == 0) LockRelease(&lock);
                LockRelease(&lock);
            }
        });
    }
    while (started < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LockRelease(&lock);
    for (std::thread& t : threads) t.join();
    LockAcquire(&lock);
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    LockRelease(&lock);
    LockDestroy(&lock);
}

// Against another thread's hold a try fails and a timed take gives up at its deadline, leaving
// errno as it was (the caller may not have read it yet); once the holder lets go both take it. The
// holder's own tries and timed takes nest, and a release by a thread that holds nothing changes
// nothing.
TEST(RecursiveLock, TriesAndTimedTakesAgainstAnotherHolder) {
    posix::ForkSafeMutex mutex;
    mutex.Init();
    std::atomic<int> step{0};
    std::thread holder([&] {
        mutex.Lock();
        EXPECT_TRUE(mutex.TryLock());
        EXPECT_TRUE(mutex.LockUntil(RealtimeIn(0)));
        EXPECT_EQ(mutex.Depth(), 3u);
        step = 1;
        while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex.Unlock();
        mutex.Unlock();
        mutex.Unlock();
        step = 3;
    });
    while (step != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(mutex.HeldByCaller());
    EXPECT_FALSE(mutex.TryLock());
    errno = ENOSPC;  // a caller's, from the call before: the wait's own errors are not reported
    EXPECT_FALSE(mutex.LockUntil(RealtimeIn(50)));
    EXPECT_EQ(errno, ENOSPC);
    mutex.Unlock();  // holds nothing: the holder's hold stays
    EXPECT_FALSE(mutex.TryLock());
    step = 2;
    EXPECT_TRUE(mutex.LockUntil(RealtimeIn(20000)));
    EXPECT_TRUE(mutex.HeldByCaller());
    mutex.Unlock();
    holder.join();
    EXPECT_EQ(step, 3);
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_EQ(mutex.Depth(), 1u);
    mutex.Unlock();
    EXPECT_FALSE(mutex.HeldByCaller());
    mutex.Destroy();
}

// A thread that ended while holding the lock (its host callback left by pthread_exit) leaves it
// taken: the threads started after it, which the C library gives the dead thread's stack and
// thread pointer again, neither hold it nor take it. The first thread that follows is started
// as the holder was, so that it gets the holder's place if any thread does. The mutex stays
// taken to the end of the program, so it is never destroyed.
TEST(RecursiveLock, AHolderThatEndedLeavesItTakenForTheThreadsAfterIt) {
    static posix::ForkSafeMutex mutex;
    mutex.Init();
    pthread_t holder;
    ASSERT_EQ(pthread_create(
                  &holder, nullptr,
                  [](void* m) -> void* {
                      static_cast<posix::ForkSafeMutex*>(m)->Lock();
                      pthread_exit(nullptr);
                  },
                  &mutex),
              0);
    ASSERT_EQ(pthread_join(holder, nullptr), 0);
    struct Seen {
        posix::ForkSafeMutex* mutex;
        bool held, tried, timed;
    };
    for (int i = 0; i < 3; ++i) {
        Seen seen = {&mutex, true, true, true};
        pthread_t after;
        ASSERT_EQ(pthread_create(
                      &after, nullptr,
                      [](void* p) -> void* {
                          auto* s = static_cast<Seen*>(p);
                          s->held = s->mutex->HeldByCaller();
                          s->tried = s->mutex->TryLock();
                          s->timed = s->mutex->LockUntil(RealtimeIn(20));
                          return nullptr;
                      },
                      &seen),
                  0);
        ASSERT_EQ(pthread_join(after, nullptr), 0);
        EXPECT_FALSE(seen.held) << "thread " << i;
        EXPECT_FALSE(seen.tried) << "thread " << i;
        EXPECT_FALSE(seen.timed) << "thread " << i;
    }
    EXPECT_FALSE(mutex.TryLock());
}

bool NotBefore(const struct timespec& t, const struct timespec& deadline) {
    return t.tv_sec > deadline.tv_sec ||
           (t.tv_sec == deadline.tv_sec && t.tv_nsec >= deadline.tv_nsec);
}

void IgnoreSignal(int) {}

// Signals that interrupt the sleep of two waiters (a handler without SA_RESTART, so that the
// sleep ends with EINTR) give neither of them the lock: the timed one gives up only once its
// deadline has passed, the other one goes on waiting and gets the lock once it is given back.
TEST(RecursiveLock, SignalsThatInterruptAWaitNeitherHandItOverNorEndATimedWaitEarly) {
    struct sigaction interrupt = {};
    interrupt.sa_handler = &IgnoreSignal;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &before), 0);
    posix::ForkSafeMutex mutex;
    mutex.Init();
    mutex.Lock();
    std::atomic<bool> got{false}, timedDone{false}, timedGot{true};
    struct timespec deadline = RealtimeIn(200), returnedAt = {};
    std::atomic<int> waiterErrno{0};
    std::thread waiter([&] {
        errno = ENOSPC;
        mutex.Lock();
        waiterErrno = errno;
        got = true;
        mutex.Unlock();
    });
    std::thread timed([&] {
        timedGot = mutex.LockUntil(deadline);
        clock_gettime(CLOCK_REALTIME, &returnedAt);
        timedDone = true;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!timedDone && std::chrono::steady_clock::now() < giveUp) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        pthread_kill(timed.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 20; ++i) {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    timed.join();
    EXPECT_FALSE(timedGot);
    EXPECT_TRUE(NotBefore(returnedAt, deadline)) << "a timed wait gave up before its deadline";
    EXPECT_FALSE(got) << "a waiter got the lock while it was held";
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(waiterErrno, ENOSPC) << "the interrupted sleeps' EINTR reached the caller";
    sigaction(SIGUSR1, &before, nullptr);
    mutex.Destroy();
}

// A thread cancelled while it waits for the lock (cancellation enabled, deferred) is not ended
// inside the wait: it gets the lock once the holder gives it back, gives it back itself, and
// ends at its next cancellation point. Ended inside, it could not be told from a holder that
// ended.
TEST(RecursiveLock, AWaiterCancelledInItsWaitGetsTheLockAndEndsAfterIt) {
    static posix::ForkSafeMutex mutex;
    mutex.Init();
    mutex.Lock();
    static std::atomic<int> reached{0};
    reached = 0;
    pthread_t waiter;
    ASSERT_EQ(pthread_create(
                  &waiter, nullptr,
                  [](void*) -> void* {
                      reached = 1;
                      mutex.Lock();
                      reached = 2;
                      mutex.Unlock();
                      reached = 3;
                      pthread_testcancel();
                      reached = 4;
                      return nullptr;
                  },
                  nullptr),
              0);
    while (reached < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into its sleep, mostly
    ASSERT_EQ(pthread_cancel(waiter), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reached, 1);
    mutex.Unlock();
    void* result = nullptr;
    ASSERT_EQ(pthread_join(waiter, &result), 0);
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_EQ(reached, 3);
    EXPECT_TRUE(mutex.TryLock()) << "the cancelled waiter left the lock taken";
    mutex.Unlock();
    mutex.Destroy();
}

// Makes the calling thread's kernel refuse the futex wait that has a deadline on CLOCK_REALTIME
// with ENOSYS, as a filter written before that wait was known would; every other call and
// futex operation is allowed. False where this machine's architecture is not known here.
bool RefuseRealtimeFutexWait() {
    return qdtest::RefuseSystemCallOperation(
        __NR_futex, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME, ENOSYS);
}

// Where the kernel refuses the sleep of a timed take, the take still gives up at its deadline
// (not later, and not before), against another thread's hold.
TEST(RecursiveLock, ATimedTakeWhoseSleepIsRefusedStillEndsAtItsDeadline) {
    const int status = qdtest::RunInChild([] {
        alarm(20);
        static posix::ForkSafeMutex mutex;
        mutex.Init();
        std::atomic<bool> taken{false};
        std::thread holder([&] {
            mutex.Lock();
            taken = true;
            pause();
        });
        holder.detach();
        while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!RefuseRealtimeFutexWait()) return 77;
        const struct timespec deadline = RealtimeIn(100);
        if (mutex.LockUntil(deadline)) return 1;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return NotBefore(now, deadline) ? 0 : 2;
    });
    if (qdtest::ExitedWith(status, 77)) GTEST_SKIP() << "no seccomp filter for this architecture";
    EXPECT_TRUE(qdtest::ExitedWith(status, 0)) << status;
}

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
