// Test support, POSIX only: the slots of the library's lock objects, for cases about who waits
// for whom. The locks of two folders share a slot with odds of 1 in 255, and then wait for each
// other's holders; and every program of the user (every other case running meanwhile, in any
// build) uses the same objects. A case that needs the locks of a folder to be its own chooses
// its folders in slots of their own, on objects of its own.
#ifndef QD_TESTS_SUPPORT_LOCK_SLOTS_H
#define QD_TESTS_SUPPORT_LOCK_SLOTS_H

#include <string>

namespace qdtest {

// Whether the locks of the two folders share a slot; false when either cannot be examined.
bool ShareALockSlot(const std::string& folderA, const std::string& folderB);

// Gives the calling thread, and the processes it starts from now on, lock objects that no
// other program uses: root's folder of objects covered by a fresh, empty one, in a mount
// namespace of their own. False where that cannot be had (not root, or no mount namespaces);
// they then go on with the objects of the machine. tmpfsOptions are those of the fresh folder's
// file system (its mode, and a size: "size=16k" leaves room for a few pages only).
bool UseOwnLockObjects(const std::string& tmpfsOptions = "mode=0700");

// The same for users without a runtime folder of their own, whose objects lie in shared
// memory: /dev/shm covered by a fresh one (mode 1777, as the system's), in a mount namespace of
// the calling thread's own. Root only.
bool UseOwnSharedMemory(const std::string& tmpfsOptions = "mode=1777");

// Fills the file system of folder until it has no room left, with one file in it; false when
// that file could not be made.
bool FillFileSystem(const std::string& folder);

}  // namespace qdtest

#endif
