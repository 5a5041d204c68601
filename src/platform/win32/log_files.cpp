// The log file on Win32: opened for each call, written with one WriteFile so that concurrent
// appenders never interleave inside a line, and shared with every other reader and writer. It
// is never kept open between lines: an open handle would stop users from deleting or renaming
// the log while the program runs.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

const char kTextNewline[] = "\r\n";

namespace {

// Opens the log, writes the text and closes it again. False when it cannot be opened, with
// GetLastError still holding the reason.
bool WriteOnce(const char* path, bool truncate, const char* text, std::size_t size) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end of
    // the file, even when another process appended in the meantime.
    const DWORD access = truncate ? GENERIC_WRITE : FILE_APPEND_DATA;
    const DWORD disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file =
        CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (size != 0) {
        const DWORD count = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD written = 0;
        WriteFile(file, text, count, &written, nullptr);
    }
    CloseHandle(file);
    return true;
}

}  // namespace

bool backend::LogFileStart(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, true, text, size);
}

bool backend::LogFileAppend(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, false, text, size);
}

}  // namespace platform
}  // namespace qd
