// The files qddiag looks at and reads, reached the way the library reaches its own: a link at a
// file's name is followed only where the library follows it (on POSIX its own rule and code,
// platform/posix/files/shared_folder.h: a link that only the caller, or the folder's owner, could
// have put there; on Win32 the system's CreateFile, which follows reparse points as the library's
// own opens do), nothing is ever opened that could block (a FIFO), and a file is read only
// once the opened descriptor shows it is a regular file, or the null device, which the library
// takes as a log too (it reads as an empty file). Nothing here creates, truncates,
// appends to or changes a file: whether a file or folder may be written is asked of the
// system, never tried.
#ifndef QDDIAG_INPUT_FILE_H
#define QDDIAG_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qddiag {

enum class FileKind { kMissing, kRegular, kDirectory, kLink, kNullDevice, kOther, kUnreadable };

// What is at a name, as the library would find it. kLink is a link that the library does not
// follow; a link it follows is described by what it leads to, with link set. kNullDevice is
// the device that discards what is written to it (POSIX: the device /dev/null stands for),
// which the library writes a log to and reads no profile from.
struct PathFacts {
    FileKind kind = FileKind::kMissing;
    std::uintmax_t size = 0;  // regular files
    bool link = false;        // a symbolic link (or reparse point) is at the name
    std::string linkTarget;   // what it says, or where it leads (Win32), when known
    bool readable = false;    // a regular file this process may read
    bool writable = false;    // a regular file this process may write
    std::string readReason;   // why not readable
    std::string reason;       // why not writable, or why the kind could not be told
    std::string owner;        // "uid N" where another user owns the file (POSIX), else ""
    // Why the library does not use this regular file at all, or "": another user's file in a
    // folder others may write, which is not the folder owner's either (POSIX).
    std::string refused;
    bool folderWritable = false;  // the folder the file lies in, or would be created in
    std::string folderReason;     // why that folder may not be written
};

// Which file an open file is: its device (volume) and inode (file index). Two identities that
// are not both known count as the same file.
struct FileIdentity {
    std::uint64_t volume = 0, index = 0;
    bool known = false;
    bool SameAs(const FileIdentity& other) const {
        return !known || !other.known || (volume == other.volume && index == other.index);
    }
};

// What is at path now. Never blocks, never changes anything.
PathFacts Examine(const std::string& path);

// Whether files may be created in folder (a path ending in its separator), asked of the system
// for this process; false with the reason.
bool FolderWritable(const std::string& folder, std::string* reason);

// A regular file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path as described above; false, with "cannot read PATH: <why>" in *error, when it is
    // neither a regular file nor the null device, or cannot be read.
    bool Open(const std::string& path, std::string* error);
    void Close();
    bool IsOpen() const;
    const std::string& path() const { return path_; }

    // Reads up to size bytes at offset into buf: the count, 0 at the end, -1 on an error (its
    // text in *error).
    long long ReadAt(std::uint64_t offset, char* buf, std::size_t size, std::string* error);
    // The file's size now, 0 when it cannot be told.
    std::uint64_t Size() const;
    // Which file it is, where the system can tell.
    FileIdentity Identity() const;

private:
    std::string path_;
    std::intptr_t handle_ = -1;
};

}  // namespace qddiag

#endif
