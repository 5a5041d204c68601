// Opening and writing the log file, a private helper of files.cpp and held_log.cpp.
//
// The log lies beside the executable, in a folder that other users may be able to write. So it
// is opened without following a link in its last component and without blocking, and used only
// when it is a regular file: a link, a FIFO, a device or a socket planted under its name is
// refused like a file we may not write, and is never truncated, written or waited for.
#ifndef QD_PLATFORM_POSIX_LOG_FILE_H
#define QD_PLATFORM_POSIX_LOG_FILE_H

#include <cstddef>
#include <cstdint>

namespace qd {
namespace platform {
namespace posix {

// Which file a descriptor is open on: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Opens the log at path for appending, creating it when missing, and empties it first when
// truncate is true. Returns a close-on-exec descriptor with the file's identity in *identity,
// or -1 with the reason in errno: the open's own reason (ELOOP for a link, ENXIO for a FIFO that
// nobody reads, EISDIR for a folder), or EACCES for any other file that is not a regular one.
int OpenLogFile(const char* path, bool truncate, FileIdentity* identity);

// The identity of the regular file open at fd. False when fd is not open or is not a regular
// file. Asks for the type and the inode only: asking for the times as well would make the
// next write to the file update its inode on the disk.
bool RegularFileIdentity(int fd, FileIdentity* identity);

// Writes a line to the log open at fd, with one call where the file takes it whole. A line that
// a full disk took only in part is taken back, so that the file never ends in half a line; the
// caller holds the log guard, so the end of the file is its own. False only when fd is not
// open for writing (nothing was written); every other failure loses the line, as a full disk
// does.
bool WriteLogLine(int fd, const char* data, std::size_t size);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
