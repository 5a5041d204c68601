// Files for the log: the log started by one open, by keeping it and putting a fresh one in its
// place (posix/log/log_keep.h), or by appending to it, and its lines written through the held
// descriptor where the log can be held (posix/log/held_log.h), else opened for each line.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/log/held_log.h"
#include "platform/posix/log/log_keep.h"
#include "platform/posix/log/log_writer.h"
#include "platform/posix/syscalls.h"

#include <sys/stat.h>

namespace qd {
namespace platform {

const char kTextNewline[] = "\n";

namespace {

// Opens the log, writes the text and closes it again.
bool WriteOnce(const char* path, bool truncate, const char* text, std::size_t size) {
    posix::OpenedLog log;
    if (!posix::OpenLogFile(path, truncate, &log)) return false;
    if (size != 0) posix::AppendWhole(log.fd, text, size);
    posix::Sys().close(log.fd);
    return true;
}

}  // namespace

// A held descriptor of the same file stays valid: the file is emptied in place, and O_APPEND
// puts its next line after the new header.
bool backend::LogFileStart(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, true, text, size);
}

// Keeping names a temporary file, which takes memory: without it the log is started as without
// keeping, and no exception leaves the library. Whatever was kept, this process's own next
// lines go to the file at the log's name, not to a kept one that its held descriptor may still
// be open on.
bool backend::LogFileStartKeeping(const char* path, unsigned keep, const char* text,
                                  std::size_t size) {
    bool started = false;
    try {
        started = posix::KeepAndStartLog(path, keep, text, size);
    } catch (const ThreadUnwind&) {
        throw;
    } catch (...) {
    }
    posix::LookUpHeldLogAgain();
    return started || WriteOnce(path, true, text, size);
}

// Opened for the one write, as a line is where the log is not held; the held descriptor of the
// same file stays valid, and the next line looks the name up again in any case.
bool backend::LogFileStartAppending(const char* path, const char* text, std::size_t size) {
    posix::LookUpHeldLogAgain();
    return WriteOnce(path, false, text, size);
}

// What the name leads to, through a link too: only its size is read, and nothing is opened.
std::uint64_t backend::LogFileSize(const char* path) {
    struct stat st;
    if (posix::Sys().stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool backend::LogFileAppend(const char* path, const char* text, std::size_t size,
                            std::int64_t second) {
    switch (posix::AppendToHeldLog(path, text, size, second)) {
        case posix::HeldAppend::kWritten: return true;
        case posix::HeldAppend::kOpenFailed: return false;
        case posix::HeldAppend::kPerLine: break;
    }
    return WriteOnce(path, false, text, size);
}

// The held descriptor has a lock of its own, which the crashing thread may hold: a crash's line
// opens the log by its name, with system calls only.
bool backend::LogFileAppendNow(const char* path, const char* text, std::size_t size) {
    return WriteOnce(path, false, text, size);
}

}  // namespace platform
}  // namespace qd
