// The lock objects of a user, a private helper of cross_lock.cpp: one file per purpose
// ("LOCK_QDDIAGNOSTIC" for the log guard, "LOCK_QDDIAGNOSTIC_INI" for the profile lock), each a
// fixed table of robust, process-shared mutexes. A lock is the slot that the identity of its
// folder picks (cross_lock.h), so a user has one object per purpose, whatever the number of
// folders; the kernel releases a slot when a holder dies.
//
// Where they live, chosen again at every look-up: where no other user can create a name, so
// that none can be planted before the owner's first use:
//  - the user's runtime folder (private_folder.h): for root /run/qddebugapi, a folder of its
//    own, for any other user /run/user/<uid> when it is the user's and has mode 0700;
//  - else, or when that folder cannot be had: /dev/shm, under "<purpose>.<uid>", where anyone
//    may create names.
// Wherever it is, an object is used only when it is ours: a regular file of the user, mode 0600,
// of the object's size and with its mark. Anything else at the name was planted or spoilt, and
// is neither used nor changed.
//
// Creation is race-free without any other lock: an object is built and initialised under a
// private temporary name, then link()ed to the final name. link() never replaces an existing
// name, so exactly one creator wins and every other process opens the winner's object, which
// is complete because it got its name only after initialisation. Its storage is reserved
// before it is mapped, so that a full file system means no object, never a SIGBUS; and the
// first creation of a process removes the temporaries that killed creators left beside it.
//
// The login manager removes a user's runtime folder and shared memory at the last logout, while
// the user's programs may run on. So a caller asks now and then whether the name still leads to
// its object (NamesMappedObject), and maps the object at the name again when it does not: the
// old processes and the new ones then meet on the same object again.
#ifndef QD_PLATFORM_POSIX_LOCK_OBJECT_H
#define QD_PLATFORM_POSIX_LOCK_OBJECT_H

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qd {
namespace platform {
namespace posix {

// Slots of an object: the odds that two given folders share one are 1 in kLockSlots.
constexpr unsigned kLockSlots = 255;

// One slot: a robust mutex of the C library of the process that made the object, whose first
// word, in every layout of that library, is the futex word that holds its holder's thread id.
struct alignas(64) LockSlot {
    pthread_mutex_t mutex;
};

// The layout is the same in 32-bit and 64-bit processes: a mark, the word that says processes
// of the other width use the object too, and the slots, each 64 bytes, from byte 64 on. Only the
// mutexes themselves differ between the two widths: a process uses them where the object was
// made by a process of its own width (its mark gives the size of the maker's mutex), and
// otherwise only reads their futex words (cross_lock.h says how the two widths then exclude
// each other).
struct LockObject {
    // "QDLT", the layout's version, the size of the maker's mutex and the number of slots,
    // written last when it is made.
    alignas(64) std::uint32_t mark[4];
    // Set, for good, by the first process of the other width that maps the object.
    std::uint32_t otherWidth;
    LockSlot slots[kLockSlots];
};
static_assert(sizeof(LockObject) == 16384, "a lock object is four pages");
static_assert(sizeof(pthread_mutex_t) <= sizeof(LockSlot), "a mutex fits its slot");

// Whether the object was made by a process whose mutexes are this process's own.
bool HasOwnLayout(const LockObject* object);

// Whether a slot's mutex, of whichever layout, is held now: its futex word's thread id. A holder
// that died leaves none (the kernel marks the word owner-died).
bool SlotIsHeld(const LockObject* object, unsigned slot);

// Without constructors, so that it may lie in storage that is ready before any initialiser runs.
struct MappedLockObject {
    LockObject* object;
    dev_t device;
    ino_t inode;
};

// Room for the path of an object.
constexpr std::size_t kLockObjectPathSize = 320;

// The path of purpose's object for the effective user, as things are now. False when it does not
// fit in size bytes.
bool LockObjectPath(const char* purpose, char* out, std::size_t size);

// Maps the object at path, creating it when missing. False when the name holds something that is
// not our object, or when no object can be made there (no room, no shared memory).
bool MapLockObject(const char* path, MappedLockObject* out);

// Whether path still names the mapped object, whole: the same file, of the object's size and
// with its mark (an object its owner emptied is left before anything touches the part of the
// mapping it lost). True when that cannot be told (the look-up itself failed), so that a
// passing error never moves a process off its object.
bool NamesMappedObject(const char* path, const MappedLockObject& mapped);

void UnmapLockObject(MappedLockObject* mapped);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
