// The system log on POSIX: the journal's native socket where it is there, else a syslog
// daemon's /dev/log, else nothing; which of them is looked at again at every initialisation
// that wants the records, and the process's one socket (log_socket.h) connected to it. One
// datagram per record, never waited on; a record not taken is counted
// (platform/system_log_losses.h).
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "formats/cut_text.h"
#include "formats/journal_fields.h"
#include "formats/syslog_line.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"
#include "platform/posix/system_log/log_socket.h"
#include "platform/system_log_losses.h"

namespace qd {
namespace platform {

namespace {

enum Target : int { kNoSystemLog, kJournal, kSyslog };

const sockaddr_un kJournalAddress = {AF_UNIX, "/run/systemd/journal/socket"};
const sockaddr_un kSyslogAddress = {AF_UNIX, "/dev/log"};

std::atomic<int> g_target{kNoSystemLog};
// The host's name for the syslog line, read at the first open and kept.
char g_host[256];
std::atomic<bool> g_hostKnown{false};

static_assert(JournalDatagram::kMaxPieces <= posix::kMaxDatagramPieces, "a datagram's pieces");

bool IsSocket(const char* path) {
    struct stat st;
    return posix::RetryOnSignal(posix::Sys().stat, path, &st) == 0 && S_ISSOCK(st.st_mode);
}

void KnowHost() {
    if (g_hostKnown.load(std::memory_order_acquire)) return;
    char host[sizeof g_host] = "";
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    CopyCut(host, g_host, sizeof g_host);
    g_hostKnown.store(true, std::memory_order_release);
}

// Why a datagram was not taken, in words that need no C library text.
const char* Reason(int error) {
    switch (error) {
        case EAGAIN: return "its queue is full";
        case ECONNREFUSED: return "nothing reads its socket";
        case ENOENT: return "its socket is gone";
        case EMSGSIZE: return "the record is too large for it";
        case ENOBUFS:
        case ENOMEM: return "no memory for the record";
        case EACCES:
        case EPERM: return "not allowed to write to it";
        case EBADF: return "no socket to send from";
        default: return "it refused the record";
    }
}

void Sent(bool taken, unsigned long carried, const sockaddr_un& address) {
    if (!taken) CountLostRecords(carried, address.sun_path, Reason(errno));
}

void SendToJournal(const SystemLogRecord& r) {
    const unsigned long carried = TakeLostRecords();
    JournalDatagram d;
    LayOutJournalRecord(r, carried, &d);
    Sent(posix::SendToLogSocket(d.pieces(), d.count()), carried, kJournalAddress);
}

void SendToSyslog(const SystemLogRecord& r) {
    const unsigned long carried = TakeLostRecords();
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    SyslogLine line;
    line.LayOut(r, UtcFromUnixTime(now.tv_sec, now.tv_nsec / 1000),
                g_hostKnown.load(std::memory_order_acquire) ? g_host : "", getpid(), carried);
    Sent(posix::SendToLogSocket(line.pieces(), line.count()), carried, kSyslogAddress);
}

// The library's unload, and exit(): no socket of ours is left open.
__attribute__((destructor)) void CloseAtUnload() { SystemLogClose(); }

}  // namespace

void SystemLogOpen() {
    const int target = IsSocket(kJournalAddress.sun_path)  ? kJournal
                       : IsSocket(kSyslogAddress.sun_path) ? kSyslog
                                                           : kNoSystemLog;
    if (target != kNoSystemLog) {
        KnowHost();
        posix::ConnectLogSocket(target == kJournal ? &kJournalAddress : &kSyslogAddress);
    }
    g_target.store(target, std::memory_order_release);
}

void backend::SystemLogSend(const SystemLogRecord& record) {
    switch (g_target.load(std::memory_order_acquire)) {
        case kJournal: return SendToJournal(record);
        case kSyslog: return SendToSyslog(record);
        default: return;
    }
}

void SystemLogClose() {
    g_target.store(kNoSystemLog, std::memory_order_release);
    posix::CloseLogSocket();
}

void backend::TellSystemLogLoss(const char* note, std::size_t size) {
    posix::WriteFully(STDERR_FILENO, note, size);
}

}  // namespace platform
}  // namespace qd
