// Files in a folder that other users may write, a private helper of the log and the profile:
// how such a file is examined, and which symbolic links on the way to it are followed.
//
// The log and the profile lie beside the executable, in a folder that other users may be able
// to write (a shared tools folder, a sticky /tmp-like one). Anything found at their names may
// have been planted there. So a name is opened without blocking (a FIFO would wait for a
// reader) and without following a link, and the file is used only once it shows it is a
// regular one. A symbolic link at the name is followed only where nobody but the caller, or
// someone the caller trusts with the folder anyway, could have put it there:
//
//   the link belongs to the caller, or to the owner of the folder that holds it, or that
//   folder may be written by its owner alone (no write bit for group or others).
//
// That is the kernel's protected_symlinks rule, applied to every folder rather than to sticky
// world-writable ones only, and to every link on the way: the link at the name and each link
// in its target, one component at a time, by descriptors, so that no name can be swapped
// between the check and the use. Any other link fails with ELOOP, as a link at the name did
// before any was followed. A regular file at the name is judged by the same rule (MayUse).
//
// Files are examined with statx where the kernel and its filters allow it, else with
// fstatat: a seccomp filter older than statx refuses it with EPERM, and an old kernel lacks
// it. The choice is made once per process, by the first refusal.
#ifndef QD_PLATFORM_POSIX_SHARED_FOLDER_H
#define QD_PLATFORM_POSIX_SHARED_FOLDER_H

#include <sys/types.h>

#include <climits>
#include <cstdint>

namespace qd {
namespace platform {
namespace posix {

// Which file a descriptor or name leads to: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What the backend asks about a file. Only the fields asked for are filled where statx
// answers; fstatat fills them all.
struct FileFacts {
    FileIdentity identity;
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
    std::uint64_t rdevice = 0;  // the device that a device file stands for
};

// The facts of the file that name leads to in the folder dir (AT_FDCWD: the working folder),
// without following a link at name; an empty name stats dir itself, which may be any
// descriptor. mask is statx's: ask only for what is needed, since asking for the times makes
// the next write to the file update its inode on the disk. False with the reason in errno.
bool StatFile(int dir, const char* name, unsigned mask, FileFacts* facts);

// False once both statx and fstatat have been refused in this process: nothing can tell a
// regular file from any other then.
bool CanStatFiles();

// Whether facts describe the null device: a character device that stands for the device
// /dev/null stands for as the system describes it now, the one Linux numbers 1:3. Whatever is
// written to it is taken whole and kept nowhere, and it never makes a write wait. A name says
// nothing here, and a /dev/null that stands for another device makes nothing the null device.
bool IsNullDevice(const FileFacts& facts);

// Whether a link described by link, found in the folder described by folder, may be followed.
bool MayFollow(const FileFacts& link, const FileFacts& folder);

// The same rule for a regular file at the log's or the profile's name (the kernel's
// protected_regular, applied to every folder, and to reads too, whatever the system's setting):
// in a folder others may write, a file that belongs to neither the caller nor the folder's
// owner may have been put there by anyone, and is not used. MayUse judges a file described by
// file, found in the folder described by folder; MayUseFileAt the file open and described by
// opened, which path led to, in the folder that holds it (found again by the link rule), and
// is false with errno EACCES where the file may not be used, or the name no longer leads to it.
bool MayUse(const FileFacts& file, const FileFacts& folder);
bool MayUseFileAt(const char* path, const FileFacts& opened);

// Where a path leads under the link rule: the folder that holds the file, as a descriptor of
// the caller's to close (O_PATH), and the file's name in it.
struct FilePlace {
    int folder = -1;
    char name[NAME_MAX + 1] = "";
};

// The folder a lookup found, closed with the scope.
class FolderScope {
public:
    explicit FolderScope(int fd) : fd_(fd) {}
    ~FolderScope();
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

private:
    int fd_;
};

// Finds where path leads: its folder as the kernel resolves it (the caller's choice of place),
// then its last component, following a link there, and each link in its target, where
// MayFollow allows. *exists tells whether the file is there; when it is, *facts describes it
// (type, identity, owner, group, permissions, links). False with the reason in errno: ELOOP
// for a link that may not be followed, or for too many links.
bool Locate(const char* path, FilePlace* place, FileFacts* facts, bool* exists);

// Opens path like open(2), with O_NOFOLLOW, O_NONBLOCK, O_CLOEXEC and O_NOCTTY added, except
// that a link at its last component, and each link in that link's target, is followed where
// MayFollow allows. The caller checks what it opened, and clears O_NONBLOCK where it wants to.
int OpenInSharedFolder(const char* path, int flags, mode_t mode);

// The same, of a name in a folder that Locate found.
int OpenInPlace(const FilePlace& place, int flags, mode_t mode);

// The facts of the file that path leads to now, under the link rule: its type, identity, owner,
// group and permissions. False with the reason in errno; ENOENT when nothing is there.
bool StatPath(const char* path, FileFacts* facts);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
