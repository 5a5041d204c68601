// The log file on Win32: opened for one operation, written with one WriteFile per line so that
// concurrent appenders never interleave inside a line, and shared with every other reader and
// writer.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

const char kTextNewline[] = "\r\n";

FileHandle backend::FileOpenForLog(const char* path, bool truncate) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end of
    // the file, even when another process appended in the meantime.
    const DWORD access = truncate ? GENERIC_WRITE : FILE_APPEND_DATA;
    const DWORD disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file =
        CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNoFile;  // GetLastError still holds the reason
    }
    return reinterpret_cast<FileHandle>(file);
}

void backend::FileWrite(FileHandle file, const char* data, std::size_t size) {
    const DWORD count = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(file), data, count, &written, nullptr);
}

void backend::FileClose(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

}  // namespace platform
}  // namespace qd
