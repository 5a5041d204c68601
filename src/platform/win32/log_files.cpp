// Files for the log on Win32: opened for each call, written with one WriteFile so that
// concurrent appenders never interleave inside a line, and shared with every other reader and
// writer. It is never kept open between lines: an open handle would stop users from deleting
// or renaming the log while the program runs. A line that a full disk took only in part is
// taken back, so that the file never ends in half a line. Starting the log may keep it first,
// by moving it and its kept logs up one name each; where they cannot all move, none does, and the
// log keeps its lines.
#include <windows.h>

#include <cstdio>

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

// ---- Keeping the log ---------------------------------------------------------------------------

// Whether the log at path is one to keep: a file of its own, not a folder, not a link or other
// reparse point (its target would stay where it is), not read-only (a log this user may not
// write is reported as before), holding more than a header.
bool IsLogToKeep(const char* path, std::size_t headerSize) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    const DWORD odd = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE;
    if ((data.dwFileAttributes & odd) != 0) return false;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size > headerSize;
}

// The path of kept log n; platform.cpp made sure that every one of them fits.
void KeptPath(const char* path, unsigned n, char (&kept)[kKeptLogPathSize]) {
    KeptLogPath(path, n, kept, sizeof kept);
}

// The number the kept logs move up to: the first kept name that is free, or keep, whose kept
// log goes. A name that holds a folder, a link or anything that cannot be examined ends the
// history below it, and its kept log goes instead. 0 when the log cannot become kept log 1.
unsigned MoveTarget(const char* path, unsigned keep) {
    for (unsigned n = 1; n <= keep; ++n) {
        char kept[kKeptLogPathSize];
        KeptPath(path, n, kept);
        const DWORD attributes = GetFileAttributesA(kept);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? n : n - 1;
        }
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return n - 1;
    }
    return keep;
}

bool Move(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

// Whether the file at path may be moved now. A move opens the file for deletion, which the system
// refuses while another process has it open without sharing its deletion (most viewers and tail
// tools open a log so); an open for deletion that shares everything is refused just the same,
// and changes nothing. A missing file has nothing to refuse.
bool Movable(const char* path) {
    HANDLE file = CreateFileA(path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the log and every kept log up to target, the one replaced there too, may be moved.
bool HistoryMovable(const char* path, unsigned target) {
    if (!Movable(path)) return false;
    for (unsigned n = 1; n <= target; ++n) {
        char kept[kKeptLogPathSize];
        KeptPath(path, n, kept);
        if (!Movable(kept)) return false;
    }
    return true;
}

// Moves kept logs target - 1 down to 1 up one number, the oldest first, then the log to kept
// name 1; the kept log at target, if any, is replaced. A refused move (another process opened a
// file meanwhile without sharing its deletion, a folder that may not be written) stops the moves,
// and the kept logs already moved move back down, the lowest first, each to the name the one
// below it left free, so that the log and its history are where they were; only a kept log that
// was replaced at target, the one that goes at every keep, is gone. A move back never replaces a
// file: where one is refused too, the kept logs above stay a number up, leaving a free name in
// the history, in order, and none lost. True when the log was moved.
bool MoveUp(const char* path, unsigned target) {
    unsigned refused = 0;  // the number the refused move was to, 1 for the log's own
    for (unsigned n = target; n >= 2 && refused == 0; --n) {
        char from[kKeptLogPathSize];
        char to[kKeptLogPathSize];
        KeptPath(path, n - 1, from);
        KeptPath(path, n, to);
        if (!Move(from, to)) refused = n;
    }
    char first[kKeptLogPathSize];
    KeptPath(path, 1, first);
    if (refused == 0 && Move(path, first)) return true;
    for (unsigned n = refused == 0 ? 2 : refused + 1; n <= target; ++n) {
        char from[kKeptLogPathSize];
        char to[kKeptLogPathSize];
        KeptPath(path, n, from);
        KeptPath(path, n - 1, to);
        if (!MoveFileExA(from, to, 0)) break;
    }
    return false;
}

volatile LONG g_toldNotKept = 0;

// Said once per process: the log that could not be kept keeps its lines.
void SayNotKept(const char* path) {
    if (InterlockedExchange(&g_toldNotKept, 1) != 0) return;
    char text[kKeptLogPathSize + 200];
    std::snprintf(text, sizeof text,
                  "QDDebugApi: %s is not kept: it or a kept log beside it is open in a program "
                  "that does not let it be renamed. Its lines stay, and the new start's header "
                  "is appended to it\n",
                  path);
    OutputDebugStringA(text);
}

}  // namespace

bool backend::LogFileStart(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, true, text, size);
}

// The writers of the log open it for each line under the log guard, which the caller holds, so
// none of them has it open while it moves; the next one opens the fresh log by its name. The
// fresh log is made at once after the move; it inherits the folder's permissions, as any new
// log does, and the kept one keeps its own. Where the log and its history cannot all move, none
// does, and the log is never emptied: the new start's header is appended to it.
bool backend::LogFileStartKeeping(const char* path, unsigned keep, const char* text,
                                  std::size_t size) {
    if (IsLogToKeep(path, size)) {
        const unsigned target = MoveTarget(path, keep);
        if (target != 0 && !(HistoryMovable(path, target) && MoveUp(path, target))) {
            SayNotKept(path);
            return WriteOnce(path, false, text, size);
        }
    }
    return WriteOnce(path, true, text, size);
}

bool backend::LogFileStartAppending(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, false, text, size);
}

std::uint64_t backend::LogFileSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The log is opened for each line, so the second a line was stamped with is not needed.
bool backend::LogFileAppend(const char* path, const char* text, std::size_t size, std::int64_t) {
    return WriteOnce(path, false, text, size);
}

// Every line opens the log by its name, with no lock of the library's.
bool backend::LogFileAppendNow(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, false, text, size);
}

}  // namespace platform
}  // namespace qd
