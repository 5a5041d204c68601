// The files qddiag looks at and reads, on Win32. The library opens its log with CreateFile and
// reads and writes its profile with the system's profile functions, and both follow a reparse
// point (a symbolic link, a junction) at the name: so does qddiag, so that it reads the file the
// library reads, and says that a link was followed. Creating a symbolic link takes a privilege
// that other users do not have by default, and a Win32 folder holds no FIFO (named pipes live
// in a namespace of their own), so the POSIX backend's link rule has no counterpart here.
// Whether a file may be written is asked by opening it for writing without creating it
// (OPEN_EXISTING), which changes nothing; whether a folder may take a new file, by opening the
// folder for FILE_ADD_FILE.
#include <windows.h>

#include "input_file.h"
#include "place.h"

namespace qddiag {

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".\\") : path.substr(0, cut + 1);
}

// Opens path without creating it, for access; the handle or INVALID_HANDLE_VALUE, with the
// reason in *reason.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags, std::string* reason) {
    HANDLE h = CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE && reason != nullptr) *reason = SystemErrorText(GetLastError());
    return h;
}

bool Try(const std::string& path, DWORD access, std::string* reason) {
    HANDLE h = OpenExisting(path, access, 0, reason);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

PathFacts Examine(const std::string& path) {
    PathFacts out;
    out.folderWritable = FolderWritable(FolderOf(path), &out.folderReason);
    // The name's own attributes tell a reparse point; wine answers no attributes for a Unix
    // FIFO, which the open below still tells.
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (IsMissing(error)) {
            out.kind = FileKind::kMissing;
            return out;
        }
    }
    out.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // What the library's CreateFile reaches: the file, or what a link at the name leads to;
    // opened for reading where that is allowed, else (a directory, a file this process may not
    // read) for its attributes only.
    HANDLE h = OpenExisting(path, GENERIC_READ, 0, &out.readReason);
    out.readable = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE)
        h = OpenExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        out.kind = out.link && IsMissing(error) ? FileKind::kMissing : FileKind::kUnreadable;
        if (out.kind == FileKind::kUnreadable) out.reason = SystemErrorText(error);
        out.readable = false;
        return out;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const DWORD attributes = known ? info.dwFileAttributes : data.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        out.kind = FileKind::kDirectory;
    else
        out.kind = GetFileType(h) == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kOther;
    if (known)
        out.size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (out.link) {
        char target[MAX_PATH * 2];
        const DWORD n = GetFinalPathNameByHandleA(h, target, sizeof target, 0);
        if (n > 0 && n < sizeof target) out.linkTarget.assign(target, n);
    }
    CloseHandle(h);
    if (out.kind == FileKind::kRegular)
        out.writable = Try(path, FILE_WRITE_DATA, &out.reason);
    else
        out.readable = false;
    return out;
}

bool FolderWritable(const std::string& folder, std::string* reason) {
    HANDLE h = OpenExisting(folder, FILE_ADD_FILE, FILE_FLAG_BACKUP_SEMANTICS, reason);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

bool InputFile::IsOpen() const { return handle_ != -1; }

bool InputFile::Open(const std::string& path, std::string* error) {
    Close();
    const std::string cannot = "cannot read " + path + ": ";
    std::string reason;
    HANDLE h = OpenExisting(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, &reason);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (IsMissing(e))
            *error = cannot + "it is missing";
        else if (attributes != INVALID_FILE_ATTRIBUTES &&
                 (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            *error = cannot + "it is a directory";
        else
            *error = cannot + reason;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool directory = GetFileInformationByHandle(h, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory || GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *error = cannot + (directory ? "it is a directory" : "it is not a regular file");
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    return true;
}

long long InputFile::ReadAt(std::uint64_t offset, char* buf, std::size_t size, std::string* error) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    if (ReadFile(AsHandle(handle_), buf, want, &got, &at)) return got;
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    *error = "cannot read " + path_ + ": " + SystemErrorText(e);
    return -1;
}

std::uint64_t InputFile::Size() const {
    LARGE_INTEGER size;
    if (handle_ == -1 || !GetFileSizeEx(AsHandle(handle_), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileIdentity InputFile::Identity() const {
    // Wine cannot find the volume of some Unix paths: the identity is then unknown.
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle_ == -1 || !GetFileInformationByHandle(AsHandle(handle_), &info)) return id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return id;
}

}  // namespace qddiag
