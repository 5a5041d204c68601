// The slots of folders, and a mount namespace with a folder of lock objects of its own.
#include "lock_slots.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/locks/cross_lock.h"

namespace qdtest {

namespace {

bool SlotOf(const std::string& folder, unsigned* slot) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *slot = qd::platform::posix::LockSlotOf(qd::platform::posix::LockKey{st.st_dev, st.st_ino});
    return true;
}

}  // namespace

bool ShareALockSlot(const std::string& folderA, const std::string& folderB) {
    unsigned a = 0, b = 0;
    return SlotOf(folderA, &a) && SlotOf(folderB, &b) && a == b;
}

namespace {

// A mount namespace of the caller's own, with a fresh tmpfs at folder.
bool CoverWithTmpfs(const char* folder, const std::string& options) {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
}

}  // namespace

bool UseOwnLockObjects(const std::string& tmpfsOptions) {
    // Where root's objects lie (lock_object.h); the folder is made as the library makes it.
    const char* folder = "/run/qddebugapi";
    if (geteuid() != 0 || (mkdir(folder, 0700) != 0 && errno != EEXIST)) return false;
    return CoverWithTmpfs(folder, tmpfsOptions);
}

bool UseOwnSharedMemory(const std::string& tmpfsOptions) {
    return geteuid() == 0 && CoverWithTmpfs("/dev/shm", tmpfsOptions);
}

bool FillFileSystem(const std::string& folder) {
    const int fd =
        open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char zeros[4096] = {};
    while (write(fd, zeros, sizeof zeros) > 0) {
    }
    while (write(fd, zeros, 1) > 0) {
    }
    close(fd);
    return true;
}

}  // namespace qdtest
