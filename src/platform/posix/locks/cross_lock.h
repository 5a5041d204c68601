// The backend's one cross-process lock type, which the log guard (log_guard.cpp) and the
// profile lock (profile_lock.cpp) use by purpose. Modelled on SQLite's one lock primitive under
// every kind of lock it takes.
//
// A lock belongs to a folder and a purpose. Each purpose has one table per process, over the
// user's lock object of that purpose (lock_object.h); a folder's lock is the slot that the
// identity (device and inode) of the folder picks. The folder, not the file: a lock is taken
// before the file is opened, when the file may not exist yet, and a profile rewrite replaces
// the file (a new inode) at every write, while the folder stays the same file, whatever path
// names it. Two folders share a slot with odds of 1 in kLockSlots: they then take turns,
// which costs time, never a line or an edit.
//
// For the threads of this process the slot's lock is first a turn, a recursive ForkSafeMutex:
// the kernel serves a process-private futex much faster than a shared one, the shared mutex then
// has at most one waiter per process, and a thread may take the lock again while it holds it.
// A take that finds no cross-process hold then takes it, and the release of that take gives it
// back: the slot's robust mutex, or, where the object is not ours, a lock on the protected file
// itself (file_lock.h). In the child of fork() the holds are the parent's: a forking thread that
// held the lock goes on holding its turn, and its next take waits for the parent's hold.
//
// No other process can make a writer wait for ever or refuse it:
//  - A holder killed while holding releases it (the kernel, for the robust mutex and the file
//    lock).
//  - A holder that is alive but stopped (SIGSTOP, a debugger) is waited for kCrossWaitSeconds
//    at most. Then the writer goes on without the hold and says so once on standard error; from
//    then on that slot is only tried, not waited for, until a try gets it again. A log line
//    stays whole without the hold (one write with O_APPEND), a profile rewrite too (a rename).
//  - Another user's read lock on the file, in place of an object that is not ours, is never
//    waited for: it costs the exclusion, nothing else.
// The user's object removed under the process (at the last logout) is noticed within a second:
// each table looks its object's name up again when a second has passed since the last look,
// and maps the object that the name names now.
//
// Where these locks stand among the library's locks is written once, in docs/architecture.md
// ("The locks, in order"): a slot's turn is always taken before its cross-process hold, and
// no lock of this file is held while a box waits for a person.
//
// At unload and at exit() (CloseCrossLocks) every turn is taken, within kExitWaitSeconds, and
// the objects are unmapped: a load/unload cycle leaves no mapping behind. After that a lock
// waits kExitWaitSeconds at most for its turn, and holds the turn alone.
#ifndef QD_PLATFORM_POSIX_CROSS_LOCK_H
#define QD_PLATFORM_POSIX_CROSS_LOCK_H

#include <sys/types.h>
#include <time.h>

#include <cstdint>

#include "platform/posix/locks/lock_object.h"

namespace qd {
namespace platform {
namespace posix {

// The longest wait for another process's holder, and the longest wait for a turn after the
// exit handler.
constexpr int kCrossWaitSeconds = 3;
constexpr int kExitWaitSeconds = 1;

// The folder a lock belongs to.
struct LockKey {
    dev_t dev;
    ino_t ino;
};

// The identity of the folder that holds path ("." for a bare name). False when it cannot be
// examined.
bool FolderKeyOf(const char* path, LockKey* key);

// The slot a folder's lock is, in every table.
inline unsigned LockSlotOf(const LockKey& key) {
    std::uint64_t h = static_cast<std::uint64_t>(key.dev) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(key.ino);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<unsigned>(h % kLockSlots);
}

struct CrossLockTable;
struct CrossLock;

// What a table does at unload and exit with the turns it took then: keeps them, so that no
// thread of the process begins anything the end of the process could cut short (the log
// guard), or gives them back, so that later callers go on with the turn alone.
enum class TurnsAtExit { kKept, kGivenBack };

// The process's table of purpose (a name without '/', short enough for an object's path), the
// same for every call with that purpose; made on the first. Null without memory or when the
// name cannot name an object.
CrossLockTable* CrossLockTableOf(const char* purpose, TurnsAtExit atExit);
// The lock of the folder key in table.
CrossLock* CrossLockOf(CrossLockTable* table, const LockKey& key);

// Takes lock for the calling thread: its turn, and, when the thread has no cross-process hold
// yet, the hold, for file (see above for the locks on file, taken with openFlags:
// O_WRONLY or O_RDWR, and O_CREAT where the caller would create the file anyway). True when
// the caller may go on, with or without the hold; false only after the exit handler, when the
// turn was not had in time: the caller then leaves alone what the lock protects.
bool CrossLockAcquire(CrossLock* lock, const char* file, int openFlags);
// The same for a crash: the turn is waited for until deadline (CLOCK_REALTIME) at most, then the
// hold as always. False when the turn was not had: the caller goes on without the lock.
bool CrossLockAcquireBy(CrossLock* lock, const char* file, int openFlags,
                        const struct timespec& deadline);
// Gives back one take of the calling thread; nothing for a thread that has none.
void CrossLockRelease(CrossLock* lock);
bool CrossLockHeldByCaller(CrossLock* lock);
// Whether the thread of that number (ForkSafeMutex::HeldBy) holds the lock's turn.
bool CrossLockHeldBy(CrossLock* lock, std::uint64_t thread);

// The library's unload and exit: see above. Called once, by the library's destructor.
void CloseCrossLocks();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
