// Files for the log on Win32: opened for each call, written with one WriteFile so that
// concurrent appenders never interleave inside a line, and shared with every other reader and
// writer. It is never kept open between lines: an open handle would stop users from deleting
// or renaming the log while the program runs. A line that a full disk took only in part is
// taken back, so that the file never ends in half a line.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

const char kTextNewline[] = "\r\n";

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether two handles are open on the same file: its volume and index where the system tells
// them. Where it cannot for this file (wine cannot find the volume of some Unix paths), the
// same size and last write time, to 100 ns, stand in for them.
bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    LARGE_INTEGER sa, sb;
    FILETIME ta, tb;
    return GetFileSizeEx(a, &sa) && GetFileSizeEx(b, &sb) && sa.QuadPart == sb.QuadPart &&
           GetFileTime(a, nullptr, nullptr, &ta) && GetFileTime(b, nullptr, nullptr, &tb) &&
           CompareFileTime(&ta, &tb) == 0;
}

// Sets the end of the file back to where the cut line began. The caller holds the log guard,
// so the end of the file is that of its own line. The handle that wrote may only append, so
// a second one, which may set the end, is opened on the same file; where that is not allowed
// the cut part stays.
void TakeBackCutLine(HANDLE file, const char* path, DWORD written) {
    LARGE_INTEGER end;
    if (!GetFileSizeEx(file, &end) || end.QuadPart < written) return;
    HANDLE cutter = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cutter == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER start;
    start.QuadPart = end.QuadPart - written;
    if (SameFile(file, cutter) && SetFilePointerEx(cutter, start, nullptr, FILE_BEGIN))
        SetEndOfFile(cutter);
    CloseHandle(cutter);
}

// Opens the log, writes the text and closes it again. False when it cannot be opened, with
// GetLastError still holding the reason.
bool WriteOnce(const char* path, bool truncate, const char* text, std::size_t size) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end of
    // the file, even when another process appended in the meantime.
    const DWORD access = truncate ? GENERIC_WRITE : FILE_APPEND_DATA;
    const DWORD disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    HANDLE file =
        CreateFileA(path, access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (size != 0) {
        const DWORD count = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
        DWORD written = 0;
        // A full disk may fail the call after taking part of the text, or report the part.
        WriteFile(file, text, count, &written, nullptr);
        if (written != 0 && written < count) TakeBackCutLine(file, path, written);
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
