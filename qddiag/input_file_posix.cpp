// The files qddiag looks at and reads, on POSIX, with the library's own code for files in a
// folder others may write (platform/posix/files/shared_folder.h): its walk of a name (Locate),
// which follows a link only by its rule (MayFollow), its open of the name in the folder the walk
// found (OpenInPlace: never through a link, never waiting on a FIFO), and its look at a
// descriptor (StatFile). Whether a file or folder may be read or written is the kernel's answer
// to faccessat for the effective ids, as the library asks it before a rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"
#include "place.h"
#include "platform/posix/files/shared_folder.h"

namespace qddiag {

namespace {

namespace posix = qd::platform::posix;

// Walks made again when the name changes between the walk and the open at its end.
constexpr int kOpenRounds = 4;

std::string ErrnoText(int code) { return code != 0 ? std::strerror(code) : "unknown error"; }

FileKind KindOf(const posix::FileFacts& facts) {
    if (S_ISREG(facts.mode)) return FileKind::kRegular;
    if (S_ISDIR(facts.mode)) return FileKind::kDirectory;
    if (S_ISLNK(facts.mode)) return FileKind::kLink;
    if (posix::IsNullDevice(facts)) return FileKind::kNullDevice;
    return FileKind::kOther;
}

// Whether a file may be read as a log: a regular one, or the null device, which reads as empty.
bool Readable(const posix::FileFacts& facts) {
    return S_ISREG(facts.mode) || posix::IsNullDevice(facts);
}

// Whether a link is at path itself, and what it says.
bool LinkAt(const std::string& path, std::string* target) {
    posix::FileFacts facts;
    if (!posix::StatFile(AT_FDCWD, path.c_str(), STATX_TYPE, &facts) || !S_ISLNK(facts.mode))
        return false;
    char text[4096];
    const ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
    target->assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    return true;
}

// Whether this process may access the name in the folder for mode; false with the reason.
bool MayAccess(int folder, const char* name, int mode, std::string* reason) {
    if (faccessat(folder, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
    *reason = ErrnoText(errno);
    return false;
}

// Why the library would not use the regular file described by file in the folder open at
// folder (shared_folder.h, MayUse), or "".
std::string Refusal(int folder, const posix::FileFacts& file) {
    posix::FileFacts facts;
    if (!posix::StatFile(folder, "", STATX_TYPE | STATX_MODE | STATX_UID, &facts) ||
        posix::MayUse(file, facts))
        return std::string();
    return "another user's file (uid " + std::to_string(file.owner) +
           ") in a folder others may write, and not the folder owner's (uid " +
           std::to_string(facts.owner) + "): anyone could have put it there";
}

const char kRefusedLink[] =
    "a symbolic link that the library does not follow (someone else's link in a folder others "
    "may write, or a loop)";

}  // namespace

PathFacts Examine(const std::string& path) {
    PathFacts out;
    out.link = LinkAt(path, &out.linkTarget);
    posix::FilePlace place;
    posix::FileFacts found;
    bool exists = false;
    if (!posix::Locate(path.c_str(), &place, &found, &exists)) {
        const int error = errno;
        if (error == ELOOP && out.link) {
            out.kind = FileKind::kLink;
            out.reason = kRefusedLink;
        } else if (error == ENOENT) {
            out.kind = FileKind::kMissing;
            out.folderReason = ErrnoText(error);
        } else {
            out.kind = FileKind::kUnreadable;
            out.reason = ErrnoText(error);
        }
        return out;
    }
    const posix::FolderScope folder(place.folder);
    out.folderWritable = MayAccess(place.folder, ".", W_OK | X_OK, &out.folderReason);
    if (exists) {
        out.kind = KindOf(found);
        if (found.owner != geteuid()) out.owner = "uid " + std::to_string(found.owner);
        if (out.kind == FileKind::kRegular) out.refused = Refusal(place.folder, found);
    }
    if (out.kind == FileKind::kRegular) {
        posix::FileFacts sized;
        if (posix::StatFile(place.folder, place.name, STATX_TYPE | STATX_SIZE, &sized))
            out.size = static_cast<std::uintmax_t>(sized.size);
        out.readable = MayAccess(place.folder, place.name, R_OK, &out.readReason);
        out.writable = MayAccess(place.folder, place.name, W_OK, &out.reason);
    }
    return out;
}

bool FolderWritable(const std::string& folder, std::string* reason) {
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    *reason = ErrnoText(errno);
    return false;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
}

bool InputFile::IsOpen() const { return handle_ >= 0; }

bool InputFile::Open(const std::string& path, std::string* error) {
    Close();
    const std::string cannot = "cannot read " + path + ": ";
    for (int round = 0; round < kOpenRounds; ++round) {
        posix::FilePlace place;
        posix::FileFacts found;
        bool exists = false;
        if (!posix::Locate(path.c_str(), &place, &found, &exists)) {
            const int e = errno;
            std::string target;
            *error =
                cannot + (e == ELOOP && LinkAt(path, &target) ? std::string("it is ") + kRefusedLink
                          : e == ENOENT                       ? std::string("it is missing")
                                                              : ErrnoText(e));
            return false;
        }
        const posix::FolderScope folder(place.folder);
        if (!exists || !Readable(found)) {
            *error = cannot + "it is " + KindName(exists ? KindOf(found) : FileKind::kMissing);
            return false;
        }
        // The library's open: O_NOFOLLOW and O_NONBLOCK, so that what was swapped in at the name
        // since the walk can neither lead elsewhere nor make the open wait.
        const int fd = posix::OpenInPlace(place, O_RDONLY, 0);
        const int e = errno;
        if (fd < 0) {
            if (e == ELOOP) continue;  // a link put at the name since the walk: walk again
            *error = cannot + ErrnoText(e);
            return false;
        }
        posix::FileFacts opened;
        if (posix::StatFile(fd, "", STATX_TYPE | STATX_INO, &opened) && Readable(opened) &&
            opened.identity == found.identity) {
            handle_ = fd;
            path_ = path;
            return true;
        }
        close(fd);  // another file than the walk found: look again
    }
    *error = cannot + "it changes while it is opened";
    return false;
}

long long InputFile::ReadAt(std::uint64_t offset, char* buf, std::size_t size, std::string* error) {
    for (;;) {
        const ssize_t n = pread(static_cast<int>(handle_), buf, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        *error = "cannot read " + path_ + ": " + ErrnoText(errno);
        return -1;
    }
}

std::uint64_t InputFile::Size() const {
    struct stat st;
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

FileIdentity InputFile::Identity() const {
    FileIdentity id;
    struct stat st;
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0) return id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

}  // namespace qddiag
