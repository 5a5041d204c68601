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
// back: the slot's robust mutex, or, where the object is not ours, the slot's byte of the
// user's lock file, or where the user has no folder for one, a lock on the protected file
// itself (file_lock.h). In the child of fork() the holds are the parent's: a forking thread that
// held the lock goes on holding its turn, and its next take waits for the parent's hold.
//
// 32-bit and 64-bit processes of one user share the objects, whose layout is the same in both
// (lock_object.h) but whose mutexes are those of the width that made the object. A process of
// the other width never touches them: it marks the object as used by its width, waits until
// the slot's mutex has no holder (by its futex word, which every layout starts with), and takes
// the slot's byte of the user's lock file (file_lock.h). A process of the object's width that
// sees that mark, after taking the slot's mutex, takes the lock file's byte as well, so that
// the two widths exclude each other through it; and a holder of the mutex that took it before
// the mark was there is the one the other width's process waited for. The mark stays while the
// object lives: from then on every take locks the file too.
//
// No other process can make a writer wait for ever or refuse it:
//  - A holder killed while holding releases it (the kernel, for the robust mutex and the file
//    lock).
//  - A holder that is alive but stopped (SIGSTOP, a debugger) is waited for kCrossWaitSeconds
//    at most. Then the writer goes on without the hold and says so once on standard error. A
//    log line stays whole without the hold (one write with O_APPEND), a profile rewrite too (a
//    rename); what would move or empty the log asks whether the hold was had, and a start
//    without it appends its header instead.
//  - After any wait of kLongWaitMs or more, had or cut, that slot is only tried, not waited for,
//    for kQuietSeconds: a process that holds the lock for nearly the longest wait and lets it go
//    for a moment, again and again, costs a writer one wait in that time, not one a line.
//  - Another user can neither take the user's objects' names (they lie in the user's own
//    folder) nor lock the user's lock file. Where the objects lie in shared memory and another
//    user took their names first, the lock file stands in. Only a user with neither folder
//    falls back to the protected file itself, where another user's read lock is never waited
//    for: it costs the exclusion, which is said once on standard error, and what needs the
//    exclusion knows it was not had.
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
// A wait at least this long for another process's holder makes the slot's next takes only try
// it for kQuietSeconds.
constexpr long kLongWaitMs = 1000;
constexpr long kQuietSeconds = 60;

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
// name cannot name an object. meanwhile, a text that lives as long as the process, says in the
// notice of a wait that was cut what goes on without the lock.
CrossLockTable* CrossLockTableOf(const char* purpose, TurnsAtExit atExit, const char* meanwhile);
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
// Whether the calling thread's take has the cross-process hold, so that no other process's take
// of the lock goes on meanwhile.
bool CrossLockHoldsOthersOff(CrossLock* lock);

// The library's unload and exit: see above. Called once, by the library's destructor.
void CloseCrossLocks();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
